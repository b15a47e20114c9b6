#include "LimitedFontsMain.h"

#include "TLimitedFonts.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>
#include <gtest/gtest.h>

namespace {

QScreen* volatile g_screen = nullptr; // see WidgetTestMain.cpp
QString g_substitute;

} // namespace

QString substituteAtStartUp()
{
    return g_substitute;
}

int main(int argc, char** argv)
{
    // fontconfig reads FONTCONFIG_FILE once, when Qt first asks it for fonts,
    // so the limited set is in place before the application exists.
    QTemporaryDir fonts;
    const QString config = fonts.isValid() ? limitedfonts::writeLimitedFontSet(fonts.path()) : "";
    if (config.isEmpty()) {
        std::fprintf(stderr, "cannot write the limited font set\n");
        return 1;
    }
    qputenv("FONTCONFIG_FILE", QFile::encodeName(config));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_screen = QGuiApplication::primaryScreen();
    QApplication::setOrganizationName("VelmarixTest");
    QApplication::setApplicationName("ECGTest");
    // Before any report loads its family: what a family the set lacks becomes.
    g_substitute = QFontInfo(QFont("Helvetica", 10)).family();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
