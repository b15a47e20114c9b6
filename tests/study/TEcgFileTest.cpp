/*
 * Checks the sample file from creation to reading back: a 4096-byte header holding magic and JSON,
 * then frames of one 16-bit sample per channel. createFile() and appendPattern() write samples
 * that pattern() can compute again, so a read is checked against channel and frame without keeping
 * a copy. Reads take two paths, a cache of 4096-frame blocks and a movable window for what the
 * blocks do not serve, and the tests drive both. The remaining tests cover refused parameters,
 * damaged headers, short writes and files too long for an int frame count.
 */
#include "TEcgFile.h"

#include "StudyTestFiles.h"
#include "TChannel.h"
#include "TStudy.h"
#include "TStudyFileHeader.h"
#include "TStudyInfo.h"

#include <QTemporaryDir>

#include <climits>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// Fourteen names, used for files of fewer channels as well: a file of three channels takes the
// first three, I, II and III.
const char* const kNames = "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6,CM5,CR5";

// Sample of channel c at frame f, distinct enough to catch channel or frame mix-ups.
int16_t pattern(int c, int f)
{
    // The remainder lies in 0 to 59999, so the result lies in -30000 to 29999 and fits 16 bits.
    // One frame adds 7 and one channel 1013: channel 1 at frame 2 gives 14 + 1013 - 30000 =
    // -28973.
    return static_cast<int16_t>((f * 7 + c * 1013) % 60000 - 30000);
}

std::unique_ptr<TEcgFile> createFile(const std::string& path, int channels = 14, int rate = 500)
{
    TStudyInfo info;
    info.channelCount = channels;
    info.samplingRate = rate;
    info.resolution = 16;
    info.gain = 5.0;
    info.channelNames = kNames;
    auto file = createEcgFile(path, info);
    TStudy study;
    // ecgFileHeader takes a study, so the file is lent to one while the header is built from it
    // and moved out again before the study is destroyed.
    study.m_ecgFile = std::move(file);
    QByteArray header = ecgFileHeader(study);
    study.m_ecgFile->writeHeader(header.constData(), header.size());
    return std::move(study.m_ecgFile);
}

// Frame numbers continue from the given start, so several appends in a row give one unbroken
// pattern. The samples are handed over as one row pointer per channel, which stay valid because
// data outlives the call.
void appendPattern(TEcgFile& file, int from, int frames)
{
    int channels = file.channelCount();
    std::vector<std::vector<int16_t>> data(
        static_cast<size_t>(channels), std::vector<int16_t>(frames));
    std::vector<int16_t*> rows;
    for (int c = 0; c < channels; ++c) {
        for (int f = 0; f < frames; ++f)
            data[c][f] = pattern(c, from + f);
        rows.push_back(data[c].data());
    }
    file.appendChannels(rows.data(), frames);
}

// Writes only part of what it is asked to once armed: a full disk.
class TShortWriteEcgFile : public TEcgFile
{
public:
    using TEcgFile::TEcgFile;
    // Negative means unarmed. The limit applies to one write, not to the total over several.
    int64_t m_limit = -1;

protected:
    int64_t writeAt(int64_t offset, const void* data, int64_t count) override
    {
        if (m_limit >= 0 && count > m_limit)
            return TEcgFile::writeAt(offset, data, m_limit);
        return TEcgFile::writeAt(offset, data, count);
    }
};

} // namespace

// Five thousand frames are one full block of 4096 and 904 more. While recording, blockCount covers
// full blocks only and frame 4500 comes through the window without touching the cache. Once
// reopened, the partial block counts as well, giving 2, and the same frame is served from the
// cache.
TEST(TEcgFile, CreateAppendReopenServesBlocksAndWindow)
{
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("a.vxecg"));
    {
        auto file = createFile(path);
        EXPECT_EQ(file->length(), 0);
        EXPECT_EQ(file->blockCount(), 0);
        EXPECT_STREQ(file->channel(13)->name(), "CR5");
        appendPattern(*file, 0, 5000);
        EXPECT_EQ(file->length(), 5000);
        EXPECT_EQ(file->blockCount(), 1);
        EXPECT_EQ(file->getSample(3, 4500), pattern(3, 4500)); // window
        EXPECT_EQ(file->cachedBlocks(), 0);
        EXPECT_EQ(file->getSample(5, 100), pattern(5, 100)); // block cache
        EXPECT_EQ(file->cachedBlocks(), 1);
        // A frame before the start, a frame at the length and a channel past the last read as 0
        // and raise no error.
        EXPECT_EQ(file->getSample(0, -1), 0);
        EXPECT_EQ(file->getSample(0, 5000), 0);
        EXPECT_EQ(file->getSample(14, 10), 0);
    }
    // Fourteen channels of two bytes make a frame of 28 bytes.
    EXPECT_EQ(readFileBytes(QString::fromStdString(path)).size(), 4096 + 5000 * 28);
    auto file = openEcgFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->isWritable());
    EXPECT_EQ(file->length(), 5000);
    EXPECT_EQ(file->blockCount(), 2);
    EXPECT_EQ(file->samplingRate(), 500);
    EXPECT_EQ(file->gainMax(), 5.0);
    EXPECT_EQ(file->gainMin(), -5.0);
    EXPECT_STREQ(file->channel(6)->name(), "V1");
    EXPECT_EQ(file->getSample(3, 4500), pattern(3, 4500));
    EXPECT_EQ(file->cachedBlocks(), 1); // served from the zero-filled last block
    EXPECT_EQ(file->getSample(3, 4999), pattern(3, 4999));

    appendPattern(*file, 5000, 10); // opened files ignore appends
    EXPECT_EQ(file->length(), 5000);
    EXPECT_EQ(readFileBytes(QString::fromStdString(path)).size(), 4096 + 5000 * 28);
}

TEST(TEcgFile, GetSamplesPadsWithZerosOnBothPaths)
{
    // The created file has five frames and no full block, so it reads through the window, while
    // the opened one has its partial block in the table. Both stay open on the same path, and the
    // results must agree.
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("b.vxecg"));
    auto created = createFile(path, 2);
    appendPattern(*created, 0, 5);
    auto opened = openEcgFile(path);
    ASSERT_NE(opened, nullptr);
    for (TEcgFile* file : { created.get(), opened.get() }) {
        SCOPED_TRACE(file->isWritable() ? "frame by frame" : "block path");
        std::vector<double> out(20, 99.0);
        // Frames -10 to 9 are asked for and the file holds 0 to 4, so those land at out[10] to
        // out[14] with zeros on both sides. The 99.0 filled in beforehand shows that the zeros
        // were written.
        file->getSamples(1, -10, 20, out.data());
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(out[k], k >= 10 && k < 15 ? pattern(1, k - 10) : 0.0) << k;
        std::fill(out.begin(), out.end(), 99.0);
        // The range starts past the end: three zeros are written, and out[3] keeps its 99.0
        // because nothing beyond the count is touched.
        file->getSamples(1, 7, 3, out.data());
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[3], 99.0);
    }
}

TEST(TEcgFile, DoubleAppendTruncatesAndSaturates)
{
    QTemporaryDir dir;
    auto file = createFile(local8(dir.filePath("c.vxecg")), 1);
    // Fractions are cut toward zero, so -1234.9 gives -1234. The range has to be limited before
    // the conversion, since casting a double such as -1e300 straight to an integer is undefined.
    double values[] = { 1234.9, -1234.9, 40000.0, -1e300 };
    double* rows[] = { values };
    file->appendChannelsDouble(rows, 4);
    EXPECT_EQ(file->getSample(0, 0), 1234);
    EXPECT_EQ(file->getSample(0, 1), -1234);
    EXPECT_EQ(file->getSample(0, 2), 32767);
    EXPECT_EQ(file->getSample(0, 3), -32768);
}

TEST(TEcgFile, RefusesBadParametersAndNeverTruncates)
{
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("d.vxecg"));
    // No channels, too many channels, and a rate of zero or below. The constructor must throw
    // before it creates the file, because the same path is used for the steps below.
    for (auto bad : { std::pair<int, int> { 0, 500 }, { 17, 500 }, { 2, 0 }, { 2, -500 } }) {
        EXPECT_THROW(TEcgFile(path, bad.first, bad.second, 4096, true), std::runtime_error);
    }
    TStudyInfo info;
    info.channelCount = 2;
    info.samplingRate = 500;
    info.resolution = 0;
    try {
        createEcgFile(path, info);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create file");
    }
    // Creating over an existing file must fail with its bytes kept, so a recording cannot be wiped
    // by a second one under the same name.
    ASSERT_TRUE(writeFileBytes(QString::fromStdString(path), "precious"));
    EXPECT_THROW(TEcgFile(path, 2, 500, 4096, true), std::runtime_error);
    EXPECT_EQ(readFileBytes(QString::fromStdString(path)), "precious");
    try {
        TEcgFile(local8(dir.filePath("none.vxecg")), 2, 500, 4096, false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot open file");
    }
}

TEST(TEcgFile, DamagedHeadersOpenAsNull)
{
    QTemporaryDir dir;
    std::string good = local8(dir.filePath("good.vxecg"));
    // The reset closes the file, so the bytes read next are the complete header. With no frames
    // appended it is the smallest file that opens, and that is checked first so that the failures
    // below can be put down to the damage.
    createFile(good, 3).reset();
    const QByteArray original = readFileBytes(QString::fromStdString(good));
    ASSERT_NE(openEcgFile(good), nullptr);

    // Replaces the first match of a piece of the header. The check on its position keeps a change
    // in the header's wording from turning a case into an undamaged file.
    auto withEcg = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray bytes = original;
        int at = bytes.indexOf(from);
        EXPECT_GE(at, 0) << from.constData();
        bytes.replace(at, from.size(), to);
        return bytes;
    };
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    // Each pass flips one bit in one of the first six bytes, so the whole magic is compared and
    // not just its start.
    for (int i = 0; i < 6; ++i) {
        QByteArray bytes = original;
        bytes[i] = static_cast<char>(bytes[i] ^ 0x20);
        cases.push_back({ "magic byte", bytes });
    }
    cases.push_back(
        { "no sampling rate", withEcg("\"samplingRate\":500", "\"samplingRatX\":500") });
    cases.push_back({ "negative rate", withEcg("\"samplingRate\":500", "\"samplingRate\":-50") });
    cases.push_back({ "fractional rate", withEcg("\"samplingRate\":500", "\"samplingRate\":5.5") });
    cases.push_back({ "resolution 0", withEcg("\"resolution\":16", "\"resolution\":0") });
    cases.push_back({ "resolution 33", withEcg("\"resolution\":16", "\"resolution\":33") });
    cases.push_back(
        { "empty format", withEcg("\"sampleFormat\":\"short\"", "\"sampleFormat\":\"\"") });
    cases.push_back({ "17 channels",
        withEcg("\"channels\":[\"I\",\"II\",\"III\"]",
            "\"channels\":[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\","
            "\"12\","
            "\"13\",\"14\",\"15\",\"16\",\"17\"]") });
    cases.push_back(
        { "no channels", withEcg("\"channels\":[\"I\",\"II\",\"III\"]", "\"channels\":[]") });
    // Bytes 6 to 4095 become text, which leaves no zero to end the JSON inside the header.
    QByteArray noZero = original;
    noZero.replace(6, 4090, QByteArray(4090, '{'));
    cases.push_back({ "no terminating zero", noZero });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = local8(dir.filePath("bad.vxecg"));
        ASSERT_TRUE(writeFileBytes(QString::fromStdString(path), c.bytes));
        EXPECT_EQ(openEcgFile(path), nullptr);
    }
}

TEST(TEcgFile, LongStudyTextsAreShortenedToFitTheHeader)
{
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("long.vxecg"));
    TStudyInfo info;
    info.channelCount = 14;
    info.samplingRate = 500;
    info.resolution = 16;
    info.gain = 5;
    info.channelNames = kNames;
    TStudy study;
    study.m_ecgFile = createEcgFile(path, info);
    // The three long texts come to 7500 characters, well over the header. It may take up 4095
    // bytes at most, because one zero must remain within the 4096 to end it.
    study.putProperty("comments", std::string(3000, 'c').c_str());
    study.putProperty("indication", std::string(2500, 'i').c_str());
    study.putProperty("patient/lastName", "Muñoz");
    study.setRiskFactor("Diabetes", true, std::string(2000, 'd').c_str());
    QByteArray header = ecgFileHeader(study);
    EXPECT_LE(header.size(), 4095);
    study.m_ecgFile->writeHeader(header.constData(), header.size());
    study.m_ecgFile.reset();

    // A header cut at a fixed length would break the JSON and open as null. Shortening the long
    // texts instead keeps the channel list and the rate readable.
    auto file = openEcgFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->channelCount(), 14);
    EXPECT_STREQ(file->channel(13)->name(), "CR5");
    EXPECT_EQ(file->samplingRate(), 500);
    QByteArray bytes = readFileBytes(QString::fromStdString(path));
    EXPECT_TRUE(bytes.contains("Muñoz")); // the short texts are kept
}

TEST(TEcgFile, ShortWriteKeepsTheFileFrameAligned)
{
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("short.vxecg"));
    TShortWriteEcgFile file(path, 3, 500, 4096, true);
    appendPattern(file, 0, 10);
    // Three channels make frames of 6 bytes, so 29 of the 60 bytes get written. The append throws
    // but keeps the four whole frames, for a length of 14, and the 5 loose bytes are cut off; left
    // there, they would shift the channels of later frames.
    file.m_limit = 6 * 4 + 5; // four whole frames and part of the fifth
    try {
        appendPattern(file, 10, 10);
        ADD_FAILURE() << "no error reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot write file");
    }
    EXPECT_EQ(file.length(), 14);
    EXPECT_EQ(readFileBytes(QString::fromStdString(path)).size(), 4096 + 14 * 6);
    file.m_limit = -1;
    // The next append continues at frame 14, and the loop reads across the failed write to show
    // there is no gap and no shift.
    appendPattern(file, 14, 6);
    EXPECT_EQ(file.length(), 20);
    for (int f = 0; f < 20; ++f)
        ASSERT_EQ(file.getSample(2, f), pattern(2, f)) << f;
}

TEST(TEcgFile, ThirtyMinutesInBlocksReadBackThroughTheSignal)
{
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("long.vxecg"));
    // 900000 frames, appended 50 at a time as a recording would, so blocks fill up over many small
    // writes.
    const int frames = 30 * 60 * 500;
    {
        auto file = createFile(path);
        for (int f = 0; f < frames; f += 50)
            appendPattern(*file, f, 50);
        EXPECT_EQ(file->length(), frames);
        // The growing tail comes through the window while recording.
        EXPECT_EQ(file->getSample(9, frames - 1), pattern(9, frames - 1));
    }
    auto file = openEcgFile(path);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->length(), frames);
    // Pages of 5000 frames do not line up with blocks of 4096, so reads cross block borders at
    // changing places. Mismatches are counted instead of checked one by one, which would mean 12.6
    // million assertions.
    std::vector<double> page(5000);
    int mismatches = 0;
    for (int c = 0; c < 14; ++c) {
        for (int start = 0; start < frames; start += 5000) {
            file->getSamples(c, start, 5000, page.data());
            for (int k = 0; k < 5000; ++k)
                mismatches += page[k] != pattern(c, start + k);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(TEcgFile, FramesBeyondTheBlockTableAreServed)
{
    // A sparse one-channel file with more blocks than the table holds.
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("huge.vxecg"));
    createFile(path, 1).reset();
    const int frames = TSignal::MaxBlocks * TEcgFile::BlockFrames + 100;
    {
        TFileHandle raw;
        ASSERT_TRUE(raw.open(path, TFileHandle::Open));
        // Extending the file leaves a hole that reads as zeros, so a single written sample is
        // enough to tell a right offset from a wrong one. The scope closes this handle before the
        // file is opened for reading.
        ASSERT_TRUE(raw.truncate(4096 + int64_t(frames) * 2));
        int16_t v = 1234;
        raw.writeAt(4096 + int64_t(frames - 50) * 2, &v, 2);
    }
    auto file = openEcgFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->length(), frames);
    EXPECT_EQ(file->blockCount(), TSignal::MaxBlocks + 1);
    EXPECT_EQ(file->getSample(0, frames - 50), 1234);
    std::vector<double> out(200);
    // The range starts 150 frames before the end: out[100] is frame frames - 50, the one written,
    // and out[199] lies 50 frames past the last one.
    file->getSamples(0, frames - 150, 200, out.data());
    EXPECT_EQ(out[100], 1234.0);
    EXPECT_EQ(out[199], 0.0);
}

// Past 2^31 frames the int frame count of the signal would wrap: the file
// reports its true size, serves what an int can address, and reads the last
// addressable frames at their 64-bit offsets (two channels: past 8 GiB).
TEST(TEcgFile, SparseFilePastTwoToTheThirtyFirstFramesReportsItsTrueSize)
{
    QTemporaryDir dir;
    std::string path = local8(dir.filePath("sparse.vxecg"));
    createFile(path, 2).reset();
    const int64_t frames = (int64_t(1) << 31) + 10;
    // The length is limited to INT_MAX, so the last index is one less. With frames of 4 bytes its
    // offset is 4096 + 2147483646 x 4, far outside 32 bits.
    const int64_t last = INT_MAX - 1; // the last frame an int index reaches
    {
        TFileHandle raw;
        ASSERT_TRUE(raw.open(path, TFileHandle::Open));
        if (!raw.truncate(4096 + frames * 4))
            GTEST_SKIP() << "the file system refuses an 8 GiB sparse file";
        const int16_t v[2] = { 1111, -2222 };
        ASSERT_EQ(raw.writeAt(4096 + last * 4, v, 4), 4);
        ASSERT_EQ(raw.size(), 4096 + frames * 4);
    }
    auto file = openEcgFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->frameCount(), frames);
    EXPECT_EQ(file->length(), INT_MAX);
    // The sum is made in 64 bits because INT_MAX + 4095 overflows an int. It gives 524288 blocks.
    EXPECT_EQ(file->blockCount(), int((int64_t(INT_MAX) + 4095) / 4096));
    EXPECT_GT(file->duration(), 0.0);
    // Beyond the block table, through the window reloaded at the very end.
    EXPECT_EQ(file->getSample(0, int(last)), 1111);
    EXPECT_EQ(file->getSample(1, int(last)), -2222);
    // A frame 20000 before the end lies in the hole. Reading it must give 0 and not a sample left
    // over from the position read before.
    EXPECT_EQ(file->getSample(0, INT_MAX - 20000), 0);
    std::vector<double> out(8);
    // The start plus 8 passes INT_MAX, so the end of the range cannot be computed in an int. The
    // index at out[3] is INT_MAX - 1, the written frame, and from out[4] on the result is padding.
    file->getSamples(1, INT_MAX - 4, 8, out.data());
    EXPECT_EQ(out, (std::vector<double> { 0, 0, 0, -2222, 0, 0, 0, 0 }));
}
