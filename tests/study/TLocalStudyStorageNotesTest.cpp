// The store's notes of unfinished operations as a start meets them (notes of
// every shape, a live note of another instance, things that are no notes at
// all), the delete's order on the disk, and what every operation says under
// another program's lock on the index.

#include "StoreTestStudies.h"
#include "StudyTestFiles.h"
#include "TEcgFile.h"
#include "TIndexLock.h"
#include "TLocalStudyStorage.h"
#include "TStudy.h"
#include "TStudyError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kInUse = "The study index is in use by another program";

// Every entry, hidden ones included, as one line.
std::string entries(const QString& folder)
{
    return QDir(folder)
        .entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(' ')
        .toStdString();
}

int noteCount(const QString& data)
{
    return QDir(data)
        .entryList({ ".vxpending-*" }, QDir::AllEntries | QDir::Hidden | QDir::System)
        .size();
}

class NotesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        useRoot("VelmarixStress");
    }
    void useRoot(const QString& name)
    {
        m_root = m_dir.filePath(name);
        m_data = m_root + "/data";
    }

    std::unique_ptr<TLocalStudyStorage> start()
    {
        return std::make_unique<TLocalStudyStorage>(m_root);
    }

    // A saved, closed study with three seconds of samples and a report.
    TStudyInfo addStudy(TLocalStudyStorage& store, const std::string& last)
    {
        TStudyInfo info = person(last);
        TStudy* study = store.createStudy(info);
        std::vector<int16_t> samples(3 * 1500);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((i * 37) % 2001) - 1000;
        study->m_ecgFile->appendInterleaved(samples.data(), static_cast<int>(2 * samples.size()));
        store.saveStudy(study);
        store.closeStudy(study);
        QDir().mkpath(m_root + "/reports");
        EXPECT_TRUE(writeFileBytes(report(info.baseFilename), "%PDF-1.4"));
        return info;
    }
    // The files of a study that no row lists, as a cut creation or deletion
    // leaves them.
    TStudyInfo addUnlisted(TLocalStudyStorage& store, const std::string& last)
    {
        TStudyInfo info = addStudy(store, last);
        store.deleteIndexRow(info.id);
        return info;
    }

    QString report(const std::string& base) const
    {
        return QString("%1/reports/%2.pdf").arg(m_root, QString::fromStdString(base));
    }
    // Which of the study's files and its report are there.
    std::string filesOf(const std::string& base) const
    {
        QStringList files;
        for (const char* extension : { "vxstudy", "vxecg", "vxbeats" }) {
            if (QFileInfo::exists(
                    QString("%1/%2.%3").arg(m_root, QString::fromStdString(base), extension)))
                files << extension;
        }
        if (QFileInfo::exists(report(base)))
            files << "pdf";
        return files.join(' ').toStdString();
    }

    // A note as a killed program leaves it.
    QString writeNote(const QString& name, const QJsonObject& note)
    {
        const QString path = m_data + "/.vxpending-" + name;
        EXPECT_TRUE(writeFileBytes(path, QJsonDocument(note).toJson(QJsonDocument::Compact)));
        return path;
    }

    // The study lists and opens with all its samples.
    void expectWhole(TLocalStudyStorage& store, const TStudyInfo& info)
    {
        bool listed = false;
        for (const TStudyInfo& row : store.listStudies())
            listed = listed || (row.id == info.id && row.baseFilename == info.baseFilename);
        EXPECT_TRUE(listed) << info.baseFilename;
        TStudy* study = store.openStudy(info.id);
        ASSERT_NE(study, nullptr) << info.baseFilename;
        EXPECT_EQ(study->m_ecgFile->length(), 1500);
        store.closeStudy(study);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_data;
};

} // namespace

// A note's base goes only when no row holds it, whatever id the note names:
// bases come back, and a note's id can be gone, missing or text.
TEST_F(NotesTest, ANoteTakesOnlyABaseThatNoRowHolds)
{
    enum class Id { Gone, Missing, Text, Own };
    struct Case
    {
        const char* name;
        Id id;
        bool ownBase; // the note names the listed study's base, or an unlisted one
    };
    const Case cases[] = {
        { "a listed base under a gone id", Id::Gone, true },
        { "a listed base without an id", Id::Missing, true },
        { "a listed base under its id as text", Id::Text, true },
        { "a listed base under its own id", Id::Own, true },
        { "its id listed under another base", Id::Own, false },
    };
    int n = 0;
    for (const char* op : { "create", "delete" }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(op) + ": " + c.name);
            useRoot(QString("root%1").arg(n++));
            TStudyInfo listed, unlisted;
            {
                auto store = start();
                listed = addStudy(*store, "Listed");
                unlisted = addUnlisted(*store, "Unlisted");
            }
            QJsonObject note;
            note.insert("op", op);
            if (c.id == Id::Gone)
                note.insert("id", 999999999);
            else if (c.id == Id::Text)
                note.insert("id", QString::number(listed.id));
            else if (c.id == Id::Own)
                note.insert("id", listed.id);
            const std::string base = c.ownBase ? listed.baseFilename : unlisted.baseFilename;
            note.insert("base", QString::fromStdString(base));
            writeNote("0123456789abcdef", note);

            auto store = start();
            EXPECT_EQ(filesOf(listed.baseFilename), "vxstudy vxecg vxbeats pdf");
            // A creation's note never takes a report: it had none yet.
            const bool deletion = std::string(op) == "delete";
            EXPECT_EQ(filesOf(unlisted.baseFilename),
                c.ownBase ? "vxstudy vxecg vxbeats pdf" : (deletion ? "" : "pdf"));
            expectWhole(*store, listed);
            EXPECT_EQ(store->listStudies().size(), 1u);
            EXPECT_EQ(entries(m_data), "protocols.json studies.sqlite");
        }
    }
}

// A FIFO, or a link to one or to a device, under a note's name is no note:
// the start neither waits on it nor takes it, and still acts on the real
// notes and sweeps its temporaries.
TEST_F(NotesTest, WhatIsNotAFileUnderANotesNameNeverHoldsTheStart)
{
    TStudyInfo listed, unlisted;
    {
        auto store = start();
        listed = addStudy(*store, "Listed");
        unlisted = addUnlisted(*store, "Unlisted");
    }
    QJsonObject note;
    note.insert("op", "create");
    note.insert("base", QString::fromStdString(unlisted.baseFilename));
    writeNote("00000000000000aa", note);
    ASSERT_TRUE(writeFileBytes(m_data + "/.vxtmp-0123456789abcdef", "partial"));
    const QByteArray fifo = QFile::encodeName(m_data + "/.vxpending-fifo");
    const QByteArray linked = QFile::encodeName(m_dir.filePath("elsewhere-fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(linked.constData(), 0600), 0);
    ASSERT_EQ(
        ::symlink(linked.constData(), QFile::encodeName(m_data + "/.vxpending-link").constData()),
        0);
    ASSERT_EQ(
        ::symlink("/dev/null", QFile::encodeName(m_data + "/.vxpending-device").constData()), 0);

    // The start runs on a thread of its own; one that waits on a FIFO is
    // let go by a writer's open, far past any start's time however loaded the
    // machine, so a failure never hangs the tests.
    std::future<std::string> started = std::async(std::launch::async, [&] {
        return message([&] {
            auto store = start();
            expectWhole(*store, listed);
        });
    });
    if (started.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the start waits on a FIFO";
        while (started.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            for (const QByteArray& path : { fifo, linked }) {
                int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    EXPECT_EQ(started.get(), "no error");
    EXPECT_EQ(entries(m_data),
        ".vxpending-device .vxpending-fifo .vxpending-link protocols.json studies.sqlite");
    EXPECT_EQ(filesOf(unlisted.baseFilename), "pdf");
    EXPECT_EQ(filesOf(listed.baseFilename), "vxstudy vxecg vxbeats pdf");
}

// Child side of the live-note test: another instance on the same root, in
// the middle of an operation that it has noted, until the parent kills it.
TEST(StudyChildProcess, HoldPendingNote)
{
    const QByteArray root = qgetenv("VX_NOTE_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "only run by the live-note test";
    TLocalStudyStorage store(QString::fromLocal8Bit(root));
    QJsonObject note;
    note.insert("op", "create");
    note.insert("id", 1);
    note.insert("base", QString::fromLocal8Bit(qgetenv("VX_NOTE_CHILD_BASE")));
    store.beginPending(note);
    std::printf("\nnoted\n");
    std::fflush(stdout);
    char line[8];
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
}

// Two workstations on one home folder: a start while the other instance
// creates a study leaves that study's files and its note alone; once the
// other instance is killed, the next start removes them.
TEST_F(NotesTest, ALiveNoteOfAnotherInstanceIsLeftAlone)
{
    TStudyInfo listed, creating;
    {
        auto store = start();
        listed = addStudy(*store, "Listed");
        creating = addUnlisted(*store, "Creating");
    }
    ASSERT_TRUE(QFile::remove(report(creating.baseFilename)));
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_NOTE_CHILD_ROOT", m_root);
    env.insert("VX_NOTE_CHILD_BASE", QString::fromStdString(creating.baseFilename));
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
        { "--gtest_filter=StudyChildProcess.HoldPendingNote" });
    QByteArray out;
    while (!out.contains("\nnoted\n")) {
        ASSERT_FALSE(other.state() == QProcess::NotRunning && other.bytesAvailable() == 0)
            << out.constData();
        other.waitForReadyRead(1000);
        out += other.readAll();
    }
    ASSERT_EQ(noteCount(m_data), 1);
    const std::string noted = entries(m_data);

    {
        auto store = start();
        EXPECT_EQ(filesOf(creating.baseFilename), "vxstudy vxecg vxbeats");
        EXPECT_EQ(entries(m_data), noted);
        expectWhole(*store, listed);
    }

    other.kill();
    ASSERT_TRUE(other.waitForFinished(60000));
    auto store = start();
    EXPECT_EQ(filesOf(creating.baseFilename), "");
    EXPECT_EQ(entries(m_data), "protocols.json studies.sqlite");
    expectWhole(*store, listed);
}

// The row's deletion reaches the disk with a sync of "data" before the first
// file goes; where "data" cannot be synced, the files and the report wait
// for the next start, which removes them.
TEST_F(NotesTest, TheDeleteSyncsTheIndexFolderBeforeItsFiles)
{
    for (const int syncError : { 0, EIO }) {
        SCOPED_TRACE(syncError ? "the sync fails" : "the sync succeeds");
        useRoot(QString("root%1").arg(syncError));
        auto store = start();
        const TStudyInfo info = addStudy(*store, "Smith");
        const TStudyInfo other = addStudy(*store, "Other");

        // What each sync of "data" finds: the row's deletion committed (seen
        // from a connection of its own), and the files still there.
        std::vector<std::string> syncs;
        {
            QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "probe");
            probe.setDatabaseName(m_data + "/studies.sqlite");
            ASSERT_TRUE(probe.open());
            const std::string data = local8(m_data);
            WriteFaultGuard guard([&](const std::string& path, int64_t offset, int64_t) {
                if (path != data || offset != TFileHandle::SyncOffset)
                    return 0;
                QSqlQuery row(probe);
                row.prepare("select count(*) from Study where id = ?");
                row.addBindValue(info.id);
                const bool gone = row.exec() && row.next() && row.value(0).toInt() == 0;
                syncs.push_back(std::string(gone ? "row gone, " : "row there, ")
                    + (filesOf(info.baseFilename).empty() ? "files gone" : "files there"));
                return gone ? syncError : 0;
            });
            EXPECT_EQ(store->deleteStudy(info.id), "");
        }
        QSqlDatabase::removeDatabase("probe");
        // The note's own sync comes first.
        EXPECT_EQ(syncs,
            (std::vector<std::string> { "row there, files there", "row gone, files there" }));
        ASSERT_EQ(store->listStudies().size(), 1u);
        EXPECT_EQ(filesOf(info.baseFilename), syncError ? "vxstudy vxecg vxbeats pdf" : "");
        EXPECT_EQ(noteCount(m_data), syncError ? 1 : 0);

        store.reset();
        store = start();
        EXPECT_EQ(filesOf(info.baseFilename), "");
        EXPECT_EQ(entries(m_data), "protocols.json studies.sqlite");
        expectWhole(*store, other);
    }
}

// Under another program's lock, held past the busy wait, every operation on
// the index fails in the store's words and leaves every file as it was;
// under a lock that lets readers in, what only reads goes on.
TEST_F(NotesTest, EveryOperationUnderAnotherProgramsLockSaysSo)
{
    auto store = start();
    store->setBusyWait(100);
    const TStudyInfo closed = addStudy(*store, "Closed");
    TStudyInfo openInfo = person("Open");
    TStudy* open = store->createStudy(openInfo);
    open->setProperty("conclusion", "Before");
    store->saveStudy(open);
    const QString shared = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    store->exportStudy(closed.id, local8(shared).c_str());
    const std::string archive
        = local8(shared + "/" + QString::fromStdString(closed.baseFilename) + ".vxz");
    store->saveProtocol("Mine", TProtocol());

    std::map<QString, QByteArray> before;
    auto changed = [&]() {
        QStringList names;
        std::map<QString, QByteArray> now;
        for (const QString& folder : { m_root, m_data, m_root + "/reports" }) {
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                now[folder + "/" + name] = readFileBytes(folder + "/" + name);
        }
        for (const auto& [path, bytes] : now) {
            auto it = before.find(path);
            if (it == before.end() || it->second != bytes)
                names << QFileInfo(path).fileName();
        }
        for (const auto& [path, bytes] : before) {
            if (!now.count(path))
                names << QFileInfo(path).fileName();
        }
        before = now;
        return names.join(' ').toStdString();
    };
    changed();

    struct Operation
    {
        const char* name;
        std::function<void()> run;
        bool reads; // goes on while another program only writes or reads
    };
    const Operation operations[] = {
        { "list", [&] { store->listStudies(); }, true },
        { "open",
            [&] {
                TStudy* study = store->openStudy(closed.id);
                if (!study)
                    throw std::runtime_error("not opened");
                store->closeStudy(study);
            },
            true },
        { "export", [&] { store->exportStudy(closed.id, local8(shared).c_str()); }, true },
        { "create",
            [&] {
                TStudyInfo info = person("New");
                store->closeStudy(store->createStudy(info));
            },
            false },
        { "save",
            [&] {
                open->setProperty("conclusion", "After");
                store->saveStudy(open);
            },
            false },
        { "background save",
            [&] {
                open->setProperty("conclusion", "After");
                std::string error = "not done";
                store->saveStudyInBackground(open, [&](const std::string& e) { error = e; });
                store->waitForSaves();
                if (!error.empty())
                    throw TStudyError(error);
            },
            false },
        { "import", [&] { store->importStudy(archive.c_str()); }, false },
        { "delete", [&] { store->deleteStudy(closed.id); }, false },
    };
    for (const char* mode : { "exclusive", "immediate", "read" }) {
        SCOPED_TRACE(mode);
        const bool readersIn = std::string(mode) != "exclusive";
        TIndexLock other;
        ASSERT_TRUE(other.hold(m_data + "/studies.sqlite", mode)) << other.output().data();
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            EXPECT_EQ(message(operation.run), readersIn && operation.reads ? "no error" : kInUse);
        }
        // The protocol library is no part of the index.
        EXPECT_EQ(message([&] { store->saveProtocol("Mine", TProtocol()); }), "no error");
        EXPECT_EQ(changed(), "");
        ASSERT_TRUE(other.release()) << other.output().data();
    }
    EXPECT_EQ(store->listStudies().size(), 2u);
    expectWhole(*store, closed);
    store->closeStudy(open);
    open = store->openStudy(openInfo.id);
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(open->property("conclusion"), "Before");
    store->closeStudy(open);
}
