#pragma once

#include <QString>

#include <functional>

class QSettings;

// The user's settings file holds the recent patients' names: it is kept
// readable by its owner only, and every write that the user relies on is
// synced and checked. GUI thread only.
class TSettingsFile
{
public:
    // Tells the user that the settings could not be written to fileName.
    using Reporter = std::function<void(const QString& fileName)>;

    // Creates the settings file empty and private when it is missing, and
    // takes group and others' access away from an existing one; a settings
    // write keeps the mode the file has.
    static void protect(const QSettings& settings);

    // Writes what settings holds to its file and reads the outcome. A failure
    // goes to the reporter once: not again until a write has succeeded, so
    // that a file that cannot be written is not reported at every dialog.
    // True when the settings reached the file.
    static bool commit(QSettings& settings);

    // Installed by the application; none by default.
    static void setReporter(Reporter reporter);

private:
    static Reporter s_reporter;
    static bool s_reported;
};
