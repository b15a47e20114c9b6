#include "TAnimationDrain.h"
#include "TEndedThreads.h"

#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// The offscreen platform never deletes its screens; keeping one reachable
// leaves LeakSanitizer with only real leaks to report.
QScreen* volatile g_screen = nullptr;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TAnimationDrain animations;
    const int startupThreads = TEndedThreads::tasks().size();
    g_screen = QGuiApplication::primaryScreen();
    QApplication::setOrganizationName("VelmarixTest");
    QApplication::setApplicationName("ECGTest");
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    animations.waitForTheLast(30000);
    TEndedThreads::waitFor(startupThreads);
    return failed;
}
