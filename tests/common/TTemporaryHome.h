#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// A home of one test's own in a temporary folder: the data root
// (XDG_DATA_HOME) under "share" and the user settings, emptied, under
// "config". The old data home comes back with the destruction.
class TTemporaryHome
{
public:
    TTemporaryHome()
        : m_oldDataHome(qgetenv("XDG_DATA_HOME"))
    {
        if (!m_dir.isValid())
            return;
        qputenv("XDG_DATA_HOME", m_dir.filePath("share").toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
    }
    ~TTemporaryHome() { qputenv("XDG_DATA_HOME", m_oldDataHome); }
    TTemporaryHome(const TTemporaryHome&) = delete;
    TTemporaryHome& operator=(const TTemporaryHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
};
