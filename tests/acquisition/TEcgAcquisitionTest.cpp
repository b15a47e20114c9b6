#include "TAcqDriverListener.h"
#include "TEcgAcqDevice.h"
#include "TPtyEcgUnit.h"
#include "TQtAcqDriver.h"
#include "TShortRingSignal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Unit = TPtyEcgUnit;

struct TCounter : TAcqDriverListener
{
    void onData(TAcqDriver*) override { ++blocks; }
    void onPacemaker(TAcqDriver*, int) override { }
    void onError(TAcqDriver*, const char* text) override { errors.push_back(text); }
    int blocks = 0;
    std::vector<std::string> errors;
};

// The limits only end a test whose event never comes.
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

// The pattern unit's samples carry the frame index in their high byte, so
// consecutive ring samples must step by one (mod 64): nothing lost or doubled.
int steps(TSignal& ring, int channel, int from, int to)
{
    int breaks = 0;
    for (int k = from + 1; k < to; ++k) {
        const int prev = (ring.getSample(channel, k - 1) >> 8) - 0x10;
        const int cur = (ring.getSample(channel, k) >> 8) - 0x10;
        if (cur != (prev + 1) % 64)
            ++breaks;
    }
    return breaks;
}

} // namespace

// The unit streams in real time through the device and the driver into the
// live ring; after an unplug the driver restarts the device until the unit
// is back, without telling the listeners of an error.
TEST(TEcgAcquisition, StreamsIntoTheRingAndSurvivesAnUnplug)
{
    Unit unit(Unit::Protocol::ecg40, 230400);
    TEcgAcqDevice device(unit.portPath().c_str(), 230400, acqTiltTestMask);
    TShortRingSignal ring(1024, 16384, device.channelCount(), device.samplingRate());
    TQtAcqDriver driver(&device, &ring);
    TCounter counter;
    driver.addListener(&counter);

    driver.start();
    ASSERT_TRUE(spinUntil([&] { return ring.length() >= 500; }));
    const int before = ring.length();
    EXPECT_EQ(steps(ring, 0, 0, before), 0);
    EXPECT_EQ(ring.getSample(1, 0) & 0xFF, 0x10 + 7); // V2's low byte names its lead
    EXPECT_EQ(ring.getSample(2, 0) & 0xFF, 0x10 + 10);

    // The driver has restarted the failed device once it has its error.
    unit.unplug();
    ASSERT_TRUE(spinUntil([&] { return !driver.lastDeviceError().isEmpty(); }));
    const QString error = driver.lastDeviceError();
    EXPECT_TRUE(error == "Device read error" || error == "No se pudo abrir el puerto (CreateFile)")
        << error.toStdString();
    unit.replug();
    const int stalled = ring.length();
    ASSERT_TRUE(spinUntil([&] { return ring.length() >= stalled + 500; }));
    // One step at the reconnection (unless the lost frames happen to be a
    // multiple of 64), none elsewhere.
    EXPECT_LE(steps(ring, 0, 0, ring.length()), 1);
    EXPECT_TRUE(counter.errors.empty());
    EXPECT_GT(counter.blocks, 2);

    driver.stop();
    EXPECT_TRUE(device.isRunning());
}
