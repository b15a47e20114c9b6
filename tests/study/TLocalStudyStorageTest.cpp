/*
 * Runs the local study store against a temporary root and checks what it does with studies, their
 * files on disk and the sqlite index that lists them. A test starts a store, drives it through its
 * public calls, then looks behind it: file bytes and modes, and index rows read through Qt's
 * default database connection, which the store must have opened first. Destroying a store and
 * starting another on the same root stands for a restart, so what the second one shows must have
 * come from disk. Later tests cover background saves, whose outcome arrives through the event
 * loop, through waitForSaves() or when the store is destroyed. The crash test launches this same
 * executable as a child process, chosen by a test filter and an environment variable, and kills it
 * during an index rebuild.
 */
#include "TLocalStudyStorage.h"

#include "StudyTestFiles.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TEcgFile.h"
#include "TFileHandle.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyError.h"
#include "TTmpfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>

namespace {

// Builds the record the tests hand to createStudy(). Several expectations rest on its defaults:
// the date ends each base filename, and three channels of 16-bit samples make a frame of 6 bytes,
// the unit behind the byte counts passed to appendInterleaved().
TStudyInfo patient(const char* last, const char* first, const char* history = "",
    const char* personId = "", const char* date = "20261218195000")
{
    TStudyInfo info;
    info.lastName = last;
    info.firstName = first;
    info.medicalHistoryNumber = history;
    info.personIdNumber = personId;
    info.studyDateTime = date;
    info.studyType = "Stress test";
    info.sampleFormat = "short";
    info.samplingRate = 500;
    info.channelCount = 3;
    info.channelNames = "II,V2,V5";
    info.resolution = 16;
    info.gain = 5.0;
    // Diabetes stands before Angor here, while CreateSaveCloseRestartOpen expects Angor first
    // after a reload, so swapping the two would weaken that check.
    info.riskFactors = { { "Diabetes", true, "tipo 2" }, { "Angor", false, "" } };
    return info;
}

// Gives each test its own root. The stores are locals of the test bodies, so they are destroyed
// before m_dir removes the directory tree under them.
class StoreTest : public ::testing::Test
{
protected:
    // Sets the path without creating the folder, because making the root is part of what the store
    // is tested for. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath("VelmarixStress");
    }

    // Reads m_root at the call, so a test can point it elsewhere first. The tests destroy one
    // store before they start the next on the same root; raw queries through the default
    // connection could not tell two stores apart.
    std::unique_ptr<TLocalStudyStorage> start()
    {
        return std::make_unique<TLocalStudyStorage>(m_root);
    }
    // The three-argument arg() replaces its markers in one pass, so a percent sign inside a base
    // name is not expanded again.
    QString file(const std::string& base, const char* extension) const
    {
        return QString("%1/%2.%3").arg(m_root, QString::fromStdString(base), extension);
    }
    QString indexPath() const { return m_root + "/data/studies.sqlite"; }

    // Data column of a row, straight from the database.
    QByteArray rowData(int id)
    {
        // Uses the default connection, so a store must be alive when this is called.
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("select data from Study where id = ?");
        q.addBindValue(id);
        EXPECT_TRUE(q.exec());
        // An unknown id gives an empty array, so a check that some text is absent also passes when
        // there is no row at all.
        return q.next() ? q.value(0).toString().toUtf8() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

TEST_F(StoreTest, FreshRoot)
{
    auto store = start();
    EXPECT_TRUE(QFileInfo(m_root + "/data").isDir());
    EXPECT_TRUE(QFileInfo::exists(indexPath()));
    EXPECT_TRUE(QSqlDatabase::database().tables().contains("Study"));
    EXPECT_TRUE(store->listStudies().empty());
    EXPECT_EQ(store->protocolNames().size(), 7u);
    EXPECT_TRUE(QFileInfo::exists(m_root + "/data/protocols.json"));
    std::vector<std::string> factors = store->riskFactors();
    // An assertion, not an expectation: the indexes 0 and 10 below would run past a shorter list.
    ASSERT_EQ(factors.size(), 11u);
    EXPECT_EQ(factors[0], "Hipertensión");
    EXPECT_EQ(factors[10], "Gota");
    EXPECT_EQ(store->dataPath(), m_root.toStdString());
}

// Neither the share folder nor the root inside it exists, so the constructor has to create the
// whole chain of folders before it can place the index.
TEST_F(StoreTest, RootWhoseParentsDoNotExistYet)
{
    m_root = m_dir.filePath("share/VelmarixStress");
    auto store = start();
    EXPECT_TRUE(QFileInfo(m_root + "/data").isDir());
    EXPECT_TRUE(QFileInfo::exists(indexPath()));
}

// ADD_FAILURE() is reached when the constructor returns normally; an exception of another type
// leaves the try block and fails the test as well.
TEST_F(StoreTest, EmptyRootIsRefused)
{
    try {
        TLocalStudyStorage store("");
        ADD_FAILURE();
    } catch (const TStudyError& e) {
        EXPECT_STREQ(e.what(), "Undefined database path");
    }
}

TEST_F(StoreTest, CreateSaveCloseRestartOpen)
{
    // Declared outside the block because the second store looks the study up by the values the
    // first one assigned.
    int id = 0;
    std::string base;
    {
        auto store = start();
        TStudyInfo info = patient("Smith", "Ann", "123");
        TStudy* study = store->createStudy(info);
        ASSERT_NE(study, nullptr);
        // createStudy() writes the new id and base filename back into the record it was given, and
        // the rest of the test relies on that.
        id = info.id;
        base = info.baseFilename;
        EXPECT_GT(id, 0);
        EXPECT_EQ(base, "123-Smith-Ann-20261218195000");
        EXPECT_EQ(study->m_id, id);
        for (const char* ext : { "vxstudy", "vxecg", "vxbeats" })
            EXPECT_TRUE(QFileInfo::exists(file(base, ext))) << ext;
        EXPECT_TRUE(store->isStudyOpen(id));
        EXPECT_STREQ(study->m_ecgFile->channel(1)->name(), "V2");
        EXPECT_EQ(study->m_ecgFile->gainMax(), 5.0);
        // Nothing has been recorded yet, so these are the sizes of empty files. Sample bytes come
        // after the first 4096, which is why BaseNames expects 4096 + 60 once 60 bytes are
        // appended.
        EXPECT_EQ(readFileBytes(file(base, "vxbeats")).size(), 256);
        EXPECT_EQ(readFileBytes(file(base, "vxecg")).size(), 4096);

        std::list<TStudyInfo> list = store->listStudies();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front().id, id);
        EXPECT_EQ(list.front().lastName, "Smith");
        EXPECT_EQ(list.front().baseFilename, base);
        EXPECT_EQ(list.front().conclusion, ""); // not an index field

        TStudyInfo edited = store->getStudyInfo(study);
        edited.status = "report";
        edited.conclusion = "Normal";
        edited.baseFilename = ""; // an edited record must not move the files
        store->setStudyInfo(study, edited);
        // 50 frames of 3 channels are 150 values of 2 bytes, hence 300: the length is given in
        // bytes, not in frames. After the restart length() must report 50.
        std::vector<int16_t> frames(3 * 50, 11);
        study->m_ecgFile->appendInterleaved(frames.data(), 300);
        study->m_events->add()->setText("ST");
        store->saveStudy(study);
        EXPECT_EQ(store->listStudies().front().status, "report");
        EXPECT_EQ(store->listStudies().front().baseFilename, base);

        // A study this store did not hand out. Saving or closing it must return quietly, since an
        // exception here would end the test.
        TStudy stranger;
        store->saveStudy(&stranger);
        store->closeStudy(&stranger);
        store->closeStudy(study);
        EXPECT_FALSE(store->isStudyOpen(id));
    }
    // The index was closed in good order, so this start must use it as it is instead of rebuilding
    // it from the documents.
    auto store = start();
    EXPECT_FALSE(store->wasRebuilt());
    ASSERT_EQ(store->listStudies().size(), 1u);
    TStudy* study = store->openStudy(id);
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->m_id, id);
    EXPECT_STREQ(study->property("conclusion"), "Normal");
    EXPECT_STREQ(study->property("baseFilename"), base.c_str());
    EXPECT_EQ(study->m_events->count(), 1);
    EXPECT_EQ(study->m_ecgFile->length(), 50);
    TStudyInfo info = store->getStudyInfo(study);
    ASSERT_EQ(info.riskFactors.size(), 2u);
    // The factors come back in another order than they were given: Angor is first, and Diabetes
    // with its comment has moved to index 1.
    EXPECT_EQ(info.riskFactors[0].name, "Angor");
    EXPECT_EQ(info.riskFactors[1].comment, "tipo 2");
    EXPECT_EQ(info.samplingRate, 0); // creation-only fields are not carried
    // An id without a row gives a null pointer, not an exception.
    EXPECT_EQ(store->openStudy(id + 1), nullptr);
    store->closeStudy(study);
}

// Reading a record and writing it straight back must change nothing. The whole document is
// compared as JSON before and after, with an event added so that content outside the record is
// covered too.
TEST_F(StoreTest, StudyInfoMapping)
{
    auto store = start();
    TStudyInfo info = patient("Pérez", "Luis");
    info.city = "Córdoba";
    info.weight = "72.5";
    TStudy* study = store->createStudy(info);
    study->m_events->add();
    QJsonObject before = studyToJson(*study);
    TStudyInfo read = store->getStudyInfo(study);
    store->setStudyInfo(study, read);
    TStudyInfo again = store->getStudyInfo(study);
    EXPECT_EQ(studyToJson(*study), before);
    EXPECT_EQ(again.city, "Córdoba");
    EXPECT_EQ(again.weight, "72.5");
    EXPECT_EQ(again.riskFactors.size(), read.riskFactors.size());

    read.riskFactors.clear(); // a factor left out of the record stays on the study
    // The id in an edited record is ignored, so the study keeps the one it was created with, while
    // the recording time below is taken over.
    read.id = 999;
    read.recordingDateTime = "20261218200000";
    store->setStudyInfo(study, read);
    EXPECT_EQ(study->m_id, info.id);
    EXPECT_EQ(study->riskFactorNames().size(), 2u);
    EXPECT_EQ(study->recordingDateTime(), "20261218200000");
    store->closeStudy(study);
}

// A base name joins history number, person id, last name, first name and date with dashes. It has
// to be usable as a filename, short enough, and unused in the root.
TEST_F(StoreTest, BaseNames)
{
    auto store = start();
    struct Case
    {
        const char* name;
        TStudyInfo info;
        std::string base;
    };
    // Empty parts vanish together with their dash. Slash, backslash, colon and newline each become
    // an underscore, and so does a leading dot: "../x" turns into "_._x", where the second dot
    // stays.
    const Case cases[] = {
        { "nothing but the date", patient("", ""), "20261218195000" },
        { "last name only", patient("Smith", ""), "Smith-20261218195000" },
        { "all four", patient("Smith", "Ann", "123", "X9"), "123-X9-Smith-Ann-20261218195000" },
        { "separators", patient("a/b\\c:d", "e\nf", "../x"), "_._x-a_b_c_d-e_f-20261218195000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store->baseFilenameFor(c.info), c.base);
    }
    std::string longName(300, 'x');
    // The last letter takes two bytes in UTF-8, so the name is 302 bytes long, well over what a
    // filename may hold.
    longName += "ñ";
    std::string base = store->baseFilenameFor(patient(longName.c_str(), "Ann"));
    // The 8 is the length of ".vxbeats" or ".vxstudy", and 255 bytes is the usual limit for one
    // filename. The shortening must come out of the names, because the 14 digits of the date have
    // to survive at the end.
    EXPECT_LE(base.size() + 8, 255u);
    EXPECT_EQ(base.substr(base.size() - 14), "20261218195000");

    // Two studies in the same second with the same identifiers.
    TStudyInfo first = patient("Smith", "Ann");
    TStudyInfo second = patient("Smith", "Ann");
    TStudy* a = store->createStudy(first);
    std::vector<int16_t> frames(3 * 10, 5);
    // 10 frames of 3 channels at 2 bytes are 60 bytes. They are written before the second study is
    // created, so a creation that reused the first study's file would show up in the size checked
    // below.
    a->m_ecgFile->appendInterleaved(frames.data(), 60);
    TStudy* b = store->createStudy(second);
    EXPECT_EQ(second.baseFilename, first.baseFilename + "-2");
    EXPECT_EQ(readFileBytes(file(first.baseFilename, "vxecg")).size(), 4096 + 60);
    EXPECT_NE(a->m_id, b->m_id);
    TStudyInfo third = patient("Smith", "Ann");
    store->createStudy(third);
    EXPECT_EQ(third.baseFilename, first.baseFilename + "-3");
}

// The register of open studies goes by object, not by id. The same study may be open twice, and
// closing one object must leave the other registered and able to save.
TEST_F(StoreTest, RegisterMatchesStudyObjects)
{
    auto store = start();
    TStudyInfo info = patient("Smith", "Ann");
    TStudy* created = store->createStudy(info);
    store->closeStudy(created);

    TStudy* review = store->openStudy(info.id);
    ASSERT_NE(review, nullptr);
    TStudy* dialog = store->openStudy(info.id); // the study dialog reads the newest study
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog, review);
    // If this dropped each entry with the same id, review would stop counting as open, and the
    // save further down would be that of an unknown study.
    store->closeStudy(dialog);
    EXPECT_TRUE(store->isStudyOpen(info.id));

    review->putProperty("conclusion", "saved after the dialog closed");
    store->saveStudy(review);
    store->closeStudy(review);
    EXPECT_FALSE(store->isStudyOpen(info.id));
    TStudy* check = store->openStudy(info.id);
    ASSERT_NE(check, nullptr);
    EXPECT_STREQ(check->property("conclusion"), "saved after the dialog closed");
    store->closeStudy(check);

    // A document whose id differs from its row still opens under the row's id.
    QString doc = file(info.baseFilename, "vxstudy");
    auto loaded = loadStudyDocument(local8(doc).c_str());
    loaded->m_id = 77;
    writeStudyDocument(*loaded, local8(doc).c_str());
    // The changed document is on disk by now, and openStudy() below reads it from there.
    loaded.reset();
    TStudy* byRow = store->openStudy(info.id);
    ASSERT_NE(byRow, nullptr);
    EXPECT_EQ(byRow->m_id, info.id);
    EXPECT_TRUE(store->isStudyOpen(info.id));
    store->closeStudy(byRow);
}

TEST_F(StoreTest, DeleteOnlyClosedStudies)
{
    auto store = start();
    TStudyInfo info = patient("Smith", "Ann");
    TStudy* study = store->createStudy(info);
    // Deleting an open study does nothing and raises no error; the files and the row must both
    // still be there. The same call succeeds once the study is closed, and an id without a row is
    // ignored as well.
    store->deleteStudy(info.id);
    EXPECT_TRUE(QFileInfo::exists(file(info.baseFilename, "vxstudy")));
    EXPECT_EQ(store->listStudies().size(), 1u);
    store->closeStudy(study);
    store->deleteStudy(info.id + 1);
    EXPECT_EQ(store->listStudies().size(), 1u);
    store->deleteStudy(info.id);
    EXPECT_TRUE(store->listStudies().empty());
    for (const char* ext : { "vxstudy", "vxecg", "vxbeats" })
        EXPECT_FALSE(QFileInfo::exists(file(info.baseFilename, ext))) << ext;
}

// The report of a deleted study names its patient: it goes with the study,
// and only with it. Copies in a share stay; one that cannot be removed is
// named to the caller.
TEST_F(StoreTest, DeletingAStudyTakesItsReportAlong)
{
    auto store = start();
    const QString reports = m_root + "/reports";
    const QString share = m_dir.filePath("share");
    ASSERT_TRUE(QDir().mkpath(reports));
    ASSERT_TRUE(QDir().mkpath(share));
    // A report is matched to its study by name alone: the base filename with .pdf, in the reports
    // folder of the root.
    auto report = [&](const TStudyInfo& info) {
        return reports + "/" + QString::fromStdString(info.baseFilename) + ".pdf";
    };
    // The report is written after createStudy(), because the base filename it needs is empty in
    // the record until then.
    auto addWithReport = [&](const char* last) {
        TStudyInfo info = patient(last, "Ann");
        store->closeStudy(store->createStudy(info));
        EXPECT_TRUE(writeFileBytes(report(info), "%PDF-1.4"));
        return info;
    };
    const TStudyInfo deleted = addWithReport("Deleted");
    const TStudyInfo open = addWithReport("Open");
    const TStudyInfo stuck = addWithReport("Stuck");
    const QString copy = share + "/" + QString::fromStdString(deleted.baseFilename) + ".pdf";
    ASSERT_TRUE(writeFileBytes(copy, "%PDF-1.4"));
    store->exportStudy(deleted.id, local8(share).c_str());
    // A folder of that name: no unlink takes it.
    ASSERT_TRUE(QFile::remove(report(stuck)));
    // The folder also has something inside, so removing it as an empty directory fails too.
    ASSERT_TRUE(QDir().mkpath(report(stuck) + "/inside"));
    TStudy* review = store->openStudy(open.id);
    ASSERT_NE(review, nullptr);

    // deleteStudy() returns the path of a report it could not remove, or an empty string when
    // there is none to tell of.
    EXPECT_EQ(store->deleteStudy(deleted.id), "");
    EXPECT_FALSE(QFileInfo::exists(report(deleted)));
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(
        QFileInfo::exists(share + "/" + QString::fromStdString(deleted.baseFilename) + ".vxz"));
    // An empty result does not prove a deletion: the study is open, so it and its report are left
    // alone, and the result is still empty.
    EXPECT_EQ(store->deleteStudy(open.id), "");
    EXPECT_TRUE(QFileInfo::exists(report(open)));
    EXPECT_TRUE(QFileInfo::exists(file(open.baseFilename, "vxstudy")));
    // A report that stays behind does not hold up the rest: the study's files and row are gone,
    // and the returned path, in the local 8-bit encoding, tells the caller what is left.
    EXPECT_EQ(store->deleteStudy(stuck.id), local8(report(stuck)));
    EXPECT_FALSE(QFileInfo::exists(file(stuck.baseFilename, "vxstudy")));
    std::set<int> listed;
    for (const TStudyInfo& row : store->listStudies())
        listed.insert(row.id);
    EXPECT_EQ(listed, std::set<int> { open.id });

    // A report whose study the index no longer holds is not the store's to delete.
    store->closeStudy(review);
    ASSERT_TRUE(writeFileBytes(report(deleted), "%PDF-1.4"));
    EXPECT_EQ(store->deleteStudy(deleted.id), "");
    EXPECT_TRUE(QFileInfo::exists(report(deleted)));
    // Nor is a study without a reports folder a failure.
    QDir(reports).removeRecursively();
    EXPECT_EQ(store->deleteStudy(open.id), "");
    EXPECT_TRUE(store->listStudies().empty());
}

// Study a loses its document and study b its samples. Either loss makes openStudy() return null,
// even though both rows are still in the index.
TEST_F(StoreTest, OpenFailsWithoutItsFiles)
{
    auto store = start();
    TStudyInfo a = patient("A", "");
    TStudyInfo b = patient("B", "");
    store->closeStudy(store->createStudy(a));
    store->closeStudy(store->createStudy(b));
    QFile::remove(file(a.baseFilename, "vxstudy"));
    QFile::remove(file(b.baseFilename, "vxecg"));
    EXPECT_EQ(store->openStudy(a.id), nullptr);
    EXPECT_EQ(store->openStudy(b.id), nullptr);
    // The failed attempt must not leave an entry in the register, since deleteStudy() skips a
    // study that counts as open.
    EXPECT_FALSE(store->isStudyOpen(b.id));
}

// Creation is made to fail in two ways, by a channel count that is refused and by an index that
// cannot take the row. After both, no study file may remain.
TEST_F(StoreTest, FailedCreationLeavesNoFiles)
{
    auto store = start();
    TStudyInfo bad = patient("Smith", "Ann");
    bad.channelCount = 17;
    EXPECT_THROW(store->createStudy(bad), std::runtime_error);
    // Drops the table behind the store's back through the shared connection, so writing the new
    // row must fail.
    QSqlQuery drop(QSqlDatabase::database());
    ASSERT_TRUE(drop.exec("drop table Study"));
    TStudyInfo info = patient("Smith", "Ann");
    EXPECT_THROW(store->createStudy(info), TStudyError);
    // QDir::Files lists plain files directly in the root, so the data folder does not count.
    EXPECT_EQ(QDir(m_root).entryList(QDir::Files).size(), 0)
        << QDir(m_root).entryList(QDir::Files).join(",").toStdString();
    EXPECT_FALSE(store->isStudyOpen(info.id));
}

TEST_F(StoreTest, IndexRows)
{
    auto store = start();
    TStudyInfo human = patient("Smith", "Ann");
    TStudyInfo animal = patient("Rex", "");
    // The breed is what sets this record apart as an animal's: its row gains the animal fields,
    // which the human row must not have.
    animal.animalBreed = "Beagle";
    store->closeStudy(store->createStudy(human));
    store->closeStudy(store->createStudy(animal));
    QJsonObject row = QJsonDocument::fromJson(rowData(human.id)).object();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
    EXPECT_EQ(row.keys(),
        (QStringList { "baseFilename", "patientFirstName", "patientLastName", "status",
            "studyDateTime", "studyType" }));
    // Together these two checks say that the JSON is stored compact, without a space after a colon
    // and without line breaks.
    EXPECT_FALSE(rowData(human.id).contains(": "));
    EXPECT_FALSE(rowData(human.id).contains('\n'));
    row = QJsonDocument::fromJson(rowData(animal.id)).object();
    EXPECT_EQ(row.value("patientAnimalBreed").toString(), "Beagle");
    EXPECT_TRUE(row.contains("patientAnimalSpecies"));

    // A failed lookup must leave the caller's record as it was, not clear it.
    TStudyInfo untouched;
    untouched.lastName = "keep";
    EXPECT_FALSE(store->lookupStudy(12345, untouched));
    EXPECT_EQ(untouched.lastName, "keep");

    // A row whose data cannot be parsed is still listed, with its id and empty fields, and must
    // not break the listing of the others.
    QSqlQuery insert(QSqlDatabase::database());
    insert.prepare("insert into Study(id, data) values (?, ?)");
    insert.addBindValue(5);
    insert.addBindValue("not json");
    ASSERT_TRUE(insert.exec());
    bool found = false;
    for (const TStudyInfo& info : store->listStudies()) {
        if (info.id == 5) {
            found = true;
            EXPECT_EQ(info.baseFilename, "");
        }
    }
    EXPECT_TRUE(found);
    int id = store->newStudyId();
    EXPECT_GE(id, 1);
    EXPECT_NE(id, human.id);
}

// The documents are what the index is rebuilt from. The root is filled with good, renamed,
// duplicate and damaged documents, then the index is spoiled in three ways, and each time the same
// four rows must come back: a, b, c and the document without an id.
TEST_F(StoreTest, RebuildFromDocuments)
{
    TStudyInfo a = patient("Alpha", "");
    TStudyInfo b = patient("Beta", "");
    TStudyInfo c = patient("Gamma", "");
    {
        auto store = start();
        for (TStudyInfo* info : { &a, &b, &c })
            store->closeStudy(store->createStudy(*info));
    }
    // b's files renamed: its row must name the files found.
    for (const char* ext : { "vxstudy", "vxecg", "vxbeats" })
        QFile::rename(file(b.baseFilename, ext), file("renamed", ext));
    // A copy of a's document under another name: same id, passed over.
    QFile::copy(file(a.baseFilename, "vxstudy"), file("zz-copy", "vxstudy"));
    // A document without patient data, and one without an id.
    TStudy noPatient;
    // With id 31 in the document, a row 31 would show that the document with the empty patient had
    // been taken in; the test expects none.
    noPatient.m_id = 31;
    QJsonObject root = studyToJson(noPatient);
    root.insert("patient", QJsonObject {});
    writeFileBytes(file("empty-patient", "vxstudy"),
        "VXSTUDY1" + QJsonDocument(root).toJson(QJsonDocument::Compact));
    root = studyToJson(noPatient);
    QJsonObject header = root.value("study").toObject();
    // Without an id the document is still indexed, under id 0.
    header.remove("id");
    root.insert("study", header);
    writeFileBytes(
        file("no-id", "vxstudy"), "VXSTUDY1" + QJsonDocument(root).toJson(QJsonDocument::Compact));
    // Carries a valid-looking prefix followed by bytes that are no compressed JSON. It must give
    // neither a row nor an entry in rebuildSkipped().
    writeFileBytes(file("garbage", "vxstudy"), "VXSTUDY2garbage");

    // A null array stands for a deleted index and an empty one for a file of 0 bytes. isEmpty() is
    // true for both, so isNull() has to be asked first.
    for (const QByteArray& index :
        { QByteArray(), QByteArray(""), QByteArray("garbage, not sqlite") }) {
        SCOPED_TRACE(index.isNull() ? "deleted" : index.isEmpty() ? "0-byte" : "garbage");
        QFile::remove(indexPath());
        if (!index.isNull()) {
            ASSERT_TRUE(writeFileBytes(indexPath(), index));
        }
        auto store = start();
        EXPECT_TRUE(store->wasRebuilt());
        std::map<int, TStudyInfo> rows;
        for (const TStudyInfo& info : store->listStudies())
            rows[info.id] = info;
        // The size is checked before rows[...] is used, because that operator inserts an entry for
        // an absent id; count() serves for 0 and 31 for the same reason.
        EXPECT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[a.id].baseFilename, a.baseFilename);
        EXPECT_EQ(rows[b.id].baseFilename, "renamed");
        EXPECT_EQ(rows[b.id].lastName, "Beta");
        EXPECT_EQ(rows.count(0), 1u);
        EXPECT_EQ(rows.count(31), 0u);
        // Skipping is reported for the duplicate id alone, and a's own document keeps the row.
        ASSERT_EQ(store->rebuildSkipped().size(), 1u);
        EXPECT_NE(store->rebuildSkipped()[0].find("zz-copy"), std::string::npos);
        TStudy* study = store->openStudy(b.id);
        ASSERT_NE(study, nullptr);
        EXPECT_STREQ(study->property("baseFilename"), "renamed");
        store->closeStudy(study);
    }
}

TEST_F(StoreTest, FreeSpaceThreshold)
{
    auto store = start();
    // The limit is 50 * 1024 * 1024 = 52428800 bytes, and exactly that much is enough. A result of
    // 0 means a full disk, but -1 counts as enough room although it is below the limit.
    const std::pair<int64_t, bool> cases[] = {
        { 52428799, false },
        { 52428800, true },
        { 0, false },
        { -1, true },
        { int64_t(1) << 40, true },
    };
    for (auto c : cases) {
        // Replaces the real query, so the result does not depend on the disk the tests run on.
        store->setFreeSpaceQuery([c](const QString&) { return c.first; });
        EXPECT_EQ(store->hasFreeSpace(), c.second) << c.first;
    }
}

// The changes are made by one store and read by another, so they must have reached the disk. The
// name passed to saveProtocol() becomes the protocol's own name, and a deleted default must not
// return at the next start.
TEST_F(StoreTest, ProtocolsThroughTheStore)
{
    {
        auto store = start();
        TProtocol bruce;
        ASSERT_TRUE(store->getProtocol("Bruce", bruce));
        store->saveProtocol("My Bruce", bruce);
        store->deleteProtocol("Bruce");
    }
    auto store = start();
    TProtocol mine;
    ASSERT_TRUE(store->getProtocol("My Bruce", mine));
    EXPECT_EQ(mine.m_name, "My Bruce");
    EXPECT_FALSE(store->getProtocol("Bruce", mine));
}

// Child side of the rebuild crash test: starts a store, which rebuilds.
TEST(StudyChildProcess, RebuildIndex)
{
    // In an ordinary run the variable is unset and the test skips itself. The crash test sets it
    // to the root to work on.
    QByteArray root = qgetenv("VX_STUDY_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "only run by the crash test";
    // The leading newline puts the marker on a line of its own whatever was printed before it,
    // which is the form the parent searches for.
    std::printf("\nstart\n");
    // Output to a pipe is buffered, so without the flush the parent might not see the marker until
    // the rebuild is over.
    std::fflush(stdout);
    TLocalStudyStorage store(QString::fromLocal8Bit(root));
    std::printf("\ndone %d\n", static_cast<int>(store.listStudies().size()));
    std::fflush(stdout);
}

// Kills a process at random moments of a rebuild and then starts a store on what is left. All 1000
// studies must be listed each time, so a half-filled index may not pass for a complete one.
TEST_F(StoreTest, KillDuringRebuildNeverHidesStudies)
{
    const int studies = 1000;
    {
        auto store = start();
    }
    TStudy study;
    study.putProperty("patient/lastName", "Crash");
    // Writes the documents directly, which is faster than creating studies and enough for a
    // rebuild. One study object is reused with ids 1000 to 1999; the prefix here goes with
    // compressed JSON, where RebuildFromDocuments uses another one for plain JSON.
    for (int i = 0; i < studies; ++i) {
        study.m_id = 1000 + i;
        QString base = QString("study-%1").arg(i);
        study.putProperty("baseFilename", base.toUtf8().constData());
        QByteArray json = QJsonDocument(studyToJson(study)).toJson(QJsonDocument::Compact);
        ASSERT_TRUE(
            writeFileBytes(m_root + "/" + base + ".vxstudy", "VXSTUDY2" + qCompress(json, -1)));
    }
    QFile::remove(indexPath());
    QElapsedTimer timer;
    timer.start();
    {
        auto store = start();
        ASSERT_EQ(store->listStudies().size(), size_t(studies));
    }
    // Times one undisturbed rebuild on this machine to scale the delays, with a floor of 20 ms. If
    // it takes 300 ms, the kills fall between 0 and 320 ms after the marker, so some may come just
    // after the rebuild has ended.
    const int rebuildMs = std::max<int>(20, static_cast<int>(timer.elapsed()));
    std::printf("rebuild of %d studies: %d ms\n", studies, rebuildMs);

    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> delayMs(0, rebuildMs + 20);
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        QFile::remove(indexPath());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_STUDY_CHILD_ROOT", m_root);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=StudyChildProcess.RebuildIndex" });
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        // The delay must count from the start of the rebuild, not from the launch of the process.
        // The loop also ends if the child exits early, so it cannot wait for a marker that will
        // not come.
        while (!out.contains("\nstart\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            out += child.readAll();
        }
        QThread::msleep(static_cast<unsigned long>(delayMs(random)));
        // On Unix this is SIGKILL: the child runs no destructors and gets no chance to close the
        // database.
        child.kill();
        // The child must be gone before the next store opens the index, or two processes would be
        // working on it.
        ASSERT_TRUE(child.waitForFinished(10000));
        auto store = start();
        EXPECT_EQ(store->listStudies().size(), size_t(studies));
    }
}

namespace {

// Every part the document holds: properties, risk factors, events, each kind
// of result, a staged protocol and echo scores.
void fillDocument(TStudy& study)
{
    study.setRecordingDateTime("20261218203000");
    study.putProperty("conclusion", "Prueba negativa");
    TResultSet& r = *study.m_results;
    // The tests count these points after a reload: 500 as filled here, 501 once one more is
    // appended.
    for (int i = 0; i < 500; ++i) {
        r.m_BPMTrend->append(i * 0.5, 80.0 + i * 0.1);
        r.m_STLevelTrend[3]->append(i * 0.5, -0.05 - i * 1e-4);
    }
    r.m_maxBPM->m_value = 162.0;
    r.m_BPMPerStage->set(2, 140.0);
    TEvent* e = study.m_events->add();
    e->setText("Dolor torácico");
    e->position = 42.5;
    auto protocol = std::make_unique<TProtocol>();
    protocol->m_name = "Bruce";
    protocol->addTreadmillStage(TStage::Exercise, 180, 2.7, 10);
    study.m_protocol = std::move(protocol);
    study.m_echoScoring = std::make_unique<TEchoScoring>();
    study.m_echoScoring->setScore(1, "ApicalAnterior", 3);
}

} // namespace

// The background save writes today's file from the state at the call, even
// while the study goes on changing, and updates the index row only after.
TEST_F(StoreTest, BackgroundSaveWritesTheSnapshotOfTheCall)
{
    auto store = start();
    TStudyInfo info = patient("Smith", "Ann", "123");
    TStudy* study = store->createStudy(info);
    fillDocument(*study);
    const QString path = file(info.baseFilename, "vxstudy");
    // A foreground save of the same state supplies the reference. The background save must produce
    // the same bytes, though the study is changed right after the call.
    store->saveStudy(study);
    const QByteArray expected = readFileBytes(path);

    int calls = 0;
    std::string outcome = "none";
    store->saveStudyInBackground(study, [&](const std::string& error) {
        ++calls;
        outcome = error;
    });
    // What comes after the call belongs to the next save.
    study->m_results->m_BPMTrend->append(999.0, 99.0);
    study->m_events->add()->setText("Later");
    QElapsedTimer timer;
    timer.start();
    // Runs the event loop until the outcome is delivered, for at most 30 seconds, so a lost
    // callback fails the test instead of hanging it.
    while (calls == 0 && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(calls, 1) << "the outcome arrives through the event loop";
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(readFileBytes(path), expected);

    // The next save has the changes and the index row follows; a wait
    // delivers the outcome without the event loop, once.
    study->putProperty("patient/lastName", "Smythe");
    store->saveStudyInBackground(study, [&](const std::string& error) {
        ++calls;
        outcome = error;
    });
    store->waitForSaves();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(outcome, "");
    // Gives a second delivery, had one been queued, the chance to arrive; the count must stay at
    // 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
    auto reloaded = loadStudyDocument(path.toLocal8Bit().constData());
    ASSERT_NE(reloaded, nullptr);
    // 500 points from fillDocument() plus the one appended after the first background save; the
    // two events add up in the same way.
    EXPECT_EQ(reloaded->m_results->m_BPMTrend->count(), 501);
    EXPECT_EQ(reloaded->m_events->count(), 2);
    EXPECT_NE(rowData(info.id).indexOf("Smythe"), -1);
    store->closeStudy(study);
}

// The recording is flushed by the worker on descriptors of its own: the sweep
// may go on writing, even drop the files, before the outcome arrives, and
// every frame is in the sample file afterwards.
TEST_F(StoreTest, BackgroundSaveFlushesTheRecordingOnItsOwnDescriptors)
{
    auto store = start();
    TStudyInfo info = patient("Smith", "Ann", "123");
    info.channelCount = 2;
    info.samplingRate = 500;
    TStudy* study = store->createStudy(info);
    std::vector<int16_t> frames(2 * 5000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(i % 3000 - 1500);
    // 5000 frames of 2 channels at 2 bytes are 20000 bytes. Two batches follow, one before and one
    // after the save is requested, so the file must end at 4096 + 40000 = 44096 bytes.
    const int bytes = static_cast<int>(frames.size() * 2);
    study->m_ecgFile->appendInterleaved(frames.data(), bytes);
    std::string outcome = "none";
    store->saveStudyInBackground(study, [&](const std::string& error) { outcome = error; });
    study->m_ecgFile->appendInterleaved(frames.data(), bytes);
    // Drops the study's files while the save may still be running. A worker that borrowed their
    // descriptors would find them closed; closeStudy() at the end has to cope with their absence
    // too.
    study->m_beatFile.reset();
    study->m_ecgFile.reset();
    store->waitForSaves();
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(readFileBytes(file(info.baseFilename, "vxecg")).size(), 4096 + 2 * bytes);
    store->closeStudy(study);
}

// A recording that does not reach the disk is a "Write error" from either
// save, after the document and index row are written as asked.
TEST_F(StoreTest, RecordingThatCannotBeSyncedIsAWriteError)
{
    auto store = start();
    TStudyInfo info = patient("Smith", "Ann", "123");
    info.channelCount = 2;
    info.samplingRate = 500;
    TStudy* study = store->createStudy(info);
    std::vector<int16_t> frames(2 * 500, 100);
    study->m_ecgFile->appendInterleaved(frames.data(), static_cast<int>(frames.size() * 2));
    // The hook is asked about each operation, and a nonzero errno makes it fail. SyncOffset in
    // place of an offset marks a sync, so ordinary writes go through and just the sync of the
    // sample file fails. The size test comes first because size() - 6 is unsigned and would wrap
    // on a shorter path.
    TFileHandle::setWriteFault([](const std::string& path, int64_t offset, int64_t) {
        const bool sample = path.size() > 6 && path.compare(path.size() - 6, 6, ".vxecg") == 0;
        return sample && offset == TFileHandle::SyncOffset ? EIO : 0;
    });

    study->putProperty("patient/lastName", "Smythe");
    try {
        store->saveStudy(study);
        ADD_FAILURE() << "the failed sync went unreported";
    } catch (const TStudyError& e) {
        EXPECT_STREQ(e.what(), "Write error");
    }
    EXPECT_NE(rowData(info.id).indexOf("Smythe"), -1) << "the index row is written";

    // A name different from the first one, or the row left by the foreground save would satisfy
    // the check below.
    study->putProperty("patient/lastName", "Smithers");
    std::string outcome = "none";
    store->saveStudyInBackground(study, [&](const std::string& error) { outcome = error; });
    store->waitForSaves();
    EXPECT_EQ(outcome, "Write error");
    EXPECT_NE(rowData(info.id).indexOf("Smithers"), -1);

    // The hook is static and would go on failing syncs, so it is cleared before the save that has
    // to succeed and before other tests run.
    TFileHandle::setWriteFault({});
    EXPECT_NO_THROW(store->saveStudy(study));
    store->closeStudy(study);
}

// A failed write reaches the caller with the writer's text and leaves the
// previous document and the index row as they were.
TEST_F(StoreTest, BackgroundSaveFailureReachesTheCaller)
{
    auto store = start();
    TStudyInfo info = patient("Smith", "Ann", "123");
    TStudy* study = store->createStudy(info);
    const QString path = file(info.baseFilename, "vxstudy");
    const QByteArray before = readFileBytes(path);
    // A directory where the document goes: no file is saved there, even by root.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    // The new name is the mark to look for: it must not turn up in the index row, because the
    // document it belongs to was not written.
    study->putProperty("patient/lastName", "Smythe");
    std::string outcome;
    store->saveStudyInBackground(study, [&](const std::string& error) { outcome = error; });
    store->waitForSaves();
    // Either text will do, depending on the step at which the writer meets the directory.
    EXPECT_TRUE(outcome == "Cannot create study file" || outcome == "Write error") << outcome;
    EXPECT_EQ(rowData(info.id).indexOf("Smythe"), -1);
    // rmdir() succeeds on an empty directory alone, so this also shows that the failed save left
    // nothing inside.
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(writeFileBytes(path, before));
    store->closeStudy(study);
}

// A store that goes away while a save runs finishes the document first.
TEST_F(StoreTest, BackgroundSaveIsFinishedBeforeTheStoreCloses)
{
    std::string base;
    // Lives outside the block because the callback writes to it while the store is being
    // destroyed.
    std::string outcome = "none";
    {
        auto store = start();
        TStudyInfo info = patient("Smith", "Ann", "123");
        TStudy* study = store->createStudy(info);
        base = info.baseFilename;
        fillDocument(*study);
        // Neither waitForSaves() nor the event loop follows, so the store's destructor has to
        // finish the save and deliver its outcome. The study is still open at that point.
        store->saveStudyInBackground(study, [&](const std::string& error) { outcome = error; });
    }
    EXPECT_EQ(outcome, "");
    auto loaded = loadStudyDocument(file(base, "vxstudy").toLocal8Bit().constData());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_results->m_BPMTrend->count(), 500);
    EXPECT_STREQ(loaded->property("conclusion"), "Prueba negativa");
}

namespace {

// Uses lstat() so that a symbolic link is not followed. A path that does not exist gives 0, which
// matches none of the expected modes and so fails the check.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(local8(path).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The process's umask for the life of the guard.
struct UmaskGuard
{
    // umask() sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so it has to be put back for the tests that follow.
    explicit UmaskGuard(mode_t mask)
        : old(::umask(mask))
    {
    }
    ~UmaskGuard() { ::umask(old); }
    mode_t old;
};

} // namespace

// Patient data stays with its owner, whatever the umask (Debian's homes are
// 0755): the root, its folders and every file the store makes in them,
// temporaries included. Archives written for the shared folder, which exists
// to share them, take what the umask gives.
TEST_F(StoreTest, TheRootAndEverythingInItArePrivate)
{
    // With this mask new files would normally be 0644 and folders 0755, so 0600 and 0700 must come
    // from the store itself.
    UmaskGuard umask(022);
    // The mode of every file the store writes, as it is being written.
    std::map<std::string, mode_t> written;
    WriteFaultGuard hook([&written](const std::string& path, int64_t, int64_t) {
        if (!QFileInfo(QString::fromStdString(path)).isDir()) // a folder's sync
            written[path] = modeOf(QString::fromStdString(path));
        return 0;
    });
    // Checks the root and its data folder, the files now in them, hidden ones included, and then
    // the modes noted during writing, which also cover temporaries that have since been renamed or
    // removed. Paths outside the root are passed over.
    auto privateFiles = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(modeOf(m_root), 0700u);
        EXPECT_EQ(modeOf(m_root + "/data"), 0700u);
        for (const QString& folder : { m_root, m_root + "/data" }) {
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                EXPECT_EQ(modeOf(folder + "/" + name), 0600u) << name.toStdString();
        }
        const std::string root = local8(m_root) + "/";
        for (const auto& [path, mode] : written) {
            if (path.compare(0, root.size(), root) == 0) {
                EXPECT_EQ(mode, 0600u) << path;
            }
        }
        // Emptied so that the next step answers for its own writes.
        written.clear();
    };

    auto store = start();
    privateFiles("a fresh root");
    TStudyInfo info = patient("Smith", "Ann", "123");
    TStudy* study = store->createStudy(info);
    privateFiles("a new study");
    study->setProperty("conclusion", "Normal");
    store->saveStudy(study);
    store->saveStudyInBackground(study, nullptr);
    store->waitForSaves();
    privateFiles("saved");
    // The journal of an index write is made like the index.
    QSqlDatabase::database().transaction();
    info.status = "report";
    // Writing a row inside the open transaction makes SQLite create its journal next to the index.
    // The file lasts until the transaction ends, so its mode must be read before the rollback,
    // which also undoes the new status.
    store->writeIndex(info, false);
    EXPECT_EQ(modeOf(indexPath() + "-journal"), 0600u);
    QSqlDatabase::database().rollback();
    store->closeStudy(study);

    const QString shared = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    store->exportStudy(info.id, local8(shared).c_str());
    const QString archive = shared + "/" + QString::fromStdString(info.baseFilename) + ".vxz";
    // 0666 with the bits of 022 taken away gives 0644.
    EXPECT_EQ(modeOf(archive), 0644u) << "the umask decides in the shared folder";
    written.clear();
    // The study is deleted first, so the import has to create its files anew instead of finding
    // them there.
    store->deleteStudy(info.id);
    store->importStudy(local8(archive).c_str());
    privateFiles("imported");

    // Closes the index before its file is removed; the next start then finds none and rebuilds it.
    store.reset();
    ASSERT_TRUE(QFile::remove(indexPath()));
    store = start();
    EXPECT_TRUE(store->wasRebuilt());
    privateFiles("the index rebuilt");

    // A root made before, open to every account, is closed when opened; what
    // lies in it keeps its mode until it is written again.
    store.reset();
    ASSERT_EQ(::chmod(local8(m_root).c_str(), 0755), 0);
    ASSERT_EQ(::chmod(local8(indexPath()).c_str(), 0644), 0);
    store = start();
    // Closing the root is enough to keep other accounts from the index at 0644, since they cannot
    // pass through a 0700 folder to reach it.
    EXPECT_EQ(modeOf(m_root), 0700u);
    EXPECT_EQ(modeOf(indexPath()), 0644u);
}

// A root on a read-only medium (a mounted backup, an archive share) or of
// another account lists its studies, but one cannot be opened for recording
// and editing: that, not a missing file, is what opening says.
TEST_F(StoreTest, AStudyOnAReadOnlyRootSaysSo)
{
    // A small file system of its own can be remounted read-only. Where mounting is not possible,
    // file permissions take its place, but these do not stop root, hence the skip below.
    TTmpfs medium("8m");
    const bool remount = medium.isMounted();
    if (!remount && ::geteuid() == 0)
        GTEST_SKIP() << "root writes any file and " << medium.reason();
    if (remount)
        m_root = medium.filePath("VelmarixStress");
    int id = 0;
    {
        auto store = start();
        TStudyInfo info = patient("Smith", "Ann", "123");
        store->closeStudy(store->createStudy(info));
        id = info.id;
    }
    std::vector<QString> locked;
    // Turns write access to the root off or on. In the permission case it covers the root and the
    // files directly in it, not the data folder. The execute bit stays set because without it the
    // entries of the root could not be reached. Unlocking lists the files again, and setting a
    // path's permissions twice does no harm.
    auto lock = [&](bool readOnly) {
        if (remount)
            return medium.setReadOnly(readOnly);
        for (const QString& name : QDir(m_root).entryList(QDir::Files))
            locked.push_back(m_root + "/" + name);
        locked.push_back(m_root);
        for (const QString& path : locked)
            QFile::setPermissions(path,
                readOnly ? QFile::ReadOwner | QFile::ExeOwner
                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    };
    ASSERT_TRUE(lock(true));
    {
        // Starting on a read-only root must not throw, and the list must still come from the
        // index.
        auto store = start();
        ASSERT_EQ(store->listStudies().size(), 1u);
        try {
            // Returning null would mean the same as an unknown id, so the refusal has to be an
            // exception with its own text.
            TStudy* study = store->openStudy(id);
            ADD_FAILURE() << "opened: " << (study ? "a study" : "nothing");
        } catch (const TStudyError& e) {
            EXPECT_STREQ(
                e.what(), "The study is on a read-only folder or medium and cannot be opened");
        }
        EXPECT_EQ(store->openStudy(id + 1), nullptr) << "an id without a row is still nothing";
    }
    // With write access back, the study must open normally, which shows that the refused attempt
    // changed nothing.
    ASSERT_TRUE(lock(false));
    auto store = start();
    TStudy* study = store->openStudy(id);
    ASSERT_NE(study, nullptr);
    store->closeStudy(study);
}
