// Runs the real program as a child: one instance per user, also after a crash;
// and its entry with a hand inside (tests/app/driver) where a box must be
// answered or the main window closed with reviews open.
#include "TLocalStudyStorage.h"
#include "TMainWindowFixture.h"
#include "TStudy.h"
#include "TStudyInfo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace {

// The children share one temporary folder and get a data folder each, which
// tells whether they got past the single-instance guard. A runtime folder
// stands for a user: each user has one of their own.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : { "tmp", "config", "runtime", "runtime-other" }) {
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(folder));
            QFile::setPermissions(m_dir.filePath(folder),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    void TearDown() override
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    QProcess* launch(const QString& dataFolder, const QString& runtime = "runtime",
        const QString& program = BUILD_ROOT "/app/velmarix-ecg",
        const std::map<QString, QString>& extra = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", m_dir.filePath("tmp"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath(runtime));
        env.insert("XDG_DATA_HOME", m_dir.filePath(dataFolder));
        // What Qt's plugins keep until exit would otherwise change the exit code.
        env.insert("LSAN_OPTIONS", "suppressions=" SOURCE_ROOT "/tests/lsan.supp:use_tls=0");
        for (const auto& [name, value] : extra)
            env.insert(name, value);
        process->setProcessEnvironment(env);
        process->setProgram(program);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // The entry with the driver's hand in the scene named, noting what it
    // sees for notes(dataFolder).
    QProcess* launchDriven(
        const QString& dataFolder, const QString& scene, std::map<QString, QString> extra = {})
    {
        extra["VX_DRIVE"] = scene;
        extra["VX_DRIVE_NOTES"] = notesOf(dataFolder);
        return launch(
            dataFolder, "runtime", BUILD_ROOT "/tests/app/driver/velmarix-ecg-driven", extra);
    }

    QString notesOf(const QString& dataFolder) const
    {
        return m_dir.filePath("notes-" + dataFolder);
    }

    // What the driver noted, a line each.
    std::string notes(const QString& dataFolder) const
    {
        QFile file(notesOf(dataFolder));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }

    // The index exists once the start-up routine ran, after the guard.
    QString indexOf(const QString& dataFolder) const
    {
        return m_dir.filePath(dataFolder + "/VelmarixStress/data/studies.sqlite");
    }

    bool waitUntilUp(const QString& dataFolder)
    {
        const QString index = indexOf(dataFolder);
        return QTest::qWaitFor([&] { return QFile::exists(index); }, 30000);
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ProgramTest, SecondInstanceIsRefused)
{
    QProcess* first = launch("first");
    ASSERT_TRUE(waitUntilUp("first"));

    QProcess* second = launch("second");
    // Refused, it waits on its "already running" box and never opens a store.
    EXPECT_FALSE(second->waitForFinished(3000));
    EXPECT_FALSE(QDir(m_dir.filePath("second")).exists());
    EXPECT_EQ(first->state(), QProcess::Running);
}

// The refused start says so in the program's language, naming the instance
// key, and ends with 0 without a main window or a store.
TEST_F(ProgramTest, SecondInstanceSaysSoAndEndsWithZero)
{
    QProcess* first = launch("first");
    ASSERT_TRUE(waitUntilUp("first"));

    QProcess* second = launchDriven("second", "answer");
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(notes("second"), "box\tInformación\tVelmarix ECG ya se está ejecutando\n");
    EXPECT_FALSE(QDir(m_dir.filePath("second")).exists());
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramTest, TwoUsersInstancesRunSideBySide)
{
    QProcess* first = launch("first");
    ASSERT_TRUE(waitUntilUp("first"));
    QProcess* second = launch("second", "runtime-other");
    EXPECT_TRUE(waitUntilUp("second"));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(second->state(), QProcess::Running);
}

TEST_F(ProgramTest, KilledInstanceDoesNotBlockTheNextStart)
{
    QProcess* first = launch("first");
    ASSERT_TRUE(waitUntilUp("first"));
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));

    launch("next");
    EXPECT_TRUE(waitUntilUp("next"));
}

// Closing the main window closes the reviews it opened, and each study is
// saved with the conclusion typed a moment before, also where no tick of the
// review stored it: the program ends only after the reviews have gone.
TEST_F(ProgramTest, ClosingTheMainWindowKeepsWhatTheOpenReviewsJustGot)
{
    const QString root = m_dir.filePath("data/VelmarixStress");
    const QString ecgText = QString::fromUtf8("Ritmo sinusal normal");
    const QString tiltText = QString::fromUtf8("Respuesta vasovagal mixta");
    int ecgId = 0;
    int tiltId = 0;
    {
        TLocalStudyStorage store(root);
        ecgId = storeEmptyStudy(store, "ECG", "Closing", "20261219080000");
        tiltId = storeEmptyStudy(store, "Tilt test", "Closing", "20261219080000");
    }

    QProcess* program = launchDriven("data", "close-with-reviews",
        { { "VX_DRIVE_STUDIES", QStringLiteral("%1,%2").arg(ecgId).arg(tiltId) },
            { "VX_DRIVE_TEXT_ECG", ecgText }, { "VX_DRIVE_TEXT_STRESS", tiltText } });
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    // One review of each kind was open when the main window closed.
    ASSERT_EQ(notes("data"), "reviews\t1\t1\nclosed\n");

    TLocalStudyStorage store(root);
    for (const auto& [id, text] : { std::pair(ecgId, ecgText), std::pair(tiltId, tiltText) }) {
        TStudy* study = store.openStudy(id);
        ASSERT_NE(study, nullptr) << id;
        EXPECT_EQ(std::string(study->property("conclusion")), text.toStdString()) << id;
        store.closeStudy(study);
    }
}

} // namespace
