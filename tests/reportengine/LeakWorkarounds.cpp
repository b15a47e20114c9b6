#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

// Qt Script and the CUPS print plugin keep a few allocations until exit, and the offscreen
// platform never deletes its screen; neither is ours to fix. Holding the screen
// keeps it reachable, so only real leaks are reported (also when the test
// runner only lists the tests).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Script.so\nleak:libcupsprintersupport.so\n";
}

namespace {

QScreen* volatile g_screen = nullptr;

void keepScreen()
{
    g_screen = QGuiApplication::primaryScreen();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(keepScreen)
