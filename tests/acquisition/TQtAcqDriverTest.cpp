#include "TQtAcqDriver.h"

#include "TAcqDevice.h"
#include "TAcqDriverListener.h"
#include "TByteFifo.h"
#include "TQtAcqDriverThread.h"
#include "TShortRingSignal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Device under the test's control: bytes are pushed by the test, and every
// query the driver's thread makes is atomic or locked.
class TFakeAcqDevice : public TAcqDevice
{
public:
    TFakeAcqDevice(int channels, int rate)
        : m_channels(channels)
        , m_rate(rate)
    {
    }

    void push(const std::vector<char>& bytes) { m_fifo.write(bytes.data(), int(bytes.size())); }
    void pushFrames(int frames, int firstFrame = 0)
    {
        std::vector<char> bytes;
        for (int f = firstFrame; f < firstFrame + frames; ++f)
            for (int ch = 0; ch < m_channels; ++ch) {
                const uint16_t v = uint16_t(int16_t(f % 30000 + ch));
                bytes.push_back(char(v & 0xff));
                bytes.push_back(char(v >> 8));
            }
        push(bytes);
    }
    void pushPacemaker(int offset)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pacemakers.push_back(offset);
    }

    void start() override { ++starts; }
    bool isRunning() override { return running.load(); }
    int statusCode() override { return 0; }
    // The worker asks once per pass of its poll loop: the passes are the
    // clock a test counts instead of guessing at time.
    int bytesAvailable() override
    {
        ++polls;
        return m_fifo.bytesAvailable();
    }
    int queued() { return m_fifo.bytesAvailable(); } // the test's own look, not counted
    int read(char* buffer, int maxBytes) override
    {
        if (throwOnRead.load() == 1)
            throw std::runtime_error("port vanished");
        if (throwOnRead.load() == 2)
            throw 42;
        const int n = m_fifo.read(buffer, maxBytes);
        return shortRead.load() ? n / 2 : n;
    }
    int nextPacemakerOffset() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pacemakers.empty())
            return 0;
        const int offset = m_pacemakers.front();
        m_pacemakers.pop_front();
        return offset;
    }
    void reset() override { ++resets; }
    bool isElectrodeOff(int channel) override { return channel == 2; }
    bool isElectrodeOff(const char* electrode) override { return std::string(electrode) == "V4"; }
    void stop() override { ++stops; }
    const char* errorString() override { return "No se pudo abrir el puerto (CreateFile)"; }
    double batteryVoltage() override { return 3.7; }
    int channelCount() override { return m_channels; }
    const char* channelName(int) override { return "II"; }
    int samplingRate() override { return m_rate; }
    int bytesPerSample() override { return 2; }
    int resolutionBits() override { return 16; }
    double minimumValue() override { return -300.0; }
    double maximumValue() override { return 300.0; }

    std::atomic<int> polls { 0 };
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };
    std::atomic<int> resets { 0 };
    std::atomic<bool> running { true };
    std::atomic<bool> shortRead { false };
    std::atomic<int> throwOnRead { 0 };

private:
    int m_channels;
    int m_rate;
    TByteFifo m_fifo;
    std::mutex m_mutex;
    std::deque<int> m_pacemakers;
};

// Records what the driver tells, in order; hooks let a test act from inside.
struct TRecorder : TAcqDriverListener
{
    void onData(TAcqDriver* driver) override
    {
        const int length = driver->signal()->length();
        blocks.push_back(length - lastLength);
        lastLength = length;
        events.push_back("data");
        if (dataHook)
            dataHook(driver);
    }
    void onPacemaker(TAcqDriver*, int sampleOffset) override
    {
        events.push_back("pace " + std::to_string(sampleOffset));
    }
    void onError(TAcqDriver* driver, const char* text) override
    {
        errors.push_back(text);
        events.push_back("error");
        if (errorHook)
            errorHook(driver);
    }

    std::vector<int> blocks; // frames appended per onData
    std::vector<std::string> errors;
    std::vector<std::string> events;
    int lastLength = 0;
    std::function<void(TAcqDriver*)> dataHook;
    std::function<void(TAcqDriver*)> errorHook;
};

// Runs the GUI thread's event loop until done() or the time is up; the limit
// only ends a test whose event never comes.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Lets the worker make `passes` more passes of its poll loop, then delivers
// whatever it posted meanwhile: a block it cut in a pass is posted before
// the worker asks the device again.
bool spinPolls(TFakeAcqDevice& device, int passes)
{
    const int until = device.polls.load() + passes;
    const bool done = spinUntil([&] { return device.polls.load() >= until; });
    QCoreApplication::processEvents();
    return done;
}

struct DriverFixture
{
    explicit DriverFixture(int channels = 3, int rate = 500)
        : device(channels, rate)
        , ring(1024, 16384, channels, rate)
        , driver(&device, &ring)
    {
        driver.addListener(&recorder);
    }

    TFakeAcqDevice device;
    TShortRingSignal ring;
    TQtAcqDriver driver;
    TRecorder recorder;
};

} // namespace

TEST(TQtAcqDriver, CutsBlocksOfWholeFramesBetween100msAnd5s)
{
    {
        SCOPED_TRACE("50 frames (300 bytes) wait, 51 frames make one block");
        DriverFixture f;
        f.device.pushFrames(50);
        f.driver.start();
        ASSERT_TRUE(spinPolls(f.device, 3));
        EXPECT_TRUE(f.recorder.blocks.empty());
        EXPECT_EQ(f.device.queued(), 300);
        f.device.pushFrames(1, 50);
        ASSERT_TRUE(spinUntil([&] { return !f.recorder.blocks.empty(); }));
        EXPECT_EQ(f.recorder.blocks, std::vector<int> { 51 });
        f.driver.stop();
        EXPECT_EQ(f.device.bytesAvailable(), 0);
    }
    {
        SCOPED_TRACE("a partial frame stays in the device's queue");
        DriverFixture f;
        f.device.pushFrames(60);
        f.device.push({ 1, 2, 3, 4 });
        f.driver.start();
        ASSERT_TRUE(spinUntil([&] { return !f.recorder.blocks.empty(); }));
        f.driver.stop();
        EXPECT_EQ(f.recorder.blocks, std::vector<int> { 60 });
        EXPECT_EQ(f.device.bytesAvailable(), 4);
        EXPECT_EQ(f.ring.length(), 60);
        EXPECT_EQ(f.ring.getSample(0, 59), 59);
        EXPECT_EQ(f.ring.getSample(2, 59), 61);
    }
    {
        SCOPED_TRACE("17 s of backlog come in 5 s blocks");
        DriverFixture f;
        f.device.pushFrames(17 * 500);
        f.driver.start();
        ASSERT_TRUE(spinUntil([&] { return f.ring.length() == 17 * 500; }));
        f.driver.stop();
        EXPECT_EQ(f.recorder.blocks, (std::vector<int> { 2500, 2500, 2500, 1000 }));
        for (int i : { 0, 2499, 2500, 8499 })
            EXPECT_EQ(f.ring.getSample(1, i), i + 1) << "frame " << i;
    }
}

TEST(TQtAcqDriver, StopsCleanlyAndDropsBlocksOfAnEndedRun)
{
    DriverFixture f;
    f.driver.start();
    f.device.pushFrames(100);
    // The worker takes the frames while the GUI thread is busy elsewhere...
    QElapsedTimer timer;
    timer.start();
    while (f.device.queued() > 0 && timer.elapsed() < 30000)
        QThread::msleep(5);
    ASSERT_EQ(f.device.queued(), 0);
    // ...and the GUI thread stops before the block is delivered. The stop
    // waits for the worker, which posts a block it has read before it looks
    // at the stop request again: the block is in the event queue now.
    f.driver.stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.recorder.events.empty());
    EXPECT_EQ(f.ring.length(), 0);
    EXPECT_EQ(f.device.starts.load(), 1);
    EXPECT_EQ(f.device.stops.load(), 1);
    EXPECT_FALSE(f.driver.isAcquiring());

    // A new run delivers again.
    f.driver.start();
    f.device.pushFrames(100, 100);
    ASSERT_TRUE(spinUntil([&] { return f.ring.length() == 100; }));
    EXPECT_EQ(f.ring.getSample(0, 0), 100);
    f.driver.stop();
    EXPECT_TRUE(f.recorder.errors.empty());
}

// Promptly in the worker's own time: the stop ends the loop at its next
// pass, whatever the machine's load makes of the 10 ms between passes.
TEST(TQtAcqDriver, StopReturnsPromptlyWithASilentDevice)
{
    DriverFixture f;
    f.driver.start();
    ASSERT_TRUE(spinPolls(f.device, 2));
    const int before = f.device.polls.load();
    f.driver.stop();
    // One pass may have been under way when the stop came.
    EXPECT_LE(f.device.polls.load() - before, 1);
    EXPECT_TRUE(f.recorder.events.empty());
    EXPECT_EQ(f.device.stops.load(), 1);
}

TEST(TQtAcqDriver, ShortReadEndsTheRunWithTheDeviceError)
{
    DriverFixture f;
    // The listener stops the driver from inside its error handler, as the
    // engine does; that must not deadlock.
    f.recorder.errorHook = [](TAcqDriver* driver) { driver->stop(); };
    f.device.shortRead = true;
    f.device.pushFrames(100);
    f.driver.start();
    ASSERT_TRUE(spinUntil([&] { return !f.recorder.errors.empty(); }));
    EXPECT_EQ(
        f.recorder.errors, std::vector<std::string> { "No se pudo abrir el puerto (CreateFile)" });
    EXPECT_TRUE(f.recorder.blocks.empty());
    EXPECT_EQ(f.driver.lastDeviceError(), "No se pudo abrir el puerto (CreateFile)");
    EXPECT_EQ(f.device.stops.load(), 1);
    EXPECT_FALSE(f.driver.isAcquiring());
    // The driver does not restart a failed run by itself: the handler's stop
    // has waited for the worker, so only a new run could take these frames,
    // and a restart would have to come through the event queue.
    f.device.shortRead = false;
    f.device.pushFrames(100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.driver.isAcquiring());
    EXPECT_TRUE(f.recorder.blocks.empty());
    EXPECT_EQ(f.device.starts.load(), 1);
}

TEST(TQtAcqDriver, ExceptionsReachTheListenersAsText)
{
    struct Case
    {
        const char* name;
        int throwKind;
        const char* text;
    };
    const Case cases[] = {
        { "standard exception", 1, "Error: port vanished" },
        { "anything else", 2, "Unspecified application error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture f;
        f.device.throwOnRead = c.throwKind;
        f.device.pushFrames(100);
        f.driver.start();
        ASSERT_TRUE(spinUntil([&] { return !f.recorder.errors.empty(); }));
        f.driver.stop();
        EXPECT_EQ(f.recorder.errors, std::vector<std::string> { c.text });
        // The device's reader is not left running after the failure.
        EXPECT_GE(f.device.stops.load(), 1);
    }
}

// Never more often than once a second: a loaded machine can only space the
// restarts further apart, so the counts are held to the elapsed time from
// both sides in the way that stays true under load.
TEST(TQtAcqDriver, FailingReaderIsRestartedAboutOnceASecond)
{
    DriverFixture f;
    f.device.running = false;
    QElapsedTimer timer;
    timer.start();
    f.driver.start();
    ASSERT_TRUE(spinUntil([&] { return f.device.starts.load() >= 3; }));
    // The first start, then one restart per second of the worker's clock.
    EXPECT_GE(timer.elapsed(), 2 * TQtAcqDriverThread::restartIntervalMs);
    f.driver.stop();
    const qint64 elapsed = timer.elapsed();
    EXPECT_LE(f.device.starts.load(), 1 + elapsed / TQtAcqDriverThread::restartIntervalMs);
    EXPECT_TRUE(f.recorder.errors.empty());
    EXPECT_EQ(f.driver.lastDeviceError(), "No se pudo abrir el puerto (CreateFile)");

    // Data still flows from a device that keeps its queue across restarts.
    f.device.running = true;
    f.driver.start();
    f.device.pushFrames(60);
    ASSERT_TRUE(spinUntil([&] { return f.ring.length() == 60; }));
    f.driver.stop();
}

TEST(TQtAcqDriver, PacemakerPulseArrivesBeforeItsBlockAndResetRunsOnce)
{
    DriverFixture f;
    f.driver.requestDeviceReset();
    f.device.pushPacemaker(17);
    f.device.pushPacemaker(40);
    f.device.pushFrames(60);
    f.driver.start();
    ASSERT_TRUE(spinUntil([&] { return !f.recorder.blocks.empty(); }));
    f.driver.stop();
    EXPECT_EQ(f.recorder.events, (std::vector<std::string> { "pace 17", "pace 40", "data" }));
    // A request left before start belongs to no run: the worker clears it.
    EXPECT_EQ(f.device.resets.load(), 0);

    f.driver.start();
    f.driver.requestDeviceReset();
    f.device.pushFrames(60);
    ASSERT_TRUE(spinUntil([&] { return f.recorder.blocks.size() == 2; }));
    f.device.pushFrames(60);
    ASSERT_TRUE(spinUntil([&] { return f.recorder.blocks.size() == 3; }));
    f.driver.stop();
    EXPECT_EQ(f.device.resets.load(), 1);
}

TEST(TQtAcqDriver, ForwardsDeviceQueriesAndStopsWhenDestroyed)
{
    TFakeAcqDevice device(3, 500);
    TShortRingSignal ring(1024, 4096, 3, 500);
    {
        TQtAcqDriver driver(&device, &ring);
        EXPECT_TRUE(driver.isElectrodeOff(2));
        EXPECT_FALSE(driver.isElectrodeOff(0));
        EXPECT_TRUE(driver.isElectrodeOff("V4"));
        EXPECT_FALSE(driver.isElectrodeOff("RA"));
        EXPECT_DOUBLE_EQ(driver.batteryLevel(), 3.7);
        driver.start();
        driver.start(); // already running: no second device start
        ASSERT_TRUE(spinUntil([&] { return device.starts.load() == 1; }));
    }
    EXPECT_EQ(device.starts.load(), 1);
    EXPECT_EQ(device.stops.load(), 1);
}

TEST(TQtAcqDriver, ListenerRemovedDuringNotificationIsNotCalled)
{
    DriverFixture f;
    TRecorder second;
    f.driver.addListener(&second);
    f.recorder.dataHook = [&](TAcqDriver* driver) { driver->removeListener(&second); };
    f.device.pushFrames(60);
    f.driver.start();
    ASSERT_TRUE(spinUntil([&] { return !f.recorder.blocks.empty(); }));
    f.driver.stop();
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(f.driver.listeners().size(), 1u);
}
