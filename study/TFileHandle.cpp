/*
 * Wraps a POSIX descriptor with positioned reads and writes that carry on after short transfers
 * and interrupted calls, and builds whole-file replacement on them. replaceContents fills and
 * syncs a temporary file beside the target, then renameOver moves it into place and syncs the
 * folder. A handle keeps its path because writes and syncs pass it to the process-wide fault hook,
 * which can make them fail with a chosen errno. A negative m_fd means closed.
 */
#include "TFileHandle.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_faultSet { false };
std::mutex g_faultMutex;
TFileHandle::WriteFault g_fault;

// The injected errno of a write, 0 to let it through.
int injectedFault(const std::string& path, int64_t offset, int64_t count)
{
    // Without a hook, writes skip the mutex altogether.
    if (!g_faultSet.load(std::memory_order_acquire))
        return 0;
    std::lock_guard<std::mutex> lock(g_faultMutex);
    // Tested again under the lock, as the hook may have been cleared since the flag was read. It
    // runs with the mutex held, so a hook that calls setWriteFault or writes through a handle
    // would deadlock.
    return g_fault ? g_fault(path, offset, count) : 0;
}

std::string folderOf(const std::string& path)
{
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomHex()
{
    std::random_device source;
    uint64_t value = (static_cast<uint64_t>(source()) << 32) ^ source();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

TFileHandle::~TFileHandle()
{
    close();
}

// A file already held is closed first, even if the new open then fails. Create refuses an existing
// path, Replace empties it, and any other mode needs the file to exist.
bool TFileHandle::open(const std::string& path, Mode mode, int permissions)
{
    close();
    int flags = O_RDWR | O_CLOEXEC;
    if (mode == Create)
        flags |= O_CREAT | O_EXCL;
    else if (mode == Replace)
        flags |= O_CREAT | O_TRUNC;
    do {
        m_fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd >= 0)
        m_path = path;
    return m_fd >= 0;
}

bool TFileHandle::close()
{
    if (m_fd < 0)
        return true;
    // Not retried on EINTR: the descriptor is released either way on Linux.
    bool ok = ::close(m_fd) == 0 || errno == EINTR;
    m_fd = -1;
    m_path.clear();
    return ok;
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
        // An error after some bytes were read returns their count; -1 means nothing was read.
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
        // Asked before each pwrite with what remains: if 60 of 100 bytes are written, the next
        // call sees the offset 60 further on and a count of 40.
        if (int fault = injectedFault(m_path, offset + done, count - done)) {
            errno = fault;
            break;
        }
        ssize_t n = ::pwrite(m_fd, p + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Failure shows only as a count below the one requested, so callers must compare the two.
    return done;
}

bool TFileHandle::truncate(int64_t size)
{
    return m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool TFileHandle::duplicate(const TFileHandle& other)
{
    close();
    if (other.m_fd < 0)
        return false;
    // Both descriptors share one open file description, so a lock taken by tryLock lasts until
    // both are closed.
    m_fd = ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    m_path = other.m_path;
    return true;
}

bool TFileHandle::tryLock()
{
    if (m_fd < 0)
        return false;
    int result;
    do {
        // LOCK_NB makes this return false at once when the lock is held through another open of
        // the file.
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool TFileHandle::sync()
{
    if (m_fd < 0)
        return false;
    if (int error = injectedFault(m_path, SyncOffset, 0)) {
        errno = error;
        return false;
    }
    return ::fdatasync(m_fd) == 0;
}

TFileHandle::Outcome TFileHandle::replaceContents(
    const std::string& path, const void* data, int64_t count)
{
    std::string folder = folderOf(path);
    TFileHandle temporary;
    std::string temporaryPath;
    // Only a name collision (EEXIST) earns another random name; other errors end the attempt.
    for (int attempt = 0; attempt < 16 && !temporary.isOpen(); ++attempt) {
        temporaryPath = folder + "/" + TemporaryPrefix + randomHex();
        if (!temporary.open(temporaryPath, Create) && errno != EEXIST)
            return Outcome::CannotCreate;
    }
    if (!temporary.isOpen())
        return Outcome::CannotCreate;
    // Synced before the rename, so that after a crash the target name does not lead to data that
    // never reached the disk.
    bool ok = temporary.writeAt(0, data, count) == count && temporary.sync();
    // close comes first in the expression so that it runs even when the write failed.
    ok = temporary.close() && ok;
    if (!ok || !renameOver(temporaryPath, path)) {
        ::unlink(temporaryPath.c_str());
        return Outcome::WriteFailed;
    }
    return Outcome::Done;
}

bool TFileHandle::renameOver(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // The rename has happened whatever the folder sync says; a file system
    // that cannot sync folders (EINVAL) still has the new name.
    syncFolder(folderOf(to));
    return true;
}

bool TFileHandle::syncFolder(const std::string& folder)
{
    if (int error = injectedFault(folder, SyncOffset, 0)) {
        errno = error;
        return false;
    }
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

void TFileHandle::setWriteFault(WriteFault fault)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_fault = std::move(fault);
    // Stored after g_fault is set; the release pairs with the acquire in injectedFault. An empty
    // function switches the hook off.
    g_faultSet.store(static_cast<bool>(g_fault), std::memory_order_release);
}
