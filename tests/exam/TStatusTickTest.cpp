#include "TStatusTick.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A status tick on a clock the test moves.
struct TTickFixture
{
    long long now = 0;
    int runs = 0;
    TStatusTick tick { nullptr, [this] { ++runs; }, [this] { return now; } };

    // Blocks `ms` apart for `count` blocks, each followed by the event loop's pass.
    void blocks(int count, int ms)
    {
        for (int i = 0; i < count; ++i) {
            now += ms;
            tick.onData();
            QCoreApplication::sendPostedEvents();
        }
    }
};

} // namespace

TEST(TStatusTick, RunsOnceASecondWithTheBlocksAndNeverInsideOne)
{
    struct Case
    {
        int blockMs;
        int blocks;
        int runs;
    };
    // At the first block a second or more after the last run.
    const Case cases[] = {
        { 104, 30, 3 }, // 3.12 s: at 1.04, 2.08, 3.12
        { 250, 12, 3 }, // 3 s: at 1, 2, 3
        { 999, 4, 2 }, // at 1.998 and 3.996
        { 1200, 3, 3 }, // slower than the clock: one each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockMs);
        TTickFixture f;
        f.blocks(c.blocks, c.blockMs);
        EXPECT_EQ(f.runs, c.runs);
    }

    // A block's status waits for the event loop: the block's handler may be
    // the engine's, which a status must not re-enter.
    TTickFixture f;
    f.now = 1000;
    f.tick.onData();
    f.tick.onData(); // one run for both
    EXPECT_EQ(f.runs, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.runs, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.runs, 1);
}

TEST(TStatusTick, ItsTimerLeavesTheStatusToTheBlocksWhileTheyFlow)
{
    // Its timer and the block due after a second race; were the timer to
    // win, it would keep winning and wake the loop every second.
    TTickFixture f;
    f.blocks(10, 104); // a run at 1.04 s
    ASSERT_EQ(f.runs, 1);
    auto* timer = f.tick.findChild<QTimer*>("statusTimer");
    ASSERT_NE(timer, nullptr);
    f.blocks(9, 104); // 1.976 s
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_EQ(f.runs, 1);
    f.blocks(1, 104); // due: the block brings it
    EXPECT_EQ(f.runs, 2);
}

TEST(TStatusTick, RunsOnItsOwnWhenNoBlocksComeAndNotAfterStop)
{
    TTickFixture f;
    f.blocks(12, 104); // one run, at 1.04 s
    ASSERT_EQ(f.runs, 1);
    // The blocks stop (a device unplugged): the status goes on by itself.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.runs >= 3; }, 10000));

    f.tick.stop();
    const int runs = f.runs;
    f.blocks(30, 104);
    QTest::qWait(2000);
    EXPECT_EQ(f.runs, runs);
}
