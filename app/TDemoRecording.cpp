/*
 * Looks for the recording anew at each call, so a file that appears or vanishes between calls
 * changes the answer.
 */
#include "TDemoRecording.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
const char* const FileName = "ecg500.dat";
}

QString TDemoRecording::s_programFolder;

QString TDemoRecording::path()
{
    // An absolute path, so a later change of the working folder does not redirect it.
    const QString here = QDir::current().filePath(QLatin1String(FileName));
    if (QFileInfo::exists(here))
        return here;
    const QString folder
        = s_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : s_programFolder;
    const QString beside = QDir(folder).filePath(QLatin1String(FileName));
    return QFileInfo::exists(beside) ? beside : here;
}

void TDemoRecording::setProgramFolder(const QString& folder)
{
    s_programFolder = folder;
}
