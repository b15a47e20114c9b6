#include "TSettingsFile.h"

#include "TFailingSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        m_old = ::umask(022);
    }
    void TearDown() override { ::umask(m_old); }

    QTemporaryDir m_dir;
    mode_t m_old = 0;
};

} // namespace

// The file holds the recent patients' names: it is its owner's alone from its
// first write on, and an older, open one is closed.
TEST_F(SettingsFileTest, TheFileIsPrivate)
{
    const QString file = QSettings().fileName();
    ASSERT_FALSE(QFileInfo::exists(file));
    {
        QSettings settings;
        settings.setValue("MainWindow/RecentStudyList", QStringList { "1||20261218195000||A||B" });
        EXPECT_TRUE(TSettingsFile::commit(settings));
    }
    EXPECT_EQ(modeOf(file), 0600u);
    // Writes that are not committed keep the mode too: Qt replaces the file
    // with one of the mode it had.
    QSettings().setValue("BPDialog/Print", true);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(QSettings().value("BPDialog/Print").toBool());

    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    TSettingsFile::protect(QSettings());
    EXPECT_EQ(modeOf(file), 0600u);
}

// A failed write is reported with the file's name, once while writes keep
// failing, and again after one has succeeded.
TEST_F(SettingsFileTest, AFailureIsReportedOnceUntilAWriteSucceeds)
{
    TFailingSettings failing;
    auto write = [](const char* value) {
        QSettings settings;
        settings.setValue("Config/AcqMode", value);
        return TSettingsFile::commit(settings);
    };
    EXPECT_FALSE(write("demo"));
    EXPECT_FALSE(write("demo"));
    EXPECT_EQ(failing.reports, 1);
    EXPECT_EQ(failing.reportedFile, QSettings().fileName());
    failing.allowWrites();
    EXPECT_TRUE(write("demo"));
    EXPECT_EQ(QSettings().value("Config/AcqMode").toString(), "demo");
    failing.blockWrites();
    EXPECT_FALSE(write("bluetooth-com"));
    EXPECT_EQ(failing.reports, 2);
}
