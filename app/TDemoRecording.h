#pragma once

#include <QString>

// The demo recording "ecg500.dat", which the examinations and the
// configuration dialog's test replay: in the working folder when the program
// is started from its build folder, beside the executable when started from
// anywhere else (a desktop launcher).
class TDemoRecording
{
public:
    // The working folder's file when it exists, else the one beside the
    // executable when that exists, else the working folder's (whose opening
    // then fails with the device's own message).
    static QString path();

    // Tests: the folder taken for the executable's; empty for the real one.
    static void setProgramFolder(const QString& folder);

private:
    static QString s_programFolder;
};
