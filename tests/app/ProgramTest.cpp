// Runs the real program as a child: one instance per user, also after a crash.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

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

    QProcess* launch(const QString& dataFolder, const QString& runtime = "runtime")
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", m_dir.filePath("tmp"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath(runtime));
        env.insert("XDG_DATA_HOME", m_dir.filePath(dataFolder));
        process->setProcessEnvironment(env);
        process->setProgram(BUILD_ROOT "/app/velmarix-ecg");
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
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

} // namespace
