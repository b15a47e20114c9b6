#include "TDemoAcqDevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Sample of channel ch in frame f of the synthetic recordings below.
int16_t code(int f, int ch)
{
    return static_cast<int16_t>(f * 16 + ch - 1000);
}

std::string writeRecording(
    const QTemporaryDir& dir, const char* name, int frames, int channels, int extraBytes = 0)
{
    std::vector<char> bytes;
    for (int f = 0; f < frames; ++f)
        for (int ch = 0; ch < channels; ++ch) {
            const uint16_t v = static_cast<uint16_t>(code(f, ch));
            bytes.push_back(static_cast<char>(v & 0xff));
            bytes.push_back(static_cast<char>(v >> 8));
        }
    bytes.insert(bytes.end(), extraBytes, '\x7f');
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
}

// Waits for the reader to queue more than bytes; false after a minute, far
// longer than any loaded machine takes for a few frames.
bool waitForMoreThan(TAcqDevice& device, int bytes)
{
    QElapsedTimer timer;
    timer.start();
    while (device.bytesAvailable() <= bytes) {
        if (timer.elapsed() > 60000)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// Reads exactly count bytes, waiting for the reader; fails after a minute.
std::vector<char> readBytes(TAcqDevice& device, int count)
{
    std::vector<char> out(count);
    int got = 0;
    QElapsedTimer timer;
    timer.start();
    while (got < count && timer.elapsed() < 60000) {
        got += device.read(out.data() + got, count - got);
        if (got < count)
            QThread::msleep(2);
    }
    EXPECT_EQ(got, count);
    return out;
}

int16_t sampleAt(const std::vector<char>& bytes, int frame, int channels, int ch)
{
    const size_t at = (static_cast<size_t>(frame) * channels + ch) * 2;
    return static_cast<int16_t>(
        static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

std::string constructionError(const std::string& path, int dataOffset = 0)
{
    try {
        TDemoAcqDevice device(path.c_str(), 14, 500, 2, 16, 300.0, dataOffset, -1);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(TDemoAcqDevice, TiltMaskDeliversIIV2V5AndLoopsWithoutGap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 10 frames and a trailing partial frame, which the loop must skip.
    const std::string path = writeRecording(dir, "short.dat", 10, 14, 5);
    TDemoAcqDevice device(path.c_str(), 14, 500, 2, 16, 300.0, 0, 0x482);

    ASSERT_EQ(device.channelCount(), 3);
    EXPECT_STREQ(device.channelName(0), "II");
    EXPECT_STREQ(device.channelName(1), "V2");
    EXPECT_STREQ(device.channelName(2), "V5");
    EXPECT_STREQ(device.channelName(3), "");
    EXPECT_EQ(device.samplingRate(), 500);
    EXPECT_EQ(device.bytesPerSample(), 2);
    EXPECT_EQ(device.resolutionBits(), 16);
    EXPECT_DOUBLE_EQ(device.minimumValue(), -300.0);
    EXPECT_DOUBLE_EQ(device.maximumValue(), 300.0);
    EXPECT_TRUE(device.isRunning());
    EXPECT_STREQ(device.errorString(), "");

    device.start();
    const int frames = 35; // three and a half passes of the file
    const std::vector<char> bytes = readBytes(device, frames * 6);
    device.stop();
    const int fileChannel[3] = { 1, 7, 10 };
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(sampleAt(bytes, f, 3, k), code(f % 10, fileChannel[k]))
                << "frame " << f << " channel " << k;
}

TEST(TDemoAcqDevice, RefusesMissingOrTooShortFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        std::string path;
        int dataOffset;
    };
    const Case cases[] = {
        { "missing file", dir.filePath("nothing.dat").toStdString(), 0 },
        { "empty file", writeRecording(dir, "empty.dat", 0, 14), 0 },
        { "less than one frame", writeRecording(dir, "part.dat", 0, 14, 27), 0 },
        { "offset past the only frame", writeRecording(dir, "one.dat", 1, 14), 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(constructionError(c.path, c.dataOffset), "Cannot open file");
    }
    // Exactly one frame is enough.
    EXPECT_EQ(constructionError(writeRecording(dir, "frame.dat", 1, 14)), "no error");
}

TEST(TDemoAcqDevice, PacesNearTheSamplingRateAndRestartsAfterStop)
{
    const std::string path = SOURCE_ROOT "/res/ecg500.dat";
    TDemoAcqDevice device(path.c_str(), 14, 500, 2, 16, 300.0, 0, -1);
    ASSERT_EQ(device.channelCount(), 14);
    EXPECT_STREQ(device.channelName(12), "CM5");
    EXPECT_STREQ(device.channelName(13), "CR5");
    const int frameBytes = 28;

    // The reader sleeps for the data it has produced and never reads a
    // clock, so a loaded machine can only slow it: it promises no rate from
    // below, only that it never runs more than 26 ms of data (13 frames)
    // plus the frame in hand ahead of the time since its start.
    QElapsedTimer timer;
    timer.start();
    device.start();
    int maxAhead = 0;
    while (timer.elapsed() < 1000) {
        // Frames first: counted no later than the time they are held to.
        const int frames = device.bytesAvailable() / frameBytes;
        maxAhead = std::max<int>(maxAhead, frames - static_cast<int>(timer.elapsed() / 2));
        QThread::msleep(3);
    }
    ASSERT_TRUE(waitForMoreThan(device, 0));
    device.stop();
    const qint64 elapsed = timer.elapsed(); // the reader has ended: nothing comes after
    const int frames = device.bytesAvailable() / frameBytes;
    EXPECT_LE(maxAhead, 14);
    EXPECT_LE(frames, elapsed / 2 + 14);
    EXPECT_EQ(device.bytesAvailable() % frameBytes, 0);

    // A stopped reader has ended (stop waits for it), so there is no event
    // to wait for: the pause only gives a reader left running the time to
    // show, and can never fail a device that stops.
    const int queued = device.bytesAvailable();
    QThread::msleep(60);
    EXPECT_EQ(device.bytesAvailable(), queued);
    // A new start resumes delivery.
    device.start();
    EXPECT_TRUE(waitForMoreThan(device, queued));
    device.stop();

    // A read larger than the queue takes everything there is.
    std::vector<char> all(device.bytesAvailable() + 1000);
    const int n = device.bytesAvailable();
    EXPECT_EQ(device.read(all.data(), static_cast<int>(all.size())), n);
    EXPECT_EQ(device.bytesAvailable(), 0);
}

TEST(TDemoAcqDevice, DeliversTheRecordingFromItsFirstFrame)
{
    const std::string path = SOURCE_ROOT "/res/ecg500.dat";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.read(100 * 28);
    ASSERT_EQ(expected.size(), 100 * 28);

    TDemoAcqDevice device(path.c_str(), 14, 500, 2, 16, 300.0, 0, -1);
    device.start();
    const std::vector<char> got = readBytes(device, expected.size());
    device.stop();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
}
