// The study files byte by byte: what the store writes, and files built by hand
// the way another installation writes them, without going through our writers.

#include "QZipFileExtractor.h"
#include "StudyTestFiles.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TProtocolLibrary.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyInfo.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <QtEndian>

#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// The value goes in little-endian whatever the host's byte order. As many bytes are replaced as
// are written, so the array keeps its size as long as offset + sizeof(T) lies within it; callers
// size the buffer first.
template <class T> void put(QByteArray& bytes, int offset, T v)
{
    char little[sizeof(T)];
    qToLittleEndian<T>(v, little);
    bytes.replace(offset, static_cast<int>(sizeof(T)), little, static_cast<int>(sizeof(T)));
}

void putDouble(QByteArray& bytes, int offset, double v)
{
    // The bits are copied, not converted: a cast would turn 1.25 into the integer 1, while the
    // copy gives 0x3FF4000000000000, which put then lays out as six zero bytes, F4, 3F.
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    put<quint64>(bytes, offset, bits);
}

void putInt(QByteArray& bytes, int offset, qint32 v)
{
    put<qint32>(bytes, offset, v);
}

void putShort(QByteArray& bytes, int offset, qint16 v)
{
    put<qint16>(bytes, offset, v);
}

// A zlib stream at another level than ours: any conforming stream must read.
QByteArray versionTwo(const QByteArray& json)
{
    // size works both ways: compressBound gives the worst case as the room available, and
    // compress2 replaces it with the length really used, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(json.size()));
    QByteArray packed(static_cast<int>(size), 0);
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
        reinterpret_cast<const Bytef*>(json.constData()), static_cast<uLong>(json.size()), 9);
    packed.resize(static_cast<int>(size));
    QByteArray length(4, 0);
    // The length is that of the JSON before compression, and big-endian, unlike the little-endian
    // fields of the sample and beat files. With the 8 bytes of magic before it, the stream starts
    // at offset 12.
    qToBigEndian<quint32>(static_cast<quint32>(json.size()), length.data());
    return QByteArray("VXSTUDY2") + length + packed;
}

QByteArray inflated(const QByteArray& stream, int size)
{
    // The caller passes the size the document declares. A stream that expands beyond it fails with
    // Z_BUF_ERROR, and one that falls short comes back shorter, so the caller has to compare the
    // sizes itself.
    QByteArray out(size, 0);
    uLongf n = static_cast<uLongf>(size);
    EXPECT_EQ(
        uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
            reinterpret_cast<const Bytef*>(stream.constData()), static_cast<uLong>(stream.size())),
        Z_OK);
    out.resize(static_cast<int>(n));
    return out;
}

// Compact with sorted keys: serialising the parsed text again gives the same bytes.
void expectCompactSorted(const QByteArray& json)
{
    // QJsonObject keeps its keys sorted, so text with another key order, extra blanks or a number
    // spelt 5.0 comes back different. A failed ASSERT leaves this helper but not the test that
    // called it.
    QJsonDocument document = QJsonDocument::fromJson(json);
    ASSERT_FALSE(document.isNull()) << json.constData();
    EXPECT_EQ(document.toJson(QJsonDocument::Compact), json);
}

} // namespace

TEST(TFileFormat, StoreWritesTheFilesByteForByte)
{
    QTemporaryDir dir;
    QString root = dir.filePath("root");
    TLocalStudyStorage store(root);
    TStudyInfo info;
    info.lastName = "Smith";
    info.firstName = "Ann";
    info.studyDateTime = "20261218195000";
    info.studyType = "ECG";
    info.samplingRate = 500;
    info.channelCount = 3;
    info.channelNames = "II,V2,V5";
    info.resolution = 16;
    info.gain = 5.0;
    // The base name and id were not set above; the checks below depend on createStudy having
    // filled them into info.
    TStudy* study = store.createStudy(info);
    // One frame, a sample for each of the three channels. The second argument of appendInterleaved
    // counts bytes, hence 6. The negative value shows the sign and 0x1234 the byte order.
    int16_t frame[3] = { 1, -2, 0x1234 };
    study->m_ecgFile->appendInterleaved(frame, 6);
    TBeat beat(0, study->m_ecgFile.get());
    beat.startTime = 2.0;
    study->m_beatFile->append(beat);
    store.saveStudy(study);
    store.closeStudy(study);
    QString base = root + "/" + QString::fromStdString(info.baseFilename);

    // Sample file: magic, compact sorted JSON, zeros to 4096, then the frames.
    QByteArray ecg = readFileBytes(base + ".vxecg");
    ASSERT_EQ(ecg.size(), 4096 + 6);
    EXPECT_EQ(ecg.left(6), QByteArray("VXECG1"));
    QByteArray header = ecg.mid(6, 4090);
    // Compact JSON escapes control characters, so the first zero byte can't belong to the text and
    // marks where the padding starts. A result of -1 would mean no padding, 0 no JSON.
    int end = header.indexOf('\0');
    ASSERT_GT(end, 0);
    EXPECT_EQ(header.mid(end), QByteArray(4090 - end, '\0'));
    QByteArray json = header.left(end);
    expectCompactSorted(json);
    // The single gain of 5.0 is written as the symmetric range -5 to 5, and both as integers.
    EXPECT_TRUE(json.startsWith("{\"ecg\":{\"channels\":[\"II\",\"V2\",\"V5\"],\"gainMax\":5,"
                                "\"gainMin\":-5,\"resolution\":16,\"sampleFormat\":\"short\","
                                "\"samplingRate\":500},\"patient\":{"))
        << json.constData();
    QJsonObject headerRoot = QJsonDocument::fromJson(json).object();
    // The member counts catch a field added or dropped anywhere in the header, which the
    // comparison of its beginning would miss.
    EXPECT_EQ(headerRoot.size(), 3);
    EXPECT_EQ(headerRoot.value("study").toObject().size(), 15);
    EXPECT_EQ(headerRoot.value("patient").toObject().size(), 22);
    // 1 is stored as 01 00, -2 as FE FF and 0x1234 as 34 12. The explicit length is needed because
    // the literal holds a zero byte, where a plain C string would end.
    EXPECT_EQ(ecg.mid(4096), QByteArray("\x01\x00\xfe\xff\x34\x12", 6));

    // Beat file: magic, zeros to 256, one record of 56 + 3 x 80 bytes.
    QByteArray beats = readFileBytes(base + ".vxbeats");
    ASSERT_EQ(beats.size(), 256 + 296);
    EXPECT_EQ(beats.left(8), QByteArray("VXBEATS1"));
    EXPECT_EQ(beats.mid(8, 248), QByteArray(248, '\0'));
    // 2.0 is 0x4000000000000000, so its one nonzero byte comes last in little-endian order.
    EXPECT_EQ(beats.mid(256, 8), QByteArray("\0\0\0\0\0\0\0\x40", 8)); // 2.0

    // Document: magic, big-endian length, a zlib stream at the default level.
    QByteArray document = readFileBytes(base + ".vxstudy");
    EXPECT_EQ(document.left(8), QByteArray("VXSTUDY2"));
    quint32 length = qFromBigEndian<quint32>(document.constData() + 8);
    // The second byte of a zlib header carries the level: 9C stands for the default, while the
    // level 9 stream of versionTwo starts with 78 DA.
    EXPECT_EQ(document.mid(12, 2), QByteArray("\x78\x9c"));
    QByteArray text = inflated(document.mid(12), static_cast<int>(length));
    EXPECT_EQ(static_cast<quint32>(text.size()), length);
    expectCompactSorted(text);
    EXPECT_TRUE(text.startsWith("{\"events\":[],\"patient\":{\"address\":\"\",\"age\":\"\","))
        << text.left(80).constData();

    // Index: the table as created and a row of exactly six string members.
    QSqlQuery query;
    // A query built without a database runs on Qt's default connection. This test opens none
    // itself, so it relies on the store's connection and has to run while the store lives.
    ASSERT_TRUE(query.exec("select sql from sqlite_master where name = 'Study'"));
    ASSERT_TRUE(query.next());
    // SQLite keeps the statement as given, only its leading keywords upper-cased.
    EXPECT_EQ(query.value(0).toString().toLower(),
        "create table study(id integer primary key, data text)");
    ASSERT_TRUE(query.exec("select id, data from Study"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), info.id);
    // The status was never set and is still written, as an empty string.
    EXPECT_EQ(query.value(1).toString(),
        QString("{\"baseFilename\":\"%1\",\"patientFirstName\":\"Ann\",\"patientLastName\":"
                "\"Smith\",\"status\":\"\",\"studyDateTime\":\"20261218195000\",\"studyType\":"
                "\"ECG\"}")
            .arg(QString::fromStdString(info.baseFilename)));

    // Archive summary: compact, keys sorted, the row's texts.
    QString shared = dir.filePath("shared");
    QDir().mkpath(shared);
    store.exportStudy(info.id, local8(shared).c_str());
    QZipFileExtractor archive(shared + "/" + QString::fromStdString(info.baseFilename) + ".vxz");
    EXPECT_EQ(archive.comment(), "VXZIP1");
    QBuffer summary;
    ASSERT_TRUE(archive.readFile("info", &summary));
    // Unlike the index row, the summary has no status, and the names sit in a patient object
    // without the prefix.
    EXPECT_EQ(summary.data(),
        QString("{\"baseFilename\":\"%1\",\"patient\":{\"firstName\":\"Ann\",\"lastName\":"
                "\"Smith\"},\"studyDateTime\":\"20261218195000\",\"studyType\":\"ECG\"}")
            .arg(QString::fromStdString(info.baseFilename))
            .toUtf8());

    // Protocol library: one compact array, keys sorted, durations as integers.
    QByteArray library = readFileBytes(root + "/data/protocols.json");
    expectCompactSorted(library);
    EXPECT_TRUE(library.startsWith(
        "[{\"name\":\"Astrand (f.)\",\"stages\":[{\"duration\":300,\"phase\":\"rest\","
        "\"workload\":0},{\"duration\":120,\"phase\":\"exercise\",\"workload\":50},"))
        << library.left(120).constData();
    EXPECT_TRUE(library.endsWith("{\"duration\":300,\"phase\":\"recovery\",\"workload\":0}],"
                                 "\"type\":\"ergometer\"}]"));
}

// Files as another installation writes them: keys in any order, integral
// numbers spelt with a fraction, a zlib stream at level 9, a trailing partial
// frame and record.
TEST(TFileFormat, HandMadeFilesRead)
{
    QTemporaryDir dir;
    QString base = dir.filePath("hand");

    // The id here is 7 but 42 in the document below, so the check of m_id also shows which of the
    // two counts. The gain limits are asymmetric, so neither can be derived from the other.
    QByteArray ecg = "VXECG1"
                     "{\"study\":{\"id\":7},\"patient\":{},\"ecg\":{\"samplingRate\":250.0,"
                     "\"resolution\":12,\"sampleFormat\":\"short\",\"gainMin\":-2,"
                     "\"gainMax\":2.5,\"channels\":[\"I\",\"II\"]}}";
    ecg.append(QByteArray(4096 - ecg.size(), '\0'));
    // Two channels of 2 bytes make a frame of 4, so 9 bytes are two whole frames and one stray
    // byte. The samples are 1, -1, -32768 and 32767, the last two being the limits of the type.
    ecg.append(QByteArray("\x01\x00\xff\xff\x00\x80\xff\x7f\x05", 9));
    ASSERT_TRUE(writeFileBytes(base + ".vxecg", ecg));

    const int recordSize = 56 + 2 * 80;
    // The bytes after the magic are not zero as in our own files: the reader has to accept them,
    // and a later marking has to leave them alone.
    QByteArray beats = QByteArray("VXBEATS1") + QByteArray(248, '\x55');
    QByteArray record(recordSize, '\x77'); // padding may hold anything
    putDouble(record, 0, 1.25);
    putDouble(record, 8, 0.75);
    // The global values run -1.5, -0.5, 0.5, 1.5. All four must read as present, so a negative one
    // is a real value here, unlike in the channel measurements below.
    for (int k = 0; k < 4; ++k)
        putDouble(record, 16 + 8 * k, k - 1.5);
    putInt(record, 48, -1);
    // Channel blocks follow the 56 bytes common to the beat, 80 bytes each, so channel 1 starts at
    // 136.
    const int ch = 56 + 80; // channel 1
    // A 4-byte integer, while the doubles start at +8: the 4 bytes between keep their 0x77 and
    // must not reach the value.
    putInt(record, ch + 0, 1);
    // Of these five, 1.5 reads back as R, while the 0.0 for Q and the -1.0 for S read back as not
    // measured.
    for (int i = 0; i < 5; ++i)
        putDouble(record, ch + 8 + 8 * i, i == 2 ? 1.5 : (i == 1 ? 0.0 : -1.0));
    putShort(record, ch + 48, 1); // P polarity
    putShort(record, ch + 50, -1); // QRS polarity
    // A polarity of 0 counts as measured, although a 0.0 among the doubles does not.
    putShort(record, ch + 52, 0); // T polarity
    putDouble(record, ch + 56, 0.09);
    putDouble(record, ch + 64, 0.0);
    putDouble(record, ch + 72, 0.4);
    putInt(record, 56, 0); // channel 0 took no part
    for (int i = 0; i < 5; ++i)
        putDouble(record, 56 + 8 + 8 * i, 0.0);
    for (int i = 0; i < 3; ++i) {
        putShort(record, 56 + 48 + 2 * i, 0);
        putDouble(record, 56 + 56 + 8 * i, 0.0);
    }
    beats.append(record);
    // One byte short of a whole record, so the count must stay at 1.
    beats.append(QByteArray(recordSize - 1, '\0'));
    ASSERT_TRUE(writeFileBytes(base + ".vxbeats", beats));

    // The event has no print member, and the risk factor, stage and scoring keys are out of order;
    // the checks below show that print then defaults to true.
    QByteArray json = "{\"study\":{\"id\":42.0,\"studyDateTime\":\"20261218195000\","
                      "\"baseFilename\":\"hand\"},"
                      "\"patient\":{\"weight\":72.5,\"lastName\":\"Muñoz\",\"riskFactors\":"
                      "[{\"status\":true,\"name\":\"Gota\",\"comment\":\"x\"}]},"
                      "\"events\":[{\"position\":3,\"description\":\"Dolor\"}],"
                      "\"results\":{\"maxBPM\":{\"value\":150,\"type\":\"value\"}},"
                      "\"protocol\":{\"type\":\"treadmill\",\"stages\":[{\"speed\":2.7,"
                      "\"phase\":\"exercise\",\"incline\":10,\"duration\":180.0}],"
                      "\"name\":\"Bruce\"},"
                      "\"echoScoring\":{\"scorePost\":[2],\"scorePeak\":[1],\"scoreRest\":[0],"
                      "\"segments\":[\"MidSeptum\"]}}";
    ASSERT_TRUE(writeFileBytes(base + ".vxstudy", versionTwo(json)));

    auto study = loadStudyDocument(local8(base + ".vxstudy").c_str());
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->m_id, 42);
    EXPECT_EQ(study->studyDateTime(), "20261218195000");
    // The weight is a number in the file but is handed out as text.
    EXPECT_STREQ(study->property("patient/weight"), "72.5");
    EXPECT_STREQ(study->property("patient/lastName"), "Muñoz");
    std::string comment;
    EXPECT_TRUE(study->riskFactor("Gota", comment));
    EXPECT_EQ(comment, "x");
    ASSERT_EQ(study->m_events->count(), 1);
    EXPECT_EQ(study->m_events->at(0)->position, 3.0);
    EXPECT_TRUE(study->m_events->at(0)->print);
    EXPECT_EQ(study->m_results->m_maxBPM->m_value, 150.0);
    const auto& protocol = static_cast<const TProtocol&>(*study->m_protocol);
    ASSERT_EQ(protocol.stageCount(), 1);
    EXPECT_EQ(protocol.stage(0).duration(), 180.0);
    EXPECT_EQ(protocol.stage(0).value("incline", "%"), 10.0);
    ASSERT_NE(study->m_echoScoring, nullptr);
    // The file scores a single segment, at index 0 of its own lists. It is placed by its name,
    // MidSeptum, which is entry 4 in the study's arrays.
    EXPECT_EQ(study->m_echoScoring->scorePost[4], 2);
    EXPECT_EQ(study->m_echoScoring->scorePeak[4], 1);

    TEcgFile& samples = *study->m_ecgFile;
    EXPECT_EQ(samples.channelCount(), 2);
    EXPECT_EQ(samples.samplingRate(), 250);
    EXPECT_EQ(samples.resolution(), 12);
    EXPECT_EQ(samples.gainMin(), -2.0);
    EXPECT_EQ(samples.gainMax(), 2.5);
    EXPECT_STREQ(samples.channel(1)->name(), "II");
    ASSERT_EQ(samples.length(), 2);
    // getSample takes the channel first, then the frame: (1, 0) is the second value in the file,
    // (0, 1) the third.
    EXPECT_EQ(samples.getSample(0, 0), 1);
    EXPECT_EQ(samples.getSample(1, 0), -1);
    EXPECT_EQ(samples.getSample(0, 1), -32768);
    EXPECT_EQ(samples.getSample(1, 1), 32767);

    TBeatFile& list = *study->m_beatFile;
    ASSERT_EQ(list.count(), 1);
    TBeat read;
    ASSERT_TRUE(list.get(0, read));
    EXPECT_EQ(read.startTime, 1.25);
    EXPECT_EQ(read.duration, 0.75);
    // The status of -1 comes back as stored and also makes the beat invalid.
    EXPECT_EQ(read.status, -1);
    EXPECT_FALSE(read.valid);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(read.hasGlobalValue(k));
        EXPECT_EQ(read.globalValue(k), k - 1.5);
    }
    EXPECT_EQ(read.measurement(1, TBeat::KindPresent), 1.0);
    EXPECT_EQ(read.measurement(1, TBeat::KindR), 1.5);
    EXPECT_FALSE(read.hasMeasurement(1, TBeat::KindQ)); // stored 0.0
    EXPECT_FALSE(read.hasMeasurement(1, TBeat::KindS)); // stored -1.0
    EXPECT_EQ(read.measurement(1, TBeat::KindPPolarity), 1.0);
    EXPECT_EQ(read.measurement(1, TBeat::KindQrsPolarity), -1.0);
    EXPECT_TRUE(read.hasMeasurement(1, TBeat::KindTPolarity));
    EXPECT_EQ(read.measurement(1, TBeat::KindQrsWidth), 0.09);
    EXPECT_FALSE(read.hasMeasurement(1, TBeat::KindPq));
    EXPECT_EQ(read.measurement(1, TBeat::KindQt), 0.4);
    EXPECT_EQ(read.measurement(0, TBeat::KindPresent), 0.0);

    // Marking rewrites only the status word; the foreign padding stays.
    list.unmarkDeleted(0);
    QByteArray after = readFileBytes(base + ".vxbeats");
    // The local copy gets the one expected change, status -1 to 0, so comparing whole records also
    // covers the 0x77 padding.
    putInt(record, 48, 0);
    EXPECT_EQ(after.mid(256, recordSize), record);
    EXPECT_EQ(after.left(256), beats.left(256));
}
