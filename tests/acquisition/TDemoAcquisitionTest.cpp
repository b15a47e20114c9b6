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

// One minute of data in real time: the demo device paces itself on its
// sampling rate, so there is no faster way to see a minute of it. The reader
// sleeps for the data it produced and never catches up, so a loaded machine
// stretches the minute; what holds on any machine is that no frame is lost,
// repeated or delivered ahead of its time.
TEST(TDemoAcquisition, OneMinuteThroughTheDriverLosesAndRepeatsNothing)
{
    const char* path = SOURCE_ROOT "/res/ecg500.dat";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray recording = file.readAll();
    ASSERT_GT(recording.size(), 28 * 500 * 10);
    const int minute = 500 * 60;

    TDemoAcqDevice device(path, 14, 500, 2, 16, 300.0, 0, -1);
    // Shaped like the configuration dialog's acquisition test ring.
    TShortRingSignal ring(4096, 40960, device.channelCount(), device.samplingRate());
    TQtAcqDriver driver(&device, &ring);
    TBlockCounter counter;
    driver.addListener(&counter);

    QElapsedTimer timer;
    timer.start();
    driver.start();
    // Ten minutes is only the limit of a reader that stopped delivering.
    while (ring.length() < minute && timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    driver.stop(); // the worker stops the device before it ends
    const qint64 elapsedMs = timer.elapsed();
    QCoreApplication::processEvents();
    ASSERT_GE(ring.length(), minute);

    const int length = ring.length();
    const int queued = device.bytesAvailable();
    EXPECT_EQ(queued % 28, 0);
    EXPECT_EQ(counter.errors, 0);
    EXPECT_EQ(counter.pacemakers, 0);

    // Blocks of whole frames, each more than 100 ms and at most 5 s of data.
    EXPECT_GT(*std::min_element(counter.blocks.begin(), counter.blocks.end()), 50);
    EXPECT_LE(*std::max_element(counter.blocks.begin(), counter.blocks.end()), 2500);

    // Every frame is the file's next one, looping.
    int mismatches = 0;
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 14; ++ch)
            if (ring.getSample(ch, i) != fileSample(recording, i, ch) && mismatches++ < 5)
                ADD_FAILURE() << "frame " << i << " channel " << ch;
    EXPECT_EQ(mismatches, 0);

    // What the device still holds follows on, after any blocks the worker
    // had posted when the driver stopped: those belong to an ended run and
    // are dropped unseen. The reader runs at most 13 frames ahead of the
    // time since its start, and every frame it read is in the ring, in a
    // dropped block or still queued.
    std::vector<char> rest(queued);
    ASSERT_EQ(device.read(rest.data(), queued), queued);
    const int restFrames = queued / 28;
    auto restSample = [&](int frame, int ch) {
        const int k = (frame * 14 + ch) * 2;
        return static_cast<int16_t>(
            static_cast<uint8_t>(rest[k]) | (static_cast<uint8_t>(rest[k + 1]) << 8));
    };
    const long paced = elapsedMs / 2 + 13;
    long first = length;
    for (; first + restFrames <= paced; ++first) {
        bool follows = true;
        for (int f = 0; f < restFrames && follows; ++f)
            for (int ch = 0; ch < 14 && follows; ++ch)
                follows
                    = restSample(f, ch) == fileSample(recording, static_cast<int>(first) + f, ch);
        if (follows)
            break;
    }
    EXPECT_LE(first + restFrames, paced) << "the queued frames follow no later frame of the file";
    const long dropped = first - length;
    EXPECT_TRUE(dropped == 0 || dropped > 50) << dropped << " frames lost between ring and queue";

    RecordProperty("frames", length);
    RecordProperty("blocks", static_cast<int>(counter.blocks.size()));
    std::printf(
        "%d frames in the ring, %ld dropped with the run, %d queued, %zu blocks in %.2f s\n",
        length, dropped, restFrames, counter.blocks.size(), elapsedMs / 1000.0);
}
