#include "TFileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileHandle::~TFileHandle()
{
    close();
}

bool TFileHandle::open(const std::string& path, Mode mode)
{
    close();
    int flags = O_RDWR | O_CLOEXEC;
    if (mode == Create)
        flags |= O_CREAT | O_EXCL;
    do {
        m_fd = ::open(path.c_str(), flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0;
}

void TFileHandle::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int64_t TFileHandle::size() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t TFileHandle::readAt(int64_t offset, void* data, int64_t count) const
{
    if (m_fd < 0 || offset < 0 || count < 0)
        return -1;
    char* p = static_cast<char*>(data);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(m_fd, p + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileHandle::writeAt(int64_t offset, const void* data, int64_t count)
{
    if (m_fd < 0 || offset < 0 || count < 0)
        return 0;
    const char* p = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(m_fd, p + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

bool TFileHandle::truncate(int64_t size)
{
    return m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool TFileHandle::sync()
{
    return m_fd >= 0 && ::fdatasync(m_fd) == 0;
}
