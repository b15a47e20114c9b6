#include "TCatalogues.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The program's catalogue and Qt's own are found beside the program, and the
// program's texts read Spanish until the translators go.
TEST(TCatalogues, InstallsWhatTheFolderHoldsUntilTheyGo)
{
    auto openStudy = [] { return QCoreApplication::translate("MainWindow", "Open study"); };
    {
        const auto installed = TCatalogues::install(QStringLiteral(BUILD_ROOT "/app"));
        // No report_es is built; Qt's own is there when the system has it.
        const bool qt = QFile::exists(QStringLiteral(BUILD_ROOT "/app/qt_es.qm"));
        EXPECT_EQ(installed.size(), qt ? 2u : 1u);
        EXPECT_EQ(openStudy(), QString::fromUtf8("Abrir estudio"));
    }
    EXPECT_EQ(openStudy(), "Open study");

    QTemporaryDir empty;
    EXPECT_TRUE(TCatalogues::install(empty.path()).empty());
    EXPECT_EQ(openStudy(), "Open study");
}
