#pragma once

#include "TSettingsFile.h"

#include <QDir>
#include <QSettings>
#include <QString>

// While it lives, the user's settings file cannot be written (a folder stands
// where it goes, which no account can replace by a file) and every reported
// failure is counted instead of shown.
class TFailingSettings
{
public:
    TFailingSettings()
        : m_file(QSettings().fileName())
    {
        blockWrites();
        TSettingsFile::setReporter([this](const QString& fileName) {
            ++reports;
            reportedFile = fileName;
        });
    }
    ~TFailingSettings()
    {
        QDir().rmdir(m_file);
        TSettingsFile::setReporter({});
    }
    TFailingSettings(const TFailingSettings&) = delete;
    TFailingSettings& operator=(const TFailingSettings&) = delete;

    void blockWrites()
    {
        QFile::remove(m_file);
        QDir().mkpath(m_file);
    }
    // Writable again, the reporter still counting.
    void allowWrites() { QDir().rmdir(m_file); }

    int reports = 0;
    QString reportedFile;

private:
    QString m_file;
};
