#include "TKipnetTreadmill.h"

#include "TPosixSerialPort.h"
#include "TSimulatedTreadmill.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Thread = TKipnetTreadmillThread;
using Texts = std::vector<std::string>;

int openDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Limit of waits for what a working driver always does: only a failing test
// waits this long.
constexpr int eventMs = 30000;

// A destruction ends the worker's wait at once and sends the closing stop
// under its own short deadlines. The bound is far above what a loaded
// machine adds to that; the destruction test stretches the worker's waits
// to 30 s, so that one it sat out would show.
constexpr double promptSeconds = 5.0;

std::string st()
{
    return Thread::commandFrame('2', "ST");
}
std::string go()
{
    return Thread::commandFrame('2', "GO");
}
std::string v(int n)
{
    return Thread::valueFrame('2', 'V', n);
}
std::string e(int n)
{
    return Thread::valueFrame('2', 'E', n);
}
std::string n(int w)
{
    return Thread::valueFrame('2', 'N', w);
}

// Replies come at once from the simulator, so only the failure cases wait on
// the reply time-out; they get a short one. Poll and retry waits stay real.
TKipnetTreadmillTiming quickTiming()
{
    TKipnetTreadmillTiming t;
    t.replyTimeoutMs = 300;
    t.writeTimeoutMs = 300;
    return t;
}

// Each test gets its own user data folder, so the log is its own.
class TKipnetTreadmillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_saved = qgetenv("XDG_DATA_HOME");
        m_hadSaved = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.filePath("share").toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_hadSaved)
            qputenv("XDG_DATA_HOME", m_saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    std::string log() const
    {
        QFile f(Thread::logPath());
        if (!f.open(QIODevice::ReadOnly))
            return std::string();
        return f.readAll().toStdString();
    }

    // Destroys the driver and returns how long that took.
    static double destroy(std::unique_ptr<TKipnetTreadmill>& driver)
    {
        const Clock::time_point t0 = Clock::now();
        driver.reset();
        return secondsSince(t0);
    }

    static bool waitForLine(TSimulatedTreadmill& sim)
    {
        return TPtyPeer::waitUntil([&] { return sim.lineState().baud == 4800; }, eventMs);
    }

    QTemporaryDir m_home;
    QByteArray m_saved;
    bool m_hadSaved = false;
};

} // namespace

TEST(TKipnetTreadmill, BuildsCheckedFramesWithClampedValues)
{
    // The worked examples of the protocol.
    EXPECT_EQ(st(), ";2ST17:");
    EXPECT_EQ(go(), ";2GO00:");
    EXPECT_EQ(v(Thread::speedField(5.5)), ";2V005582:");
    EXPECT_EQ(e(Thread::inclineField(10)), ";2E010056:");
    EXPECT_EQ(n(Thread::workloadField(150)), ";2N015070:");
    // A sum of 255 is written as its last two decimals.
    EXPECT_EQ(Thread::kipnetChecksum("\xff", 1), 255);
    EXPECT_EQ(Thread::commandFrame('2', "ST").size(), 7u);

    struct Case
    {
        const char* name;
        int field;
        int expected;
    };
    const Case cases[] = {
        { "speed in tenths", Thread::speedField(5.5), 55 },
        { "speed truncated", Thread::speedField(3.39), 33 },
        { "2.3 km/h is not sent as 2.2", Thread::speedField(2.3), 23 },
        { "45 km/h clamped", Thread::speedField(45), 400 },
        { "40 km/h at the limit", Thread::speedField(40), 400 },
        { "incline clamped", Thread::inclineField(25), 200 },
        { "incline 0.1 %", Thread::inclineField(0.1), 1 },
        { "workload truncated", Thread::workloadField(75.9), 75 },
        { "workload clamped", Thread::workloadField(900), 800 },
        { "infinite speed clamped", Thread::speedField(1e300), 400 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.field, c.expected);
    }
    for (int value : { 0, 1, 55, 199, 400, 800, 9999 })
        for (char letter : { 'V', 'E', 'N' })
            EXPECT_TRUE(
                TSimulatedTreadmill::isValidFrame(Thread::valueFrame('2', letter, value), '2'));

    const TKipnetTreadmillTiming t;
    EXPECT_EQ(t.pollMs, 200);
    EXPECT_EQ(t.replyTimeoutMs, 3000);
    EXPECT_EQ(t.writeTimeoutMs, 3000);
    EXPECT_EQ(t.retryWaitMs, 500);
    EXPECT_EQ(t.attempts, 3);
    EXPECT_EQ(Thread::defaultBaud, 4800);
}

TEST_F(TKipnetTreadmillTest, LogsInTheUserDataFolder)
{
    EXPECT_EQ(Thread::logPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + "/velmarix-kipnet.log");
    EXPECT_TRUE(Thread::logPath().startsWith(m_home.filePath("share")));
}

TEST_F(TKipnetTreadmillTest, RunsATreadmillSessionFrameByFrame)
{
    TSimulatedTreadmill sim;
    auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
    ASSERT_TRUE(waitForLine(sim));
    EXPECT_TRUE(driver->isAvailable());
    const double startedAt = sim.seconds();
    EXPECT_TRUE(driver->start());
    EXPECT_TRUE(driver->setValue("Speed", 5.5));
    EXPECT_TRUE(driver->setValue("INCLINE", 10));
    EXPECT_TRUE(driver->setValue("grade", 30)); // ignored
    EXPECT_TRUE(driver->apply());
    ASSERT_TRUE(sim.waitForFrames(3, eventMs));
    // The start request takes one poll, the update the next: a whole poll
    // lies between the start and the first frame, however late each comes.
    EXPECT_GE(sim.frames()[0].seconds - startedAt, 0.195);
    EXPECT_TRUE(sim.beltRunning());

    EXPECT_TRUE(driver->stop());
    ASSERT_TRUE(sim.waitForFrames(4, eventMs));
    EXPECT_FALSE(sim.beltRunning());
    EXPECT_TRUE(driver->setValue("speed", 3));
    EXPECT_TRUE(driver->apply());
    ASSERT_TRUE(sim.waitForFrames(6, eventMs));
    EXPECT_LT(destroy(driver), promptSeconds);

    // No second GO after the stop; the belt is stopped on the way out.
    const Texts expected = { go(), v(55), e(100), st(), v(30), e(100), st() };
    EXPECT_EQ(sim.texts(), expected);
    EXPECT_EQ(sim.invalidFrames(), 0);
    EXPECT_EQ(sim.refused(), 0);
    EXPECT_FALSE(sim.beltRunning());

    std::string expectedLog = "Thread start, device port = " + sim.portPath() + "\n";
    for (const std::string& f : expected)
        expectedLog += ">> " + f + "\n";
    expectedLog += "Thread stop\n--------------------\n";
    EXPECT_EQ(log(), expectedLog);

    // The log is appended to, session after session.
    driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return log().size() > expectedLog.size(); }, eventMs));
    destroy(driver);
    EXPECT_EQ(log(),
        expectedLog + "Thread start, device port = " + sim.portPath()
            + "\nThread stop\n--------------------\n");
}

TEST_F(TKipnetTreadmillTest, SendsOnlyTheValuesSet)
{
    struct Case
    {
        const char* name;
        double speed, incline, workload;
        Texts applied; // what the apply sends
        bool stopAtEnd; // the belt may run: ST on the way out
    };
    const double none = Thread::notSet;
    const Case cases[] = {
        { "incline only: no GO", none, 10, none, { e(100) }, false },
        { "speed 0 first: no GO", 0, none, none, { v(0) }, false },
        { "45 km/h sent as 40.0", 45, none, none, { go(), v(400) }, true },
        { "an ergometer on the bus", none, none, 900, { go(), n(800) }, true },
        { "all three", 2.3, 1.5, 50, { go(), v(23), e(15), n(50) }, true },
        { "speed not a number", std::nan(""), none, none, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedTreadmill sim;
        auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
        ASSERT_TRUE(waitForLine(sim));
        if (c.speed != none)
            driver->setValue("speed", c.speed);
        if (c.incline != none)
            driver->setValue("incline", c.incline);
        if (c.workload != none)
            driver->setValue("workload", c.workload);
        driver->apply();
        Texts expected = c.applied;
        if (c.applied.empty()) {
            // Nothing to wait for shows that nothing went out, so an incline
            // follows: it goes out with the update or after it, and anything
            // the update sent would come with it or before it.
            driver->setValue("incline", 5);
            driver->apply();
            expected.push_back(e(50));
        }
        ASSERT_TRUE(sim.waitForFrames(expected.size(), eventMs));
        EXPECT_LT(destroy(driver), promptSeconds);
        if (c.stopAtEnd)
            expected.push_back(st());
        EXPECT_EQ(sim.texts(), expected);
    }
}

TEST_F(TKipnetTreadmillTest, ServesARequestMadeDuringABusySequence)
{
    TSimulatedTreadmill sim;
    sim.setReplyDelay(150);
    auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
    ASSERT_TRUE(waitForLine(sim));
    driver->setValue("speed", 5);
    driver->setValue("incline", 2);
    driver->apply();
    // The worker is waiting for the GO reply: change the speed now.
    ASSERT_TRUE(sim.waitForFrames(1, eventMs));
    driver->setValue("speed", 6);
    driver->apply();
    ASSERT_TRUE(sim.waitForFrames(5, eventMs));
    const std::vector<TSimulatedTreadmill::Frame> frames = sim.frames();
    // The first sequence keeps the values it started with; the second
    // follows at the next poll.
    const Texts first = { go(), v(50), e(20), v(60), e(20) };
    EXPECT_EQ(sim.texts(), first);
    // The E reply leaves the machine 150 ms after E came in, then a poll:
    // a floor that no late stamp can lower.
    EXPECT_GE(frames[3].seconds - frames[2].seconds, 0.3);
    destroy(driver);
}

TEST_F(TKipnetTreadmillTest, TheBeltAlwaysStops)
{
    struct Case
    {
        const char* name;
        bool startBelt;
        bool askStop;
        Texts expected;
    };
    const Case cases[] = {
        { "stop, destroyed at once", true, true, { go(), v(50), st() } },
        { "destroyed while running", true, false, { go(), v(50), st() } },
        { "stop pending on an idle belt", false, true, { st() } },
        { "never started", false, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedTreadmill sim;
        auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str());
        ASSERT_TRUE(waitForLine(sim));
        if (c.startBelt) {
            driver->setValue("speed", 5);
            driver->apply();
            ASSERT_TRUE(sim.waitForFrames(2, eventMs));
        }
        if (c.askStop)
            driver->stop();
        // Mostly inside one poll, so the stop is still pending; served at a
        // poll first, it leaves nothing to stop on the way out.
        EXPECT_LT(destroy(driver), promptSeconds);
        EXPECT_EQ(sim.texts(), c.expected);
        EXPECT_FALSE(sim.beltRunning());
    }
}

TEST_F(TKipnetTreadmillTest, AShortReplyOrSilenceEndsTheWorkerAfterThreeAttempts)
{
    struct Case
    {
        const char* name;
        TSimulatedTreadmill::Reply reply;
        const char* value;
        const char* command;
        Texts expected;
    };
    const Case cases[] = {
        { "short reply to E", TSimulatedTreadmill::Reply::shortByOne, "incline", "E",
            { e(100), e(100), e(100) } },
        // GO may have reached the belt: one closing ST goes out after it.
        { "short reply to GO", TSimulatedTreadmill::Reply::shortByOne, "speed", "GO",
            { go(), go(), go(), st() } },
        { "silent machine", TSimulatedTreadmill::Reply::silent, "workload", "GO",
            { go(), go(), go(), st() } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Thread::logPath());
        TSimulatedTreadmill sim;
        sim.setReply(c.reply);
        auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
        ASSERT_TRUE(waitForLine(sim));
        driver->setValue(c.value, 10);
        const Clock::time_point applied = Clock::now();
        ASSERT_TRUE(driver->apply());
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !driver->isAvailable(); }, eventMs));
        // Each attempt waits out its reply, then 500 ms, all after the apply.
        // A floor on the whole: the peer stamps frames when it reads them,
        // late under load, so the gaps between stamps can shrink.
        const TKipnetTreadmillTiming t = quickTiming();
        EXPECT_GE(
            secondsSince(applied), t.attempts * (t.replyTimeoutMs + t.retryWaitMs) / 1000.0 - 0.01);
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return sim.texts() == c.expected; }, eventMs));
        // Asked once the worker has ended (a stop asked while it is ending
        // would still go out, and is no part of this case).
        ASSERT_TRUE(TPtyPeer::waitUntil(
            [&] { return log().find("Thread stop\n") != std::string::npos; }, eventMs));
        EXPECT_FALSE(driver->start());
        EXPECT_FALSE(driver->stop());
        EXPECT_FALSE(driver->apply());
        EXPECT_FALSE(driver->setValue("speed", 1));

        EXPECT_LT(destroy(driver), promptSeconds);
        EXPECT_EQ(sim.texts(), c.expected);
        const std::string message
            = std::string("Kipnet device did not respond (command ") + c.command + ")\n";
        EXPECT_NE(log().find(message + (c.expected.size() == 4 ? ">> " + st() + "\n" : "")),
            std::string::npos)
            << log();
        EXPECT_NE(log().find("Thread stop\n--------------------\n"), std::string::npos);
    }
}

// Destruction cuts short whatever the worker waits for. Each case stretches
// the wait it stops in to 30 s, so that a wait sat out would take three
// times the bound; the closing stop keeps its own short deadlines.
TEST_F(TKipnetTreadmillTest, DestructionCutsShortEveryWait)
{
    const int longMs = 30000;
    const double bound = longMs / 3000.0;
    TKipnetTreadmillTiming polling;
    polling.pollMs = longMs;
    TKipnetTreadmillTiming waitingReply;
    waitingReply.replyTimeoutMs = longMs;
    waitingReply.writeTimeoutMs = longMs;
    TKipnetTreadmillTiming betweenAttempts;
    betweenAttempts.replyTimeoutMs = 300;
    betweenAttempts.retryWaitMs = longMs;
    struct Case
    {
        const char* name;
        TSimulatedTreadmill::Reply reply;
        TKipnetTreadmillTiming timing;
        std::function<void(TKipnetTreadmill&, TSimulatedTreadmill&)> bring;
        Texts expected;
    };
    const Case cases[] = {
        { "polling", TSimulatedTreadmill::Reply::full, polling,
            [](TKipnetTreadmill&, TSimulatedTreadmill&) {}, {} },
        { "waiting for a silent machine", TSimulatedTreadmill::Reply::silent, waitingReply,
            [](TKipnetTreadmill& d, TSimulatedTreadmill& s) {
                d.setValue("speed", 5);
                d.apply();
                ASSERT_TRUE(s.waitForFrames(1, eventMs));
            },
            { go(), st() } },
        { "between attempts", TSimulatedTreadmill::Reply::shortByOne, betweenAttempts,
            [](TKipnetTreadmill& d, TSimulatedTreadmill& s) {
                d.setValue("incline", 5);
                d.apply();
                ASSERT_TRUE(s.waitForFrames(1, eventMs));
                // Nothing shows the end of the 300 ms reply time-out; 2 s is
                // well past it and far inside the 30 s wait that follows.
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            },
            { e(50) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedTreadmill sim;
        sim.setReply(c.reply);
        auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), c.timing);
        ASSERT_TRUE(waitForLine(sim));
        c.bring(*driver, sim);
        EXPECT_LT(destroy(driver), bound);
        EXPECT_EQ(sim.texts(), c.expected);
    }

    // A worker that never got its port.
    QTemporaryDir dir;
    auto driver = std::make_unique<TKipnetTreadmill>(dir.filePath("ttyNone").toLocal8Bit().data());
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !driver->isAvailable(); }, eventMs));
    EXPECT_LT(destroy(driver), promptSeconds);
}

// A machine unplugged mid-stage is seen at the worker's next poll, whether
// it is idle or a reply is awaited: no retries and no closing ST into a line
// that is gone. The waits here are long enough that a worker which waited
// for a time-out or retried could not end inside the guard.
TEST_F(TKipnetTreadmillTest, AnUnplugEndsTheWorkerAtItsNextPoll)
{
    struct Case
    {
        const char* name;
        std::function<bool(TSimulatedTreadmill&)> lose; // false: not allowed here
        bool replyAwaited;
    };
    const Case cases[] = {
        { "unplugged while idle", [](TSimulatedTreadmill& s) { return s.unplug(), true; }, false },
        { "node removed while idle",
            [](TSimulatedTreadmill& s) { return ::unlink(s.portPath().c_str()) == 0; }, false },
        { "hung up while idle", [](TSimulatedTreadmill& s) { return s.hangUp(); }, false },
        { "unplugged while a reply is awaited",
            [](TSimulatedTreadmill& s) { return s.unplug(), true; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Thread::logPath());
        TSimulatedTreadmill sim;
        TKipnetTreadmillTiming timing;
        timing.replyTimeoutMs = 30000;
        timing.retryWaitMs = 30000;
        auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), timing);
        ASSERT_TRUE(waitForLine(sim));
        driver->setValue("speed", 5); // the belt runs: mid-stage
        driver->apply();
        ASSERT_TRUE(sim.waitForFrames(2, eventMs));
        if (c.replyAwaited) {
            sim.setReplyDelay(60000);
            driver->setValue("speed", 6);
            driver->apply();
            ASSERT_TRUE(sim.waitForFrames(3, eventMs));
        }
        if (!c.lose(sim)) {
            std::cout << "skipped: " << c.name << " needs CAP_SYS_ADMIN\n";
            continue;
        }
        const int lostBy = driver->worker().polls();
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !driver->isAvailable(); }, eventMs));
        EXPECT_LE(driver->worker().failedAtPoll(), lostBy + 1);
        EXPECT_FALSE(driver->start());
        EXPECT_FALSE(driver->stop());
        EXPECT_FALSE(driver->apply());
        EXPECT_FALSE(driver->setValue("speed", 1));
        ASSERT_TRUE(TPtyPeer::waitUntil(
            [&] { return log().find("--------------------\n") != std::string::npos; }, eventMs));
        const std::string tail = log().substr(log().rfind(c.replyAwaited ? v(60) : v(50)));
        EXPECT_EQ(tail,
            (c.replyAwaited ? v(60) : v(50)) + "\nPort lost\nThread stop\n--------------------\n");
        EXPECT_LT(destroy(driver), promptSeconds);
    }
}

TEST_F(TKipnetTreadmillTest, AnEndedWorkerClosesItsPortAndANewDriverReconnects)
{
    TSimulatedTreadmill sim;
    const int descriptors = openDescriptors();
    auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
    ASSERT_TRUE(waitForLine(sim));
    driver->setValue("speed", 5);
    driver->apply();
    ASSERT_TRUE(sim.waitForFrames(2, eventMs));
    sim.unplug(); // the simulator lets go of its two pty descriptors
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !driver->isAvailable(); }, eventMs));
    // Port and log closed before the driver goes.
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return openDescriptors() == descriptors - 2; }, eventMs));
    EXPECT_LT(destroy(driver), promptSeconds);

    sim.replug();
    driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
    driver->setValue("speed", 4);
    EXPECT_TRUE(driver->apply());
    ASSERT_TRUE(sim.waitForFrames(4, eventMs));
    EXPECT_LT(destroy(driver), promptSeconds);
    const Texts expected = { go(), v(50), go(), v(40), st() };
    EXPECT_EQ(sim.texts(), expected);
}

TEST_F(TKipnetTreadmillTest, APortThatDoesNotOpenEndsTheWorker)
{
    QTemporaryDir dir;
    TSimulatedTreadmill busy;
    TPosixSerialPort holder(busy.portPath(), TSerialSettings());
    struct Case
    {
        const char* name;
        std::string port;
        const char* message;
    };
    const Case cases[] = {
        { "missing", dir.filePath("ttyNone").toStdString(), "Port not found" },
        { "in use", busy.portPath(), "Port already in use" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Thread::logPath());
        auto driver = std::make_unique<TKipnetTreadmill>(c.port.c_str());
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !driver->isAvailable(); }, eventMs));
        EXPECT_FALSE(driver->start());
        destroy(driver);
        EXPECT_EQ(log(),
            "Thread start, device port = " + c.port + "\n" + c.message
                + "\nThread stop\n--------------------\n");
    }
}

TEST_F(TKipnetTreadmillTest, AnUnwritableLogDoesNotStopTheWorker)
{
    ASSERT_TRUE(QDir().mkpath(Thread::logPath())); // a folder where the file should be
    TSimulatedTreadmill sim;
    auto driver = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quickTiming());
    driver->setValue("speed", 1);
    EXPECT_TRUE(driver->apply());
    ASSERT_TRUE(sim.waitForFrames(2, eventMs));
    EXPECT_TRUE(driver->isAvailable());
    destroy(driver);
    const Texts expected = { go(), v(10), st() };
    EXPECT_EQ(sim.texts(), expected);
}
