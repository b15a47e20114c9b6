#include "TOlmoErgometer.h"

#include "TSimulatedErgometer.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Limit of waits for what a working driver always does: only a failing test
// waits this long.
constexpr int eventMs = 30000;

// A destruction ends the worker's wait at once and sends the closing reset
// under its own short deadline. The bound is far above what a loaded
// machine adds to that; the destruction test stretches the worker's waits
// to 30 s, so that one it sat out would show.
constexpr double promptSeconds = 5.0;

int openDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

double destroy(std::unique_ptr<TOlmoErgometer>& driver)
{
    const Clock::time_point t0 = Clock::now();
    driver.reset();
    return secondsSince(t0);
}

// The 7 s reset wait shortened; polls, retries, command gaps and reply
// time-outs stay real.
TOlmoErgometerTiming quickTiming()
{
    TOlmoErgometerTiming t;
    t.resetWaitStepMs = 5;
    return t;
}

// The driver has read all the ergometer sent: it is past the replies, with
// nothing left but the poll that follows.
bool repliesRead(TSimulatedErgometer& sim)
{
    return TPtyPeer::waitUntil(
        [&] {
            const std::vector<TPtyPeer::Entry> log = sim.transcript();
            return !log.empty() && !log.back().fromHost && sim.hostInputQueued() == 0;
        },
        eventMs);
}

// An ergometer past its first connection ("r", then "c" and its three lines).
std::unique_ptr<TOlmoErgometer> connect(
    TSimulatedErgometer& sim, const TOlmoErgometerTiming& timing = quickTiming())
{
    auto driver = std::make_unique<TOlmoErgometer>(sim.portPath().c_str(), timing);
    EXPECT_TRUE(sim.waitForText("rc", eventMs));
    EXPECT_TRUE(repliesRead(sim));
    return driver;
}

} // namespace

TEST(TOlmoErgometer, ResetsAndWaitsSevenSecondsOnTheFirstConnection)
{
    const TOlmoErgometerTiming t;
    EXPECT_EQ(t.resetWaitSteps * t.resetWaitStepMs, 7000);
    EXPECT_EQ(t.pollMs, 200);
    EXPECT_EQ(t.commandGapMs, 200);
    EXPECT_EQ(t.replyTimeoutMs, 2000);
    // A lost port fails the driver within a poll and the retries, so that
    // the monitor's next one-second tick shows it within 2 s of the loss.
    EXPECT_LE(t.pollMs + t.retries * t.retryMs + 1000, 2000);
    EXPECT_GE(t.retries, 1);
    EXPECT_EQ(TOlmoErgometerThread::defaultBaud, 9600);

    TSimulatedErgometer sim;
    // "r" goes out no sooner than the driver is built, and "c" seven seconds
    // after it: a floor no late stamp of the peer can lower.
    const double built = sim.seconds();
    auto driver = std::make_unique<TOlmoErgometer>(sim.portPath().c_str());
    ASSERT_TRUE(sim.waitForText("rc", eventMs));
    EXPECT_GE(sim.timeOf(1) - built, 7.0);
    const TPtyPeer::LineState line = sim.lineState();
    EXPECT_EQ(line.baud, 9600);
    EXPECT_EQ(sim.refused(), 0);
    EXPECT_TRUE(driver->isAvailable());
    EXPECT_LT(destroy(driver), promptSeconds);
    EXPECT_TRUE(sim.waitForText("rcr", eventMs)); // reset on the way out
    EXPECT_EQ(sim.commandText(), "rcr");
}

TEST(TOlmoErgometer, SetsAndChangesTheWorkload)
{
    TSimulatedErgometer sim;
    auto driver = connect(sim);
    EXPECT_TRUE(driver->setValue("workload", 75.9));
    EXPECT_TRUE(driver->apply());
    ASSERT_TRUE(sim.waitForText("rcpd75\na", eventMs));
    EXPECT_EQ(sim.workload(), 75);
    // p, d and the number each wait 200 ms after their reply, which leaves
    // the peer after it has stamped the command: floors that hold under load.
    for (size_t i = 3; i < 6; ++i)
        EXPECT_GE(sim.timeOf(i) - sim.timeOf(i - 1), 0.195) << i;

    struct Case
    {
        const char* name;
        double workload;
        std::string sent;
    };
    const Case cases[] = {
        { "increase", 100, "i25\n" },
        { "decrease", 75, "i-25\n" },
        { "unchanged", 75, "i0\n" },
        { "back to idle", 0, "e" },
        { "negative while idle", -5, "" },
        { "zero while idle", 0, "" },
        { "from idle again", 50, "pd50\na" },
        { "negative while running", -20, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = sim.commands().size();
        const std::string text = sim.commandText();
        const int expectedLoad = c.workload < 0 ? sim.workload() : static_cast<int>(c.workload);
        EXPECT_TRUE(driver->setValue("any name", c.workload));
        EXPECT_TRUE(driver->apply());
        // Nothing shows that the worker has served an update that sends
        // nothing; three polls make that likely. The pause can let a wrong
        // command pass unseen on a loaded machine, never fail a right one.
        if (c.sent.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        else
            ASSERT_TRUE(sim.waitForText(c.sent, eventMs));
        EXPECT_EQ(sim.commandText(), text + c.sent);
        EXPECT_EQ(sim.workload(), expectedLoad);
        if (!c.sent.empty() && c.sent[0] == 'i') {
            EXPECT_GE(sim.timeOf(before + 1) - sim.timeOf(before), 0.195);
        }
    }
    // Not a number is refused and leaves the target as it was.
    const std::string text = sim.commandText();
    EXPECT_FALSE(driver->setValue("workload", std::nan("")));
    EXPECT_TRUE(driver->apply());
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // as above: nothing to wait for
    EXPECT_EQ(sim.commandText(), text);
    EXPECT_EQ(sim.workload(), 50);

    EXPECT_LT(destroy(driver), promptSeconds);
    EXPECT_EQ(sim.refused(), 0);
}

TEST(TOlmoErgometer, ServesOneRequestPerPoll)
{
    TSimulatedErgometer sim;
    auto driver = connect(sim);
    EXPECT_TRUE(driver->start());
    EXPECT_TRUE(driver->setValue("workload", 60));
    EXPECT_TRUE(driver->apply());
    ASSERT_TRUE(sim.waitForText("rcapd60\na", eventMs));
    EXPECT_GE(sim.timeOf(3) - sim.timeOf(2), 0.195); // a, its reply, one poll, then p

    EXPECT_TRUE(driver->stop());
    ASSERT_TRUE(sim.waitForText("r", eventMs));
    EXPECT_LT(destroy(driver), promptSeconds);
    EXPECT_TRUE(sim.waitForText("rr", eventMs));
    EXPECT_EQ(sim.commandText(), "rcapd60\narr");
}

TEST(TOlmoErgometer, ServesARequestMadeDuringABusySequence)
{
    TSimulatedErgometer sim;
    auto driver = connect(sim);
    driver->setValue("workload", 75);
    driver->apply();
    ASSERT_TRUE(sim.waitForText("p", eventMs));
    // The first setting takes more than 600 ms; ask for the next load now.
    driver->setValue("workload", 100);
    driver->apply();
    ASSERT_TRUE(sim.waitForText("pd75\nai25\n", eventMs));
    EXPECT_EQ(sim.workload(), 100);
    destroy(driver);
}

TEST(TOlmoErgometer, WaitsOutEachReplyOfASilentErgometer)
{
    TSimulatedErgometer sim;
    auto driver = connect(sim);
    sim.setSilent(true);
    // The "a" reply times out 2 s after "a" went out, which is after the
    // start was asked, then one poll: nothing a loaded machine does can
    // bring "r" sooner.
    const double asked = sim.seconds();
    driver->start();
    driver->stop();
    ASSERT_TRUE(sim.waitForText("ar", eventMs));
    EXPECT_GE(sim.timeOf(3) - asked, 2.19);
    EXPECT_TRUE(driver->isAvailable());
    destroy(driver);
}

// Unplugged mid-stage, the ergometer is seen lost at the worker's next poll
// and, once its retries have failed too, the driver answers false. A line
// that only hung up and opens again is taken up again.
TEST(TOlmoErgometer, FailsOnceTheRetriesOfALostPortFail)
{
    struct Case
    {
        const char* name;
        std::function<bool(TSimulatedErgometer&)> lose; // false: not allowed here
        bool reopens;
    };
    const Case cases[] = {
        { "unplugged", [](TSimulatedErgometer& s) { return s.unplug(), true; }, false },
        { "node removed",
            [](TSimulatedErgometer& s) { return ::unlink(s.portPath().c_str()) == 0; }, false },
        { "hung up, node there", [](TSimulatedErgometer& s) { return s.hangUp(); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedErgometer sim;
        const int descriptors = openDescriptors();
        const TOlmoErgometerTiming timing = quickTiming();
        auto driver = connect(sim, timing);
        driver->setValue("workload", 75);
        driver->apply();
        ASSERT_TRUE(sim.waitForText("rcpd75\na", eventMs));
        if (!c.lose(sim)) {
            std::cout << "skipped: " << c.name << " needs CAP_SYS_ADMIN\n";
            continue;
        }
        if (c.reopens) {
            driver->setValue("workload", 100);
            EXPECT_TRUE(driver->apply());
            ASSERT_TRUE(sim.waitForText("i25\n", eventMs));
            EXPECT_TRUE(driver->isAvailable());
            EXPECT_EQ(driver->worker().failedAtPoll(), 0);
            EXPECT_EQ(sim.commandText(), "rcpd75\nai25\n") << "no second first connection";
            EXPECT_LT(destroy(driver), promptSeconds);
            continue;
        }
        const int lostBy = driver->worker().polls();
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !driver->isAvailable(); }, eventMs));
        // One poll to see it, one more for each retry.
        EXPECT_LE(driver->worker().failedAtPoll(), lostBy + 1 + timing.retries);
        EXPECT_GE(driver->worker().failedAtPoll(), lostBy + timing.retries);
        EXPECT_FALSE(driver->start());
        EXPECT_FALSE(driver->stop());
        EXPECT_FALSE(driver->apply());
        EXPECT_FALSE(driver->setValue("workload", 100));
        // The port is closed as the worker ends, not when the driver goes.
        const int simClosed = sim.isPlugged() ? 0 : 2;
        EXPECT_TRUE(TPtyPeer::waitUntil(
            [&] { return openDescriptors() == descriptors - simClosed; }, eventMs));
        EXPECT_LT(destroy(driver), promptSeconds);
        EXPECT_EQ(sim.commandText(), "rcpd75\na") << "nothing after the loss";
    }
}

// A port that is back before the retries run out is served again, without a
// second first-connection sequence, and what was asked meanwhile goes out.
TEST(TOlmoErgometer, ReconnectsWithinItsRetriesAndServesWhatWasAsked)
{
    TSimulatedErgometer sim;
    TOlmoErgometerTiming timing = quickTiming();
    timing.retryMs = 2000; // time to plug back in, wide enough for a loaded machine
    auto driver = connect(sim, timing);
    driver->setValue("workload", 75);
    driver->apply();
    ASSERT_TRUE(sim.waitForText("rcpd75\na", eventMs));
    const int descriptors = openDescriptors();

    sim.unplug(); // the simulator lets go of its two pty descriptors
    driver->setValue("workload", 100);
    EXPECT_TRUE(driver->apply());
    // Seen at the next poll: the port is closed, the first retry waits.
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return openDescriptors() == descriptors - 3; }, eventMs));
    sim.replug();
    ASSERT_TRUE(sim.waitForText("i25\n", eventMs));
    EXPECT_TRUE(driver->isAvailable());
    EXPECT_EQ(sim.commandText(), "rcpd75\nai25\n");
    EXPECT_EQ(sim.workload(), 100);
    EXPECT_LT(destroy(driver), promptSeconds);
    EXPECT_TRUE(sim.waitForText("r", eventMs));
    EXPECT_EQ(sim.commandText(), "rcpd75\nai25\nr");
}

// Destruction cuts short whatever the worker waits for. Each case stretches
// the wait it stops in to 30 s, so that a wait sat out would take three
// times the bound; the closing reset keeps its own short deadline.
TEST(TOlmoErgometer, DestructionCutsShortEveryWait)
{
    const int longMs = 30000;
    const double bound = longMs / 3000.0;
    TOlmoErgometerTiming resetWait;
    resetWait.resetWaitSteps = 1;
    resetWait.resetWaitStepMs = longMs;
    TOlmoErgometerTiming silentReply;
    silentReply.resetWaitStepMs = 5;
    silentReply.replyTimeoutMs = longMs;
    TOlmoErgometerTiming commandGap;
    commandGap.resetWaitStepMs = 5;
    commandGap.commandGapMs = longMs;
    TOlmoErgometerTiming polling;
    polling.resetWaitStepMs = 5;
    polling.pollMs = longMs;
    struct Case
    {
        const char* name;
        bool silent;
        TOlmoErgometerTiming timing;
        std::function<void(TOlmoErgometer&, TSimulatedErgometer&)> bring;
        std::string expected;
    };
    const Case cases[] = {
        { "in the reset wait", false, resetWait,
            [](TOlmoErgometer&, TSimulatedErgometer& s) {
                ASSERT_TRUE(s.waitForText("r", eventMs));
            },
            "rr" },
        { "reading a silent reply", true, silentReply,
            [](TOlmoErgometer&, TSimulatedErgometer& s) {
                ASSERT_TRUE(s.waitForText("rc", eventMs));
            },
            "rcr" },
        { "inside a workload sequence", false, commandGap,
            [](TOlmoErgometer& d, TSimulatedErgometer& s) {
                ASSERT_TRUE(s.waitForText("rc", eventMs));
                d.setValue("workload", 50);
                d.apply();
                ASSERT_TRUE(s.waitForText("p", eventMs));
                ASSERT_TRUE(repliesRead(s)); // in the gap after p
            },
            "rcpr" },
        { "polling", false, polling,
            [](TOlmoErgometer&, TSimulatedErgometer& s) {
                ASSERT_TRUE(s.waitForText("rc", eventMs));
                ASSERT_TRUE(repliesRead(s));
            },
            "rcr" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedErgometer sim;
        sim.setSilent(c.silent);
        auto driver = std::make_unique<TOlmoErgometer>(sim.portPath().c_str(), c.timing);
        c.bring(*driver, sim);
        EXPECT_LT(destroy(driver), bound);
        EXPECT_TRUE(sim.waitForText(c.expected, eventMs));
        EXPECT_EQ(sim.commandText(), c.expected);
    }

    // Waiting to retry a port that is not there, and after giving up on it.
    QTemporaryDir dir;
    TOlmoErgometerTiming slowRetry;
    slowRetry.retryMs = longMs;
    for (const TOlmoErgometerTiming& t : { slowRetry, TOlmoErgometerTiming() }) {
        auto driver
            = std::make_unique<TOlmoErgometer>(dir.filePath("ttyNone").toLocal8Bit().data(), t);
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return driver->worker().polls() > 0; }, eventMs));
        if (t.retryMs < longMs) {
            ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !driver->isAvailable(); }, eventMs));
        }
        EXPECT_LT(destroy(driver), bound);
    }
}
