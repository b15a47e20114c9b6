#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

// A small tmpfs of the test's own at path(), where the test runs as root and
// mounting is allowed (reason() says why not otherwise); unmounted before its
// folder goes. fill() leaves it with only a few bytes free, as a disk that
// ran full.
class TTmpfs
{
public:
    explicit TTmpfs(const std::string& size = "4m")
    {
        if (!m_dir.isValid())
            m_reason = "no temporary folder";
        else if (::geteuid() != 0)
            m_reason = "mounting a tmpfs needs root";
        else if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                     MS_NOSUID | MS_NODEV, ("size=" + size).c_str())
            != 0)
            m_reason = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~TTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Read-only and back: as a mounted backup or an archive share is.
    bool setReadOnly(bool readOnly)
    {
        return m_mounted
            && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                   MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr)
            == 0;
    }

    // Writes a filler until the system refuses, then gives back `left` bytes
    // (whole pages on a tmpfs). False when the filler cannot be made.
    bool fill(long left)
    {
        const QByteArray name = QFile::encodeName(filePath(".filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        std::vector<char> chunk(65536, 'f');
        off_t size = 0;
        for (size_t n = chunk.size(); n > 0; n /= 2) {
            ssize_t written;
            while ((written = ::write(fd, chunk.data(), n)) > 0)
                size += written;
        }
        const bool ok = ::ftruncate(fd, size > left ? size - left : 0) == 0;
        ::close(fd);
        return ok;
    }
    void empty() { QFile::remove(filePath(".filler")); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    std::string m_reason;
};
