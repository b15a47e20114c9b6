#include "TSingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <unistd.h>

namespace {

QString lockFolder(const QString& folder)
{
    if (!folder.isEmpty())
        return folder;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // No usable runtime folder: the shared temporary folder, named per user.
    return QStringLiteral("%1/velmarix-%2").arg(QDir::tempPath()).arg(::getuid());
}

QString lockPathFor(const QString& key, const QString& folder)
{
    QString name = key;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("%1/%2.lock").arg(lockFolder(folder), name);
}

} // namespace

TSingleInstance::TSingleInstance(const QString& key, const QString& folder)
    : m_path(lockPathFor(key, folder))
    , m_lock(m_path)
{
    // Only a dead holder makes a lock stale, never its age: an instance runs for days.
    m_lock.setStaleLockTime(0);
}

bool TSingleInstance::acquire()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (m_lock.tryLock(0))
        return true;
    if (m_lock.error() == QLockFile::LockFailedError)
        return false;
    // The lock cannot be written at all (no such folder, no permission): that
    // says nothing about another instance, so the program still starts.
    qWarning("Cannot create the single-instance lock %s", qPrintable(m_path));
    return true;
}
