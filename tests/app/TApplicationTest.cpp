/*
 * Checks how TApplication turns an exception from a handler, or a direct endWithError(), into a
 * stored error text, and that the Spanish catalogue built beside the program has its translations.
 * The error and the quit state outlive a test, so each test or case that raises an error calls
 * resetQuitState() before the next one starts.
 */
#include "TApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QException>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// exit() leaves every later event loop of the thread returning at once until
// the application's own loop has run again.
void resetQuitState()
{
    // The quit is queued because it only counts once exec() runs; the loop then ends on its first
    // pass.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    TApplication::clearError();
}

} // namespace

TEST(TApplication, ExceptionFromAHandlerEndsTheLoopWithItsText)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        QString text;
    };
    const Case cases[] = {
        { "runtime error", [] { throw std::runtime_error("Cannot create study file"); },
            "Cannot create study file" },
        { "QException", [] { throw QException(); }, QString::fromUtf8(QException().what()) },
        { "not a std::exception", [] { throw 42; }, "Unspecified application error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QEventLoop loop;
        // Starts as true, so the false expected below can only come from deliverGuarded().
        bool delivered = true;
        QTimer::singleShot(0, &loop, [&] {
            delivered = TApplication::deliverGuarded([&] {
                c.thrower();
                return true;
            });
        });
        // The loop is the timer's context, so a timer still pending dies with it and cannot reach
        // the next case.
        QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
        EXPECT_EQ(loop.exec(), 0); // ended by the exception, not by the guard timer
        EXPECT_FALSE(delivered);
        EXPECT_TRUE(TApplication::hasError());
        EXPECT_EQ(TApplication::errorText(), c.text);
        resetQuitState();
    }
}

TEST(TApplication, FirstErrorIsTheOneShown)
{
    TApplication::endWithError("first");
    TApplication::endWithError("second");
    EXPECT_EQ(TApplication::errorText(), "first");
    resetQuitState();
    EXPECT_FALSE(TApplication::hasError());
}

TEST(TApplication, SpanishCatalogueIsBuiltNextToTheProgram)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load("VelmarixStressECG_es", BUILD_ROOT "/app"));
    EXPECT_EQ(translator.translate("MainWindow", "Open study"), "Abrir estudio");
    EXPECT_EQ(translator.translate("main", "%1 is already running"), "%1 ya se está ejecutando");
}
