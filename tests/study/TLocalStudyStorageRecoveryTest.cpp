// The store under faults: a full disk, a damaged index, and kills at random
// moments of its writing operations.

#include "StoreTestStudies.h"
#include "StudyTestFiles.h"
#include "TEcgFile.h"
#include "TEventList.h"
#include "TIndexLock.h"
#include "TLocalStudyStorage.h"
#include "TStudy.h"
#include "TStudyDocument.h"
#include "TStudyError.h"
#include "TTmpfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Lists of names print as text in failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Every entry, hidden ones included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class RecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        useRoot(m_dir.path());
    }
    void useRoot(const QString& folder)
    {
        m_root = folder + "/VelmarixStress";
        m_shared = folder + "/shared";
        QDir().mkpath(m_shared);
    }

    // The root on that small disk; false where none could be mounted.
    bool useTmpfsRoot(const TTmpfs& disk)
    {
        if (!disk.isMounted())
            return false;
        useRoot(disk.path());
        return true;
    }

    std::unique_ptr<TLocalStudyStorage> start()
    {
        return std::make_unique<TLocalStudyStorage>(m_root);
    }
    QString file(const std::string& base, const char* extension) const
    {
        return QString("%1/%2.%3").arg(m_root, QString::fromStdString(base), extension);
    }
    QString archive(const std::string& base) const
    {
        return QString("%1/%2.vxz").arg(m_shared, QString::fromStdString(base));
    }

    // A saved, closed study with a few seconds of samples.
    TStudyInfo addStudy(TLocalStudyStorage& store, const std::string& last, int frames = 1500)
    {
        TStudyInfo info = person(last, "Ana");
        TStudy* study = store.createStudy(info);
        std::vector<int16_t> samples(3 * static_cast<size_t>(frames));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((i * 37) % 2001) - 1000;
        study->m_ecgFile->appendInterleaved(samples.data(), static_cast<int>(2 * samples.size()));
        study->setProperty("conclusion", "Before");
        store.saveStudy(study);
        store.closeStudy(study);
        return info;
    }

    // Everything the store's operations write, byte for byte.
    std::map<QString, QByteArray> snapshot(const std::vector<QString>& folders)
    {
        std::map<QString, QByteArray> files;
        for (const QString& folder : folders) {
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                files[folder + "/" + name] = readFileBytes(folder + "/" + name);
        }
        return files;
    }

    // What is not as it was, byte for byte: changed, gone or new.
    std::string changedFiles(
        const std::map<QString, QByteArray>& before, const std::vector<QString>& folders)
    {
        QStringList changed;
        const std::map<QString, QByteArray> after = snapshot(folders);
        for (const auto& file : before) {
            auto it = after.find(file.first);
            if (it == after.end() || it->second != file.second)
                changed << file.first;
        }
        for (const auto& file : after) {
            if (!before.count(file.first))
                changed << file.first;
        }
        return changed.join(' ').toStdString();
    }

    // A full disk fails each of the store's writing operations with its own
    // error, and afterwards everything is as it was: files byte for byte, the
    // study opens as last saved, the library and the archive are whole.
    void expectFullDiskFailures(
        const std::function<void()>& fill, const std::function<void()>& free)
    {
        std::string incoming;
        {
            // An archive from elsewhere, to import while the disk is full.
            auto store = start();
            TStudyInfo other = addStudy(*store, "Other");
            store->exportStudy(other.id, local8(m_shared).c_str());
            QString moved = m_dir.filePath("Other.vxz");
            QFile::remove(moved);
            ASSERT_TRUE(QFile::rename(archive(other.baseFilename), moved));
            incoming = local8(moved);
            store->deleteStudy(other.id);
        }
        auto store = start();
        TStudyInfo info = addStudy(*store, "Smith");
        store->exportStudy(info.id, local8(m_shared).c_str());
        const std::vector<QString> folders = { m_root, m_root + "/data", m_shared };
        const std::map<QString, QByteArray> before = snapshot(folders);
        const QStringList rootBefore = entries(m_root);
        TStudy* study = store->openStudy(info.id);
        ASSERT_NE(study, nullptr);
        study->setProperty("conclusion", "After");
        study->m_events->add()->setText("ST");

        fill();
        EXPECT_EQ(message([&] { store->saveStudy(study); }), "Write error");
        EXPECT_EQ(message([&] { store->saveProtocol("Mine", TProtocol()); }),
            "Cannot write protocol table");
        EXPECT_EQ(message([&] { store->deleteProtocol("Bruce"); }), "Cannot write protocol table");
        EXPECT_EQ(message([&] { store->exportStudy(info.id, local8(m_shared).c_str()); }),
            "Cannot open new file in zip");
        // A disk that is really full is seen before anything is written;
        // one that only fails its writes, while extracting.
        EXPECT_THAT(message([&] { store->importStudy(incoming.c_str()); }),
            testing::AnyOf(testing::StrEq("Cannot write file from zip archive"),
                testing::StrEq("Not enough free space to import the study")));
        TStudyInfo fresh = person("New", "Ana");
        EXPECT_EQ(message([&] { store->createStudy(fresh); }), "Write error");
        free();

        store->closeStudy(study);
        EXPECT_EQ(changedFiles(before, folders), "");
        EXPECT_EQ(entries(m_root), rootBefore);
        store.reset();
        store = start();
        std::list<TStudyInfo> list = store->listStudies();
        ASSERT_EQ(list.size(), 1u);
        study = store->openStudy(info.id);
        ASSERT_NE(study, nullptr);
        EXPECT_STREQ(study->property("conclusion"), "Before");
        EXPECT_EQ(study->m_ecgFile->length(), 1500);
        store->closeStudy(study);
        EXPECT_EQ(store->protocolNames().size(), 7u);
        TStudyInfo summary;
        EXPECT_TRUE(store->readExchangeInfo(local8(archive(info.baseFilename)).c_str(), summary));
        // The same operations succeed once there is room again.
        store->importStudy(incoming.c_str());
        EXPECT_EQ(store->listStudies().size(), 2u);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_shared;
};

} // namespace

TEST_F(RecoveryTest, FullDiskThroughTheFileLayer)
{
    bool full = false;
    WriteFaultGuard guard(
        [&full](const std::string&, int64_t, int64_t) { return full ? ENOSPC : 0; });
    expectFullDiskFailures([&] { full = true; }, [&] { full = false; });
}

TEST_F(RecoveryTest, FullDiskOnATmpfs)
{
    TTmpfs mountPoint("4m");
    if (!useTmpfsRoot(mountPoint))
        GTEST_SKIP() << mountPoint.reason();

    const QString filler = mountPoint.filePath("filler");
    auto fill = [&] {
        int fd = ::open(local8(filler).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> chunk(65536, 'f');
        for (size_t size = chunk.size(); size > 0; size /= 2) {
            while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) { }
        }
        ::close(fd);
        int probe = ::open(local8(mountPoint.filePath("probe")).c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_EQ(::write(probe, "x", 1), -1) << "the tmpfs is not full";
        ::close(probe);
        QFile::remove(mountPoint.filePath("probe"));
    };
    expectFullDiskFailures(fill, [&] { QFile::remove(filler); });
}

namespace {

// What a save said: "" for success, else its error text.
std::string saveOutcome(TLocalStudyStorage& store, TStudy* study, bool background)
{
    if (!background) {
        const std::string error = message([&] { store.saveStudy(study); });
        return error == "no error" ? std::string() : error;
    }
    std::string outcome = "no outcome";
    store.saveStudyInBackground(study, [&](const std::string& error) { outcome = error; });
    store.waitForSaves();
    return outcome;
}

std::string indexedStatus(TLocalStudyStorage& store, int id)
{
    TStudyInfo row;
    EXPECT_TRUE(store.lookupStudy(id, row));
    return row.status;
}

std::string documentStatus(const QString& path)
{
    std::unique_ptr<TStudy> study = loadStudyDocument(local8(path).c_str());
    return study ? study->property("status") : "unreadable";
}

// Leaves about that many bytes free on the file system of folder, in a file
// of its own; false when the file system did not fill as asked.
bool leaveFree(const QString& folder, const QString& filler, int64_t bytes)
{
    struct statvfs st;
    if (::statvfs(local8(folder).c_str(), &st) != 0)
        return false;
    const int64_t available = static_cast<int64_t>(st.f_bavail) * st.f_frsize;
    int fd = ::open(local8(filler).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> chunk(65536, 'f');
    int64_t left = available - bytes;
    while (left > 0) {
        ssize_t n = ::write(fd, chunk.data(), static_cast<size_t>(std::min<int64_t>(left, 65536)));
        if (n <= 0)
            break;
        left -= n;
    }
    ::close(fd);
    return left <= 0;
}

} // namespace

// A save whose index row cannot be written is reported, with the store's own
// words for a full disk, and leaves the document as it was: the list and the
// study never disagree. The edits stay in the open study for the next save.
TEST_F(RecoveryTest, AFailedIndexRowPutsThePreviousDocumentBack)
{
    struct Case
    {
        const char* name;
        bool background;
        int code; // SQLite's result code of the failed row
        const char* error;
    };
    const Case cases[] = {
        { "full disk", false, 13, "Write error" },
        { "full disk, in the background", true, 13, "Write error" },
        { "any other failure", false, 10, "injected failure 10" },
        { "any other failure, in the background", true, 10, "injected failure 10" },
    };
    auto store = start();
    const TStudyInfo info = addStudy(*store, "Smith");
    const QString document = file(info.baseFilename, "vxstudy");
    const QStringList rootBefore = entries(m_root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStudy* study = store->openStudy(info.id);
        ASSERT_NE(study, nullptr);
        const QByteArray before = readFileBytes(document);
        study->setProperty("conclusion", "After");
        study->setProperty("status", "report");
        store->setRowWriteFault([&](int id) { return id == info.id ? c.code : 0; });
        EXPECT_EQ(saveOutcome(*store, study, c.background), c.error);
        store->setRowWriteFault({});
        EXPECT_TRUE(readFileBytes(document) == before) << "the document changed";
        EXPECT_EQ(indexedStatus(*store, info.id), "");
        EXPECT_EQ(entries(m_root), rootBefore) << "nothing of the save stays behind";

        EXPECT_EQ(saveOutcome(*store, study, c.background), "");
        EXPECT_EQ(documentStatus(document), "report");
        EXPECT_EQ(indexedStatus(*store, info.id), "report");
        study->setProperty("status", "");
        EXPECT_EQ(saveOutcome(*store, study, c.background), "");
        store->closeStudy(study);
    }
}

// The same on a small real disk, free space stepped a page at a time through
// the document's and the index's needs: every save either goes through whole
// or leaves document and row as they were, and says "Write error".
TEST_F(RecoveryTest, AFullDiskAtTheIndexRowOnATmpfs)
{
    TTmpfs mountPoint("2m");
    if (!useTmpfsRoot(mountPoint))
        GTEST_SKIP() << mountPoint.reason();
    const QString filler = mountPoint.filePath("filler");
    auto store = start();
    for (bool background : { false, true }) {
        SCOPED_TRACE(background ? "in the background" : "saveStudy");
        const TStudyInfo info = addStudy(*store, background ? "Jones" : "Smith");
        const QString document = file(info.baseFilename, "vxstudy");
        TStudy* study = store->openStudy(info.id);
        ASSERT_NE(study, nullptr);
        int failed = 0;
        int saved = 0;
        for (int pages = 0; pages <= 16; ++pages) {
            SCOPED_TRACE(std::to_string(pages) + " pages free");
            const QByteArray before = readFileBytes(document);
            const std::string status = indexedStatus(*store, info.id);
            study->setProperty("status", status == "report" ? "" : "report");
            study->setProperty("conclusion", "Saved with " + std::to_string(pages) + " pages free");
            ASSERT_TRUE(leaveFree(mountPoint.path(), filler, pages * 4096));
            const std::string outcome = saveOutcome(*store, study, background);
            ASSERT_TRUE(QFile::remove(filler));
            if (outcome.empty()) {
                ++saved;
                EXPECT_FALSE(readFileBytes(document) == before) << "the document did not change";
            } else {
                ++failed;
                EXPECT_EQ(outcome, "Write error");
                EXPECT_TRUE(readFileBytes(document) == before) << "the document changed";
                EXPECT_EQ(indexedStatus(*store, info.id), status);
            }
            EXPECT_EQ(documentStatus(document), indexedStatus(*store, info.id));
        }
        EXPECT_GT(failed, 0) << "the disk never filled";
        EXPECT_GT(saved, 0) << "no save went through";
        store->closeStudy(study);
    }
}

// A delete on a full disk, free space stepped a page at a time: it goes
// through whole, or says "Write error" and leaves the study listed and whole.
TEST_F(RecoveryTest, AFullDiskAtADeleteOnATmpfs)
{
    TTmpfs mountPoint("2m");
    if (!useTmpfsRoot(mountPoint))
        GTEST_SKIP() << mountPoint.reason();
    const QString filler = mountPoint.filePath("filler");
    auto store = start();
    int failed = 0;
    int deleted = 0;
    for (int pages = 0; pages <= 8; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        const TStudyInfo info = addStudy(*store, "Smith", 100);
        const std::vector<QString> folders = { m_root, m_root + "/data" };
        const std::map<QString, QByteArray> before = snapshot(folders);
        ASSERT_TRUE(leaveFree(mountPoint.path(), filler, pages * 4096));
        const std::string outcome = message([&] { store->deleteStudy(info.id); });
        ASSERT_TRUE(QFile::remove(filler));
        if (outcome == "no error") {
            ++deleted;
            EXPECT_TRUE(store->listStudies().empty());
            EXPECT_EQ(entries(m_root), QStringList { "data" });
            continue;
        }
        ++failed;
        EXPECT_EQ(outcome, "Write error");
        EXPECT_EQ(changedFiles(before, folders), "");
        TStudy* study = store->openStudy(info.id);
        ASSERT_NE(study, nullptr);
        EXPECT_EQ(study->m_ecgFile->length(), 100);
        store->closeStudy(study);
        store->deleteStudy(info.id);
    }
    EXPECT_GT(failed, 0) << "the disk never filled";
    EXPECT_GT(deleted, 0) << "no delete went through";
}

TEST_F(RecoveryTest, NewStudyHasNoRecordingDateTimeYet)
{
    int id = 0;
    {
        auto store = start();
        TStudyInfo info = person("Smith", "Ann");
        info.recordingDateTime = "";
        TStudy* study = store->createStudy(info);
        EXPECT_EQ(study->recordingDateTime(), "00000000000000");
        id = info.id;
        store->closeStudy(study);
    }
    auto store = start();
    TStudy* study = store->openStudy(id);
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->recordingDateTime(), "00000000000000");
    store->closeStudy(study);
}

// Rows span several pages; one of them is overwritten while the schema stays
// readable, with the store stopped and then with it running.
TEST_F(RecoveryTest, DamagedIndexIsRebuiltFromTheDocuments)
{
    const QString index = m_root + "/data/studies.sqlite";
    std::set<int> ids;
    {
        auto store = start();
        for (int i = 0; i < 60; ++i) {
            TStudyInfo info = person("Patient", "N" + std::to_string(i));
            store->closeStudy(store->createStudy(info));
            ids.insert(info.id);
        }
    }
    auto damage = [&](bool bumpChangeCounter) {
        QFile f(index);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 page = 4096;
        ASSERT_GE(f.size() / page, 4) << "the rows must span data pages";
        ASSERT_TRUE(f.seek(2 * page));
        ASSERT_EQ(f.write(QByteArray(page, '\xa5')), page);
        if (bumpChangeCounter) {
            // A running connection trusts its cache until the counter moves.
            ASSERT_TRUE(f.seek(24));
            QByteArray counter = f.read(4);
            counter[3] = static_cast<char>(counter[3] + 1);
            ASSERT_TRUE(f.seek(24));
            f.write(counter);
        }
    };
    auto listed = [](TLocalStudyStorage& store) {
        std::set<int> found;
        for (const TStudyInfo& info : store.listStudies())
            found.insert(info.id);
        return found;
    };

    damage(false);
    auto store = start();
    EXPECT_EQ(listed(*store), ids);
    for (int id : ids) {
        TStudy* study = store->openStudy(id);
        ASSERT_NE(study, nullptr) << id;
        store->closeStudy(study);
    }

    damage(true);
    EXPECT_EQ(listed(*store), ids);
    damage(true);
    TStudyInfo info = person("Patient", "New");
    store->closeStudy(store->createStudy(info));
    ids.insert(info.id);
    EXPECT_EQ(listed(*store), ids);
}

// The sweep removes only names of the store's own making.
TEST_F(RecoveryTest, StartUpSweepKeepsWhatTheUserSaved)
{
    TStudyInfo info;
    {
        auto store = start();
        info = addStudy(*store, "Smith");
    }
    const QStringList kept
        = { "notes.txt", "Orphan-20261218195000.vxecg", "Smith.vxstudy.bak", ".profile" };
    for (const QString& name : kept)
        ASSERT_TRUE(writeFileBytes(m_root + "/" + name, "user data"));
    ASSERT_TRUE(QDir().mkpath(m_root + "/.vximport-a1B2c3/deep"));
    ASSERT_TRUE(writeFileBytes(m_root + "/.vximport-a1B2c3/deep/new.vxecg", "partial"));
    ASSERT_TRUE(writeFileBytes(m_root + "/.vxtmp-0123456789abcdef", "partial"));
    ASSERT_TRUE(writeFileBytes(m_root + "/data/.vxtmp-0123456789abcdef", "partial"));
    const QStringList before = entries(m_root);

    auto store = start();
    QStringList expected = kept;
    for (const char* extension : { "vxstudy", "vxecg", "vxbeats" })
        expected << QFileInfo(file(info.baseFilename, extension)).fileName();
    expected << "data";
    expected.sort();
    EXPECT_EQ(entries(m_root), expected);
    EXPECT_EQ(entries(m_root + "/data"), (QStringList { "protocols.json", "studies.sqlite" }));
    TStudy* study = store->openStudy(info.id);
    ASSERT_NE(study, nullptr);
    store->closeStudy(study);
}

namespace {

void say(const char* format, int a = 0, const char* b = "")
{
    std::printf("\n");
    std::printf(format, a, b);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

// Child side of the crash test: creates, saves, exports, imports and deletes
// studies at random until it is killed, announcing each operation before
// ("B") and after ("E") it. A study to be deleted gets a report first.
TEST(StudyChildProcess, StoreOperationsUntilKilled)
{
    QByteArray root = qgetenv("VX_STORE_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "only run by the crash test";
    const std::string shared = qgetenv("VX_STORE_CHILD_SHARED").toStdString();
    const std::string incoming = qgetenv("VX_STORE_CHILD_ARCHIVE").toStdString();
    const int seed = qgetenv("VX_STORE_CHILD_SEED").toInt();
    TLocalStudyStorage store(QString::fromLocal8Bit(root));
    say("ready");
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int n = 0;; ++n) {
        std::vector<TStudyInfo> own;
        for (const TStudyInfo& info : store.listStudies()) {
            if (info.lastName == "Crash")
                own.push_back(info);
        }
        const int op = own.empty() ? 0 : static_cast<int>(random() % 5);
        const TStudyInfo chosen = own.empty() ? TStudyInfo() : own[random() % own.size()];
        const int id = chosen.id;
        try {
            if (op == 0) {
                std::string first = "N" + std::to_string(seed) + "-" + std::to_string(n);
                TStudyInfo info = person("Crash", first);
                info.conclusion = "v0";
                say("B create");
                TStudy* study = store.createStudy(info);
                say("E create %d %s", info.id, first.c_str());
                store.closeStudy(study);
            } else if (op == 1) {
                TStudy* study = store.openStudy(id);
                if (!study)
                    throw std::runtime_error("a listed study does not open");
                int version = std::atoi(study->property("conclusion") + 1) + 1;
                std::string conclusion = "v" + std::to_string(version);
                study->setProperty("conclusion", conclusion.c_str());
                say("B save %d %s", id, conclusion.c_str());
                store.saveStudy(study);
                say("E save");
                store.closeStudy(study);
            } else if (op == 2) {
                say("B export");
                store.exportStudy(id, shared.c_str());
                say("E export");
            } else if (op == 3) {
                say("B import");
                store.importStudy(incoming.c_str());
                say("E import");
            } else {
                const QString reports = QString::fromLocal8Bit(root) + "/reports";
                QDir().mkpath(reports);
                if (!writeFileBytes(
                        reports + "/" + QString::fromStdString(chosen.baseFilename) + ".pdf",
                        "%PDF"))
                    throw std::runtime_error("no report");
                say("B delete %d", id);
                store.deleteStudy(id);
                say("E delete");
            }
        } catch (const std::exception& e) {
            say("X %d %s", op, e.what());
            return;
        }
    }
}

// Kills the child above at random moments, at least 200 times; after each
// kill the next start must list every study whose creation or import was
// reported and whose deletion was not, each opening with the content last
// reported saved (or the one being saved), list none that was reported
// deleted, and leave nothing of the store's own temporaries anywhere, nor a
// file or report of a study that is not listed.
TEST_F(RecoveryTest, KillsAtRandomMomentsLoseNothingAndLeaveNothing)
{
    const int kills = 220;
    // Kills lose nothing that reached the page cache, so a tmpfs serves as
    // well as a disk, and without the disk's sync times the child runs many
    // more steps in the same time.
    TTmpfs scratch("64m");
    const QString folder = scratch.isMounted() ? scratch.path() : m_dir.path();
    if (!scratch.isMounted())
        std::printf("on the test's disk: %s\n", scratch.reason().c_str());
    // The archive that the child imports, made in another root.
    const QString incoming = folder + "/Imported.vxz";
    int importedId = 0;
    {
        m_root = folder + "/elsewhere";
        auto store = start();
        TStudyInfo info = person("Imported", "Ana");
        info.conclusion = "imported";
        store->closeStudy(store->createStudy(info));
        store->exportStudy(info.id, local8(folder).c_str());
        ASSERT_TRUE(QFile::rename(
            folder + "/" + QString::fromStdString(info.baseFilename) + ".vxz", incoming));
        importedId = info.id;
    }
    useRoot(folder);
    start().reset();

    struct Known
    {
        std::string firstName;
        std::string conclusion;
    };
    std::map<int, Known> known; // every study reported created, with its last saved conclusion
    bool imported = false;
    std::mt19937 random(std::random_device {}());
    double operationMs = 20;
    QElapsedTimer total;
    total.start();
    for (int run = 0; run < kills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_STORE_CHILD_ROOT", m_root);
        env.insert("VX_STORE_CHILD_SHARED", m_shared);
        env.insert("VX_STORE_CHILD_ARCHIVE", incoming);
        env.insert("VX_STORE_CHILD_SEED", QString::number(run));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=StudyChildProcess.StoreOperationsUntilKilled" });
        ASSERT_TRUE(child.waitForStarted(10000));
        // Kill after a random number of finished operations plus a random part
        // of one, so that kills land inside every step whatever the load.
        const int wanted = static_cast<int>(random() % 3);
        QByteArray out;
        QElapsedTimer sinceReady;
        while (child.state() == QProcess::Running
            && (!out.contains("\nready\n") || out.count("\nE ") < wanted)) {
            child.waitForReadyRead(50);
            out += child.readAll();
            if (!sinceReady.isValid() && out.contains("\nready\n"))
                sinceReady.start();
        }
        if (wanted > 0 && sinceReady.isValid())
            operationMs = 0.8 * operationMs + 0.2 * sinceReady.elapsed() / wanted;
        std::uniform_real_distribution<double> delay(0, 1.3 * operationMs);
        QThread::usleep(static_cast<unsigned long>(1000 * delay(random)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        out += child.readAll();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << out.constData();

        bool creating = false;
        std::string saving; // the conclusion being saved
        int savingId = 0;
        bool importing = false;
        int deletingId = 0;
        for (const QByteArray& line : out.split('\n')) {
            QList<QByteArray> word = line.split(' ');
            if (line.startsWith("X "))
                FAIL() << "child failed: " << line.constData();
            if (line == "B create")
                creating = true;
            if (line.startsWith("E create") && word.size() == 4) {
                known[word[2].toInt()] = { word[3].toStdString(), "v0" };
                creating = false;
            }
            if (line.startsWith("B save") && word.size() == 4) {
                savingId = word[2].toInt();
                saving = word[3].toStdString();
            }
            if (line == "E save") {
                known[savingId].conclusion = saving;
                savingId = 0;
            }
            if (line == "B import")
                importing = true;
            if (line == "E import") {
                imported = true;
                importing = false;
            }
            if (line.startsWith("B delete") && word.size() == 3)
                deletingId = word[2].toInt();
            if (line == "E delete") {
                known.erase(deletingId);
                deletingId = 0;
            }
        }

        auto store = start();
        std::set<std::string> bases;
        std::set<int> listed;
        for (const TStudyInfo& row : store->listStudies()) {
            listed.insert(row.id);
            bases.insert(row.baseFilename);
            TStudy* study = store->openStudy(row.id);
            ASSERT_NE(study, nullptr) << row.baseFilename;
            std::string conclusion = study->property("conclusion");
            std::string first = study->property("patient/firstName");
            store->closeStudy(study);
            if (row.id == importedId) {
                EXPECT_TRUE(imported || importing) << "import that never ran";
                EXPECT_EQ(conclusion, "imported");
                imported = true;
            } else if (known.count(row.id)) {
                const Known& k = known[row.id];
                EXPECT_EQ(first, k.firstName);
                if (row.id == savingId && conclusion == saving)
                    known[row.id].conclusion = saving; // the save was complete
                else
                    EXPECT_EQ(conclusion, k.conclusion);
            } else {
                // Only the creation under way may have come through, whole.
                EXPECT_TRUE(creating) << "unknown study " << row.baseFilename;
                EXPECT_EQ(conclusion, "v0");
                EXPECT_EQ(row.lastName, "Crash");
                known[row.id] = { first, "v0" };
                creating = false;
            }
        }
        // The delete under way may have come through, whole.
        if (deletingId != 0 && !listed.count(deletingId))
            known.erase(deletingId);
        for (const auto& k : known)
            EXPECT_TRUE(listed.count(k.first)) << "lost study " << k.second.firstName;
        if (imported) {
            EXPECT_TRUE(listed.count(importedId)) << "lost the imported study";
        }

        // Nothing but whole studies, the index and the library; nothing but
        // whole archives in the shared folder.
        QStringList expected = { "data" };
        for (const std::string& base : bases) {
            for (const char* extension : { "vxstudy", "vxecg", "vxbeats" })
                expected << QFileInfo(file(base, extension)).fileName();
        }
        if (QFileInfo::exists(m_root + "/reports"))
            expected << "reports";
        expected.sort();
        EXPECT_EQ(entries(m_root), expected);
        for (const QString& name : entries(m_root + "/reports")) {
            EXPECT_TRUE(name.endsWith(".pdf") && bases.count(name.chopped(4).toStdString()))
                << "the report of a study not listed: " << name.toStdString();
        }
        // SQLite may keep a journal whose header never reached the disk: not
        // hot, so SQLite ignores it and reuses the name at the next write.
        QStringList data = entries(m_root + "/data");
        data.removeAll("studies.sqlite-journal");
        EXPECT_EQ(data, (QStringList { "protocols.json", "studies.sqlite" }));
        for (const QString& name : entries(m_shared)) {
            TStudyInfo summary;
            EXPECT_TRUE(name.endsWith(".vxz") && !name.startsWith(".")) << name.toStdString();
            EXPECT_TRUE(store->readExchangeInfo(local8(m_shared + "/" + name).c_str(), summary))
                << name.toStdString();
        }
        if (HasFailure())
            return;
        // Few studies keep every start and check quick.
        while (known.size() > 6) {
            store->deleteStudy(known.begin()->first);
            known.erase(known.begin());
        }
    }
    std::printf("%d kills in %lld ms, %.1f ms an operation\n", kills,
        static_cast<long long>(total.elapsed()), operationMs);
}

namespace {

// This test binary again, running only the child test named by filter.
std::unique_ptr<QProcess> startChild(const char* filter, const QProcessEnvironment& env)
{
    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(),
        { QString("--gtest_filter=StudyChildProcess.") + filter });
    return child;
}

// Reads what the child says until the marker line, or its end.
bool waitForLine(QProcess& child, QByteArray& out, const QByteArray& line)
{
    while (!out.contains("\n" + line + "\n")) {
        if (child.state() == QProcess::NotRunning && child.bytesAvailable() == 0)
            return false;
        child.waitForReadyRead(1000);
        out += child.readAll();
    }
    return true;
}

ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// Child side of the locked-index test: another program that holds the index
// in a transaction ("exclusive" or "immediate") with a row of its own,
// until the parent writes a line.
TEST(StudyChildProcess, HoldIndexLocked)
{
    const QByteArray index = qgetenv("VX_LOCK_CHILD_INDEX");
    if (index.isEmpty())
        GTEST_SKIP() << "only run by the locked-index test";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other program");
        db.setDatabaseName(QString::fromLocal8Bit(index));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("begin " + qgetenv("VX_LOCK_CHILD_MODE")));
        ASSERT_TRUE(query.prepare("insert into Study(id, data) values (?, ?)"));
        query.addBindValue(qgetenv("VX_LOCK_CHILD_ID").toInt());
        query.addBindValue(R"({"baseFilename":"held","patientLastName":"Held"})");
        ASSERT_TRUE(query.exec());
        std::printf("\nlocked\n");
        std::fflush(stdout);
        char line[8];
        ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
        ASSERT_TRUE(query.exec("commit"));
        std::printf("\ncommitted\n");
        std::fflush(stdout);
    }
    QSqlDatabase::removeDatabase("other program");
}

// Another program's lock on the index is not damage. Held exclusively past
// the busy wait it is reported, and the index stays the same file with the
// same rows, so that what the other program commits lands in it; held for
// writing, readers may read and the store opens as usual.
TEST_F(RecoveryTest, AnIndexInUseByAnotherProgramIsNeverRebuilt)
{
    const QString index = m_root + "/data/studies.sqlite";
    std::set<int> ids;
    {
        auto store = start();
        for (const char* last : { "Alpha", "Beta" })
            ids.insert(addStudy(*store, last).id);
    }
    struct Case
    {
        const char* mode;
        int id; // the other program's row
        const char* error;
    };
    const Case cases[] = {
        { "exclusive", 7, "The study index is in use by another program" },
        { "immediate", 8, "no error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const ino_t inode = inodeOf(index);
        ASSERT_NE(inode, 0u);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_LOCK_CHILD_INDEX", index);
        env.insert("VX_LOCK_CHILD_MODE", c.mode);
        env.insert("VX_LOCK_CHILD_ID", QString::number(c.id));
        std::unique_ptr<QProcess> child = startChild("HoldIndexLocked", env);
        QByteArray out;
        ASSERT_TRUE(waitForLine(*child, out, "locked")) << out.constData();
        const std::string data = entries(m_root + "/data").join(' ').toStdString();

        std::set<int> listed;
        EXPECT_EQ(message([&] {
            auto store = start();
            for (const TStudyInfo& row : store->listStudies())
                listed.insert(row.id);
        }),
            c.error);
        EXPECT_EQ(inodeOf(index), inode);
        EXPECT_EQ(entries(m_root + "/data").join(' ').toStdString(), data);
        if (std::string(c.error) == "no error") {
            EXPECT_EQ(listed, ids) << "the other program's row is not committed yet";
        }

        child->write("\n");
        ASSERT_TRUE(waitForLine(*child, out, "committed")) << out.constData();
        ASSERT_TRUE(child->waitForFinished(10000));
        EXPECT_EQ(child->exitCode(), 0) << out.constData();
        EXPECT_EQ(inodeOf(index), inode);
        ids.insert(c.id);
        listed.clear();
        auto store = start();
        for (const TStudyInfo& row : store->listStudies())
            listed.insert(row.id);
        EXPECT_EQ(listed, ids);
    }
}

// A delete that the index refuses, under another program's write lock or
// while it only reads in a transaction (which keeps the commit out), changes
// nothing on disk and says why; once the index is free the delete is whole.
TEST_F(RecoveryTest, ADeleteTheIndexRefusesLeavesTheStudyWhole)
{
    auto store = start();
    store->setBusyWait(200);
    const TStudyInfo info = addStudy(*store, "Smith");
    const QString reports = m_root + "/reports";
    ASSERT_TRUE(QDir().mkpath(reports));
    ASSERT_TRUE(writeFileBytes(
        reports + "/" + QString::fromStdString(info.baseFilename) + ".pdf", "%PDF-1.4 Smith"));
    const std::vector<QString> folders = { m_root, m_root + "/data", reports };
    const std::map<QString, QByteArray> before = snapshot(folders);

    for (const char* mode : { "immediate", "exclusive", "read" }) {
        SCOPED_TRACE(mode);
        TIndexLock other;
        ASSERT_TRUE(other.hold(m_root + "/data/studies.sqlite", mode)) << other.output().data();
        EXPECT_EQ(message([&] { store->deleteStudy(info.id); }),
            "The study index is in use by another program");
        EXPECT_EQ(changedFiles(before, folders), "");
        ASSERT_TRUE(other.release()) << other.output().data();

        const std::list<TStudyInfo> listed = store->listStudies();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed.front().id, info.id);
        TStudy* study = store->openStudy(info.id);
        ASSERT_NE(study, nullptr);
        EXPECT_EQ(study->m_ecgFile->length(), 1500);
        EXPECT_STREQ(study->property("conclusion"), "Before");
        store->closeStudy(study);
    }

    EXPECT_EQ(store->deleteStudy(info.id), "");
    EXPECT_TRUE(store->listStudies().empty());
    EXPECT_EQ(entries(m_root), (QStringList { "data", "reports" }));
    EXPECT_EQ(entries(reports), QStringList());
    EXPECT_EQ(entries(m_root + "/data"), (QStringList { "protocols.json", "studies.sqlite" }));
}

// A program killed inside a delete leaves its note: the next start removes
// the files and the report of a study whose row is gone, and keeps whole one
// whose row is still there.
TEST_F(RecoveryTest, AStartFinishesADeleteThatAKillCutShort)
{
    struct Case
    {
        const char* name;
        bool rowCommitted;
    };
    const Case cases[] = {
        { "killed after the row's commit", true },
        { "killed before it", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStudyInfo info;
        {
            auto store = start();
            info = addStudy(*store, c.name);
            ASSERT_TRUE(QDir().mkpath(m_root + "/reports"));
            ASSERT_TRUE(writeFileBytes(
                m_root + "/reports/" + QString::fromStdString(info.baseFilename) + ".pdf", "%PDF"));
            QJsonObject note;
            note.insert("op", "delete");
            note.insert("id", info.id);
            note.insert("base", QString::fromStdString(info.baseFilename));
            store->beginPending(note);
            if (c.rowCommitted)
                store->deleteIndexRow(info.id);
        }
        auto store = start();
        bool listed = false;
        for (const TStudyInfo& row : store->listStudies())
            listed = listed || row.id == info.id;
        EXPECT_EQ(listed, !c.rowCommitted);
        QStringList files;
        for (const char* extension : { "vxstudy", "vxecg", "vxbeats" }) {
            if (QFileInfo::exists(file(info.baseFilename, extension)))
                files << extension;
        }
        if (QFileInfo::exists(
                m_root + "/reports/" + QString::fromStdString(info.baseFilename) + ".pdf"))
            files << "pdf";
        EXPECT_EQ(files.join(' ').toStdString(), c.rowCommitted ? "" : "vxstudy vxecg vxbeats pdf");
        EXPECT_EQ(entries(m_root + "/data"), (QStringList { "protocols.json", "studies.sqlite" }));
        if (!c.rowCommitted) {
            TStudy* study = store->openStudy(info.id);
            ASSERT_NE(study, nullptr);
            EXPECT_EQ(study->m_ecgFile->length(), 1500);
            store->closeStudy(study);
        }
    }
}

// Child side of the report sweep test: writes a report temporary into the
// folder as the report files do (a hidden ".vxreport-" name, owner only),
// until it is killed.
TEST(StudyChildProcess, WriteReportUntilKilled)
{
    const QByteArray folder = qgetenv("VX_REPORT_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by the report sweep test";
    const QByteArray path = folder + "/.vxreport-" + QByteArray::number(::getpid() & 0xffffff, 16);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray chunk(1000, 'p');
    for (int n = 0;; ++n) {
        // Bounded: the same 256 kB over and over.
        ASSERT_EQ(
            ::pwrite(fd, chunk.constData(), chunk.size(), (n % 256) * chunk.size()), chunk.size());
        if (n == 10) {
            std::printf("\nwriting\n");
            std::fflush(stdout);
        }
    }
}

// A program killed while it writes a report leaves the report's temporary in
// "reports"; the next start removes it, and only it.
TEST_F(RecoveryTest, StartUpSweepRemovesTheTemporariesOfKilledReports)
{
    TStudyInfo info;
    {
        auto store = start();
        info = addStudy(*store, "Smith");
    }
    const QString reports = m_root + "/reports";
    ASSERT_TRUE(QDir().mkpath(reports));
    const QStringList kept = { QString::fromStdString(info.baseFilename) + ".pdf", "notes.txt",
        "vxreport-1234abcd", ".vxreportage.pdf" };
    for (const QString& name : kept)
        ASSERT_TRUE(writeFileBytes(reports + "/" + name, "the user's"));
    ASSERT_TRUE(writeFileBytes(reports + "/.vxreport-0000beef", "")); // killed before a byte

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_REPORT_CHILD_FOLDER", reports);
    std::unique_ptr<QProcess> child = startChild("WriteReportUntilKilled", env);
    QByteArray out;
    ASSERT_TRUE(waitForLine(*child, out, "writing")) << out.constData();
    child->kill();
    ASSERT_TRUE(child->waitForFinished(10000));
    ASSERT_EQ(entries(reports).filter(QRegularExpression("^\\.vxreport-")).size(), 2)
        << entries(reports).join(' ').toStdString();

    auto store = start();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(entries(reports).join(' ').toStdString(), expected.join(' ').toStdString());
    TStudy* study = store->openStudy(info.id);
    ASSERT_NE(study, nullptr);
    store->closeStudy(study);
}
