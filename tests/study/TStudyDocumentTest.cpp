/*
 * Tests saving and loading a study, which is spread over a document, a sample file and a beat file
 * sharing one base name. A helper builds a full study and writes the three files; the tests then
 * load the document, which opens the other two, or first alter the bytes or the JSON on disk. They
 * fix what survives a round trip, which gaps are filled with defaults, and which damage makes
 * loading return null. The document is an 8-byte magic followed by JSON, plain in version one and
 * compressed in version two.
 */
#include "TStudyDocument.h"

#include "StudyTestFiles.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TEcgFile.h"
#include "TJsonFields.h"
#include "TStudy.h"
#include "TStudyError.h"
#include "TStudyFileHeader.h"
#include "TStudyInfo.h"

#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>
#include <QtEndian>

#include <clocale>
#include <gtest/gtest.h>

namespace {

// The three files of a study under dir/base, as the store writes them.
std::unique_ptr<TStudy> makeStudy(const QString& dir, const QString& base)
{
    auto study = std::make_unique<TStudy>();
    study->m_id = 4711;
    TStudyInfo info;
    info.channelCount = 3;
    info.samplingRate = 500;
    info.resolution = 16;
    info.gain = 5;
    info.channelNames = "II,V2,V5";
    // The sample file has to exist before the beat file, which is constructed with a plain pointer
    // to it.
    study->m_ecgFile = createEcgFile(local8(dir + "/" + base + ".vxecg"), info);
    study->m_beatFile = std::make_unique<TBeatFile>(
        study->m_ecgFile.get(), local8(dir + "/" + base + ".vxbeats"), 256, true);
    study->putProperty("baseFilename", base.toUtf8().constData());
    study->putProperty("studyType", "Stress test");
    study->putProperty("conclusion", "Prueba negativa. Ñandú ✓");
    study->putProperty("patient/lastName", "Muñoz");
    study->putProperty("patient/weight", "72.5");
    study->putProperty("patient/animalSpecies", "");
    // This key is not among those the document stores, so it reads back as an empty string after
    // loading.
    study->putProperty("ignored", "not stored");
    study->setStudyDateTime("20261218195000");
    study->setRecordingDateTime("20261218195500");
    study->setRiskFactor("Obesidad", true, "IMC 31");
    study->setRiskFactor("Angor", false, nullptr);
    TEvent* e = study->m_events->add();
    e->setText("Dolor torácico");
    e->position = 72.5;
    e->duration = 3.25;
    e->print = false;
    study->m_events->add()->setText("second");
    study->m_results->m_maxBPM->m_value = 171;
    study->m_results->m_BPMPerStage->m_values = { 80, 120.5, 171 };
    study->m_results->m_STLevelTrend[10]->append(1.5, -0.1);
    study->m_results->m_STLevelTrend[10]->append(2.5, 0.25);
    // JSON has no NaN: the writer stores null here, and the reader turns that into 0.
    study->m_results->m_QRSAxis->m_value = std::numeric_limits<double>::quiet_NaN();
    auto protocol = std::make_unique<TProtocol>();
    protocol->m_name = "Bruce";
    protocol->addTreadmillStage(TStage::Exercise, 180, 2.7, 10);
    study->m_protocol = std::move(protocol);
    study->m_echoScoring = std::make_unique<TEchoScoring>();
    // Stage 2 is the post-exercise column and ApicalAnterior is segment 16, so the score lands in
    // scorePost[16].
    study->m_echoScoring->setScore(2, "ApicalAnterior", 3);
    // The sample file's header is built from the study, so it is written after the properties,
    // dates and other fields have been set.
    QByteArray header = ecgFileHeader(*study);
    study->m_ecgFile->writeHeader(header.constData(), header.size());
    QByteArray magic = beatsFileMagic();
    study->m_beatFile->writeHeader(magic.constData(), magic.size());
    writeStudyDocument(*study, local8(dir + "/" + base + ".vxstudy").c_str());
    return study;
}

// Builds a document from JSON without the writer, so tests can store content the writer would not
// produce. qCompress puts a 4-byte big-endian length of the uncompressed data before the zlib
// stream, so in a version two document that length sits at offset 8 and the stream starts at
// offset 12.
QByteArray documentBytes(const QJsonObject& root, bool compressed = true)
{
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    return compressed ? QByteArray("VXSTUDY2") + qCompress(json, -1)
                      : QByteArray("VXSTUDY1") + json;
}

// Uses EXPECT and not ASSERT because a fatal assertion returns without a value and cannot be used
// in a function that returns one. After a failed read the caller gets whatever object the document
// holds.
QJsonObject rootOf(const QString& path)
{
    QJsonDocument document;
    EXPECT_TRUE(readStudyDocument(local8(path).c_str(), document));
    return document.object();
}

} // namespace

TEST(TStudyDocument, RoundTrip)
{
    QTemporaryDir dir;
    // The study as written stays alive to be compared with the loaded one at the end.
    auto written = makeStudy(dir.path(), "s1");
    QString path = dir.filePath("s1.vxstudy");
    auto study = loadStudyDocument(local8(path).c_str());
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->m_id, 4711);
    EXPECT_STREQ(study->property("conclusion"), "Prueba negativa. Ñandú ✓");
    EXPECT_STREQ(study->property("studyType"), "Stress test");
    EXPECT_STREQ(study->property("patient/lastName"), "Muñoz");
    EXPECT_STREQ(study->property("patient/weight"), "72.5");
    EXPECT_STREQ(study->property("ignored"), "");
    EXPECT_EQ(study->studyDateTime(), "20261218195000");
    EXPECT_EQ(study->recordingDateTime(), "20261218195500");
    std::string comment;
    EXPECT_TRUE(study->riskFactor("Obesidad", comment));
    EXPECT_EQ(comment, "IMC 31");
    // Names come back sorted, not in the order set, and a factor marked as absent is listed too.
    EXPECT_EQ(study->riskFactorNames(), (std::vector<std::string> { "Angor", "Obesidad" }));
    ASSERT_EQ(study->m_events->count(), 2);
    EXPECT_EQ(study->m_events->at(0)->description, "Dolor torácico");
    EXPECT_EQ(study->m_events->at(0)->position, 72.5);
    EXPECT_EQ(study->m_events->at(0)->duration, 3.25);
    EXPECT_FALSE(study->m_events->at(0)->print);
    EXPECT_TRUE(study->m_events->at(1)->print);
    EXPECT_EQ(study->m_results->m_maxBPM->m_value, 171);
    EXPECT_EQ(study->m_results->m_BPMPerStage->m_values, (std::vector<double> { 80, 120.5, 171 }));
    ASSERT_EQ(study->m_results->m_STLevelTrend[10]->count(), 2);
    EXPECT_EQ(study->m_results->m_STLevelTrend[10]->y(1), 0.25);
    EXPECT_EQ(study->m_results->m_QRSAxis->m_value, 0.0); // NaN is written as null
    EXPECT_EQ(study->m_results->m_measurementChannel->m_value, -1.0);
    ASSERT_NE(study->m_protocol, nullptr);
    ASSERT_TRUE(study->m_protocol->isStaged());
    auto& protocol = static_cast<TProtocol&>(*study->m_protocol);
    EXPECT_EQ(protocol.m_name, "Bruce");
    EXPECT_EQ(protocol.stage(0).value("speed", "km/h"), 2.7);
    ASSERT_NE(study->m_echoScoring, nullptr);
    EXPECT_EQ(study->m_echoScoring->scorePost[16], 3);
    ASSERT_NE(study->m_ecgFile, nullptr);
    ASSERT_NE(study->m_beatFile, nullptr);
    // The loaded beat file must refer to the sample file of the same loaded study, not to that of
    // the study still held in written.
    EXPECT_EQ(study->m_beatFile->signal(), study->m_ecgFile.get());
    EXPECT_STREQ(study->m_ecgFile->channel(2)->name(), "V5");

    // Same document again, member for member (NaN came back as 0).
    QJsonObject root = rootOf(path);
    EXPECT_TRUE(
        root.value("results").toObject().value("QRSAxis").toObject().value("value").isNull());
    // The loaded study has 0 where the original has NaN, which would be written as null. Setting
    // the original to 0 removes this one expected difference, so the two JSON trees can be
    // compared whole.
    written->m_results->m_QRSAxis->m_value = 0;
    EXPECT_EQ(studyToJson(*study), studyToJson(*written));
    // The member counts fix the layout of the document: adding or dropping a stored field makes
    // these fail even if both directions agree with each other.
    EXPECT_EQ(root.value("study").toObject().size(), 15);
    EXPECT_EQ(root.value("patient").toObject().size(), 22);
    EXPECT_EQ(root.value("results").toObject().size(), 95);
    EXPECT_EQ(root.value("echoScoring").toObject().value("segments").toArray().size(), 16);
}

TEST(TStudyDocument, NumbersAreLocaleIndependent)
{
    QTemporaryDir dir;
    // A null locale only queries the current one. The returned string may be overwritten by the
    // next setlocale call, so it is copied before the locale changes.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    // The Spanish C locale may not be installed. The test then still runs with Qt's default locale
    // switched, and the last check's message tells which case applied.
    bool spanish = std::setlocale(LC_NUMERIC, "es_ES.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    makeStudy(dir.path(), "es");
    QJsonObject patient;
    patient.insert("weight", 72.5);
    patient.insert("height", 1234567);
    patient.insert("age", 180);
    std::string weight = jsonFieldAsString(patient, "weight");
    std::string height = jsonFieldAsString(patient, "height");
    std::string age = jsonFieldAsString(patient, "age");
    auto study = loadStudyDocument(local8(dir.filePath("es.vxstudy")).c_str());
    // Both locales are restored before the first assertion, since a failing ASSERT leaves the
    // function at once and would pass the Spanish settings on to later tests.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(weight, "72.5");
    // Numbers become text with six significant digits, so 1234567 turns into 1.23457e+06 while
    // 72.5 and 180 stay as they are.
    EXPECT_EQ(height, "1.23457e+06");
    EXPECT_EQ(age, "180");
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->m_events->at(0)->position, 72.5);
    // Skipping the 8-byte magic leaves the length and stream that qUncompress expects. The raw
    // text must have a decimal point, as 72,5 would not be valid JSON for one number.
    QByteArray raw = qUncompress(readFileBytes(dir.filePath("es.vxstudy")).mid(8));
    EXPECT_TRUE(raw.contains("\"position\":72.5")) << "C locale only: " << !spanish;
}

TEST(TStudyDocument, VersionOneIsReadAndSavedAsVersionTwo)
{
    QTemporaryDir dir;
    makeStudy(dir.path(), "v1");
    QString path = dir.filePath("v1.vxstudy");
    QJsonObject root = rootOf(path);
    // Replaces the document with the same content as uncompressed JSON, leaving the sample and
    // beat files in place so that the study can still open.
    ASSERT_TRUE(writeFileBytes(path, documentBytes(root, false)));
    auto study = loadStudyDocument(local8(path).c_str());
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->m_id, 4711);
    writeStudyDocument(*study, local8(path).c_str());
    QByteArray bytes = readFileBytes(path);
    EXPECT_TRUE(bytes.startsWith("VXSTUDY2"));
    QByteArray json = qUncompress(bytes.mid(8));
    // The length stored after the magic must match the JSON, because the reader rejects a document
    // whose declared length is wrong.
    EXPECT_EQ(qFromBigEndian<quint32>(bytes.constData() + 8), quint32(json.size()));
    EXPECT_EQ(QJsonDocument::fromJson(json).object().value("patient"), root.value("patient"));
}

TEST(TStudyDocument, ReaderFallbacks)
{
    QTemporaryDir dir;
    makeStudy(dir.path(), "f");
    QString path = dir.filePath("f.vxstudy");
    QJsonObject root = rootOf(path);
    QJsonObject patient = root.value("patient").toObject();
    // Patient fields given as numbers are converted to text, whereas a number in the study's
    // comments field is read as an empty string.
    patient.insert("weight", 72.5);
    patient.insert("height", 1234567);
    root.insert("patient", patient);
    QJsonObject header = root.value("study").toObject();
    header.insert("comments", 12);
    header.remove("id");
    root.insert("study", header);
    QJsonArray events = root.value("events").toArray();
    QJsonObject e0 = events[0].toObject();
    e0.remove("print");
    events[0] = e0;
    root.insert("events", events);
    QJsonObject results = root.value("results").toObject();
    // A result name the registry does not know is skipped and does not stop the load.
    results.insert("noSuchResult", QJsonObject { { "type", "value" }, { "value", 3 } });
    // Three timestamps with one value: the timestamps decide the number of points, and the missing
    // values read as 0.
    results.insert("BPMTrend",
        QJsonObject { { "timestamps", QJsonArray { 1, 2, 3 } }, { "values", QJsonArray { 60 } } });
    root.insert("results", results);
    root.remove("protocol");
    // An echo scoring object without content counts as no scoring, so the study gets none and the
    // next save leaves the member out.
    root.insert("echoScoring", QJsonObject {});
    ASSERT_TRUE(writeFileBytes(path, documentBytes(root)));

    auto study = loadStudyDocument(local8(path).c_str());
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->m_id, 0);
    EXPECT_STREQ(study->property("patient/weight"), "72.5");
    EXPECT_STREQ(study->property("patient/height"), "1.23457e+06");
    EXPECT_STREQ(study->property("comments"), "");
    EXPECT_TRUE(study->m_events->at(0)->print);
    ASSERT_EQ(study->m_results->m_BPMTrend->count(), 3);
    EXPECT_EQ(study->m_results->m_BPMTrend->y(0), 60.0);
    EXPECT_EQ(study->m_results->m_BPMTrend->y(2), 0.0);
    ASSERT_NE(study->m_protocol, nullptr); // empty, so the next save writes one
    EXPECT_EQ(static_cast<TProtocol&>(*study->m_protocol).stageCount(), 0);
    EXPECT_EQ(study->m_echoScoring, nullptr);
    writeStudyDocument(*study, local8(path).c_str());
    root = rootOf(path);
    EXPECT_TRUE(root.contains("protocol"));
    EXPECT_FALSE(root.contains("echoScoring"));

    // Entries in the score arrays belong to the segment at the same position. Nowhere is unknown,
    // so its 4s are dropped; MidSeptum is segment 4 and gets a rest score of 2. The peak score of
    // 2.5 is not a whole number and reads as 0.
    root.insert("echoScoring",
        QJsonObject { { "segments", QJsonArray { "Nowhere", "MidSeptum" } },
            { "scoreRest", QJsonArray { 4, 2 } }, { "scorePeak", QJsonArray { 4, 2.5 } } });
    ASSERT_TRUE(writeFileBytes(path, documentBytes(root)));
    study = loadStudyDocument(local8(path).c_str());
    ASSERT_NE(study, nullptr);
    ASSERT_NE(study->m_echoScoring, nullptr);
    EXPECT_EQ(study->m_echoScoring->scoreRest[4], 2);
    EXPECT_EQ(study->m_echoScoring->scorePeak[4], 0);
    // Makes sure the unknown segment's score was not stored under some other index, such as 0.
    EXPECT_EQ(std::count(study->m_echoScoring->scoreRest.begin(),
                  study->m_echoScoring->scoreRest.end(), 4),
        0);
}

// Each case damages one of the three files and expects loading to return null, not to throw or to
// open part of the study.
TEST(TStudyDocument, DamagedStudiesDoNotOpen)
{
    QTemporaryDir dir;
    makeStudy(dir.path(), "d");
    const QString doc = dir.filePath("d.vxstudy");
    const QString ecg = dir.filePath("d.vxecg");
    const QString beats = dir.filePath("d.vxbeats");
    const QByteArray docBytes = readFileBytes(doc);
    const QByteArray ecgBytes = readFileBytes(ecg);
    const QByteArray beatBytes = readFileBytes(beats);
    QJsonObject root = rootOf(doc);

    QByteArray compressed = docBytes;
    // Byte 20 lies past the magic (0 to 7) and the length (8 to 11), so the flipped bits hit the
    // compressed stream itself.
    compressed[20] = static_cast<char>(compressed[20] ^ 0x55);
    QByteArray huge = docBytes;
    // These variants change just the declared length: the largest possible, zero, and one more
    // than the JSON really has.
    qToBigEndian<quint32>(0xFFFFFFFFu, huge.data() + 8);
    QByteArray zeroLength = docBytes;
    qToBigEndian<quint32>(0u, zeroLength.data() + 8);
    QByteArray longer = docBytes;
    qToBigEndian<quint32>(qFromBigEndian<quint32>(docBytes.constData() + 8) + 1, longer.data() + 8);
    QJsonObject noPatient = root;
    noPatient.remove("patient");
    QJsonObject emptyPatient = root;
    emptyPatient.insert("patient", QJsonObject {});
    QJsonObject arrayStudy = root;
    arrayStudy.insert("study", QJsonArray { 1 });

    struct Case
    {
        const char* name;
        QString file;
        // Null and empty differ here: a null array removes the file, while left(0) gives an empty
        // array that is not null and writes a file of zero bytes.
        QByteArray bytes; // null: remove the file
    };
    std::vector<Case> cases = {
        { "damaged zlib stream", doc, compressed },
        { "declared 0xFFFFFFFF", doc, huge },
        { "declared 0", doc, zeroLength },
        { "declared length too long", doc, longer },
        { "another magic", doc, "VXSTUDY3" + docBytes.mid(8) },
        { "no patient", doc, documentBytes(noPatient) },
        { "empty patient", doc, documentBytes(emptyPatient) },
        { "study not an object", doc, documentBytes(arrayStudy) },
        { "not json", doc, QByteArray("VXSTUDY1{\"study\":") },
        { "top-level array", doc, QByteArray("VXSTUDY1[1,2]") },
        { "sample file missing", ecg, QByteArray() },
        { "beat file missing", beats, QByteArray() },
    };
    // The cuts fall on both sides of the end of the magic at 8 and of the length at 12, then in
    // the middle of the stream and one byte before its end.
    for (int cut : { 0, 5, 7, 8, 11, 12, 13, docBytes.size() / 2, docBytes.size() - 1 })
        cases.push_back({ "document cut", doc, docBytes.left(cut) });
    for (int cut : { 0, 5, 7, 8 })
        cases.push_back({ "sample file cut", ecg, ecgBytes.left(cut) });
    // The list stops at 7 because a beat file of 8 bytes, the bare magic, does open, with no
    // beats. A sample file of 8 bytes does not.
    for (int cut : { 0, 5, 7 })
        cases.push_back({ "beat file cut", beats, beatBytes.left(cut) });

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
        // All three files are restored first, so a case does not inherit the damage of the one
        // before it.
        ASSERT_TRUE(writeFileBytes(doc, docBytes));
        ASSERT_TRUE(writeFileBytes(ecg, ecgBytes));
        ASSERT_TRUE(writeFileBytes(beats, beatBytes));
        if (c.bytes.isNull())
            QFile::remove(c.file);
        else
            ASSERT_TRUE(writeFileBytes(c.file, c.bytes));
        EXPECT_EQ(loadStudyDocument(local8(doc).c_str()), nullptr);
    }
    EXPECT_EQ(loadStudyDocument(local8(dir.filePath("absent.vxstudy")).c_str()), nullptr);
}

TEST(TStudyDocument, ShortSampleAndBeatFilesOpenWithTheWholeFramesPresent)
{
    QTemporaryDir dir;
    auto study = makeStudy(dir.path(), "w");
    std::vector<int16_t> frames(3 * 100, 7);
    // The size is in bytes: 300 samples of 2 bytes are 600 bytes, or 100 frames of three channels.
    study->m_ecgFile->appendInterleaved(frames.data(), static_cast<int>(frames.size() * 2));
    TBeat beat(0, study->m_ecgFile.get());
    study->m_beatFile->append(beat);
    study->m_beatFile->append(beat);
    // Releases the study, and with it its hold on both files, before their bytes are read back.
    study.reset();
    const QString ecg = dir.filePath("w.vxecg");
    const QString beats = dir.filePath("w.vxbeats");
    const QByteArray ecgBytes = readFileBytes(ecg);
    const QByteArray beatBytes = readFileBytes(beats);
    // Size of one beat on disk for three channels: 56 + 3 * 80 = 296 bytes.
    const int record = 56 + 3 * 80;
    struct Case
    {
        QString file;
        int size;
        int frames;
        int beats;
    };
    // Samples start at 4096 with 6 bytes a frame, so 4096 + 6 * 50 + 3 holds 50 frames and the 3
    // spare bytes are ignored. Beats start at 256, so 256 + 296 + 10 holds one beat. A file cut
    // inside its header area opens as empty, and the other file keeps its full count.
    const Case cases[] = {
        { ecg, 4095, 0, 2 },
        { ecg, 4096, 0, 2 },
        { ecg, 4097, 0, 2 },
        { ecg, 4096 + 6 * 50 + 3, 50, 2 },
        { beats, 8, 100, 0 },
        { beats, 255, 100, 0 },
        { beats, 256, 100, 0 },
        { beats, 257, 100, 0 },
        { beats, 256 + record + 10, 100, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " " + std::to_string(c.size));
        ASSERT_TRUE(writeFileBytes(ecg, ecgBytes));
        ASSERT_TRUE(writeFileBytes(beats, beatBytes));
        ASSERT_TRUE(writeFileBytes(c.file, (c.file == ecg ? ecgBytes : beatBytes).left(c.size)));
        auto opened = loadStudyDocument(local8(dir.filePath("w.vxstudy")).c_str());
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->m_ecgFile->length(), c.frames);
        EXPECT_EQ(opened->m_beatFile->count(), c.beats);
        // With no frames the index would be -1, so the last sample is read back only when one
        // exists.
        if (c.frames > 0) {
            EXPECT_EQ(opened->m_ecgFile->getSample(2, c.frames - 1), 7);
        }
    }
}

TEST(TStudyDocument, FailedWriteKeepsThePreviousDocument)
{
    QTemporaryDir dir;
    auto study = makeStudy(dir.path(), "k");
    try {
        // The directory does not exist, so the write must throw; reaching the next line means that
        // it did not.
        writeStudyDocument(*study, local8(dir.filePath("missing/k.vxstudy")).c_str());
        ADD_FAILURE();
    } catch (const TStudyError& e) {
        EXPECT_STREQ(e.what(), "Cannot create study file");
    }
    QByteArray before = readFileBytes(dir.filePath("k.vxstudy"));
    // The same study can still be saved to a valid path after the failure, and the changed
    // conclusion must show up as different bytes.
    study->putProperty("conclusion", "changed");
    writeStudyDocument(*study, local8(dir.filePath("k.vxstudy")).c_str());
    EXPECT_NE(readFileBytes(dir.filePath("k.vxstudy")), before);
}
