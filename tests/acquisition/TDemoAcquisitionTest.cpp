// The demo recording replayed through the driver into a live ring, as the
// examination engine receives it.
#include "TAcqDriverListener.h"
#include "TDemoAcqDevice.h"
#include "TQtAcqDriver.h"
#include "TShortRingSignal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct TBlockCounter : TAcqDriverListener
{
    void onData(TAcqDriver* driver) override
    {
        const int length = driver->signal()->length();
        blocks.push_back(length - last);
        last = length;
    }
    void onPacemaker(TAcqDriver*, int) override { ++pacemakers; }
    void onError(TAcqDriver*, const char*) override { ++errors; }

    std::vector<int> blocks;
    int last = 0;
    int pacemakers = 0;
    int errors = 0;
};

int16_t fileSample(const QByteArray& file, int frame, int channel)
{
    const int frames = file.size() / 28;
    const int at = ((frame % frames) * 14 + channel) * 2;
    return static_cast<int16_t>(
        static_cast<uint8_t>(file[at]) | (static_cast<uint8_t>(file[at + 1]) << 8));
}

} // namespace

// One minute in real time: the demo device paces itself on its sampling rate,
// so there is no faster way to see a minute of it.
TEST(TDemoAcquisition, OneMinuteThroughTheDriverLosesAndRepeatsNothing)
{
    const char* path = SOURCE_ROOT "/res/ecg500.dat";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray recording = file.readAll();
    ASSERT_GT(recording.size(), 28 * 500 * 10);

    TDemoAcqDevice device(path, 14, 500, 2, 16, 300.0, 0, -1);
    // Shaped like the configuration dialog's acquisition test ring.
    TShortRingSignal ring(4096, 40960, device.channelCount(), device.samplingRate());
    TQtAcqDriver driver(&device, &ring);
    TBlockCounter counter;
    driver.addListener(&counter);

    QElapsedTimer timer;
    timer.start();
    driver.start();
    while (timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    const double seconds = timer.elapsed() / 1000.0;
    driver.stop();
    QCoreApplication::processEvents();

    const int length = ring.length();
    const int queued = device.bytesAvailable();
    EXPECT_EQ(queued % 28, 0);
    const int produced = length + queued / 28;
    // The reader runs at most 26 ms ahead and loses a little to sleep
    // overhead; a loaded machine may slow it a few per cent.
    EXPECT_LE(produced, 30000 + 15);
    EXPECT_GE(produced, 30000 * 96 / 100);
    EXPECT_NEAR(length, 30000, 30000 * 4 / 100);
    EXPECT_EQ(counter.errors, 0);
    EXPECT_EQ(counter.pacemakers, 0);

    // About ten blocks a second, each between 100 ms and 5 s of data.
    const double blocksPerSecond = counter.blocks.size() / seconds;
    EXPECT_GT(blocksPerSecond, 7.0);
    EXPECT_LE(blocksPerSecond, 10.5);
    EXPECT_GT(*std::min_element(counter.blocks.begin(), counter.blocks.end()), 50);
    EXPECT_LE(*std::max_element(counter.blocks.begin(), counter.blocks.end()), 2500);

    // Every frame is the file's next one, looping, in the ring and then in
    // what the device still holds.
    int mismatches = 0;
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 14; ++ch)
            if (ring.getSample(ch, i) != fileSample(recording, i, ch) && mismatches++ < 5)
                ADD_FAILURE() << "frame " << i << " channel " << ch;
    std::vector<char> rest(queued);
    ASSERT_EQ(device.read(rest.data(), queued), queued);
    for (int k = 0; k < queued / 2; ++k) {
        const int16_t v = static_cast<int16_t>(
            static_cast<uint8_t>(rest[2 * k]) | (static_cast<uint8_t>(rest[2 * k + 1]) << 8));
        if (v != fileSample(recording, length + k / 14, k % 14) && mismatches++ < 5)
            ADD_FAILURE() << "queued frame " << length + k / 14;
    }
    EXPECT_EQ(mismatches, 0);
    RecordProperty("frames", length);
    RecordProperty("blocks", static_cast<int>(counter.blocks.size()));
    std::printf("%d frames in the ring, %d queued, %zu blocks in %.2f s\n", length, queued / 28,
        counter.blocks.size(), seconds);
}
