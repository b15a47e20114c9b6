/*
 * Tightens the settings file's access before each sync, then judges the write by the status. The
 * reporter and its flag are static, so one failure silences reports for all settings objects until
 * a commit succeeds or a new reporter is installed.
 */
#include "TSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TSettingsFile::Reporter TSettingsFile::s_reporter;
bool TSettingsFile::s_reported = false;

void TSettingsFile::protect(const QSettings& settings)
{
    const QString path = settings.fileName();
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL leaves an existing file alone, and a new one is private from the start.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link is left as it is. Mode 0644 becomes 0600.
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(name.constData(), st.st_mode & 07700);
}

bool TSettingsFile::commit(QSettings& settings)
{
    protect(settings);
    settings.sync();
    const bool written = settings.status() == QSettings::NoError;
    if (written) {
        s_reported = false;
    } else if (!s_reported) {
        s_reported = true;
        if (s_reporter)
            s_reporter(settings.fileName());
    }
    return written;
}

void TSettingsFile::setReporter(Reporter reporter)
{
    s_reporter = std::move(reporter);
    s_reported = false;
}
