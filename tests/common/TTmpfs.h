#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

// A tmpfs of the test's own, where the test runs as root and mounting is
// allowed; unmounted before its folder goes.
class TTmpfs
{
public:
    explicit TTmpfs(const std::string& size)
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

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    std::string m_reason;
};
