/*
 * Checks the stress-test review window and the stage calculations behind it, mostly from the
 * outside: a test opens a study, drives the widgets by their object names and compares the table,
 * labels and plots with the results held in the study. The plain tests call the calculations
 * directly. The fixture tests share one recorded study on disk, but each gets its own settings
 * folder, store and window. A window must be opened after the settings and translations it is to
 * use, and closed before its study. What the window saves on closing is read only after it has
 * been destroyed.
 */
#include "StressReviewWindow.h"

#include "QPlotGraphic.h"
#include "QSignalBrowseDisplay.h"
#include "StressStudyFixture.h"
#include "StudyDialog.h"
#include "TAverageBeat.h"
#include "TCutTexts.h"
#include "TDisplayMenuChoice.h"
#include "TIirFilterSet.h"
#include "TModalPoller.h"
#include "TProgramLanguage.h"
#include "TReportValues.h"
#include "TResult.h"
#include "TStageResults.h"
#include "TVector.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace stressfixture;

namespace {

// Stage length of the recorded study, in seconds. The four stages then run 0-30, 30-60, 60-90 and
// 90-120, so stage n starts at n * kStage and ends at (n + 1) * kStage. Expected positions in the
// tests are written that way.
constexpr double kStage = 30.0;

// A store whose saves can be made to fail, as a full disk does.
class TFailingStore : public TLocalStudyStorage
{
public:
    using TLocalStudyStorage::TLocalStudyStorage;
    // Off by default, so a test can set up its study normally and switch failures on just before
    // the save it wants to break. Each test has a new store, so the flag needs no reset.
    bool failSaves = false;
    void saveStudy(TStudy* study) override
    {
        // Throws before the base class is reached, so a failed save writes nothing. The message
        // text matters: tests look for it, and for its translation, in the warning shown to the
        // user.
        if (failSaves)
            throw std::runtime_error("Write error");
        TLocalStudyStorage::saveStudy(study);
    }
};

// Runs act on the next visible modal window of class T.
template <typename T> void whenModal(std::function<void(T*)> act)
{
    // A static in a function template exists once for each T, so an action for StudyDialog and one
    // for QMessageBox can wait at the same time without replacing each other. Register the action
    // before the click that opens the window, since the test's own code cannot act while a modal
    // window is running.
    static TModalPoller modals;
    modals.whenModal<T>(std::move(act));
}

// Fixture for tests that need a real window. Studies opened through openRecorded() or written()
// are noted in m_opened and closed in TearDown. A test that closes a study itself must also clear
// m_opened, or the study would be closed twice.
class StressReviewTest : public ::testing::Test
{
protected:
    // Writes the recorded study once for the whole suite. Its folder is shared, so what a test
    // saves into that study stays on disk for the tests that run later; edits that are only made
    // in memory do not.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        TLocalStudyStorage store(s_dir->filePath("root"));
        // The global points at a local store here, so it has to be set before the study is written
        // and cleared again before this function returns and the store is destroyed.
        studyStorage = &store;
        s_recorded = writeRecordedStudy(&store, treadmill(kStage), kStage);
        studyStorage = nullptr;
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder and the studies in it, so this can
        // only happen once no test needs them.
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        // Redirects the settings to this test's own folder. The path has to be set before a
        // QSettings object is made, because it has no effect on existing ones. The window reads
        // its settings when it opens, so a test stores them after this and before open().
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
        m_store = std::make_unique<TFailingStore>(s_dir->filePath("root"));
        studyStorage = m_store.get();
    }
    void TearDown() override
    {
        // The order matters: the window works on a raw study pointer and writes to the study and
        // the settings as it closes, so it goes first. The studies are closed next, while the
        // store still exists, and the store goes last, after the global no longer points at it.
        m_window.reset();
        for (TStudy* study : m_opened)
            m_store->closeStudy(study);
        studyStorage = nullptr;
        m_store.reset();
    }

    TStudy* openRecorded()
    {
        TStudy* study = m_store->openStudy(s_recorded);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one. The same holds in open() and child().
        EXPECT_NE(study, nullptr);
        m_opened.push_back(study);
        return study;
    }
    // Writes a new study with the given protocol, channel names and length in seconds through this
    // test's store. The length may differ from the protocol's: some tests pair a 240 s plan with
    // 30 s of signal.
    TStudy* written(const TProtocol& plan, const std::vector<std::string>& names, double seconds)
    {
        TStudy* study = writeThroughStore(m_store.get(), plan, names, seconds);
        m_opened.push_back(study);
        return study;
    }
    StressReviewWindow* open(TStudy* study)
    {
        // The new window is built before the assignment destroys the old one. A test that depends
        // on what the old window stores when it closes must therefore call m_window.reset() first.
        m_window = std::make_unique<StressReviewWindow>(nullptr, study);
        m_window->resize(1280, 800);
        m_window->show();
        // Key presses, mouse clicks, focus and cell editors need a window that is really on
        // screen, so wait until it is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return m_window.get();
    }
    template <typename T> T* child(const char* name)
    {
        // Searches all descendants by object name, so these strings must match the names given in
        // the form. Renaming a widget there breaks the tests at run time, not when they are
        // compiled.
        T* widget = m_window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QTreeWidget* table() { return child<QTreeWidget>("treeProtocol"); }
    QString cell(int row, int column) { return table()->topLevelItem(row)->text(column); }
    // What the editor's commit does to the item.
    void type(int row, int column, const QString& text)
    {
        // setText makes the tree emit itemChanged at once, so when this returns the window has
        // already stored and reformatted the entry or put the old text back. It also bypasses the
        // edit flags, which lets a test send text to columns where no editor opens.
        table()->topLevelItem(row)->setText(column, text);
    }

    static QTemporaryDir* s_dir;
    static int s_recorded;
    QTemporaryDir m_dir;
    std::unique_ptr<TFailingStore> m_store;
    // Raw pointers: studies are given back through the store's closeStudy(), not deleted here.
    std::vector<TStudy*> m_opened;
    // Declared last, so it is destroyed first should the fixture go away without TearDown having
    // reset it.
    std::unique_ptr<StressReviewWindow> m_window;
};

QTemporaryDir* StressReviewTest::s_dir = nullptr;
int StressReviewTest::s_recorded = 0;

// Finds a per-stage result, indexed by stage number from 0. The cast gives null if the result is
// of another class, and callers use the pointer directly, so the name must be that of an array.
TResultArray* arr(TStudy* s, const char* name)
{
    return dynamic_cast<TResultArray*>(s->m_results->find(name));
}
// Same as arr(), for results kept as points over time. Here x is the time in seconds from the
// start of the recording, not a stage number.
TResultTrend* trend(TStudy* s, const char* name)
{
    return dynamic_cast<TResultTrend*>(s->m_results->find(name));
}

// Waits for the window's next 200 ms average tick to have run: the spy is
// connected after the window's own handler, so it sees the tick once the
// handler is done.
bool waitForAverageTick(QWidget* window)
{
    // The timer is recognised by its 200 ms interval among the window's direct children. Changing
    // that interval makes this return false straight away, as does a timer that is not running. A
    // tick that never comes gives false after 30 s.
    for (QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == 200 && timer->isActive()) {
            QSignalSpy tick(timer, &QTimer::timeout);
            return tick.wait(30000);
        }
    }
    return false;
}

} // namespace

// METS are oxygen uptake in ml/kg/min divided by 3.5. A stage at rest gives 3.5 / 3.5 = 1.0.
TEST(TStageResults, AcsmMets)
{
    TProtocol tm = treadmill(60);
    EXPECT_NEAR(TStageResults::computeMets(tm, 0, 70), 1.0, 1e-9);
    // 2.7 km/h is 45 m/min. Walking at 10 % grade costs 0.1 * 45 + 1.8 * 45 * 0.10 + 3.5 = 4.5 +
    // 8.1 + 3.5 = 16.1.
    EXPECT_NEAR(TStageResults::computeMets(tm, 1, 70), 16.1 / 3.5, 1e-6); // 4.6
    // The treadmill formulas do not contain the body weight, so a weight of 0 still gives a value.
    EXPECT_EQ(QString::asprintf("%.1f", TStageResults::computeMets(tm, 1, 0)), "4.6");
    // 8.0 km/h is 133.3 m/min and counts as running: 0.2 * 133.3 + 0.9 * 133.3 * 0.18 + 3.5 =
    // 51.77, and 51.77 / 3.5 = 14.8.
    EXPECT_EQ(QString::asprintf("%.1f", TStageResults::computeMets(tm, 2, 0)), "14.8");
    TProtocol ergo;
    ergo.setType(TProtocol::Ergometer);
    ergo.addErgometerStage(TStage::Exercise, 60, 100);
    // On the ergometer the load is shared over the body weight: (100 * 10.8 / 70 + 7) / 3.5 = 6.4.
    // With a weight of 0 there is nothing to divide by, and the result is 0 instead of infinity.
    EXPECT_EQ(QString::asprintf("%.1f", TStageResults::computeMets(ergo, 0, 70)), "6.4");
    EXPECT_EQ(TStageResults::computeMets(ergo, 0, 0), 0.0);
    TProtocol tilt;
    tilt.setType(TProtocol::TiltTest);
    // The stage has a speed and an incline, so the 0 below comes from the protocol type and not
    // from a missing load.
    tilt.addTreadmillStage(TStage::Rest, 60, 3, 3);
    EXPECT_EQ(TStageResults::computeMets(tilt, 0, 70), 0.0);
    EXPECT_EQ(TStageResults::computeMets(tm, 9, 70), 0.0) << "no such stage";
}

// A stage edit corrects the stage's own last measurement, never one of the stage before.
TEST(TStageResults, StagePointLiesInsideTheStage)
{
    TProtocol p = treadmill(60); // stages end at 60, 120, 180, 240
    TResultTrend t;
    t.append(50, 1); // stage 0, 10 s before its end
    t.append(125, 2); // stage 2, 55 s before its end
    EXPECT_EQ(TStageResults::stagePoint(p, 0, t), 0);
    EXPECT_EQ(TStageResults::stagePoint(p, 1, t), -1) << "stage 1 has no point of its own";
    EXPECT_EQ(TStageResults::stagePoint(p, 2, t), -1) << "20 s or more before the end";
    TResultTrend partner;
    partner.append(50, 10);
    partner.append(125, 20);
    // Stage 1 has no point, so one is inserted at its end, 120 s, between the points at 50 and
    // 125. The trend stays sorted by time, and the partner trend gets its value at the same index,
    // as with systolic and diastolic pressure.
    TStageResults::setStagePoint(p, 1, &t, 7, &partner, 70);
    ASSERT_EQ(t.count(), 3);
    EXPECT_EQ(t.x(1), 120.0);
    EXPECT_EQ(t.y(1), 7.0);
    EXPECT_EQ(partner.y(1), 70.0);
    EXPECT_EQ(t.y(0), 1.0) << "stage 0's measurement untouched";
    // The second call finds the point that the first one put at 120 s and overwrites it, so
    // repeated edits do not pile up points.
    TStageResults::setStagePoint(p, 1, &t, 8, &partner, 80);
    EXPECT_EQ(t.count(), 3) << "the point at the stage end is found again";
    EXPECT_EQ(t.y(1), 8.0);

    // The 20 s bound: a point that far back is another measurement.
    struct Case
    {
        const char* name;
        double x;
        int found;
    };
    // Stage 2 ends at 180 s. The point at 160.5 is 19.5 s back and is found as index 0; the one at
    // 160.0 is exactly 20 s back and is not, so the bound itself is excluded.
    const Case cases[] = {
        { "19.5 s before the end", 160.5, 0 },
        { "exactly 20 s before the end", 160.0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TResultTrend near;
        near.append(c.x, 150);
        EXPECT_EQ(TStageResults::stagePoint(p, 2, near), c.found);
    }
}

TEST(TStageResults, TypedValues)
{
    struct Case
    {
        const char* text;
        const char* unit;
        bool ok;
        double value;
    };
    // Surrounding spaces and a trailing unit are accepted, and a comma counts as a decimal point.
    // Anything left after the number and the unit refuses the entry: "1.5 mm/s" read with the unit
    // "mm" leaves "/s".
    const Case cases[] = {
        { "2.7", "km/h", true, 2.7 },
        { " 8.0 km/h ", "km/h", true, 8.0 },
        { "2,5", "km/h", true, 2.5 },
        { "-1.5", "mm", true, -1.5 },
        { "-1.5 mm", "mm", true, -1.5 },
        { "abc", "mm", false, 0 },
        { "", "", false, 0 },
        { "12abc", "", false, 0 },
        { "1.5 mm/s", "mm", false, 0 },
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(TStageResults::parseNumber(c.text, c.unit, &v), c.ok) << c.text;
        // The value is compared only for accepted text; the test makes no demand on the output of
        // a refused one.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    int s = 0;
    int d = 0;
    EXPECT_TRUE(TStageResults::parsePressure("140/90 mmHg", &s, &d));
    EXPECT_EQ(s, 140);
    EXPECT_EQ(d, 90);
    EXPECT_FALSE(TStageResults::parsePressure("140", &s, &d));
    // The systolic pressure has to be the higher one, and 0/0 is refused as well. A heart rate of
    // 0 is accepted, because there it means not measured. The next accepted rate is 20.
    EXPECT_FALSE(TStageResults::isValidPressure(80, 120));
    EXPECT_FALSE(TStageResults::isValidPressure(0, 0));
    EXPECT_TRUE(TStageResults::isValidHeartRate(0)) << "not measured";
    EXPECT_FALSE(TStageResults::isValidHeartRate(19));
    EXPECT_TRUE(TStageResults::isValidHeartRate(20));
    EXPECT_FALSE(TStageResults::isValidPressure(301, 90));
    EXPECT_TRUE(TStageResults::isValidPressure(300, 1));
}

TEST_F(StressReviewTest, TableOfARecordedTreadmillTest)
{
    TStudy* study = openRecorded();
    open(study);
    // Ten columns is the treadmill layout, with separate speed and incline columns. Protocols with
    // a single load column have one fewer before the METS, so the column numbers used here do not
    // carry over to them.
    QTreeWidget* tree = table();
    ASSERT_EQ(tree->columnCount(), 10);
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->headerItem()->text(2), "Speed");
    EXPECT_EQ(tree->headerItem()->text(8), "ST [V5]");
    EXPECT_EQ(tree->headerItem()->text(9), "\u2206ST [V5]");
    const char* stages[] = { "Rest 1", "Exercise 1", "Exercise 2", "Recovery 1" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cell(i, 0), stages[i]);
    EXPECT_EQ(cell(1, 1), "00:30");
    EXPECT_EQ(cell(2, 2), "8.0 km/h");
    EXPECT_EQ(cell(2, 3), "18.0 %");
    EXPECT_EQ(cell(1, 4), "4.6");
    EXPECT_EQ(cell(2, 5), QString::number(int(arr(study, "BPMPerStage")->at(2))));
    EXPECT_EQ(cell(2, 6), "180/85");
    // ST depression is the main finding: negative, in mm.
    EXPECT_TRUE(cell(2, 8).startsWith("-1.")) << cell(2, 8).toStdString();
    EXPECT_EQ(child<QPlotGraphic>("graphicST")->isHidden(), false);
}

TEST_F(StressReviewTest, EditingLoadHeartRateAndPressure)
{
    TStudy* study = openRecorded();
    open(study);
    // Speed and incline are edited one after the other, and each edit recomputes the METS. 14.8 is
    // reached only once both match the load of stage 2.
    type(1, 2, "8.0");
    type(1, 3, "18");
    EXPECT_EQ(cell(1, 2), "8.0 km/h");
    EXPECT_EQ(cell(1, 3), "18.0 %");
    EXPECT_EQ(cell(1, 4), "14.8");
    EXPECT_NEAR(study->m_results->m_maxMETS->m_value, 51.77 / 3.5, 0.01);
    EXPECT_NEAR(study->m_results->m_maxVO2->m_value, 51.77, 0.05);
    TResultTrend* mets = trend(study, "METSTrend");
    // The trend has to follow the table, so the points strictly inside stage 1, between 30 and 60
    // s, are checked against the new load.
    for (int k = 0; k < mets->count(); ++k)
        if (mets->x(k) > kStage && mets->x(k) < 2 * kStage) {
            EXPECT_NEAR(mets->y(k), 51.77 / 3.5, 0.01);
        }

    // A manual METS gives way to the load's again on the next load edit.
    type(1, 4, "9.5");
    EXPECT_EQ(arr(study, "METSPerStage")->at(1), 9.5);
    type(1, 2, "2.7");
    type(1, 3, "10");
    EXPECT_EQ(cell(1, 4), "4.6");

    // The heart rate goes first because the double product is formed from it when the pressure is
    // typed: 120 * 140 = 16800.
    type(1, 5, "120");
    const int pointsBefore = trend(study, "sysBPTrend")->count();
    type(1, 6, "140/90 mmHg");
    EXPECT_EQ(cell(1, 6), "140/90");
    EXPECT_EQ(cell(1, 7), "16800");
    EXPECT_EQ(arr(study, "DPPerStage")->at(1), 16800.0);
    EXPECT_EQ(trend(study, "sysBPTrend")->count(), pointsBefore) << "the measurement corrected";
    // Stage 1 ends at 60 s, so this reads the trends at 50 s. The edit has to change the
    // measurement already there, which is why the number of points must stay the same.
    EXPECT_EQ(trend(study, "sysBPTrend")->valueAt(2 * kStage - 10), 140.0);
    EXPECT_EQ(trend(study, "diaBPTrend")->valueAt(2 * kStage - 10), 90.0);
    EXPECT_EQ(trend(study, "DPTrend")->valueAt(2 * kStage - 10), 16800.0);
    // The maximum is taken over the stages: stage 2 still has 180, so 140 in stage 1 does not
    // change it.
    EXPECT_EQ(study->m_results->m_maxSysBP->m_value, 180.0);

    // Without a systolic pressure an HR edit leaves the double product alone.
    arr(study, "sysBPPerStage")->set(3, 0);
    const double dp3 = arr(study, "DPPerStage")->at(3);
    type(3, 5, "200");
    EXPECT_EQ(arr(study, "BPMPerStage")->at(3), 200.0);
    EXPECT_EQ(arr(study, "DPPerStage")->at(3), dp3);
    EXPECT_EQ(study->m_results->m_maxBPM->m_value, 200.0);

    type(2, 8, "-2.5");
    // The table shows ST levels in mm, while the stored value is a tenth of that: -2.5 mm is kept
    // as -0.25. The 10 in the name is the index of lead V5.
    EXPECT_DOUBLE_EQ(arr(study, "STLevelPerStage(10)")->at(2), -0.25);
    EXPECT_EQ(cell(2, 8), "-2.5 mm");
}

// Each refused entry shows the stored value again and changes nothing.
TEST_F(StressReviewTest, RefusedEntriesRestoreTheCell)
{
    TStudy* study = openRecorded();
    open(study);
    struct Case
    {
        int column;
        const char* text;
    };
    // The entries cover text that is no number, values outside the range of their column, and the
    // columns that are not results: 0, 1 and 7.
    const Case cases[] = {
        { 2, "fast" },
        { 2, "41" },
        { 2, "-1" },
        { 3, "21" },
        { 4, "31" },
        { 4, "x" },
        { 5, "19" },
        { 5, "251" },
        { 5, "abc" },
        { 6, "80/120" },
        { 6, "0/0" },
        { 6, "301/80" },
        { 6, "140" },
        { 8, "-10.5" },
        { 9, "12" },
        { 8, "deep" },
        { 7, "99999" },
        { 0, "x" },
        { 1, "99:00" },
    };
    for (const Case& c : cases) {
        const QString before = cell(2, c.column);
        const double sys = arr(study, "sysBPPerStage")->at(2);
        const double bpm = arr(study, "BPMPerStage")->at(2);
        type(2, c.column, c.text);
        EXPECT_EQ(cell(2, c.column), before) << c.column << " " << c.text;
        EXPECT_EQ(arr(study, "sysBPPerStage")->at(2), sys);
        EXPECT_EQ(arr(study, "BPMPerStage")->at(2), bpm);
    }
    // The limits themselves are accepted: 250 follows the refused 251, and 10 mm is stored as 1.0.
    type(2, 5, "250");
    EXPECT_EQ(arr(study, "BPMPerStage")->at(2), 250.0);
    type(2, 8, "10");
    EXPECT_DOUBLE_EQ(arr(study, "STLevelPerStage(10)")->at(2), 1.0);
}

TEST_F(StressReviewTest, OnlyResultCellsOpenAnEditor)
{
    open(openRecorded());
    QTreeWidget* tree = table();
    QTreeWidgetItem* row = tree->topLevelItem(1);
    // Makes the whole row editable by its flags, so a column that still opens no editor is being
    // held back by the window. Flags belong to a row, not to one cell.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    for (int column = 0; column < 10; ++column) {
        tree->setCurrentItem(row, column);
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_F2);
        QWidget* editor = tree->indexWidget(tree->currentIndex());
        // Editors open for columns 2 to 6, 8 and 9. The name, the duration and the double product,
        // which is derived from heart rate and pressure, stay closed.
        EXPECT_EQ(editor != nullptr, column >= 2 && column != 7) << column;
        if (editor != nullptr)
            QTest::keyClick(editor, Qt::Key_Escape);
    }
}

TEST_F(StressReviewTest, PlotsAndBrowserFollowEachOther)
{
    TStudy* study = openRecorded();
    open(study);
    auto* browser = child<QSignalBrowseDisplay>("ecgDisplay1");
    auto* hr = child<QPlotGraphic>("graphicHR");
    // Selecting the row of stage 2 moves the ECG page and the plot cursors to the start of that
    // stage, 60 s.
    table()->setCurrentItem(table()->topLevelItem(2));
    EXPECT_DOUBLE_EQ(browser->startTime(), 2 * kStage);
    EXPECT_NEAR(hr->selectedX(), 2 * kStage, 0.02);
    EXPECT_NEAR(child<QPlotGraphic>("graphicMETS")->selectedX(), 2 * kStage, 0.02);
    EXPECT_TRUE(child<QLabel>("lblStageInfo")->text().contains("8.0 km/h / 18 %"));
    EXPECT_EQ(child<QLabel>("lblTotalElapsedTime")->text(), " 1:00 total");
    EXPECT_TRUE(child<QLabel>("lblHRInfo")->text().contains("max 170"));

    // A click on a plot moves the ECG; near the end the page ends at the end.
    QTest::mouseClick(hr, Qt::LeftButton, {}, QPoint(hr->width() - 3, hr->height() / 2));
    // The latest possible page start is the recording's length less one page. A click at the right
    // edge and a position far past the end both stop there, and a negative position stops at 0.
    const double last = study->m_ecgFile->duration() - browser->visibleDuration();
    EXPECT_NEAR(browser->startTime(), last, 0.02);
    m_window->moveTo(1e6);
    EXPECT_NEAR(browser->startTime(), last, 0.02);
    m_window->moveTo(-5);
    EXPECT_EQ(browser->startTime(), 0.0);
}

TEST_F(StressReviewTest, FilterChangeRebuildsTheReferenceBeat)
{
    open(openRecorded());
    StressReviewWindow* w = m_window.get();
    ASSERT_TRUE(w->averageBeat()->hasReference());
    // Taken before the click, because the filter change replaces the reference beat. The two are
    // compared sample by sample, so their lengths are checked first.
    const TVector before = w->averageBeat()->referenceAverage(1);
    child<QPushButton>("btnFilterLowpass")->click();
    EXPECT_FALSE(w->filters()->lowPassOn());
    // The average must read the filter set's current output. If it kept the earlier signal, new
    // beats would be averaged from data the ECG display no longer shows.
    EXPECT_EQ(w->averageBeat()->signal(), w->filters()->output());
    ASSERT_TRUE(w->averageBeat()->hasReference());
    const TVector after = w->averageBeat()->referenceAverage(1);
    ASSERT_EQ(after.count(), before.count());
    double diff = 0;
    for (int k = 0; k < after.count(); ++k)
        diff = std::max(diff, std::abs(after[k] - before[k]));
    EXPECT_GT(diff, 0.0) << "built again from the unfiltered signal";
}

TEST_F(StressReviewTest, StLeadFromSettingsWithItsFallback)
{
    QSettings().setValue("ReviewWindow/STLeadName", "CM5");
    open(openRecorded());
    EXPECT_EQ(m_window->stLead(), 12);
    // Closing the window stores its lead, so it has to be gone before the next name is written;
    // otherwise the "X9" set below would be overwritten. The study itself stays open and is
    // reused.
    m_window.reset();
    QSettings().setValue("ReviewWindow/STLeadName", "X9");
    open(m_opened.front());
    // An unknown lead name falls back to index 0, lead I.
    EXPECT_EQ(m_window->stLead(), 0);
    EXPECT_EQ(table()->headerItem()->text(8), "ST [I]");
    m_window->setStLead(10);
    EXPECT_EQ(table()->headerItem()->text(8), "ST [V5]");
    m_window.reset();
    EXPECT_EQ(QSettings().value("ReviewWindow/STLeadName").toString(), "V5");
}

TEST_F(StressReviewTest, TiltTestLayoutAndPhaseNames)
{
    TProtocol tilt;
    tilt.setType(TProtocol::TiltTest);
    tilt.addTreadmillStage(TStage::Rest, 60, 0, 0);
    tilt.addTreadmillStage(TStage::Exercise, 60, 0, 0);
    tilt.addTreadmillStage(TStage::Recovery, 60, 0, 0);
    open(written(tilt, { "I", "II", "III" }, 180));
    EXPECT_TRUE(child<QPlotGraphic>("graphicDP")->isHidden());
    EXPECT_TRUE(child<QPlotGraphic>("graphicST")->isHidden());
    EXPECT_TRUE(child<QPlotGraphic>("graphicMETS")->isHidden());
    EXPECT_EQ(child<QPlotGraphic>("graphicHR")->yMax(), 150.0);
    EXPECT_EQ(child<QPlotGraphic>("graphicBP")->yMin(), 0.0);
    EXPECT_EQ(child<QPlotGraphic>("graphicBP")->yMax(), 200.0);
    // Two columns fewer than the treadmill table.
    EXPECT_EQ(table()->columnCount(), 8);
    EXPECT_EQ(cell(0, 0), "Basal 1");
    // The middle phase of a tilt test has an empty name here, so only the space and the number are
    // left.
    EXPECT_EQ(cell(1, 0), " 1");
    EXPECT_EQ(cell(2, 0), "Control 1");
}

TEST_F(StressReviewTest, FewChannelsIgnoreTheHexaxialOrder)
{
    // Stored before opening, so the window finds the order switched on although three channels are
    // too few for it.
    QSettings().setValue("ReviewWindow/HexaxialOrder", true);
    open(written(treadmill(60), { "I", "II", "III" }, 30));
    // No beat after the page start, and no training zone: nothing to divide by.
    EXPECT_EQ(child<QLabel>("lblHR")->text(), "---");
    EXPECT_EQ(child<QLabel>("lblHRInfo")->text(), "---");
    auto* browser = child<QSignalBrowseDisplay>("ecgDisplay1");
    // Emits the browser's menu signal directly, without a mouse. The menu can be looked up right
    // after this, so it must be shown without blocking.
    QMetaObject::invokeMethod(browser, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    auto* menu = m_window->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        EXPECT_NE(a->text(), "Hexaxial order");
    menu->hide();
    m_window.reset();
    // Read after the window has closed, when it has written its settings: an order that could not
    // be applied here must not be lost for studies that have enough channels.
    EXPECT_TRUE(QSettings().value("ReviewWindow/HexaxialOrder").toBool()) << "kept as stored";
}

// Beats every 0.75 s whose first five have no mean RR yet, as the detector
// leaves them; the rate reads "---", never the form's "0", until the page
// starts before a beat that has one, as opened and as opened again.
TEST_F(StressReviewTest, HeartRateWaitsForABeatWithAMeanRr)
{
    TStudy* study = written(treadmill(60), { "I", "II", "III" }, 120);
    // 150 beats, 0.75 s apart, put the last peak at 112.15 s, inside the 120 s recording. Each
    // beat starts 0.1 s before its peak, and those from index 5 on have a mean RR.
    for (int k = 0; k < 150; ++k) {
        const double peak = 0.4 + 0.75 * k;
        TBeat beat;
        beat.setIndex(k, study->m_ecgFile.get());
        for (int c = 0; c < 3; ++c) {
            beat.setMeasurement(c, TBeat::KindPresent, 1.0);
            beat.setMeasurement(c, TBeat::KindR, peak);
        }
        beat.startTime = peak - 0.1;
        beat.duration = 0.75;
        beat.setGlobalValue(TBeat::GlobalBeatTime, peak);
        beat.setGlobalValue(TBeat::GlobalRr, k > 0 ? 0.75 : 0.0);
        beat.setGlobalValue(TBeat::GlobalMeanRr, k >= 5 ? 0.75 : 0.0);
        study->m_beatFile->append(beat);
    }
    // 0.4 + 3.75 - 0.1 = 4.05 s. The page start used below, 4.00, lies just before it, and a mean
    // RR of 0.75 s reads as 60 / 0.75 = 80.
    const double fifth = 0.4 + 0.75 * 5 - 0.1; // the start of the first beat with one
    const int id = study->m_id;
    for (const char* opening : { "opened", "reopened" }) {
        SCOPED_TRACE(opening);
        if (QString(opening) == "reopened") {
            // The window goes before its study is closed, and m_opened is emptied so that TearDown
            // does not close the same study again. The second pass then reads the beats from disk.
            m_window.reset();
            m_store->saveStudy(study);
            m_store->closeStudy(study);
            m_opened.clear();
            study = m_store->openStudy(id);
            ASSERT_NE(study, nullptr);
            m_opened.push_back(study);
        }
        open(study);
        auto* hr = child<QLabel>("lblHR");
        auto* info = child<QLabel>("lblHRInfo");
        EXPECT_EQ(hr->text().toStdString(), "---");
        EXPECT_EQ(info->text().toStdString(), "---");
        // The next beat after 1.0 s starts at 1.05 and has no mean RR. The elapsed time shows that
        // the page did move, so the "---" is not simply left over from opening.
        m_window->moveTo(1.0);
        EXPECT_EQ(child<QLabel>("lblTotalElapsedTime")->text().toStdString(), " 0:01 total");
        EXPECT_EQ(hr->text().toStdString(), "---");
        m_window->moveTo(fifth - 0.05);
        EXPECT_EQ(hr->text().toStdString(), "80");
        EXPECT_EQ(info->text().toStdString(), "0% max 0<br/>0% sub 0");
        m_window->moveTo(0.0);
        EXPECT_EQ(hr->text().toStdString(), "80") << "kept where the beats have no mean RR";
    }
}

// Every tab's texts read whole at the smallest screen, in the font the
// program gets on X: in Spanish, which the program shows, without a tooltip;
// in English, whose texts are the form's own, a tooltip may show them whole.
TEST_F(StressReviewTest, TextsReadWholeInEnglishAndSpanish)
{
    // This and the font below apply for as long as the objects live, so they are made before the
    // first window and kept through both languages.
    const TProgramStyle style;
    ASSERT_TRUE(style.loaded());
    const TXDefaultFont font;
    TStudy* study = openRecorded();
    for (const char* language : { "en", "es" }) {
        SCOPED_TRACE(language);
        const bool spanish = QString(language) == "es";
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        // Opened after the catalogue is installed, because the form takes its texts when it is
        // built; the reset at the end of the pass removes the window before the catalogue goes.
        open(study);
        m_window->resize(1366, 768);
        auto* tabs = child<QTabWidget>("tabs");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            SCOPED_TRACE(tabs->tabText(tab).toStdString());
            tabs->setCurrentIndex(tab);
            // A tab is laid out when it is first shown. Without handling the events, its texts
            // would be measured against sizes that are not final.
            QCoreApplication::processEvents();
            EXPECT_EQ(cutTexts(m_window.get(), !spanish), "");
        }
        m_window.reset();
    }
}

TEST_F(StressReviewTest, StudyWithoutSamplesOrProtocolOpens)
{
    TStudyInfo record = info({ "I", "II" }, 500);
    TStudy* study = m_store->createStudy(record);
    m_opened.push_back(study);
    open(study);
    m_window->moveTo(12.0);
    // With no samples there is no page to move to, so the position is held at 0 instead of
    // becoming 12 s or a negative start.
    EXPECT_EQ(child<QSignalBrowseDisplay>("ecgDisplay1")->startTime(), 0.0);
    EXPECT_EQ(table()->topLevelItemCount(), 0);
    EXPECT_TRUE(waitForAverageTick(m_window.get())) << "one average tick over nothing";
}

TEST_F(StressReviewTest, WeightChangeRecomputesErgometerMets)
{
    TProtocol ergo;
    ergo.setType(TProtocol::Ergometer);
    ergo.addErgometerStage(TStage::Rest, 60, 0);
    ergo.addErgometerStage(TStage::Exercise, 60, 100);
    QSettings().setValue("Config/ErgometerWorkloadUnits", "watts");
    TStudy* study = written(ergo, { "I", "II", "III" }, 120);
    open(study);
    EXPECT_EQ(cell(1, 2), "100.0 watts");
    // The study was written without METS for its stages, so they are computed once here to give
    // the weight change a known value to start from.
    m_window->recomputeMets();
    EXPECT_EQ(cell(1, 3), "6.4");
    whenModal<StudyDialog>([](StudyDialog* dialog) {
        auto* weight = dialog->findChild<QLineEdit*>("txtWeight");
        ASSERT_NE(weight, nullptr);
        // The field already holds a weight; selecting it makes the typed digits replace it instead
        // of being added to it.
        weight->selectAll();
        QTest::keyClicks(weight, "80");
        dialog->accept();
    });
    child<QPushButton>("btnStudyData")->click();
    EXPECT_STREQ(study->property("patient/weight"), "80");
    // (100 * 10.8 / 80 + 7) / 3.5 = (13.5 + 7) / 3.5 = 5.86, shown as 5.9. It is lower than the
    // 6.4 before, since the same load is shared over more weight.
    EXPECT_EQ(cell(1, 3), QString::asprintf("%.1f", (100 * 10.8 / 80 + 7) / 3.5));
    EXPECT_NEAR(study->m_results->m_maxMETS->m_value, (100 * 10.8 / 80 + 7) / 3.5, 1e-9);
}

TEST_F(StressReviewTest, FailedSaveWarnsAndKeepsTheEdits)
{
    TStudy* study = openRecorded();
    open(study);
    type(2, 5, "150");
    m_store->failSaves = true;
    QString warning;
    // Both actions are registered before the click: accepting the dialog starts the save, and the
    // failure then opens the message box. With no action for the box, the test would hang in it.
    whenModal<StudyDialog>([](StudyDialog* dialog) { dialog->accept(); });
    whenModal<QMessageBox>([&warning](QMessageBox* box) {
        warning = box->text();
        box->accept();
    });
    child<QPushButton>("btnStudyData")->click();
    EXPECT_TRUE(warning.contains("Write error")) << warning.toStdString();
    EXPECT_EQ(arr(study, "BPMPerStage")->at(2), 150.0);
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(StressReviewTest, EditsAndConclusionSurviveAReopen)
{
    TStudy* study = openRecorded();
    open(study);
    type(1, 6, "145/95");
    QTest::keyClicks(child<QTextEdit>("textConclusion"), "Ischaemic response");
    // The typed conclusion is taken over on a tick, so closing early checks that the window also
    // hands over its text on the way out.
    m_window.reset(); // closed before the next tick
    EXPECT_STREQ(study->property("conclusion"), "Ischaemic response");
    m_store->saveStudy(study);
    m_store->closeStudy(study);
    // The study was closed by hand. The new object has to come from disk, since a study still in
    // memory would show the edits whether they had been saved or not.
    m_opened.clear();
    TStudy* again = openRecorded();
    EXPECT_EQ(arr(again, "sysBPPerStage")->at(1), 145.0);
    EXPECT_EQ(arr(again, "diaBPPerStage")->at(1), 95.0);
    EXPECT_STREQ(again->property("conclusion"), "Ischaemic response");
    open(again);
    EXPECT_EQ(cell(1, 6), "145/95");
}

TEST_F(StressReviewTest, MarksAndPhrasesUseTheReviewGroup)
{
    QSettings().setValue("ReviewWindow/PredefinedConclusionList", QStringList { "Normal test" });
    TStudy* study = openRecorded();
    open(study);
    auto* browser = child<QSignalBrowseDisplay>("ecgDisplay1");
    m_window->moveTo(2 * kStage);
    const int before = study->m_events->count();
    child<QPushButton>("btnAddEvent")->click();
    ASSERT_EQ(study->m_events->count(), before + 1);
    // The mark lies at the start of the page, 60 s here, and is the last event in the list.
    EXPECT_DOUBLE_EQ(study->m_events->at(before)->position, browser->startTime());
    EXPECT_EQ(child<QListView>("listPredefinedText")->model()->rowCount(), 1);
    auto* tabs = child<QTabWidget>("tabs");
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Qt reports a focus widget only for the active window, so the window is activated before the
    // tab change that is to move the focus into the conclusion.
    m_window->activateWindow();
    tabs->setCurrentIndex(2);
    EXPECT_EQ(QApplication::focusWidget(), child<QTextEdit>("textConclusion"));
}

// Treadmill METS do not depend on the weight: a manual value stays.
TEST_F(StressReviewTest, WeightChangeLeavesTreadmillMetsAlone)
{
    TStudy* study = openRecorded();
    open(study);
    type(1, 4, "9.5");
    whenModal<StudyDialog>([](StudyDialog* dialog) {
        auto* weight = dialog->findChild<QLineEdit*>("txtWeight");
        ASSERT_NE(weight, nullptr);
        weight->selectAll();
        QTest::keyClicks(weight, "90");
        dialog->accept();
    });
    child<QPushButton>("btnStudyData")->click();
    EXPECT_STREQ(study->property("patient/weight"), "90");
    EXPECT_EQ(cell(1, 4), "9.5");
    EXPECT_EQ(arr(study, "METSPerStage")->at(1), 9.5);
}

// An HR edit in a stage with a systolic pressure gives the stage a new double
// product: stored, in its trend point and maximum, and so on paper.
TEST_F(StressReviewTest, HeartRateEditCarriesTheDoubleProductToTheReport)
{
    TStudy* study = openRecorded();
    open(study);
    ASSERT_EQ(arr(study, "sysBPPerStage")->at(2), 180.0);
    // Stage 2 keeps its systolic 180, so the new product is 160 * 180 = 28800. Each place that
    // shows or stores it is checked below, because a report printed from an older value would
    // contradict the table.
    type(2, 5, "160");
    EXPECT_EQ(arr(study, "DPPerStage")->at(2), 28800.0);
    EXPECT_EQ(cell(2, 7), "28800");
    // Stage 2 ends at 90 s, so its measurement is read at 80 s.
    EXPECT_EQ(trend(study, "DPTrend")->valueAt(3 * kStage - 10), 28800.0)
        << "the measurement's point";
    EXPECT_EQ(study->m_results->m_maxDP->m_value, 28800.0);
    TReportOptions options;
    QList<TReportEvent> events;
    QMap<QString, QString> measurements;
    // The report values are built after the edit and read from the same study. The empty options,
    // events and measurements are enough for these two keys.
    const TReportValues paper(study, &options, &events, &measurements, "watts");
    QString text;
    ASSERT_TRUE(paper.value("stage/DP", 2, text));
    EXPECT_EQ(text, "28800");
    ASSERT_TRUE(paper.value("maxDP", 0, text));
    EXPECT_EQ(text, "28800");
}

// 0 is what a stage without a measurement stores: it can be typed back for the
// heart rate and the loads, and reads as not measured.
TEST_F(StressReviewTest, ZeroCanBeTypedBack)
{
    TStudy* study = openRecorded();
    open(study);
    struct Case
    {
        int column;
        const char* shown;
    };
    const Case cases[] = {
        { 2, "0.0 km/h" },
        { 3, "0.0 %" },
        { 5, "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        type(2, c.column, "0");
        EXPECT_EQ(cell(2, c.column), c.shown);
    }
    TStage& stage = dynamic_cast<TProtocol*>(study->m_protocol.get())->stage(2);
    EXPECT_EQ(stage.value("speed", "km/h"), 0.0);
    EXPECT_EQ(stage.value("incline", "%"), 0.0);
    EXPECT_EQ(arr(study, "BPMPerStage")->at(2), 0.0);
    // The stage still has a systolic pressure, so its product is formed again and becomes 0,
    // unlike the stage without a pressure, where a heart rate edit changes nothing.
    EXPECT_EQ(arr(study, "DPPerStage")->at(2), 0.0);
    // Stage 2 held the highest rate. Setting it to 0 must let the maximum fall to the best of the
    // remaining stages, so it is worked out again and not only raised.
    EXPECT_EQ(study->m_results->m_maxBPM->m_value, 100.0) << "the other stages' maximum";
}

// A blood-pressure edit for a stage whose last point lies exactly 20 s before
// the stage end adds a point at the end; one less far back is corrected.
TEST_F(StressReviewTest, PressureEditAddsAPointAtTwentySeconds)
{
    struct Case
    {
        const char* name;
        double before; // seconds before the stage end
        int added;
    };
    const Case cases[] = {
        { "exactly 20 s before", 20.0, 1 },
        { "19 s before", 19.0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProtocol plan = treadmill(kStage);
        TStudy* study = written(plan, { "I", "II", "III" }, 4 * kStage);
        // Stage 1 ends at 60 s, so the two cases measure at 40 s and at 41 s. Only the point at 41
        // s is near enough to be corrected; for the other, a second point is added at 60 s.
        const double end = plan.stageEndTime(1);
        study->m_results->addBloodPressure(end - c.before, 150, 82);
        // The stage's array values are stored separately from the trends, so both are filled to
        // look like one measurement of 150/82.
        study->m_results->setStage(1, 100, 150, 82, 4.6);
        open(study);
        type(1, 6, "160/90");
        TResultTrend* sys = trend(study, "sysBPTrend");
        ASSERT_EQ(sys->count(), 1 + c.added);
        EXPECT_EQ(sys->valueAt(end), 160.0);
        EXPECT_EQ(trend(study, "diaBPTrend")->valueAt(end), 90.0);
        EXPECT_EQ(trend(study, "DPTrend")->count(), 1 + c.added);
        if (c.added == 1) {
            EXPECT_EQ(sys->x(1), end);
            EXPECT_EQ(sys->y(0), 150.0) << "the measurement 20 s back stays";
        }
        m_window.reset();
    }
}

// Pictures of the window, in English and Spanish, as opened and after edits
// of every kind of stage cell, for a person to look at: written only when
// VX_SCREENSHOT_DIR names a folder.
TEST_F(StressReviewTest, GrabsTheWindow)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VX_SCREENSHOT_DIR not set";
    // Saves two pictures for each name, the whole window and the table's right-hand columns. The
    // folder must already exist, since saving an image does not create it. The wait covers several
    // 200 ms ticks, so the average beat has been drawn.
    auto shot = [&](const QString& name) {
        QTest::qWait(600); // the average beat's tick
        QApplication::processEvents();
        EXPECT_TRUE(m_window->grab().save(QString("%1/%2.png").arg(folder, name)));
        // The result columns, scrolled into view.
        QScrollBar* bar = table()->horizontalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        EXPECT_TRUE(table()->grab().save(QString("%1/%2-results.png").arg(folder, name)));
        // Scrolled back so that the next picture of the whole window starts at the first column
        // again.
        bar->setValue(0);
    };
    for (const char* language : { "en", "es" }) {
        QTranslator translator;
        if (QString(language) == "es") {
            ASSERT_TRUE(translator.load(BUILD_ROOT "/app/VelmarixStressECG_es.qm"));
            // Installed before the first window of this language is opened. The translator is
            // local to the loop, so the windows are closed and it is removed before the pass ends;
            // in the English pass that removal does nothing.
            QCoreApplication::installTranslator(&translator);
        }
        TStudy* study = openRecorded();
        open(study);
        shot(QString("stress-review-%1").arg(language));
        table()->setCurrentItem(table()->topLevelItem(2));
        type(1, 2, "8.0");
        type(1, 3, "18");
        type(1, 6, "140/90");
        type(2, 5, "160");
        type(3, 5, "95");
        type(0, 4, "1.5");
        type(2, 8, "-2.5");
        type(2, 9, "1.2 mm/s");
        // A refused entry, so the picture also shows a cell that has been put back.
        type(3, 6, "abc");
        shot(QString("stress-review-edited-%1").arg(language));
        m_window.reset();
        m_store->closeStudy(study);
        m_opened.clear();

        TProtocol ergo;
        ergo.m_name = "Ergo";
        ergo.setType(TProtocol::Ergometer);
        ergo.addErgometerStage(TStage::Rest, 60, 0);
        ergo.addErgometerStage(TStage::Exercise, 60, 100);
        ergo.addErgometerStage(TStage::Exercise, 60, 150);
        TStudy* bike = written(ergo, { "I", "II", "III" }, 180);
        bike->m_results->setStage(1, 110, 150, 80, 0.0);
        open(bike);
        m_window->recomputeMets();
        type(2, 2, "1200");
        // With one load column in place of speed and incline, the pressure is in column 5, not in
        // column 6 as for the treadmill.
        type(2, 5, "170/85");
        shot(QString("stress-review-ergometer-%1").arg(language));
        m_window.reset();

        TProtocol drug;
        drug.m_name = "Dobutamine";
        drug.setType(TProtocol::Pharmacologic);
        // Inserting at the current count appends the stage, so the doses stay in the order listed.
        // The first one is made the rest stage afterwards.
        for (double dose : { 0.0, 2.5, 10.0 })
            drug.insertStage(drug.stageCount()).setValue("dose", dose, "");
        drug.stage(0).setPhase(TStage::Rest);
        open(written(drug, { "I", "II", "III" }, 180));
        m_window->moveTo(70.0);
        type(2, 2, "20");
        type(1, 5, "120/70");
        shot(QString("stress-review-drug-%1").arg(language));
        m_window.reset();

        TProtocol tilt;
        tilt.m_name = "Tilt test";
        tilt.setType(TProtocol::TiltTest);
        tilt.addTreadmillStage(TStage::Rest, 60, 0, 0);
        tilt.addTreadmillStage(TStage::Recovery, 60, 0, 0);
        tilt.addTreadmillStage(TStage::Recovery, 60, 0, 0);
        open(written(tilt, { "II", "V2", "V5" }, 180));
        type(1, 3, "90");
        shot(QString("stress-review-tilt-%1").arg(language));
        m_window.reset();
        // Closes the three studies written in this pass; the recorded one was closed and taken off
        // the list earlier. Clearing the list keeps TearDown from closing them again.
        for (TStudy* s : m_opened)
            m_store->closeStudy(s);
        m_opened.clear();
        QCoreApplication::removeTranslator(&translator);
    }
}

// The speed, gain and filter buttons and the display menu act on the
// browser; with VX_SCREENSHOT_DIR set, a picture of it for a person to look
// at.
TEST_F(StressReviewTest, TraceButtonsAndMenuDriveTheBrowser)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    open(openRecorded());
    // The filter buttons are toggles and the filters start switched on, so one click turns the
    // mains and baseline filters off. The low-pass button is left alone to show that its filter is
    // not affected.
    for (const char* name : { "btnSpeed12", "btnAmp5", "btnFilterNotch", "btnFilterBaseline" })
        child<QPushButton>(name)->click();
    auto* browser = child<QSignalBrowseDisplay>("ecgDisplay1");
    chooseFromDisplayMenu(m_window.get(), browser, { "Hexaxial order", "Blue", "V2" });
    EXPECT_DOUBLE_EQ(browser->speed(), 12.5);
    EXPECT_DOUBLE_EQ(browser->gain(), 5.0);
    EXPECT_FALSE(m_window->filters()->mainsOn());
    EXPECT_TRUE(m_window->filters()->lowPassOn());
    EXPECT_FALSE(m_window->filters()->baselineOn());
    QTest::qWait(600); // the average beat's tick
    QApplication::processEvents();
    if (!folder.isEmpty()) {
        EXPECT_TRUE(m_window->grab().save(folder + "/stress-review-controls.png"));
    }
    // The display choices are written when the window closes, so the settings are read only after
    // this.
    m_window.reset();
    EXPECT_TRUE(QSettings().value("ReviewWindow/HexaxialOrder").toBool());
    EXPECT_EQ(QSettings().value("ReviewWindow/DisplayColorScheme").toString(), "Blue");
}

// The study data's save that failed warns in the program's language.
TEST_F(StressReviewTest, AFailedSaveWarnsInTheProgramsLanguage)
{
    open(openRecorded());
    m_store->failSaves = true;
    // The same window is used for both languages. The warning is put together when it is shown, so
    // a catalogue installed after opening still has to reach it.
    for (const bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        QString warning;
        // An action serves only the next window of its class, so both are registered again for
        // each language.
        whenModal<StudyDialog>([](StudyDialog* dialog) { dialog->accept(); });
        whenModal<QMessageBox>([&warning](QMessageBox* box) {
            warning = box->windowTitle() + "|" + box->text();
            box->accept();
        });
        child<QPushButton>("btnStudyData")->click();
        // The reason comes from the exception as "Write error" and has to be translated too, not
        // just the sentence around it.
        EXPECT_EQ(warning.toStdString(),
            spanish ? "Advertencia|No se pudo guardar el estudio: Error de escritura"
                    : "Warning|The study could not be saved: Write error");
    }
}
