/*
 * Checks how a study leaves one data root as a single archive and enters another: export, summary,
 * listing and import, mostly through TLocalStudyStorage and in two tests through TExchangeArchive
 * over a store kept in memory. The fixture makes studies with addStudy(), builds altered archives
 * with studyMembers() and zip(), and compares snapshots of the root taken before and after. An
 * import has to check the archive, note itself, place three files and then write the index row,
 * and a failure at a step must leave the root as it was. The last tests kill a child process
 * during exports to see that the older archive survives.
 */
#include "TExchangeArchive.h"

#include "ChildPeak.h"
#include "DocumentBomb.h"
#include "StudyTestFiles.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TStudy.h"
#include "TStudyError.h"
#include "ZipTestFixture.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <random>

namespace {

// The one message for an archive that is not a study archive or whose parts do not agree. Damage
// found while reading the zip, lack of space and conflicts with local studies have messages of
// their own.
const char* const kInvalid = "File is not a valid Velmarix study Zip archive";

// The store's four archive operations, through its interface as the windows
// call them, paths in the local 8-bit encoding.
void exportStudy(TStudyStorage& store, int id, const QString& folder)
{
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    store.exportStudy(id, local8(folder).c_str());
}
void importStudy(TStudyStorage& store, const QString& path)
{
    store.importStudy(local8(path).c_str());
}
bool readExchangeInfo(TStudyStorage& store, const QString& path, TStudyInfo& out)
{
    return store.readExchangeInfo(local8(path).c_str(), out);
}
std::list<std::pair<std::string, TStudyInfo>> listExchangeFiles(
    TStudyStorage& store, const QString& folder)
{
    return store.listExchangeFiles(local8(folder).c_str());
}

// Success gives "imported" and not an empty string, so a case that expects an error cannot pass by
// comparing with an empty text.
std::string importError(TStudyStorage& store, const QString& path)
{
    try {
        importStudy(store, path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "imported";
}

// These are both the member names and the file extensions, in archive order. Tests replace members
// by index: 0 is the document, 1 the samples, 2 the beats, and 3 the summary "info" that
// studyMembers() adds.
const char* const kFiles[] = { "vxstudy", "vxecg", "vxbeats" };

// The head of a document whose BPM trend the bombs fill with zeros.
const std::string kBombHead
    = R"({"patient":{"lastName":"X"},"study":{"id":7},"results":{"BPMTrend":{"timestamps":[0)";

// A store that keeps its index and its notes in memory and writes down what
// the archive asks of it, with the study files found in the root at each step.
class MemoryStore final : public TExchangeArchive::Store
{
public:
    explicit MemoryStore(QString root)
        : m_root(std::move(root))
    {
    }

    // An unknown id leaves out as it was, and the false answer is what makes the archive insert a
    // row instead of updating one.
    bool lookupStudy(int id, TStudyInfo& out) override
    {
        auto it = rows.find(id);
        if (it == rows.end())
            return false;
        out = it->second;
        return true;
    }
    void writeIndex(const TStudyInfo& info, bool insert) override
    {
        // The line is logged before the refusal below, so a test sees that the row was attempted
        // and how many files and notes there were at that moment.
        log.push_back((insert ? "insert " : "update ") + std::to_string(info.id) + ", "
            + state(info.baseFilename));
        if (refuseRows)
            throw TStudyError("index refused");
        rows[info.id] = info;
    }
    std::list<TStudyInfo> listStudies() override
    {
        // The id is taken from the map key, so a listed row carries the id it is filed under.
        std::list<TStudyInfo> list;
        for (const auto& [id, row] : rows) {
            list.push_back(row);
            list.back().id = id;
        }
        return list;
    }
    bool isStudyOpen(int) override { return false; }
    // Negative means the free space is unknown, which does not stop an import.
    int64_t freeBytes() override { return -1; }
    QString beginPending(const QJsonObject& note) override
    {
        // The refusal comes before the note is kept, so a failed begin leaves nothing to end.
        if (noRoomForNotes) {
            log.push_back("no room for the note");
            throw TStudyError("Write error");
        }
        // The state is taken before the note is added: a first import logs "files 0, notes 0" here
        // and "notes 1" when its row is written.
        log.push_back("begin " + note.value("op").toString().toStdString() + ", "
            + state(note.value("base").toString().toStdString()));
        // The number keeps counting up after notes are removed, so a path is not used twice and
        // ending an old note again would show in the log.
        QString path = QString("note %1").arg(++m_made);
        notes[path] = note;
        return path;
    }
    void endPending(const QString& notePath) override
    {
        // An empty path stands for no note and leaves no line in the log.
        if (notePath.isEmpty())
            return;
        log.push_back(notes.erase(notePath) == 1 ? "end" : "end of an unknown note");
    }

    std::map<int, TStudyInfo> rows;
    std::map<QString, QJsonObject> notes;
    std::vector<std::string> log;
    // Set by a test to make writeIndex or beginPending throw, for the failures that come after and
    // before the files are placed.
    bool refuseRows = false;
    bool noRoomForNotes = false;

private:
    // How many of the study's files are in the root, and how many notes are open.
    std::string state(const std::string& base) const
    {
        // Files are counted on disk and not taken from what the archive reports, so the log shows
        // the order in which things really happened.
        int files = 0;
        for (const char* extension : kFiles) {
            files += QFileInfo::exists(
                QString("%1/%2.%3").arg(m_root, QString::fromStdString(base), extension));
        }
        return "files " + std::to_string(files) + ", notes " + std::to_string(notes.size());
    }

    QString m_root;
    int m_made = 0;
};

class ExchangeTest : public ::testing::Test
{
protected:
    // The root itself is not made here: the local store creates its own, and a test that uses
    // MemoryStore has to make the folder first.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath("root");
        m_shared = m_dir.filePath("shared");
        m_outside = m_dir.filePath("outside");
        QDir().mkpath(m_shared);
        QDir().mkpath(m_outside);
    }

    // The pointer lets a test close a store by ending its scope. Tests that move a study between
    // two roots do so before starting the second store.
    std::unique_ptr<TLocalStudyStorage> start(const QString& root)
    {
        return std::make_unique<TLocalStudyStorage>(root);
    }

    // A saved and closed study with samples and a few beats.
    TStudyInfo addStudy(TLocalStudyStorage& store, const char* last, int frames = 3000)
    {
        TStudyInfo info;
        info.lastName = last;
        info.firstName = "Ana María";
        info.studyDateTime = "20261218195000";
        info.studyType = "Stress test";
        info.samplingRate = 500;
        info.channelCount = 3;
        info.channelNames = "II,V2,V5";
        info.resolution = 16;
        info.gain = 5.0;
        // createStudy fills in the id and the base file name, which is why info is returned at the
        // end and used to find the files.
        TStudy* study = store.createStudy(info);
        // Seeded by the study id, so two studies differ in their samples. The values are random in
        // -1000 to 999 so that they compress poorly, which keeps the archive of a long study
        // large.
        std::mt19937 random(static_cast<unsigned>(info.id));
        std::vector<int16_t> samples(3 * static_cast<size_t>(frames));
        for (int16_t& s : samples)
            s = static_cast<int16_t>(random() % 2000) - 1000;
        // The length is given in bytes: 3000 frames of 3 channels are 9000 samples and 18000
        // bytes.
        study->m_ecgFile->appendInterleaved(samples.data(), static_cast<int>(2 * samples.size()));
        for (int i = 0; i < 3; ++i) {
            TBeat beat(i, study->m_ecgFile.get());
            beat.startTime = i * 0.8;
            beat.duration = 0.6;
            study->m_beatFile->append(beat);
        }
        study->setProperty("conclusion", "Normal");
        // Saving comes before closing, so the document on disk holds the conclusion set above and
        // the export has complete files to read.
        store.saveStudy(study);
        store.closeStudy(study);
        return info;
    }

    QString file(const QString& root, const std::string& base, const char* extension) const
    {
        return QString("%1/%2.%3").arg(root, QString::fromStdString(base), extension);
    }
    QString archive(const std::string& base) const
    {
        return QString("%1/%2.vxz").arg(m_shared, QString::fromStdString(base));
    }

    // The summary as an export writes it. The base name is a parameter because the hostile cases
    // put paths, control characters and overlong names in it.
    static QString infoText(const std::string& base, const char* last = "Smith")
    {
        QJsonObject info { { "baseFilename", QString::fromStdString(base) },
            { "patient", QJsonObject { { "firstName", "Ana María" }, { "lastName", last } } },
            { "studyDateTime", "20261218195000" }, { "studyType", "Stress test" } };
        return QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
    }

    // The members of an exchange archive of the study whose files lie in root.
    QJsonArray studyMembers(const QString& root, const std::string& base) const
    {
        // The files are named by path and not loaded here, so they must still exist when zip()
        // builds the archive.
        QJsonArray members;
        for (const char* name : kFiles)
            members.append(member(name, "file", file(root, base, name)));
        members.append(member("info", "text", infoText(base)));
        return members;
    }

    QString zip(const QString& name, const QJsonArray& members,
        const QJsonValue& comment = "VXZIP1", const QJsonObject& extra = {})
    {
        // Keys in extra go in first and can add damage such as "cut", while the output path and
        // the members are set afterwards. A null comment leaves the key out altogether, which is a
        // different case from a wrong comment.
        QJsonObject layout = extra;
        layout.insert("out", m_shared + "/" + name);
        layout.insert("members", members);
        if (!comment.isNull())
            layout.insert("comment", comment);
        return makeZip(m_shared, layout);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_shared;
    QString m_outside;
};

} // namespace

// From one data root to another and back: the three files arrive byte for
// byte, the archive lists its members in order with its comment for the
// standard tools, and exporting the same study again gives the same bytes.
TEST_F(ExchangeTest, RoundTripIsByteIdentical)
{
    QString rootA = m_dir.filePath("rootA");
    TStudyInfo study;
    QMap<QString, QByteArray> original;
    QByteArray exported;
    {
        auto store = start(rootA);
        study = addStudy(*store, "Smith");
        exportStudy(*store, study.id, m_shared);
        exported = readFileBytes(archive(study.baseFilename));
        // The second export goes over the first archive, and equal bytes mean that nothing in the
        // archive depends on when it was written. The kill test below relies on that.
        exportStudy(*store, study.id, m_shared);
        EXPECT_EQ(readFileBytes(archive(study.baseFilename)), exported);
        for (const char* extension : kFiles)
            original.insert(extension, readFileBytes(file(rootA, study.baseFilename, extension)));
    }
    QString path = archive(study.baseFilename);
    QString listing = QString::fromUtf8(runTool("unzip", { "-l", path }));
    // Starting at -1 makes an absent name fail as well: indexOf gives -1, which is not greater.
    // After that a name has to appear further down than the one before it.
    int at = -1;
    for (const char* name : { "vxstudy", "vxecg", "vxbeats", "info" }) {
        SCOPED_TRACE(name);
        int next = listing.indexOf(QRegularExpression(QString(" %1\\n").arg(name)));
        EXPECT_GT(next, at) << listing.toStdString();
        at = next;
    }
    EXPECT_TRUE(QString::fromUtf8(runTool("zipinfo", { "-z", path })).contains("\nVXZIP1\n"));
    // Hidden files are listed too, so a temporary left beside the archive would show up.
    EXPECT_EQ(QDir(m_shared).entryList(QDir::Files | QDir::Hidden),
        QStringList { QFileInfo(path).fileName() });

    auto store = start(m_root);
    importStudy(*store, path);
    for (const char* extension : kFiles) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(readFileBytes(file(m_root, study.baseFilename, extension)), original[extension]);
    }
    std::list<TStudyInfo> rows = store->listStudies();
    ASSERT_EQ(rows.size(), 1u);
    // The id comes over with the study, so a later import of the same study can be recognised and
    // does not add a second row.
    EXPECT_EQ(rows.front().id, study.id);
    EXPECT_EQ(rows.front().baseFilename, study.baseFilename);
    EXPECT_EQ(rows.front().lastName, "Smith");
    EXPECT_EQ(rows.front().firstName, "Ana María");
    EXPECT_EQ(rows.front().studyType, "Stress test");
    EXPECT_EQ(rows.front().studyDateTime, "20261218195000");
    TStudy* opened = store->openStudy(study.id);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->m_ecgFile->length(), 3000);
    EXPECT_EQ(opened->m_beatFile->count(), 3);
    EXPECT_STREQ(opened->property("conclusion"), "Normal");

    // A re-import replaces the local files and updates the row in place.
    opened->setProperty("conclusion", "Changed here");
    store->saveStudy(opened);
    store->closeStudy(opened);
    importStudy(*store, path);
    // The local edit is gone and the row count is still 1: the archive's document replaced the
    // edited one under the same id.
    EXPECT_EQ(readFileBytes(file(m_root, study.baseFilename, "vxstudy")), original["vxstudy"]);
    EXPECT_EQ(store->listStudies().size(), 1u);
    QStringList hidden
        = QDir(m_root).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(hidden.filter(QRegularExpression("^\\.")), QStringList()) << "temporaries left";
}

TEST_F(ExchangeTest, FailedExportKeepsTheOlderArchive)
{
    auto store = start(m_root);
    TStudyInfo study = addStudy(*store, "Smith");
    exportStudy(*store, study.id + 1, m_shared); // not in the index: nothing at all
    EXPECT_TRUE(QDir(m_shared).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    exportStudy(*store, study.id, m_shared);
    QByteArray older = readFileBytes(archive(study.baseFilename));
    ASSERT_FALSE(older.isEmpty());
    // The sample file changes, then the beat file goes missing: no archive
    // may stand in for files that could not be read.
    TStudy* opened = store->openStudy(study.id);
    opened->setProperty("conclusion", "Revised");
    store->saveStudy(opened);
    store->closeStudy(opened);
    // The document has been revised, so an export that got past the missing file would differ from
    // the older archive. Comparing the bytes shows that the new one is moved into place only when
    // complete.
    ASSERT_TRUE(QFile::remove(file(m_root, study.baseFilename, "vxbeats")));
    try {
        exportStudy(*store, study.id, m_shared);
        ADD_FAILURE() << "exported without its beat file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot open file to add to zip archive");
    }
    EXPECT_EQ(readFileBytes(archive(study.baseFilename)), older);
    EXPECT_EQ(QDir(m_shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(archive(study.baseFilename)).fileName() });

    try {
        // The folder must exist beforehand; export reports an error and does not create it.
        exportStudy(*store, study.id, m_dir.filePath("no-such-folder"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create zip archive");
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("no-such-folder")));
}

TEST_F(ExchangeTest, SummaryAndListing)
{
    auto store = start(m_root);
    TStudyInfo study = addStudy(*store, "Smith");
    exportStudy(*store, study.id, m_shared);
    QString good = archive(study.baseFilename);

    // Two fields are set in advance to show what the call does to them: the id is reset to 0,
    // since the summary gives none, and the conclusion, which the summary does not hold either, is
    // left alone.
    TStudyInfo info;
    info.id = 77;
    info.conclusion = "kept";
    ASSERT_TRUE(readExchangeInfo(*store, good, info));
    EXPECT_EQ(info.id, 0);
    EXPECT_EQ(info.baseFilename, study.baseFilename);
    EXPECT_EQ(info.studyDateTime, "20261218195000");
    EXPECT_EQ(info.studyType, "Stress test");
    EXPECT_EQ(info.lastName, "Smith");
    EXPECT_EQ(info.firstName, "Ana María");
    EXPECT_EQ(info.conclusion, "kept");

    QJsonArray members = studyMembers(m_root, study.baseFilename);
    // Works on a copy, so a case does not carry over the changes of the one before.
    auto withInfo = [&](const QString& text) {
        QJsonArray changed = members;
        changed[3] = member("info", "text", text);
        return changed;
    };
    QJsonArray noInfo = members;
    noInfo.removeAt(3);
    struct Case
    {
        const char* name;
        QJsonArray members;
        QJsonValue comment;
    };
    // The comment is compared exactly, including case. The summary must be a JSON object with a
    // base name that is not empty and a patient that is an object.
    const Case refused[] = {
        { "no comment", members, QJsonValue::Null },
        { "another comment", members, "VXZIP2" },
        { "comment in other case", members, "vxzip1" },
        { "no summary", noInfo, "VXZIP1" },
        { "summary not JSON", withInfo("{not json"), "VXZIP1" },
        { "summary not an object", withInfo("[1,2]"), "VXZIP1" },
        { "empty base name", withInfo(infoText("")), "VXZIP1" },
        { "no patient", withInfo("{\"baseFilename\":\"x\"}"), "VXZIP1" },
        { "patient not an object", withInfo("{\"baseFilename\":\"x\",\"patient\":\"Smith\"}"),
            "VXZIP1" },
    };
    int n = 0;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        QString path = zip(QString("refused%1.vxz").arg(n++), c.members, c.comment);
        // A refusal must leave the caller's info as it was, so the fields may be filled in only
        // after the checks have passed.
        TStudyInfo untouched;
        untouched.lastName = "before";
        EXPECT_FALSE(readExchangeInfo(*store, path, untouched));
        EXPECT_EQ(untouched.lastName, "before");
        // The same archives go through an import, which has to refuse what the summary reader
        // refuses.
        EXPECT_EQ(importError(*store, path), kInvalid);
    }

    // The listing keeps to "*.vxz" files and passes over any it cannot read.
    ASSERT_TRUE(writeFileBytes(m_shared + "/junk.vxz", QByteArray(5000, 'j')));
    // A good archive under another extension and a folder with the right one: neither may be
    // listed. An absent folder gives an empty list and no error.
    ASSERT_TRUE(QFile::copy(good, m_shared + "/copy.zip"));
    QDir(m_shared).mkdir("folder.vxz");
    std::list<std::pair<std::string, TStudyInfo>> list = listExchangeFiles(*store, m_shared);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().first, local8(good));
    EXPECT_EQ(list.front().second.baseFilename, study.baseFilename);
    EXPECT_EQ(list.front().second.lastName, "Smith");
    EXPECT_TRUE(listExchangeFiles(*store, m_dir.filePath("missing")).empty());
}

// Archives built to do harm, each imported over a local study: every one is
// refused with its reason, and nothing under the data root or beside it
// changes, down to the bytes of the local copy of the same study.
TEST_F(ExchangeTest, HostileArchivesChangeNothing)
{
    auto store = start(m_root);
    // Half a gigabyte, whatever the real disk has. It is less than the gigabyte of samples
    // declared in one case and more than the other archives need, so the space check decides that
    // case alone.
    store->setFreeSpaceQuery([](const QString&) { return int64_t(512) << 20; });
    TStudyInfo local = addStudy(*store, "Smith");
    const std::string base = local.baseFilename;
    QJsonArray members = studyMembers(m_root, base);

    // A document of another study carrying the local study's id, and the
    // local study's document under a new id.
    TStudyInfo other = addStudy(*store, "Jones");
    QString sameIdDocument = m_shared + "/sameid.vxstudy";
    QString sameNameDocument = m_shared + "/samename.vxstudy";
    QString longNameDocument = m_shared + "/longname.vxstudy";
    {
        // The id is changed in memory and the document saved to a path outside the root, so the
        // index and the study's own files stay as they are.
        TStudy* study = store->openStudy(other.id);
        study->m_id = local.id;
        store->saveStudyFile(study, local8(sameIdDocument).c_str());
        store->closeStudy(study);
        study = store->openStudy(local.id);
        study->m_id = local.id + 1;
        store->saveStudyFile(study, local8(sameNameDocument).c_str());
        study->setProperty("baseFilename", std::string(300, 'x'));
        store->saveStudyFile(study, local8(longNameDocument).c_str());
        store->closeStudy(study);
    }
    QJsonArray sameId = studyMembers(m_root, other.baseFilename);
    sameId[0] = member("vxstudy", "file", sameIdDocument);
    // Copied out because the other study is deleted next, together with its files in the root,
    // while the archive is built later in the loop.
    for (const char* extension : { "vxecg", "vxbeats" }) {
        QString copy = m_shared + "/other." + extension;
        ASSERT_TRUE(QFile::copy(file(m_root, other.baseFilename, extension), copy));
        sameId[extension == std::string("vxecg") ? 1 : 2] = member(extension, "file", copy);
    }
    // With the other study gone its id is free again, so the conflicts below can come only from
    // the local study.
    store->deleteStudy(other.id);
    QJsonArray sameName = members;
    sameName[0] = member("vxstudy", "file", sameNameDocument);

    // Both helpers start from the valid members and alter one of them. patched() keeps the member
    // and adds one key, such as a flipped checksum bit, while changed() replaces it whole.
    auto changed = [&](int index, const QJsonObject& replacement) {
        QJsonArray result = members;
        result[index] = replacement;
        return result;
    };
    auto patched = [&](int index, const char* key, int value) {
        QJsonObject m = members[index].toObject();
        m.insert(key, value);
        return changed(index, m);
    };
    QJsonArray missingBeats = members;
    missingBeats.removeAt(2);
    QJsonArray caseTwins = members;
    caseTwins.append(member("VXECG", "text", "the other samples"));
    // A hundred kilobytes that expand into a trend of 60 million zeros.
    const QString bomb = m_shared + "/bomb.vxstudy";
    // The tail closes the array and the three objects around it, so the document is well formed
    // and has to be refused for its size and not for its syntax.
    writeBomb(bomb, kBombHead, ",0", 60 << 20, "]}}}");
    // The samples are 4096 + 3000 x 6 = 22096 (0x5650) bytes; the header states 16 fewer.
    ASSERT_EQ(QFileInfo(file(m_root, base, "vxecg")).size(), 0x5650);

    struct Case
    {
        const char* name;
        QJsonArray members;
        QJsonObject extra;
        const char* error;
    };
    // Damage to the zip is reported in the zip reader's words, while parts that do not fit
    // together get the general message. The two conflict cases matter most for the local data:
    // without them an import would overwrite another study's files or take over its row.
    std::vector<Case> cases = {
        { "samples CRC flipped", patched(1, "crcXor", 0x10), {},
            "Corrupt file read from zip archive" },
        { "document encrypted", patched(0, "flagOr", 1), {},
            "Cannot read encrypted file in zip archive" },
        { "beats missing", missingBeats, {}, kInvalid },
        { "a gigabyte of zeros as summary", changed(3, member("info", "zeros", 1 << 30)), {},
            "File in zip archive is too large" },
        { "a gigabyte of samples on a disk with half as much free",
            changed(1, member("vxecg", "zeros", 1 << 30)), {},
            "Not enough free space to import the study" },
        { "samples longer than their header states", patched(1, "sizeXor", 0x10), {},
            "Corrupt file read from zip archive" },
        { "a document that expands past what a study holds",
            changed(0, member("vxstudy", "file", bomb)), {}, kInvalid },
        { "central directory cut", members, { { "cut", "shortCd" } }, "Cannot open zip archive" },
        { "names differing in case", caseTwins, {}, "Duplicate file names in zip archive" },
        { "summary names another base", changed(3, member("info", "text", infoText("Other-1"))), {},
            kInvalid },
        { "document not a document", changed(0, member("vxstudy", "text", "VXSTUDY2 garbage")), {},
            kInvalid },
        { "samples not a sample file", changed(1, member("vxecg", "text", "not samples")), {},
            kInvalid },
        { "another study with the local id", sameId, {},
            "Another study with the same id already exists" },
        { "the local file name under another id", sameName, {},
            "Another study with the same file name already exists" },
    };
    const std::string outside = local8(m_outside);
    // Names that are empty, that mean a folder, that hold a separator or a drive, or that contain
    // control characters. The one with a zero byte needs its length given, because a plain literal
    // would end at the zero and leave the harmless name "a".
    for (const std::string& bad :
        { std::string(), std::string("."), std::string(".."), std::string("../outside/x"),
            outside + "/x", std::string("a/b"), std::string("a\\b"), std::string("C:x"),
            std::string("a\0b", 3), std::string("a\nb"), std::string("a\x7f") }) {
        cases.push_back(
            { "bad base name", changed(3, member("info", "text", infoText(bad))), {}, kInvalid });
    }
    // ".vxbeats" must fit after it in one file name of 255 bytes.
    cases.push_back({ "base name a byte too long",
        changed(3, member("info", "text", infoText(std::string(248, 'x')))), {},
        "The study's file name is too long" });
    // Here the document and the summary agree on the long name, so the refusal cannot come from a
    // mismatch between the two and must come from the length.
    QJsonArray longName = members;
    longName[0] = member("vxstudy", "file", longNameDocument);
    longName[3] = member("info", "text", infoText(std::string(300, 'x')));
    cases.push_back({ "a whole study under a 300-byte name", longName, {},
        "The study's file name is too long" });

    // Taken after the setup above has finished changing the root. It is compared after each case,
    // so a trace left by one archive is reported under that case's name.
    const QMap<QString, QByteArray> before = snapshot(m_root);
    const std::list<TStudyInfo> rows = store->listStudies();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = zip(QString("hostile%1.vxz").arg(n++), c.members, "VXZIP1", c.extra);
        EXPECT_EQ(importError(*store, path), c.error);
        EXPECT_TRUE(snapshot(m_root) == before);
        EXPECT_TRUE(snapshot(m_outside).isEmpty());
        EXPECT_EQ(store->listStudies().size(), rows.size());
    }
    // Looks beside the root as well, where a name with ".." would have landed.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "outside", "root", "shared" }));

    // Importing the study while it is open would replace files in use.
    TStudy* open = store->openStudy(local.id);
    // These are the unaltered members that the cases were built from. They import once the study
    // is closed, which shows that it was the alterations that got the others refused.
    QString valid = zip("valid.vxz", members);
    EXPECT_EQ(importError(*store, valid), "Cannot import a study that is open");
    store->closeStudy(open);
    EXPECT_TRUE(snapshot(m_root) == before);
    EXPECT_EQ(importError(*store, valid), "imported");
}

// The longest base name the store gives travels both ways.
TEST_F(ExchangeTest, TheLongestBaseNameTravels)
{
    TStudyInfo study;
    {
        auto store = start(m_dir.filePath("rootA"));
        study = addStudy(*store, std::string(300, 'x').c_str());
        // A last name of 300 letters is shortened to fit: 247 bytes and the 8 of ".vxbeats" make
        // 255, the limit of one file name. One byte more is refused by the import.
        ASSERT_EQ(study.baseFilename.size(), 247u);
        exportStudy(*store, study.id, m_shared);
    }
    auto store = start(m_root);
    EXPECT_EQ(importError(*store, archive(study.baseFilename)), "imported");
    ASSERT_EQ(store->listStudies().size(), 1u);
    EXPECT_EQ(store->listStudies().front().baseFilename, study.baseFilename);
}

// Member names are looked up, never followed: members aimed outside the
// root ride along in a valid archive and land nowhere.
TEST_F(ExchangeTest, MemberNamesNeverBecomePaths)
{
    QString rootB = m_dir.filePath("rootB");
    TStudyInfo study;
    {
        auto store = start(rootB);
        study = addStudy(*store, "Smith");
    }
    QJsonArray members = studyMembers(rootB, study.baseFilename);
    // Relative paths, absolute ones, and one that begins with a real member name. They are extra
    // members, so the archive stays valid and the import has to succeed without writing them.
    for (const QString& name : { QString("../outside/x"), QString("../../outside/y"),
             m_outside + "/z", QString("/tmp/x"), QString("vxstudy/../../outside/w") })
        members.append(member(name, "text", "planted"));
    QString path = zip("planted.vxz", members);
    // The file may already exist on the machine running the test, so its time is compared instead
    // of its absence. When it is missing both before and after, two null times compare equal.
    QFileInfo tmpX("/tmp/x");
    QDateTime tmpXTime = tmpX.exists() ? tmpX.lastModified() : QDateTime();

    auto store = start(m_root);
    importStudy(*store, path);
    EXPECT_TRUE(snapshot(m_outside).isEmpty());
    QStringList expected { "data/" };
    for (const char* extension : kFiles)
        expected << QString::fromStdString(study.baseFilename) + "." + extension;
    QStringList top;
    // What lies under "data/" is the store's own and is passed over; the folder itself stays in
    // the list. What remains must be the three study files and nothing else.
    for (const QString& key : snapshot(m_root).keys()) {
        if (!key.startsWith("data/") || key == "data/")
            top << key;
    }
    expected.sort();
    top.sort();
    EXPECT_EQ(top, expected);
    QFileInfo after("/tmp/x");
    EXPECT_EQ(after.exists() ? after.lastModified() : QDateTime(), tmpXTime);
}

// The index is written last; when that fails the files already moved in are
// taken out again and the files they replaced put back.
TEST_F(ExchangeTest, FailedIndexWriteRestoresTheFiles)
{
    QString rootB = m_dir.filePath("rootB");
    TStudyInfo known;
    TStudyInfo fresh;
    {
        auto store = start(rootB);
        known = addStudy(*store, "Smith");
        fresh = addStudy(*store, "Jones");
        exportStudy(*store, known.id, m_shared);
        exportStudy(*store, fresh.id, m_shared);
    }
    auto store = start(m_root);
    // Importing one of the two studies first gives the loop below both kinds of row: the known one
    // is updated and the fresh one inserted.
    importStudy(*store, archive(known.baseFilename));
    TStudy* study = store->openStudy(known.id);
    // The local copy now differs from the archive, so putting back the wrong bytes after the
    // failure would be noticed.
    study->setProperty("conclusion", "Edited locally");
    store->saveStudy(study);
    store->closeStudy(study);
    // Uses the default connection, which the started store has opened. Being declared after the
    // store, the query is destroyed before it.
    QSqlQuery query(QSqlDatabase::database());
    // The triggers make SQLite abort the statement, so the failure comes from the database at the
    // last step, when the files are already in place.
    for (const char* event : { "insert", "update" }) {
        ASSERT_TRUE(query.exec(QString("create trigger refuse_%1 before %1 on Study begin "
                                       "select raise(abort, 'index refused'); end")
                                   .arg(event)));
    }
    // Taken after the triggers are created, since they change the database file inside the root.
    const QMap<QString, QByteArray> before = snapshot(m_root);
    for (const TStudyInfo& info : { known, fresh }) {
        SCOPED_TRACE(info.lastName);
        EXPECT_NE(importError(*store, archive(info.baseFilename)).find("index refused"),
            std::string::npos);
        EXPECT_TRUE(snapshot(m_root) == before);
    }
}

// The disk an import takes is what its members declare, and it must leave
// the store the room a new study needs; an unknown free space does not stop it.
TEST_F(ExchangeTest, FreeSpaceBoundsTheImport)
{
    QString rootB = m_dir.filePath("rootB");
    TStudyInfo study;
    qint64 declared = 0;
    {
        auto store = start(rootB);
        study = addStudy(*store, "Smith");
        exportStudy(*store, study.id, m_shared);
        // The sum of the three uncompressed files, which is more than the size of the archive and
        // is what an import puts into the root.
        for (const char* extension : kFiles)
            declared += QFileInfo(file(rootB, study.baseFilename, extension)).size();
    }
    auto store = start(m_root);
    const QMap<QString, QByteArray> before = snapshot(m_root);
    // Captured by reference, so the assignments below change what the store is told. One byte
    // short is refused, the exact sum is accepted, and -1 for unknown is accepted too.
    int64_t free = declared - 1;
    store->setFreeSpaceQuery([&free](const QString&) { return free; });
    EXPECT_EQ(importError(*store, archive(study.baseFilename)),
        "Not enough free space to import the study");
    EXPECT_TRUE(snapshot(m_root) == before);
    free += 1;
    EXPECT_EQ(importError(*store, archive(study.baseFilename)), "imported");
    free = -1;
    EXPECT_EQ(importError(*store, archive(study.baseFilename)), "imported");
}

// A 2 kB-class archive whose document expands into a trend of 60 million
// zeros (the parser would take over a gigabyte) is refused in a child whose
// extra peak memory stays small, and leaves nothing behind.
TEST_F(ExchangeTest, ArchiveBombIsRefusedInBoundedMemory)
{
    QString rootB = m_dir.filePath("rootB");
    TStudyInfo study;
    {
        auto store = start(rootB);
        study = addStudy(*store, "Smith");
    }
    const QString bomb = m_shared + "/bomb.vxstudy";
    writeBomb(bomb, kBombHead, ",0", 60 << 20, "]}}}");
    QJsonArray members = studyMembers(rootB, study.baseFilename);
    members[0] = member("vxstudy", "file", bomb);
    const QString path = zip("bomb.vxz", members);
    // Confirms that the archive is small and that the size lies in what it expands to.
    EXPECT_LT(QFileInfo(path).size(), 1 << 20);

    auto store = start(m_root);
    const QMap<QString, QByteArray> before = snapshot(m_root);
    // The import runs in a child so that its peak memory can be measured apart from this process.
    // The exit code carries the result back: 0 when the refusal has the expected text.
    ChildPeak peak = runInChild([&] { return importError(*store, path) == kInvalid ? 0 : 1; });
    EXPECT_EQ(peak.exitCode, 0);
    // The limit is 256 MiB beyond the child's starting point, far below what parsing the whole
    // document would take.
    EXPECT_LT(peak.extraKb, 256 * 1024);
    EXPECT_LT(peak.seconds, 60.0);
    RecordProperty("peak",
        std::to_string(peak.extraKb) + " kB, " + std::to_string(int(peak.seconds * 1000)) + " ms");
    EXPECT_TRUE(snapshot(m_root) == before);
    EXPECT_TRUE(store->listStudies().empty());
}

// The archive over a store of its own: an import notes itself before it
// places a file and writes the row only once all three are placed, with the
// note still open; the note goes when the import is done or undone.
TEST_F(ExchangeTest, ImportPlacesTheFilesUnderItsNote)
{
    QString rootB = m_dir.filePath("rootB");
    TStudyInfo study;
    {
        auto store = start(rootB);
        study = addStudy(*store, "Smith");
        exportStudy(*store, study.id, m_shared);
    }
    // The archive works on an existing root, and MemoryStore does not create one.
    QDir().mkpath(m_root);
    MemoryStore store(m_root);
    TExchangeArchive exchange(store, m_root);
    const std::string id = std::to_string(study.id);
    using Log = std::vector<std::string>;

    exchange.importStudy(archive(study.baseFilename));
    // Read in order: nothing is in place when the note begins, three files are there when the row
    // is written, and the note ends last. Were the process to die in between, the open note would
    // tell the store that an import was under way.
    EXPECT_EQ(store.log,
        Log({ "begin import, files 0, notes 0", "insert " + id + ", files 3, notes 1", "end" }));
    for (const char* extension : kFiles) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(readFileBytes(file(m_root, study.baseFilename, extension)),
            readFileBytes(file(rootB, study.baseFilename, extension)));
    }
    ASSERT_EQ(store.rows.count(study.id), 1u);
    EXPECT_EQ(store.rows[study.id].baseFilename, study.baseFilename);
    EXPECT_EQ(store.rows[study.id].lastName, "Smith");
    EXPECT_EQ(store.rows[study.id].studyDateTime, "20261218195000");

    store.log.clear();
    exchange.importStudy(archive(study.baseFilename));
    // The second time the files exist from the start and the row is known, so the line says
    // "update".
    EXPECT_EQ(store.log,
        Log({ "begin import, files 3, notes 0", "update " + id + ", files 3, notes 1", "end" }));

    // A refused row undoes the placement: the root is as it was, no note stays.
    QFile::remove(file(m_root, study.baseFilename, "vxbeats"));
    const QMap<QString, QByteArray> before = snapshot(m_root);
    store.log.clear();
    store.refuseRows = true;
    EXPECT_THROW(exchange.importStudy(archive(study.baseFilename)), TStudyError);
    // The log ends with "end" on failure too, because the note is closed once the files have been
    // undone.
    EXPECT_EQ(store.log,
        Log({ "begin import, files 2, notes 0", "update " + id + ", files 3, notes 1", "end" }));
    EXPECT_TRUE(snapshot(m_root) == before);
    EXPECT_TRUE(store.notes.empty());
}

// A data root too full for the note does not keep a study from leaving it:
// the export runs without a note and writes the same archive.
TEST_F(ExchangeTest, ExportRunsWithoutRoomForItsNote)
{
    TStudyInfo study;
    {
        auto store = start(m_root);
        study = addStudy(*store, "Smith");
        exportStudy(*store, study.id, m_shared);
    }
    const QByteArray expected = readFileBytes(archive(study.baseFilename));
    // Removed so that the archive compared below can come only from the second export.
    ASSERT_TRUE(QFile::remove(archive(study.baseFilename)));

    MemoryStore store(m_root);
    store.rows[study.id] = study;
    store.noRoomForNotes = true;
    TExchangeArchive(store, m_root).exportStudy(study.id, m_shared);
    // One line and no "end": the export goes on after the failed note and has none to close.
    EXPECT_EQ(store.log, std::vector<std::string> { "no room for the note" });
    EXPECT_TRUE(readFileBytes(archive(study.baseFilename)) == expected);
    EXPECT_EQ(QDir(m_shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(archive(study.baseFilename)).fileName() });
}

TEST(ExchangeChildProcess, ExportForever)
{
    QByteArray root = qgetenv("VX_EXCHANGE_CHILD_ROOT");
    // In a normal run of the tests the variable is not set and this is skipped; without that check
    // the loop below would not end.
    if (root.isEmpty())
        GTEST_SKIP() << "only run by the crash test";
    TLocalStudyStorage store(QString::fromLocal8Bit(root));
    int id = qgetenv("VX_EXCHANGE_CHILD_ID").toInt();
    QString folder = QString::fromLocal8Bit(qgetenv("VX_EXCHANGE_CHILD_FOLDER"));
    // Tells the parent that the store is open and the exports begin. It is flushed because a
    // killed process loses what is still in its buffer.
    std::printf("\nstart\n");
    std::fflush(stdout);
    for (;;)
        exportStudy(store, id, folder);
}

// Killed at any moment, an export never leaves a partial archive under the
// archive's name, and the older archive of the study survives intact.
TEST_F(ExchangeTest, KillDuringExportKeepsTheOlderArchive)
{
    TStudyInfo study;
    {
        auto store = start(m_root);
        study = addStudy(*store, "Smith", 600000); // about 3.6 MB of samples
        exportStudy(*store, study.id, m_shared);
    }
    QString path = archive(study.baseFilename);
    const QByteArray older = readFileBytes(path);
    // A large archive makes an export last long enough for a kill to fall within it.
    ASSERT_GT(older.size(), 1000000);

    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> delayMs(0, 1500);
    int killedMidWrite = 0;
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        // The child inherits the whole environment, so it finds its libraries as this process
        // does, with three variables added to say what to export and where.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_EXCHANGE_CHILD_ROOT", m_root);
        env.insert("VX_EXCHANGE_CHILD_ID", QString::number(study.id));
        env.insert("VX_EXCHANGE_CHILD_FOLDER", m_shared);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The test program starts itself again, filtered to the one test that exports in a loop.
        child.start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=ExchangeChildProcess.ExportForever" });
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        // Waits for the mark, or stops when the child has ended without giving it, so a child that
        // fails to start does not hang the test. Its output is then shown with the failure.
        while (!out.contains("\nstart\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            out += child.readAll();
        }
        ASSERT_TRUE(out.contains("\nstart\n")) << out.toStdString();
        // A random wait of up to 1.5 seconds puts the kill at a different point of the loop in
        // each run, be it while writing, while replacing the archive or between two exports.
        QThread::msleep(static_cast<unsigned long>(delayMs(random)));
        // On Unix this is SIGKILL, so the child gets no chance to tidy up after itself.
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        // Identical bytes: a completed export of the unchanged study writes
        // the same archive, an interrupted one never reaches this name.
        EXPECT_EQ(QDir(m_shared).entryList({ "*.vxz" }, QDir::Files | QDir::Hidden),
            QStringList { QFileInfo(path).fileName() });
        EXPECT_TRUE(readFileBytes(path) == older);
        // An export writes under a hidden name before it takes the real one, so a leftover shows
        // that the kill fell within a write. It is removed here so that the next run does not
        // count it again.
        const QStringList parts = QDir(m_shared).entryList(QDir::Files | QDir::Hidden);
        for (const QString& part : parts) {
            if (part.startsWith(".")) {
                ++killedMidWrite;
                QFile::remove(m_shared + "/" + part);
            }
        }
    }
    // Printed and not checked, because with random waits a run may have no kill during a write.
    std::printf("killed during a write: %d of 6\n", killedMidWrite);
    // The store opens again after the kills, and the archive is still readable as one, not just
    // unchanged in its bytes.
    auto store = start(m_root);
    TStudyInfo info;
    EXPECT_TRUE(readExchangeInfo(*store, path, info));
}
