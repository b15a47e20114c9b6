/*
 * Takes the main window through whole examinations, from the patient form through the monitor and
 * the save to the review, and checks the store, the recent list and the message boxes, also when a
 * device, a disk, a lock or a constructor fails. The main window is disabled while an examination
 * runs, so the tests wait for it to be enabled again before they look at the outcome. A plain
 * widget stands in for the review window; closing it ends the review. Message boxes are answered
 * by a timer object that has to exist before the action that raises them. Faults are injected
 * through static hooks, and the global studyStorage is shared with the main window, so both must
 * be restored or replaced with care.
 */
#include "EcgMonitorWindow.h"
#include "MainWindow.h"
#include "StudyDialog.h"
#include "TApplication.h"
#include "TBeatFile.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TFileHandle.h"
#include "TIndexLock.h"
#include "TLocalStudyStorage.h"
#include "TMainWindowFixture.h"
#include "TModalPoller.h"
#include "TProgramLanguage.h"
#include "TProtocol.h"
#include "TStudy.h"
#include "TStudyError.h"
#include "TStudyStorage.h"
#include "TTmpfs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Answers every message box as it appears, noting its title and text: with the
// next queued button, else with its escape button.
class TBoxAnswerer
{
public:
    // Starts at once and works for as long as the object lives. The timer also fires inside the
    // event loop of a modal box, so a call that blocks in one is released without help from the
    // test.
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
        // Kept for comparison with a known window; it must not be dereferenced, since the parent
        // may be gone by the time the test looks.
        QWidget* parent;
    };
    std::vector<TSeen> seen;
    // One entry is used up per box, in order of appearance, so a test queues its answers before
    // the action.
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
        // Goes through all top-level widgets and not just the active modal one, so boxes shown
        // without blocking are answered too.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            // Noted before the click, which may destroy the box.
            seen.push_back({ box->windowTitle(), box->text(), box->parentWidget() });
            QAbstractButton* button = nullptr;
            // A queued button that this box does not have is used up all the same, and the box
            // then gets its escape button, or its first button when it has no escape.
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

// The main window with a stand-in for the review windows.
class MainWindowExamTest : public TMainWindowFixture
{
protected:
    void installFactories() override
    {
        // The empty first factory leaves the real monitor in use. The id and the sample count are
        // copied here because the study may be freed later; -1 means that the study has no ECG
        // file, as opposed to 0 for an empty one.
        MainWindow::setWindowFactories({}, [this](TStudy* study) {
            m_reviewed.push_back(study->m_id);
            m_reviewSamples.push_back(study->m_ecgFile ? study->m_ecgFile->length() : -1);
            // Held through a QPointer, so m_review turns null when the window is deleted. Tests
            // use that to tell a finished review from one that has merely been hidden.
            m_review = new QWidget;
            return m_review.data();
        });
    }

    // The fault hooks are static and would reach into later tests, for instance after an ASSERT
    // has left one set. They are cleared first, so the base class tears down without injected
    // failures.
    void TearDown() override
    {
        TFileHandle::setWriteFault({});
        EcgMonitorWindow::setConstructionFault({});
        TMainWindowFixture::TearDown();
    }

    // Sends key strokes, which add to whatever the fields hold. A test that types again therefore
    // relies on the form having been emptied in between.
    void typeNames(const char* last, const char* first)
    {
        QTest::keyClicks(child<QLineEdit>("txtLastNameEcg"), QString::fromUtf8(last));
        QTest::keyClicks(child<QLineEdit>("txtFirstNameEcg"), QString::fromUtf8(first));
    }

    // Visible windows only: null means that no examination is on screen.
    static EcgMonitorWindow* monitor() { return visibleWindow<EcgMonitorWindow>(); }

    // The monitor that the filled-in form opens, or null.
    EcgMonitorWindow* startFromTheForm(const char* last, const char* first)
    {
        typeNames(last, first);
        child<QPushButton>("btnStartEcg")->click();
        return monitor();
    }

    static QPushButton* monitorButton(EcgMonitorWindow* window, const char* name)
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Start in the monitor, record at least that long, Stop.
    static TStudy* record(EcgMonitorWindow* window, double seconds)
    {
        monitorButton(window, "btnStart")->click();
        // The pointer stays usable only while the study is open, so callers copy what they need
        // before they save, repeat or close.
        TStudy* study = window->analyzer()->study();
        // Waits on the recorded duration and not on the clock; the recording may run somewhat
        // longer than asked. EXPECT and not ASSERT, so Stop is pressed even after a time-out.
        EXPECT_TRUE(QTest::qWaitFor(
            [study, seconds] { return study->m_ecgFile->duration() >= seconds; }, 60000));
        monitorButton(window, "btnStop")->click();
        return study;
    }

    // Another program's lock fails the store's statements after a short wait.
    static void shortenLockWaits()
    {
        auto* store = dynamic_cast<TLocalStudyStorage*>(studyStorage);
        // The wait is a setting of the local store, hence the cast. A failure here ends this
        // helper, not the calling test.
        ASSERT_NE(store, nullptr);
        store->setBusyWait(200);
    }

    static QString indexPath()
    {
        // The data path is held as bytes in the file system's encoding, so it is decoded before it
        // is joined to a QString.
        return QFile::decodeName(studyStorage->dataPath().c_str()) + "/data/studies.sqlite";
    }

    // Asks the store itself, so it shows what was filed, whatever the window displays.
    std::vector<int> storedIds() const
    {
        std::vector<int> ids;
        for (const TStudyInfo& info : studyStorage->listStudies())
            ids.push_back(info.id);
        return ids;
    }

    // Entries are single strings joined with "||": the id comes first, the last name and first
    // name come at the end.
    QStringList recent() const
    {
        return QSettings().value("MainWindow/RecentStudyList").toStringList();
    }

    std::vector<int> m_reviewed;
    std::vector<int> m_reviewSamples;
    QPointer<QWidget> m_review;
};

} // namespace

TEST_F(MainWindowExamTest, ARestingEcgFromTheFormToTheStore)
{
    // No answer is queued because no box is expected; if one came, it would be closed and
    // recorded, and the test would fail without hanging.
    TBoxAnswerer boxes;
    typeNames("Perez", "Ana");
    child<QPushButton>("btnStartEcg")->click();
    EcgMonitorWindow* window = monitor();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(m_window->isEnabled());
    EXPECT_TRUE(window->isFullScreen());

    TStudy* study = record(window, 10.0);
    // Copied before Save, because the study is closed once the review ends and is compared with
    // its stored form after that.
    const int id = study->m_id;
    const double seconds = study->m_ecgFile->duration();
    const int samples = study->m_ecgFile->length();
    EXPECT_GE(seconds, 10.0);
    monitorButton(window, "btnSave")->click();

    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    // Being enabled again means the save is over: the review has been handed the study, the form
    // is empty and the recent list has its entry.
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_EQ(m_reviewed, std::vector<int> { id });
    EXPECT_TRUE(child<QLineEdit>("txtLastNameEcg")->text().isEmpty());
    ASSERT_EQ(recent().size(), 1);
    EXPECT_TRUE(recent().at(0).startsWith(QString::number(id) + "||"));
    EXPECT_TRUE(recent().at(0).endsWith(QString::fromUtf8("||Perez||Ana")));

    // The review closes: saved and closed, then reopened from the files.
    ASSERT_FALSE(m_review.isNull());
    m_review->close();
    // The review window has to be deleted, not just closed, before the study counts as released.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_review.isNull(); }, 5000));
    EXPECT_FALSE(studyStorage->isStudyOpen(id));
    EXPECT_TRUE(QFileInfo::exists(
        QString::fromStdString(studyStorage->dataPath()) + "/data/studies.sqlite"));
    EXPECT_EQ(storedIds(), std::vector<int> { id });

    // Opened again from the files, so the checks below do not see objects left in memory.
    TStudy* stored = studyStorage->openStudy(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_ecgFile->channelCount(), 14);
    EXPECT_EQ(stored->m_ecgFile->length(), samples);
    // At 500 samples a second, 10.0 s give 5000 samples; one sample is allowed for rounding.
    EXPECT_NEAR(stored->m_ecgFile->length(), seconds * 500, 1);
    EXPECT_GT(stored->m_beatFile->count(), 8); // about one a second in the demo
    EXPECT_EQ(std::string(stored->property("studyType")), "ECG");
    // Fourteen digits, year to second, as in 20261219080000.
    EXPECT_EQ(stored->recordingDateTime().size(), 14u);
    // What openStudy() returns stays open in the store until it is closed here.
    studyStorage->closeStudy(stored);
}

TEST_F(MainWindowExamTest, RepeatDiscardsTheRecordingAndStartsAgain)
{
    TBoxAnswerer boxes;
    EcgMonitorWindow* first = startFromTheForm("Repeat", "Ana");
    ASSERT_NE(first, nullptr);
    TStudy* study = record(first, 0.5);
    const int firstId = study->m_id;
    const std::string studyDateTime = study->studyDateTime();
    // Set before the click, since Repeat deletes the first monitor and a plain pointer could not
    // show that.
    QPointer<EcgMonitorWindow> gone(first);
    monitorButton(first, "btnRepeat")->click();

    // Both conditions are needed: the first monitor may still be visible when the wait begins, and
    // there may be a moment with no monitor at all.
    ASSERT_TRUE(QTest::qWaitFor([&gone] { return gone.isNull() && monitor() != nullptr; }, 10000));
    EcgMonitorWindow* second = monitor();
    EXPECT_FALSE(m_window->isEnabled());
    EXPECT_TRUE(recent().isEmpty());
    TStudy* again = second->analyzer()->study();
    EXPECT_NE(again->m_id, firstId);
    // The repeat takes over the patient and the time of the study but gets an id of its own, and
    // the first study leaves the store.
    EXPECT_EQ(again->studyDateTime(), studyDateTime);
    EXPECT_EQ(std::string(again->property("patient/lastName")), "Repeat");
    EXPECT_EQ(storedIds(), std::vector<int> { again->m_id });
    const int secondId = again->m_id;

    // Closed before Start: the empty study is filed as accepted.
    second->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_EQ(m_reviewed, std::vector<int> { secondId });
    // 0 and not -1: the study has an ECG file, with nothing recorded in it.
    EXPECT_EQ(m_reviewSamples, std::vector<int> { 0 });
    EXPECT_EQ(recent().size(), 1);
}

// Another program holds the index through a repeat: the save says so and
// offers a retry, the delete says why, and the first recording stays whole in
// the store; no monitor opens, and the main window is usable with its form.
TEST_F(MainWindowExamTest, ARepeatUnderAnotherProgramsLockKeepsTheFirstRecording)
{
    // Called before anything is locked, so the refusals come soon and not after the store's usual
    // wait.
    shortenLockWaits();
    TBoxAnswerer boxes;
    EcgMonitorWindow* first = startFromTheForm("Locked", "Ana");
    ASSERT_NE(first, nullptr);
    TStudy* study = record(first, 0.5);
    const int id = study->m_id;
    const int samples = study->m_ecgFile->length();
    ASSERT_GT(samples, 0);

    TIndexLock other;
    ASSERT_TRUE(other.hold(indexPath(), "read")) << other.output().data();
    // Declines the retry offered by the first box. Nothing is queued for the second, which gets
    // its escape button.
    boxes.answers = { QMessageBox::Cancel };
    monitorButton(first, "btnRepeat")->click();
    // Waits for the second box as well as for the window, so that the lock is not released while
    // the delete is still being tried.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return boxes.seen.size() >= 2 && m_window->isEnabled(); }, 30000));
    // Released before the store is read below, so those checks do not meet the lock themselves.
    EXPECT_TRUE(other.release()) << other.output().data();

    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].title, "Error");
    // The save box joins the store's reason and a line of advice; the box for the failed delete
    // gives the reason alone.
    EXPECT_EQ(boxes.seen[0].text.toStdString(),
        "The study could not be saved: The study index is in use by another program\n"
        "Wait until the other program has finished, then try again.");
    EXPECT_EQ(boxes.seen[1].title, "Error");
    EXPECT_EQ(boxes.seen[1].text.toStdString(), "The study index is in use by another program");
    // The monitor is being left at this point, so the message belongs to the main window.
    EXPECT_EQ(boxes.seen[1].parent, m_window.get());
    EXPECT_EQ(monitor(), nullptr);
    EXPECT_EQ(child<QLineEdit>("txtLastNameEcg")->text(), "Locked");
    EXPECT_TRUE(m_reviewed.empty());
    EXPECT_EQ(storedIds(), std::vector<int> { id });
    // The lock stopped both the save and the delete, so the study must still open with its samples
    // and patient.
    TStudy* stored = studyStorage->openStudy(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_ecgFile->length(), samples);
    EXPECT_EQ(std::string(stored->property("patient/lastName")), "Locked");
    studyStorage->closeStudy(stored);
    // Gives a late third box time to appear before they are counted again.
    QTest::qWait(100);
    EXPECT_EQ(boxes.seen.size(), 2u);
}

// A study that cannot be created while another program holds the index: the
// start says why in the program's language, and nothing is left behind.
TEST_F(MainWindowExamTest, AStartUnderAnotherProgramsLockSaysWhyInTheProgramsLanguage)
{
    shortenLockWaits();
    // Typed once for both passes: a start that fails leaves the form filled in.
    typeNames("Waiting", "Ana");
    for (bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        // A local of the pass, so the language is undone before the next one begins.
        const TProgramLanguage language(spanish);
        ASSERT_TRUE(language.loaded());
        TBoxAnswerer boxes;
        TIndexLock other;
        // The lock is in place before the click, so creating the study is the step that fails.
        ASSERT_TRUE(other.hold(indexPath(), "immediate")) << other.output().data();
        child<QPushButton>("btnStartEcg")->click();
        ASSERT_TRUE(QTest::qWaitFor([&boxes] { return !boxes.seen.empty(); }, 10000));
        EXPECT_TRUE(other.release()) << other.output().data();

        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Error");
        EXPECT_EQ(boxes.seen[0].text.toStdString(),
            spanish ? "Otro programa está usando el índice de estudios"
                    : "The study index is in use by another program");
        EXPECT_EQ(monitor(), nullptr);
        EXPECT_TRUE(m_window->isEnabled());
        EXPECT_TRUE(storedIds().empty());
    }
}

// A monitor that cannot be built while another program holds the index: its
// study cannot be discarded, which the main window says in the user's
// language beside the monitor's own failure, and the study stays whole.
TEST_F(MainWindowExamTest, AStudyThatCannotBeDiscardedUnderALockIsReported)
{
    shortenLockWaits();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
    typeNames("Kept", "Ana");
    // Each pass leaves one study that could not be discarded, so the store holds one after the
    // first pass and two after the second.
    std::vector<int> kept;
    for (bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        if (spanish)
            QCoreApplication::installTranslator(&translator);
        TBoxAnswerer boxes;
        TIndexLock other;
        // Runs while the monitor is being built, when the study has already been created. The lock
        // is thus taken in time to block the discarding but not the creation. The hook refers to a
        // local, so it is cleared right after the click.
        EcgMonitorWindow::setConstructionFault([this, &other] {
            EXPECT_TRUE(other.hold(indexPath(), "immediate")) << other.output().data();
            throw std::runtime_error("Monitor failed");
        });
        child<QPushButton>("btnStartEcg")->click();
        EcgMonitorWindow::setConstructionFault({});
        ASSERT_TRUE(QTest::qWaitFor([&boxes] { return boxes.seen.size() == 2; }, 10000));
        EXPECT_TRUE(other.release()) << other.output().data();
        QCoreApplication::removeTranslator(&translator);

        EXPECT_EQ(boxes.seen[0].title, "Error");
        // The failed discarding is reported first, while the monitor's exception is being dealt
        // with, and the exception's own text follows.
        EXPECT_EQ(boxes.seen[0].text.toStdString(),
            spanish ? "Otro programa está usando el índice de estudios"
                    : "The study index is in use by another program");
        EXPECT_EQ(boxes.seen[0].parent, m_window.get());
        EXPECT_EQ(boxes.seen[1].text.toStdString(), "Monitor failed");
        EXPECT_TRUE(m_window->isEnabled());
        EXPECT_EQ(monitor(), nullptr);
        EXPECT_EQ(child<QLineEdit>("txtLastNameEcg")->text(), "Kept");
        const std::vector<int> ids = storedIds();
        ASSERT_EQ(ids.size(), kept.size() + 1);
        // Finds the new id by elimination, so the order in which the store lists its studies does
        // not matter; kept.back() is then the study of this pass.
        for (int id : ids) {
            if (std::find(kept.begin(), kept.end(), id) == kept.end())
                kept.push_back(id);
        }
        TStudy* stored = studyStorage->openStudy(kept.back());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(std::string(stored->property("patient/lastName")), "Kept");
        studyStorage->closeStudy(stored);
    }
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
        // Takes away the file that the demo mode reads. It stays away for the next case, which
        // uses another mode and does not need it.
        if (c.removeDemoFile)
            QFile::remove(QDir::current().filePath("ecg500.dat"));
        TStudyInfo info;
        info.studyType = "ECG";
        info.lastName = "Fail";
        info.firstName = "Ana";
        // Calls the start directly, without the form. The box is shown and answered before the
        // call returns, so the checks need no wait.
        EXPECT_FALSE(m_window->startEcgStudy(info));
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Error");
        EXPECT_EQ(boxes.seen[0].text, c.expected);
        EXPECT_TRUE(m_window->isEnabled());
        EXPECT_EQ(monitor(), nullptr);
        // The study made for the examination must be removed again when its device cannot be
        // opened.
        EXPECT_TRUE(storedIds().empty());
    }
}

TEST_F(MainWindowExamTest, AMonitorThatFailsToBuildLeavesNothingBehind)
{
    TBoxAnswerer boxes;
    // Late in the constructor: the acquisition is already reading the device.
    EcgMonitorWindow::setConstructionFault([] { throw std::runtime_error("Monitor failed"); });
    typeNames("Fail", "Ana");
    child<QPushButton>("btnStartEcg")->click();
    // Cleared right after the click, so that the second examination below can build its monitor.
    EcgMonitorWindow::setConstructionFault({});

    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Error");
    EXPECT_EQ(boxes.seen[0].text, "Monitor failed");
    EXPECT_TRUE(m_window->isEnabled());
    EXPECT_EQ(monitor(), nullptr);
    EXPECT_TRUE(storedIds().empty());
    EXPECT_TRUE(recent().isEmpty());
    EXPECT_TRUE(m_reviewed.empty());
    // Looks beyond the index: the recording files themselves, anywhere below the data root, must
    // be gone as well.
    QDirIterator files(QString::fromStdString(studyStorage->dataPath()), { "*.vxecg", "*.vxbeats" },
        QDir::Files, QDirIterator::Subdirectories);
    // The message is evaluated only when the check fails, so next() is called only when there is a
    // file to name.
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();

    // The next examination gets a device of its own and records.
    child<QPushButton>("btnStartEcg")->click();
    EcgMonitorWindow* window = monitor();
    ASSERT_NE(window, nullptr);
    // Recording works after the failure, so the first attempt let go of its device.
    TStudy* study = record(window, 0.5);
    EXPECT_GT(study->m_ecgFile->length(), 0);
    EXPECT_EQ(storedIds(), std::vector<int> { study->m_id });
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    // The count is unchanged, so the second examination raised no box of its own.
    EXPECT_EQ(boxes.seen.size(), 1u);
}

TEST_F(MainWindowExamTest, StressStartUpFailuresLeaveNothingBehind)
{
    auto* store = dynamic_cast<TLocalStudyStorage*>(studyStorage);
    ASSERT_NE(store, nullptr);
    // A stored protocol that can be found by name but has no stages; it must be refused like one
    // that does not exist.
    TProtocol empty;
    empty.setType(TProtocol::Treadmill);
    studyStorage->saveProtocol("No stages", empty);
    // The monitor factory returns null, which makes the start fail after the protocol has been
    // accepted.
    MainWindow::setWindowFactories(
        [](TAcqDevice*, TStudy*, TProtocol*, TEquipmentDriver*) -> QWidget* { return nullptr; },
        {});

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
        { "a factory that gives no monitor", "Tilt test", false, "not available" },
        { "low disk space", "Tilt test", true, "not enough free space" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBoxAnswerer boxes;
        // Replaces the real disk figure, so the result does not depend on the machine: 1024 bytes
        // for the full disk, otherwise 1 << 40 bytes, one tebibyte.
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
        // Low disk space is announced as a warning, the other refusals as errors; in all of them
        // the start returns false and no study remains.
        EXPECT_EQ(boxes.seen[0].title, c.fullDisk ? "Warning" : "Error");
        EXPECT_TRUE(m_window->isEnabled());
        EXPECT_TRUE(storedIds().empty());
    }
}

TEST_F(MainWindowExamTest, ATiltTestRunsThroughTheStressPath)
{
    auto* store = dynamic_cast<TLocalStudyStorage*>(studyStorage);
    // Reports ample space, so a nearly full machine cannot stop the examination.
    store->setFreeSpaceQuery([](const QString&) -> int64_t { return int64_t(1) << 40; });
    QPointer<QWidget> stressMonitor;
    TProtocol seen;
    TStudyInfo recorded;
    bool equipment = true;
    MainWindow::setWindowFactories(
        [&](TAcqDevice*, TStudy* study, TProtocol* protocol, TEquipmentDriver* driver) {
            // The factory copies the protocol and the study's record, because the pointers it is
            // handed may not outlast the examination.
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
    // The start changes the caller's record: the type asked for as "Stress test" follows the
    // protocol and becomes "Tilt test", and the channels and the id are filled in as well.
    EXPECT_EQ(info.studyType, "Tilt test");
    EXPECT_EQ(info.channelCount, 3);
    EXPECT_EQ(info.channelNames, "II,V2,V5");
    EXPECT_EQ(recorded.studyType, "Tilt test");
    EXPECT_EQ(seen.stageCount(), 13);
    EXPECT_EQ(seen.type(), TProtocol::TiltTest);
    // The thirteen stages add up to 2760 s, that is 46 minutes.
    EXPECT_DOUBLE_EQ(seen.totalDuration(), 2760.0);
    // No equipment driver is passed for a tilt test.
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
        // 0 lets a write through, and any other value is the error it fails with. The recording's
        // files go on as normal, while the study document meets a full disk.
        const bool recording = path.find(".vxecg") != std::string::npos
            || path.find(".vxbeats") != std::string::npos;
        return recording ? 0 : ENOSPC;
    });
    // The fault is still in force at the retry, so the save fails again, and the second answer
    // declines.
    boxes.answers = { QMessageBox::Retry, QMessageBox::Cancel };
    monitorButton(window, "btnSave")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    // Lifted before the store is asked, so the checks below run without the fault.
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
    const QString shared = m_home.filePath("shared");
    QDir().mkpath(shared);
    // An export that is tried takes the place of the review whether it succeeds or fails, and ends
    // in a message. Without a folder nothing is tried, and the review opens as usual.
    const Case cases[] = {
        { "export on, folder set", true, shared, false, "succesfully exported" },
        { "export on, no folder", true, QString(), true, nullptr },
        { "export on, folder missing", true, m_home.filePath("nowhere"), false,
            "could not be exported" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBoxAnswerer boxes;
        // The list belongs to the fixture and would otherwise carry the review of one case into
        // the next.
        m_reviewed.clear();
        QSettings().setValue("Config/AutoExportStudies", c.autoExport);
        QSettings().setValue("Config/ExportEcgStudyFolder", c.folder);
        // Typing again gives the plain names, because the previous examination emptied the form.
        typeNames("Export", "Ana");
        child<QPushButton>("btnStartEcg")->click();
        EcgMonitorWindow* window = monitor();
        ASSERT_NE(window, nullptr);
        TStudy* study = record(window, 0.3);
        const int id = study->m_id;
        monitorButton(window, "btnSave")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
        // The message may come after the main window is enabled again, so it has a wait of its
        // own; a case without a message passes at once.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c.message == nullptr || !boxes.seen.empty(); }, 10000));
        EXPECT_EQ(m_reviewed.empty(), !c.reviewed);
        if (c.message != nullptr) {
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_TRUE(boxes.seen[0].text.contains(c.message)) << boxes.seen[0].text.toStdString();
        } else {
            EXPECT_TRUE(boxes.seen.empty());
        }
        // Only the case that is reviewed has a window here; its study stays open until that window
        // closes.
        if (m_review)
            m_review->close();
        EXPECT_TRUE(QTest::qWaitFor([id] { return !studyStorage->isStudyOpen(id); }, 10000));
    }
    // Three examinations, but one exported package: the second had no folder and the third a
    // folder that does not exist.
    EXPECT_EQ(QDir(shared).entryList({ "*.vxz" }, QDir::Files).size(), 1);
}

TEST_F(MainWindowExamTest, OpeningAStudyForReview)
{
    const int id = storeEmptyStudy("Tilt test", "Open", "20261219080000");
    m_window->addRecentStudy(id, "20261219080000", "Open", "Ana");
    // No study in the store has this id, so the recent list also holds an entry that leads
    // nowhere.
    m_window->addRecentStudy(987654, "20261219080000", "Missing", "Ana");
    m_window->fillRecentStudies();
    auto* tree = child<QTreeWidget>("treeStudies");
    ASSERT_EQ(tree->topLevelItemCount(), 2);

    TBoxAnswerer boxes;
    // A double click on the date column opens the row's study.
    QTreeWidgetItem* row = tree->topLevelItem(1);
    // The entry added last is at the top, so row 1 is the study that exists. The signal is emitted
    // directly, with column 2, because the column must not matter.
    emit tree->itemDoubleClicked(row, 2);
    EXPECT_EQ(m_reviewed, std::vector<int> { id });
    EXPECT_TRUE(studyStorage->isStudyOpen(id));

    tree->setCurrentItem(row);
    child<QPushButton>("btnOpenOK")->click();
    // The second request, through the button, finds the study under review and must not open
    // another window for it.
    EXPECT_EQ(m_reviewed.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&boxes] { return !boxes.seen.empty(); }, 5000));
    EXPECT_EQ(boxes.seen.back().text, "Study is already open for review");

    m_window->openStudy(987654);
    EXPECT_TRUE(QTest::qWaitFor([&boxes] { return boxes.seen.size() == 2; }, 5000));
    EXPECT_EQ(boxes.seen.back().text, "Study file not found");
    EXPECT_EQ(boxes.seen.back().title, "");

    m_review->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_review.isNull(); }, 5000));
    EXPECT_FALSE(studyStorage->isStudyOpen(id));

    // A factory that gives no window: the study is closed again, with a warning.
    MainWindow::setWindowFactories({}, [](TStudy*) -> QWidget* { return nullptr; });
    // The study is opened before the factory is asked for a window, so when none comes it has to
    // be closed again.
    m_window->openStudy(id);
    EXPECT_TRUE(QTest::qWaitFor([&boxes] { return boxes.seen.size() == 3; }, 5000));
    EXPECT_EQ(boxes.seen.back().title, "Warning");
    EXPECT_FALSE(studyStorage->isStudyOpen(id));
}

// A data root on a read-only medium lists its studies; opening one says what
// is true, once, in the user's language, and opens nothing.
TEST_F(MainWindowExamTest, AStudyOnAReadOnlyRootSaysSoOnce)
{
    TTmpfs medium("8m");
    if (!medium.isMounted())
        GTEST_SKIP() << medium.reason();
    const QString root = medium.filePath("VelmarixStress");
    // The main window works through the global pointer, so replacing the store here moves it to
    // the new data root.
    delete studyStorage;
    studyStorage = new TLocalStudyStorage(root);
    // Filed while the medium can still be written.
    const int id = storeEmptyStudy("ECG", "Archived", "20261219080000");
    // The store is closed before the medium changes, since a file system with files open for
    // writing cannot be made read-only. The pointer is cleared so that a failed ASSERT does not
    // leave it pointing at a deleted store.
    delete studyStorage;
    studyStorage = nullptr;
    ASSERT_TRUE(medium.setReadOnly(true));
    studyStorage = new TLocalStudyStorage(root);

    QTranslator translator;
    ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
    for (bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        if (spanish)
            QCoreApplication::installTranslator(&translator);
        TBoxAnswerer boxes;
        m_window->openStudy(id);
        ASSERT_TRUE(QTest::qWaitFor([&boxes] { return !boxes.seen.empty(); }, 5000));
        // Waits a little longer, so that a second box for the same failure would be counted.
        QTest::qWait(200);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text,
            spanish ? "El estudio está en una carpeta o un soporte de solo lectura y no se puede "
                      "abrir"
                    : "The study is on a read-only folder or medium and cannot be opened");
        EXPECT_TRUE(m_reviewed.empty());
        EXPECT_FALSE(studyStorage->isStudyOpen(id));
        QCoreApplication::removeTranslator(&translator);
    }
    // The store is closed and the medium made writable again before the medium, a local, is
    // destroyed.
    delete studyStorage;
    studyStorage = nullptr;
    ASSERT_TRUE(medium.setReadOnly(false));
}

TEST_F(MainWindowExamTest, CancellingTheStudyDialogKeepsThePanelAndStartsNothing)
{
    typeNames("More", "Ana");
    bool shown = false;
    QTimer poll;
    poll.setInterval(20);
    // The click blocks in the dialog's own loop, so the dialog is rejected from a timer started
    // beforehand.
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        if (auto* dialog = qobject_cast<StudyDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            dialog->reject();
        }
    });
    poll.start();
    child<QPushButton>("btnMoreEcg")->click();
    // Without this, the checks below would also pass if no dialog had opened at all.
    EXPECT_TRUE(shown);
    EXPECT_EQ(child<QLineEdit>("txtLastNameEcg")->text(), "More");
    EXPECT_EQ(monitor(), nullptr);
    EXPECT_TRUE(storedIds().empty());
}

TEST_F(MainWindowExamTest, AcceptingTheStudyDialogResetsThePanelAndStartsWithItsRecord)
{
    TBoxAnswerer boxes;
    typeNames("More", "Ana");
    QTest::keyClicks(child<QLineEdit>("txtAgeEcg"), "54");
    TModalPoller modals;
    QString handedIn;
    // Armed before the click, since the dialog is filled in and accepted while the click is still
    // running.
    modals.whenModal<StudyDialog>([&handedIn](StudyDialog* dialog) {
        auto* last = dialog->findChild<QLineEdit*>("txtLastName");
        handedIn = last->text();
        // Key strokes add to the text, so without this the name would become "MoreMoreno".
        last->clear();
        QTest::keyClicks(last, "Moreno");
        QTest::keyClicks(dialog->findChild<QLineEdit*>("txtIdNumber"), "12345678");
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>("btnMoreEcg")->click();
    EXPECT_EQ(handedIn, "More");

    // The panel is emptied as the examination starts, not only when it ends.
    for (const char* name : { "txtLastNameEcg", "txtFirstNameEcg", "txtAgeEcg" })
        EXPECT_TRUE(child<QLineEdit>(name)->text().isEmpty()) << name;
    EcgMonitorWindow* window = monitor();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(m_window->isEnabled());
    TStudy* study = window->analyzer()->study();
    const int id = study->m_id;
    // The changed name and the id number come from the dialog, while the first name and age,
    // untouched there, were carried over from the panel.
    EXPECT_EQ(std::string(study->property("patient/lastName")), "Moreno");
    EXPECT_EQ(std::string(study->property("patient/firstName")), "Ana");
    EXPECT_EQ(std::string(study->property("patient/age")), "54");
    EXPECT_EQ(std::string(study->property("patient/personIdNumber")), "12345678");
    EXPECT_EQ(std::string(study->property("studyType")), "ECG");
    EXPECT_EQ(study->studyDateTime().size(), 14u);
    EXPECT_EQ(storedIds(), std::vector<int> { id });

    // Closed without a recording, the study is still filed, reviewed and listed.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(m_reviewed, std::vector<int> { id });
    ASSERT_EQ(recent().size(), 1);
    EXPECT_TRUE(recent().at(0).endsWith(QString::fromUtf8("||Moreno||Ana")));
}

namespace {

// The store over the same data root, with saves that fail with a given text
// of the store's, as many times as asked.
class TFailingSaveStorage : public TLocalStudyStorage
{
public:
    using TLocalStudyStorage::TLocalStudyStorage;
    // Has to be set before failures is raised above 0, because it is then the text of the
    // exception.
    const char* failure = nullptr;
    int failures = 0;

    // Counts down before it throws, so with failures at 1 the first save fails and the retry
    // reaches the real save.
    void saveStudy(TStudy* study) override
    {
        if (failures > 0) {
            --failures;
            throw TStudyError(failure);
        }
        TLocalStudyStorage::saveStudy(study);
    }
};

} // namespace

// The save at a review's close that the store refuses: the box says why and
// what helps, in the program's language; another program's lock asks only
// for a wait, a full disk for room. Retry then saves.
TEST_F(MainWindowExamTest, TheSaveBoxSaysWhatHelpsInTheProgramsLanguage)
{
    const QString root = QFile::decodeName(studyStorage->dataPath().c_str());
    // The first store is closed before another is opened over the same data root.
    delete studyStorage;
    studyStorage = nullptr;
    auto* store = new TFailingSaveStorage(root);
    // Both pointers name the same object; store is kept to reach failure and failures, which the
    // base type does not have.
    studyStorage = store;
    const int id = storeEmptyStudy("ECG", "Saved", "20261201100000");

    struct Case
    {
        const char* name;
        const char* thrown;
        bool spanish;
        const char* text;
    };
    // The thrown text is always the English one; the Spanish cases show that the box translates
    // the reason as well as its own words. The advice depends on the reason: wait for the other
    // program, or free some space.
    const Case cases[] = {
        { "in use, en", "The study index is in use by another program", false,
            "The study could not be saved: The study index is in use by another program\n"
            "Wait until the other program has finished, then try again." },
        { "in use, es", "The study index is in use by another program", true,
            "No se pudo guardar el estudio: Otro programa está usando el índice de estudios\n"
            "Espere a que el otro programa termine y vuelva a intentarlo." },
        { "full disk, en", "Write error", false,
            "The study could not be saved: Write error\n"
            "Free some disk space or check the data folder, then try again." },
        { "full disk, es", "Write error", true,
            "No se pudo guardar el estudio: Error de escritura\n"
            "Libere espacio en el disco o revise la carpeta de datos y vuelva a intentarlo." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TProgramLanguage language(c.spanish);
        ASSERT_TRUE(language.loaded());
        m_window->openStudy(id);
        ASSERT_FALSE(m_review.isNull());
        TBoxAnswerer boxes;
        boxes.answers = { QMessageBox::Retry };
        // Armed after the study has been opened and before the review closes, so the save made at
        // the close is the one that fails.
        store->failure = c.thrown;
        store->failures = 1;
        m_review->close();
        // The window may be gone before the retried save has closed the study, so both are
        // awaited.
        ASSERT_TRUE(QTest::qWaitFor(
            [this, id] { return m_review.isNull() && !studyStorage->isStudyOpen(id); }, 10000));
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Error");
        EXPECT_EQ(boxes.seen[0].text.toStdString(), c.text);
        // Shows that the failure really took place; with one box seen and the study closed, the
        // retry went through.
        EXPECT_EQ(store->failures, 0);
    }
}
