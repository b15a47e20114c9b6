/*
 * Checks the beat file as bytes on disk: a 256-byte header that starts with the magic, then
 * records of one fixed size, 56 bytes plus 80 for each channel of the signal. Beats are made by
 * beatAt(), appended through a file from createBeats(), and read back both through get() and as
 * raw bytes. The tests hold that a record's place follows from its index alone, so damage, short
 * writes and edits must leave whole records behind.
 */
#include "TBeatFile.h"

#include "StudyTestFiles.h"
#include "TBeat.h"
#include "TShortRingSignal.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The times are relative to start, so a record read back can be told from its neighbours by
// startTime and the R time: start 2.0 gives R at 2.3. The index stays 0 unless the test sets it.
TBeat beatAt(TSignal* signal, double start)
{
    TBeat beat(0, signal);
    beat.startTime = start;
    beat.duration = 0.8;
    beat.setGlobalValue(TBeat::GlobalRr, 0.8);
    beat.setMeasurement(2, TBeat::KindR, start + 0.3);
    beat.setMeasurement(2, TBeat::KindQrsPolarity, 1);
    beat.setMeasurement(2, TBeat::KindQrsWidth, -0.01); // dropped by the packing
    return beat;
}

// Creates the file and writes the magic at once, since openBeatsFile returns null for a file
// without it. The file is 256 bytes long after this, although a shorter magic was passed in.
std::unique_ptr<TBeatFile> createBeats(TSignal* signal, const std::string& path)
{
    auto file = std::make_unique<TBeatFile>(signal, path, TBeatFile::HeaderSize, true);
    QByteArray magic = beatsFileMagic();
    file->writeHeader(magic.constData(), magic.size());
    return file;
}

class TShortWriteBeatFile : public TBeatFile
{
public:
    using TBeatFile::TBeatFile;
    // A negative limit lets writes through whole; otherwise a longer write is cut to this many
    // bytes, as on a full disk.
    int64_t m_limit = -1;

protected:
    int64_t writeAt(int64_t offset, const void* data, int64_t count) override
    {
        return TBeatFile::writeAt(offset, data, m_limit >= 0 && count > m_limit ? m_limit : count);
    }
};

} // namespace

TEST(TBeatFile, AppendReopenAndMark)
{
    TShortRingSignal signal(4096, 4096, 14, 500);
    QTemporaryDir dir;
    QString path = dir.filePath("a.vxbeats");
    {
        auto file = createBeats(&signal, local8(path));
        EXPECT_EQ(readFileBytes(path).size(), 256);
        for (int i = 0; i < 3; ++i) {
            TBeat beat = beatAt(&signal, i + 1.0);
            beat.index = file->count();
            EXPECT_EQ(file->append(beat), i);
        }
        EXPECT_EQ(file->count(), 3);
    }
    EXPECT_EQ(readFileBytes(path).size(), 256 + 3 * 1176);
    EXPECT_TRUE(readFileBytes(path).startsWith("VXBEATS1"));

    auto file = openBeatsFile(&signal, local8(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->count(), 3);
    // This beat carries index 0, yet it lands in slot 3: append goes by the count of records and
    // returns the slot it used.
    EXPECT_EQ(file->append(beatAt(&signal, 4.0)), 3);

    TBeat beat;
    ASSERT_TRUE(file->get(1, beat));
    EXPECT_EQ(beat.index, 1);
    EXPECT_EQ(beat.signal, &signal);
    EXPECT_EQ(beat.startTime, 2.0);
    EXPECT_TRUE(beat.valid);
    EXPECT_DOUBLE_EQ(beat.measurement(2, TBeat::KindR), 2.3);
    EXPECT_FALSE(beat.hasMeasurement(2, TBeat::KindQrsWidth));
    EXPECT_FALSE(file->get(4, beat));
    EXPECT_FALSE(file->get(-1, beat));

    // Marking changes the status word and nothing else.
    QByteArray before = readFileBytes(path);
    file->markDeleted(1);
    ASSERT_TRUE(file->get(1, beat));
    EXPECT_FALSE(beat.valid);
    QByteArray marked = readFileBytes(path);
    // Header, one whole record, then 48 bytes into record 1: 256 + 1176 + 48 = 1480. Bytes 1480 to
    // 1483 may differ after marking, and unmarking must bring back the former value as well.
    const int status = 256 + 1176 + 48;
    for (int i = 0; i < before.size(); ++i) {
        if (i < status || i >= status + 4) {
            ASSERT_EQ(marked[i], before[i]) << i;
        }
    }
    file->unmarkDeleted(1);
    EXPECT_EQ(readFileBytes(path), before);
    file->markDeleted(9);
    file->unmarkDeleted(-1);
    EXPECT_EQ(readFileBytes(path), before);

    TBeat edited = beatAt(&signal, 9.0);
    // With four records, -1 and 4 lie just outside both ends; update ignores them without an error
    // or a write.
    for (int bad : { -1, 4 }) {
        edited.index = bad;
        file->update(edited);
    }
    EXPECT_EQ(readFileBytes(path), before);
    edited.index = 2;
    file->update(edited);
    ASSERT_TRUE(file->get(2, beat));
    EXPECT_EQ(beat.startTime, 9.0);
}

TEST(TBeatFile, DamagedFilesOpenAsNullOrWholeRecords)
{
    TShortRingSignal signal(4096, 4096, 2, 500);
    QTemporaryDir dir;
    QString path = dir.filePath("b.vxbeats");
    {
        auto file = createBeats(&signal, local8(path));
        for (int i = 0; i < 3; ++i)
            file->append(beatAt(&signal, i));
    }
    const QByteArray full = readFileBytes(path);
    const int record = 56 + 2 * 80;
    struct Case
    {
        int size;
        int count; // -1: null
    };
    // Eight bytes, the length of the magic, are the least that opens. A record is 216 bytes here,
    // so 256 + 216 + 108 bytes hold one whole record and half of another, which counts as 1, and
    // the next append overwrites the half.
    const Case cases[] = { { 0, -1 }, { 5, -1 }, { 7, -1 }, { 8, 0 }, { 255, 0 }, { 256, 0 },
        { 257, 0 }, { 256 + record + record / 2, 1 }, { 256 + 3 * record, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QString cut = dir.filePath("cut.vxbeats");
        ASSERT_TRUE(writeFileBytes(cut, full.left(c.size)));
        auto file = openBeatsFile(&signal, local8(cut));
        if (c.count < 0) {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->count(), c.count);
        // An append never lands inside the header or after a partial record.
        EXPECT_EQ(file->append(beatAt(&signal, 10)), c.count);
        QByteArray after = readFileBytes(cut);
        EXPECT_EQ(after.left(8), full.left(std::min(8, c.size)));
        EXPECT_EQ(after.size(), 256 + (c.count + 1) * record);
    }
    // The last byte of the magic counts too: another digit there makes the file unreadable to this
    // format.
    QByteArray wrong = full;
    wrong[7] = '2';
    ASSERT_TRUE(writeFileBytes(path, wrong));
    EXPECT_EQ(openBeatsFile(&signal, local8(path)), nullptr);
    EXPECT_EQ(openBeatsFile(&signal, local8(dir.filePath("none"))), nullptr);
}

TEST(TBeatFile, ShortWriteLeavesWholeRecords)
{
    TShortRingSignal signal(4096, 4096, 1, 500);
    QTemporaryDir dir;
    QString path = dir.filePath("c.vxbeats");
    TShortWriteBeatFile file(&signal, local8(path), 256, true);
    QByteArray magic = beatsFileMagic();
    file.writeHeader(magic.constData(), magic.size());
    file.append(beatAt(&signal, 1));
    // A record is 56 + 80 = 136 bytes for one channel, so 50 bytes end inside it. The failed
    // append must cut them off again, or the next record would start at the wrong offset.
    file.m_limit = 50;
    EXPECT_THROW(file.append(beatAt(&signal, 2)), std::runtime_error);
    EXPECT_EQ(file.count(), 1);
    EXPECT_EQ(readFileBytes(path).size(), 256 + 136);
    file.m_limit = -1;
    EXPECT_EQ(file.append(beatAt(&signal, 3)), 1);
    TBeat beat;
    ASSERT_TRUE(file.get(1, beat));
    EXPECT_EQ(beat.startTime, 3.0);
    // The path exists by now, and creating refuses to replace a file.
    EXPECT_THROW(TBeatFile(&signal, local8(path), 256, true), std::runtime_error);
}
