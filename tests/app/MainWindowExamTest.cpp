#include "EcgMonitorWindow.h"
#include "MainWindow.h"
#include "StudyDialog.h"
#include "TApplication.h"
#include "TBeatFile.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TFileHandle.h"
#include "TLocalStudyStorage.h"
#include "TProtocol.h"
#include "TStudy.h"
#include "TStudyStorage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers every message box as it appears, noting its title and text: with the
// next queued button, else with its escape button.
class TBoxAnswerer
{
public:
    TBoxAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    struct TSeen
    {
        QString title;
        QString text;
    };
    std::vector<TSeen> seen;
    std::deque<QMessageBox::StandardButton> answers;

    bool sawText(const QString& part) const
    {
        for (const TSeen& box : seen)
            if (box.text.contains(part))
                return true;
        return false;
    }

private:
    void answer()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            seen.push_back({ box->windowTitle(), box->text() });
            QAbstractButton* button = nullptr;
            if (!answers.empty()) {
                button = box->button(answers.front());
                answers.pop_front();
            }
            if (button == nullptr)
                button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            if (button != nullptr)
                button->click();
            return; // one a tick: the click may have opened the next
        }
    }

    QTimer m_timer;
};

// The main window over its own data root, settings and working folder, with
// the demo recording in that folder and a stand-in for the review windows.
class MainWindowExamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath("share").toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
        QSettings().setValue("Config/AcqMode", "demo");
        m_oldCurrent = QDir::currentPath();
        QDir().mkpath(m_dir.filePath("work"));
        QDir::setCurrent(m_dir.filePath("work"));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(SOURCE_ROOT "/res/ecg500.dat"), m_dir.filePath("work/ecg500.dat")));
        MainWindow::setWindowFactories({}, [this](TStudy* study) {
            m_reviewed.push_back(study->m_id);
            m_reviewSamples.push_back(study->m_ecgFile ? study->m_ecgFile->length() : -1);
            m_review = new QWidget;
            return m_review.data();
        });
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitFor([] { return studyStorage != nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    }

    void TearDown() override
    {
        TFileHandle::setWriteFault({});
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != m_window.get() && widget->isVisible())
                widget->close();
        QTest::qWait(50);
        m_window.reset();
        MainWindow::setWindowFactories({}, {});
        delete studyStorage;
        studyStorage = nullptr;
        TApplication::clearError();
        QDir::setCurrent(m_oldCurrent);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    template <class T> T* child(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    void typeNames(const char* last, const char* first)
    {
        QTest::keyClicks(child<QLineEdit>("txtLastNameEcg"), QString::fromUtf8(last));
        QTest::keyClicks(child<QLineEdit>("txtFirstNameEcg"), QString::fromUtf8(first));
    }

    static EcgMonitorWindow* monitor()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<EcgMonitorWindow*>(widget))
                if (window->isVisible())
                    return window;
        return nullptr;
    }

    static QPushButton* monitorButton(EcgMonitorWindow* window, const char* name)
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Start in the monitor, record at least that long, Stop.
    static TStudy* record(EcgMonitorWindow* window, double seconds)
    {
        monitorButton(window, "btnStart")->click();
        TStudy* study = window->analyzer()->study();
        EXPECT_TRUE(QTest::qWaitFor(
            [study, seconds] { return study->m_ecgFile->duration() >= seconds; }, 60000));
        monitorButton(window, "btnStop")->click();
        return study;
    }

    std::vector<int> storedIds() const
    {
        std::vector<int> ids;
        for (const TStudyInfo& info : studyStorage->listStudies())
            ids.push_back(info.id);
        return ids;
    }

    QStringList recent() const
    {
        return QSettings().value("MainWindow/RecentStudyList").toStringList();
    }

    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    QString m_oldCurrent;
    std::unique_ptr<MainWindow> m_window;
    std::vector<int> m_reviewed;
    std::vector<int> m_reviewSamples;
    QPointer<QWidget> m_review;
};

} // namespace

TEST_F(MainWindowExamTest, ARestingEcgFromTheFormToTheStore)
{
    TBoxAnswerer boxes;
    typeNames("Perez", "Ana");
    child<QPushButton>("btnStartEcg")->click();
    EcgMonitorWindow* window = monitor();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(m_window->isEnabled());
    EXPECT_TRUE(window->isFullScreen());

    TStudy* study = record(window, 10.0);
    const int id = study->m_id;
    const double seconds = study->m_ecgFile->duration();
    const int samples = study->m_ecgFile->length();
    EXPECT_GE(seconds, 10.0);
    monitorButton(window, "btnSave")->click();

    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_EQ(m_reviewed, std::vector<int> { id });
    EXPECT_TRUE(child<QLineEdit>("txtLastNameEcg")->text().isEmpty());
    ASSERT_EQ(recent().size(), 1);
    EXPECT_TRUE(recent().at(0).startsWith(QString::number(id) + "||"));
    EXPECT_TRUE(recent().at(0).endsWith(QString::fromUtf8("||Perez||Ana")));

    // The review closes: saved and closed, then reopened from the files.
    ASSERT_FALSE(m_review.isNull());
    m_review->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_review.isNull(); }, 5000));
    EXPECT_FALSE(studyStorage->isStudyOpen(id));
    EXPECT_TRUE(QFileInfo::exists(
        QString::fromStdString(studyStorage->dataPath()) + "/data/studies.sqlite"));
    EXPECT_EQ(storedIds(), std::vector<int> { id });

    TStudy* stored = studyStorage->openStudy(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_ecgFile->channelCount(), 14);
    EXPECT_EQ(stored->m_ecgFile->length(), samples);
    EXPECT_NEAR(stored->m_ecgFile->length(), seconds * 500, 1);
    EXPECT_GT(stored->m_beatFile->count(), 8); // about one a second in the demo
    EXPECT_EQ(std::string(stored->property("studyType")), "ECG");
    EXPECT_EQ(stored->recordingDateTime().size(), 14u);
    studyStorage->closeStudy(stored);
}

TEST_F(MainWindowExamTest, RepeatDiscardsTheRecordingAndStartsAgain)
{
    TBoxAnswerer boxes;
    typeNames("Repeat", "Ana");
    child<QPushButton>("btnStartEcg")->click();
    EcgMonitorWindow* first = monitor();
    ASSERT_NE(first, nullptr);
    TStudy* study = record(first, 0.5);
    const int firstId = study->m_id;
    const std::string studyDateTime = study->studyDateTime();
    QPointer<EcgMonitorWindow> gone(first);
    monitorButton(first, "btnRepeat")->click();

    ASSERT_TRUE(QTest::qWaitFor([&gone] { return gone.isNull() && monitor() != nullptr; }, 10000));
    EcgMonitorWindow* second = monitor();
    EXPECT_FALSE(m_window->isEnabled());
    EXPECT_TRUE(recent().isEmpty());
    TStudy* again = second->analyzer()->study();
    EXPECT_NE(again->m_id, firstId);
    EXPECT_EQ(again->studyDateTime(), studyDateTime);
    EXPECT_EQ(std::string(again->property("patient/lastName")), "Repeat");
    EXPECT_EQ(storedIds(), std::vector<int> { again->m_id });
    const int secondId = again->m_id;

    // Closed before Start: the empty study is filed as accepted.
    second->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_EQ(m_reviewed, std::vector<int> { secondId });
    EXPECT_EQ(m_reviewSamples, std::vector<int> { 0 });
    EXPECT_EQ(recent().size(), 1);
}

TEST_F(MainWindowExamTest, StartUpFailuresLeaveNothingBehind)
{
    struct Case
    {
        const char* name;
        const char* acqMode;
        bool removeDemoFile;
        const char* expected;
    };
    const Case cases[] = {
        { "demo recording missing", "demo", true, "Cannot open file" },
        { "no USB unit attached", "", false, "Device not found" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBoxAnswerer boxes;
        QSettings().setValue("Config/AcqMode", c.acqMode);
        if (c.removeDemoFile)
            QFile::remove(QDir::current().filePath("ecg500.dat"));
        TStudyInfo info;
        info.studyType = "ECG";
        info.lastName = "Fail";
        info.firstName = "Ana";
        EXPECT_FALSE(m_window->startEcgStudy(info));
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Error");
        EXPECT_EQ(boxes.seen[0].text, c.expected);
        EXPECT_TRUE(m_window->isEnabled());
        EXPECT_EQ(monitor(), nullptr);
        EXPECT_TRUE(storedIds().empty());
    }
}

TEST_F(MainWindowExamTest, StressStartUpFailuresLeaveNothingBehind)
{
    auto* store = dynamic_cast<TLocalStudyStorage*>(studyStorage);
    ASSERT_NE(store, nullptr);
    TProtocol empty;
    empty.setType(TProtocol::Treadmill);
    studyStorage->saveProtocol("No stages", empty);

    struct Case
    {
        const char* name;
        const char* protocol;
        bool fullDisk;
        const char* expected;
    };
    const Case cases[] = {
        { "protocol deleted since the list was filled", "Gone", false, "Protocol not found" },
        { "protocol without stages", "No stages", false, "Protocol not found" },
        { "no stress monitor built in", "Tilt test", false, "not available" },
        { "low disk space", "Tilt test", true, "not enough free space" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBoxAnswerer boxes;
        store->setFreeSpaceQuery(
            [&c](const QString&) -> int64_t { return c.fullDisk ? 1024 : int64_t(1) << 40; });
        TStudyInfo info;
        info.studyType = "Stress test";
        info.lastName = "Fail";
        info.firstName = "Ana";
        info.protocolName = c.protocol;
        EXPECT_FALSE(m_window->startStressStudy(info));
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_TRUE(boxes.seen[0].text.contains(c.expected)) << boxes.seen[0].text.toStdString();
        EXPECT_EQ(boxes.seen[0].title, c.fullDisk ? "Warning" : "Error");
        EXPECT_TRUE(m_window->isEnabled());
        EXPECT_TRUE(storedIds().empty());
    }
}

TEST_F(MainWindowExamTest, ATiltTestRunsThroughTheStressPath)
{
    auto* store = dynamic_cast<TLocalStudyStorage*>(studyStorage);
    store->setFreeSpaceQuery([](const QString&) -> int64_t { return int64_t(1) << 40; });
    QPointer<QWidget> stressMonitor;
    TProtocol seen;
    TStudyInfo recorded;
    bool equipment = true;
    MainWindow::setWindowFactories(
        [&](TAcqDevice*, TStudy* study, TProtocol* protocol, TEquipmentDriver* driver) {
            seen = *protocol;
            equipment = driver != nullptr;
            recorded = studyStorage->getStudyInfo(study);
            stressMonitor = new QWidget;
            return stressMonitor.data();
        },
        [this](TStudy* study) {
            m_reviewed.push_back(study->m_id);
            m_review = new QWidget;
            return m_review.data();
        });
    auto* protocols = child<QComboBox>("cboStageProtocol");
    protocols->setCurrentIndex(protocols->findText("Tilt test"));

    TStudyInfo info;
    info.studyType = "Stress test";
    info.lastName = "Tilt";
    info.firstName = "Ana";
    info.protocolName = "Tilt test";
    ASSERT_TRUE(m_window->startStressStudy(info));
    EXPECT_FALSE(m_window->isEnabled());
    EXPECT_EQ(info.studyType, "Tilt test");
    EXPECT_EQ(info.channelCount, 3);
    EXPECT_EQ(info.channelNames, "II,V2,V5");
    EXPECT_EQ(recorded.studyType, "Tilt test");
    EXPECT_EQ(seen.stageCount(), 13);
    EXPECT_EQ(seen.type(), TProtocol::TiltTest);
    EXPECT_DOUBLE_EQ(seen.totalDuration(), 2760.0);
    EXPECT_FALSE(equipment);
    EXPECT_EQ(QSettings().value("StudyDialog/LastProtocol").toString(), "Tilt test");

    stressMonitor->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    EXPECT_EQ(m_reviewed, std::vector<int> { info.id });
    EXPECT_EQ(recent().size(), 1);
}

TEST_F(MainWindowExamTest, AWriteErrorAfterTheExaminationOffersARetry)
{
    TBoxAnswerer boxes;
    typeNames("Disk", "Full");
    child<QPushButton>("btnStartEcg")->click();
    EcgMonitorWindow* window = monitor();
    ASSERT_NE(window, nullptr);
    TStudy* study = record(window, 0.5);
    const int id = study->m_id;
    // The document goes through a temporary beside it; the recording's own
    // files are done with.
    TFileHandle::setWriteFault([](const std::string& path, int64_t, int64_t) {
        const bool recording = path.find(".vxecg") != std::string::npos
            || path.find(".vxbeats") != std::string::npos;
        return recording ? 0 : ENOSPC;
    });
    boxes.answers = { QMessageBox::Retry, QMessageBox::Cancel };
    monitorButton(window, "btnSave")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    TFileHandle::setWriteFault({});

    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].title, "Error");
    EXPECT_TRUE(boxes.seen[0].text.contains("Write error")) << boxes.seen[0].text.toStdString();
    // Declined: closed as it is, still listed and reviewable.
    EXPECT_EQ(m_reviewed, std::vector<int> { id });
    EXPECT_EQ(storedIds(), std::vector<int> { id });
}

TEST_F(MainWindowExamTest, AutomaticExportShowsTheOutcomeInsteadOfTheReview)
{
    struct Case
    {
        const char* name;
        bool autoExport;
        QString folder;
        bool reviewed;
        const char* message;
    };
    const QString shared = m_dir.filePath("shared");
    QDir().mkpath(shared);
    const Case cases[] = {
        { "export on, folder set", true, shared, false, "succesfully exported" },
        { "export on, no folder", true, QString(), true, nullptr },
        { "export on, folder missing", true, m_dir.filePath("nowhere"), false,
            "could not be exported" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBoxAnswerer boxes;
        m_reviewed.clear();
        QSettings().setValue("Config/AutoExportStudies", c.autoExport);
        QSettings().setValue("Config/ExportEcgStudyFolder", c.folder);
        typeNames("Export", "Ana");
        child<QPushButton>("btnStartEcg")->click();
        EcgMonitorWindow* window = monitor();
        ASSERT_NE(window, nullptr);
        TStudy* study = record(window, 0.3);
        const int id = study->m_id;
        monitorButton(window, "btnSave")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c.message == nullptr || !boxes.seen.empty(); }, 10000));
        EXPECT_EQ(m_reviewed.empty(), !c.reviewed);
        if (c.message != nullptr) {
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_TRUE(boxes.seen[0].text.contains(c.message)) << boxes.seen[0].text.toStdString();
        } else {
            EXPECT_TRUE(boxes.seen.empty());
        }
        if (m_review)
            m_review->close();
        QTest::qWait(20);
        EXPECT_FALSE(studyStorage->isStudyOpen(id));
    }
    EXPECT_EQ(QDir(shared).entryList({ "*.vxz" }, QDir::Files).size(), 1);
}

TEST_F(MainWindowExamTest, OpeningAStudyForReview)
{
    TStudyInfo info;
    info.studyType = "Tilt test";
    info.lastName = "Open";
    info.firstName = "Ana";
    info.studyDateTime = "20261219080000";
    info.sampleFormat = "short";
    info.samplingRate = 500;
    info.channelCount = 1;
    info.channelNames = "II";
    info.resolution = 16;
    info.gain = 300;
    TStudy* created = studyStorage->createStudy(info);
    studyStorage->saveStudy(created);
    studyStorage->closeStudy(created);
    m_window->addRecentStudy(info.id, "20261219080000", "Open", "Ana");
    m_window->addRecentStudy(987654, "20261219080000", "Missing", "Ana");
    m_window->fillRecentStudies();
    auto* tree = child<QTreeWidget>("treeStudies");
    ASSERT_EQ(tree->topLevelItemCount(), 2);

    TBoxAnswerer boxes;
    // A double click on the date column opens the row's study.
    QTreeWidgetItem* row = tree->topLevelItem(1);
    emit tree->itemDoubleClicked(row, 2);
    EXPECT_EQ(m_reviewed, std::vector<int> { info.id });
    EXPECT_TRUE(studyStorage->isStudyOpen(info.id));

    tree->setCurrentItem(row);
    child<QPushButton>("btnOpenOK")->click();
    EXPECT_EQ(m_reviewed.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&boxes] { return !boxes.seen.empty(); }, 5000));
    EXPECT_EQ(boxes.seen.back().text, "Study is already open for review");

    m_window->openStudy(987654);
    EXPECT_TRUE(QTest::qWaitFor([&boxes] { return boxes.seen.size() == 2; }, 5000));
    EXPECT_EQ(boxes.seen.back().text, "Study file not found");
    EXPECT_EQ(boxes.seen.back().title, "");

    m_review->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_review.isNull(); }, 5000));
    EXPECT_FALSE(studyStorage->isStudyOpen(info.id));

    // Without a review window the study is closed again, with a warning.
    MainWindow::setWindowFactories({}, {});
    m_window->openStudy(info.id);
    EXPECT_TRUE(QTest::qWaitFor([&boxes] { return boxes.seen.size() == 3; }, 5000));
    EXPECT_EQ(boxes.seen.back().title, "Warning");
    EXPECT_FALSE(studyStorage->isStudyOpen(info.id));
}

TEST_F(MainWindowExamTest, CancellingTheStudyDialogKeepsThePanelAndStartsNothing)
{
    typeNames("More", "Ana");
    bool shown = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        if (auto* dialog = qobject_cast<StudyDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            dialog->reject();
        }
    });
    poll.start();
    child<QPushButton>("btnMoreEcg")->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(child<QLineEdit>("txtLastNameEcg")->text(), "More");
    EXPECT_EQ(monitor(), nullptr);
    EXPECT_TRUE(storedIds().empty());
}
