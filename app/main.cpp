#include "MainWindow.h"
#include "TApplication.h"
#include "TCatalogues.h"
#include "TProcessMemory.h"
#include "TReportFont.h"
#include "TSingleInstance.h"

#include <QEvent>
#include <QFile>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv)
{
    // First: what Qt and the windows allocate from here on lands in it.
    TProcessMemory::adviseHugePages();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    TApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmarix"));
    QCoreApplication::setApplicationName(QStringLiteral("ECG"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.27c"));

    // Spanish whatever the system language, from beside the executable.
    const auto catalogues = TCatalogues::install(QCoreApplication::applicationDirPath());

    const QString key = QStringLiteral("%1 %2").arg(
        QCoreApplication::organizationName(), QCoreApplication::applicationName());
    TSingleInstance instance(key);
    if (!instance.acquire()) {
        QMessageBox::information(nullptr, QCoreApplication::translate("main", "Information"),
            QCoreApplication::translate("main", "%1 is already running").arg(key));
        return 0;
    }

    // Before any window draws text: every thread, the stage printer's too,
    // then finds the reports' family in the same files.
    TReportFont::load();

    QFile styleSheet(QStringLiteral(":/styles/dark.css"));
    styleSheet.open(QIODevice::ReadOnly);
    app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    int exitCode = 0;
    {
        MainWindow window;
        window.show();
        // notify catches what handlers throw; this covers the loop itself.
        try {
            exitCode = app.exec();
            // Review windows closed with the main window are deleted later;
            // their studies are saved as they go, so let that happen now.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } catch (const std::exception& e) {
            TApplication::endWithError(QString::fromUtf8(e.what()));
        } catch (...) {
            TApplication::endWithError(QStringLiteral("Unspecified application error"));
        }
        if (TApplication::hasError()) {
            QMessageBox::critical(nullptr, QStringLiteral("Error"), TApplication::errorText());
            exitCode = 0;
        }
    }
    return exitCode;
}
