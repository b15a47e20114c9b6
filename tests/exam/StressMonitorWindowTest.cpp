#include "StressMonitorWindow.h"

#include "BPDialog.h"
#include "ElectrodeStatusWidget.h"
#include "QPlotGraphic.h"
#include "QSignalMonitorDisplay.h"
#include "StressReviewWindow.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TCutTexts.h"
#include "TDisplayMenu.h"
#include "TDisplayMenuChoice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TErgoReport.h"
#include "TEventList.h"
#include "TFirFilterSet.h"
#include "THeartRateTicks.h"
#include "TKipnetTreadmill.h"
#include "TKipnetTreadmillThread.h"
#include "TLocalStudyStorage.h"
#include "TMarkedColumns.h"
#include "TModalPoller.h"
#include "TOlmoErgometer.h"
#include "TOpenedUrls.h"
#include "TPdfTools.h"
#include "TProgramLanguage.h"
#include "TProtocol.h"
#include "TRecordingEquipment.h"
#include "TRecordingPrinter.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TSimulatedErgometer.h"
#include "TSimulatedTreadmill.h"
#include "TStageLabels.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTemporaryHome.h"
#include "TTestExam.h"
#include "TVisibleWindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Readable failures of QString comparisons.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr int kRate = 500;
constexpr int kChunk = 150; // 0.3 s a block

// A store that counts the saves asked of it and whose document writes can be
// made to fail, as on a full disk; it notes which thread wrote a document and
// how many outcomes have been delivered.
class TCountingStore : public TLocalStudyStorage
{
public:
    using TLocalStudyStorage::TLocalStudyStorage;

    void saveStudy(TStudy* study) override
    {
        ++saves;
        TLocalStudyStorage::saveStudy(study);
        ++outcomes;
    }
    void saveStudyInBackground(
        TStudy* study, std::function<void(const std::string& error)> done) override
    {
        ++saves;
        TLocalStudyStorage::saveStudyInBackground(
            study, [this, done = std::move(done)](const std::string& error) {
                ++outcomes;
                if (done)
                    done(error);
            });
    }
    void saveStudyFile(TStudy* study, const char* path) override
    {
        writtenOnGuiThread = QThread::currentThread() == qApp->thread();
        if (failSaves)
            throw std::runtime_error("Write error");
        TLocalStudyStorage::saveStudyFile(study, path);
    }

    int saves = 0;
    int outcomes = 0;
    std::atomic<bool> failSaves { false };
    std::atomic<bool> writtenOnGuiThread { true };
};

// The scripted device, with a link that the test can drop.
class TStatusDevice final : public TScriptedAcqDevice
{
public:
    using TScriptedAcqDevice::TScriptedAcqDevice;
    bool isRunning() override { return running; }
    std::atomic<bool> running { true };
};

TProtocol treadmillProtocol()
{
    TProtocol p;
    p.m_name = "Short Bruce";
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 12, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 10, 2.7, 10.0);
    p.addTreadmillStage(TStage::Exercise, 10, 4.0, 12.0);
    p.addTreadmillStage(TStage::Recovery, 60, 1.5, 0.0);
    return p;
}

// Stages long enough that no automatic prompt is open in an exercise
// stage's first 3 s, unless the first exercise stage is planned shorter.
TProtocol stopProtocol(double firstExercise = 20.0)
{
    TProtocol p;
    p.m_name = "Bruce";
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 12, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, firstExercise, 2.7, 10.0);
    p.addTreadmillStage(TStage::Exercise, 20, 4.0, 12.0);
    p.addTreadmillStage(TStage::Recovery, 60, 1.5, 0.0);
    return p;
}

// Types a reading into a prompt and presses OK.
void answer(BPDialog* prompt, const char* systolic, const char* diastolic, bool print)
{
    ASSERT_NE(prompt, nullptr);
    prompt->findChild<QLineEdit*>("txtSBP")->setText(systolic);
    prompt->findChild<QLineEdit*>("txtDBP")->setText(diastolic);
    prompt->findChild<QCheckBox*>("chkPrint")->setChecked(print);
    QTest::mouseClick(
        prompt->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
        Qt::LeftButton);
}

class StressMonitorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_store = std::make_unique<TCountingStore>(m_home.filePath("root"));
        studyStorage = m_store.get();
    }

    void TearDown() override
    {
        closeExam();
        studyStorage = nullptr;
        m_store.reset();
    }

    // The window, then the examination's parts; the study is closed unsaved.
    void closeExam()
    {
        window.reset();
        m_exam.reset();
        device = nullptr;
        study = nullptr;
    }

    // A study and a scripted device of the given leads (a subset of the 14).
    void open(TProtocol plan, TEquipmentDriver* equipment = nullptr, double seconds = 60.0,
        std::vector<std::string> leads = {}, const TSyntheticEcg* shape = nullptr)
    {
        TSyntheticEcg ecg = shape != nullptr ? *shape : TSyntheticEcg();
        ecg.seconds = seconds;
        std::vector<std::string> all = ecg.names();
        std::vector<int16_t> frames = ecg.frames();
        if (editFrames)
            editFrames(frames, all.size());
        if (leads.empty())
            leads = all;
        std::vector<int16_t> kept;
        const size_t n = all.size();
        for (size_t f = 0; f < frames.size() / n; ++f)
            for (const std::string& lead : leads)
                for (size_t c = 0; c < n; ++c)
                    if (all[c] == lead)
                        kept.push_back(frames[f * n + c]);
        m_exam = std::make_unique<TTestExam>(
            std::make_unique<TStatusDevice>(leads, kRate, std::move(kept), kChunk), m_store.get());
        device = static_cast<TStatusDevice*>(m_exam->setup.device());

        TStudyInfo info;
        info.lastName = lastName;
        info.firstName = firstName;
        info.studyType = "Stress test";
        info.studyDateTime = "20261219090000";
        info.trainingZoneMax = "170";
        info.trainingZoneSubMax = "150";
        study = m_exam->createStudy(info);
        study->putProperty("patient/weight", "70");
        m_exam->setup.setProtocol(std::make_unique<TProtocol>(std::move(plan)));
        // The equipment, with its simulated machine, stays the test's.
        window = std::make_unique<StressMonitorWindow>(
            nullptr, device, study, m_exam->setup.protocol(), equipment);
    }

    // Lets the device deliver this many more seconds, in whole blocks (the
    // driver holds back a last piece of 100 ms or less), and waits until the
    // engine has them.
    void feed(double seconds)
    {
        TEcgAnalyzer* engine = window->analyzer();
        const int blocks = static_cast<int>(std::ceil(seconds * kRate / kChunk - 1e-9));
        const int target = std::min(
            device->totalFrames() / kChunk * kChunk, engine->rawRing()->length() + blocks * kChunk);
        device->release(target - device->released());
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->rawRing()->length() >= target; }, 60000));
    }

    // Up to recording time t, a whole number of blocks.
    void feedTo(double t)
    {
        feed(std::lround((t - now()) * kRate / kChunk) * kChunk / double(kRate));
    }

    double now() const { return study->m_ecgFile->duration(); }

    template <class T> T* child(const char* name) const
    {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string text(const char* label) const { return child<QLabel>(label)->text().toStdString(); }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    bool enabled(const char* button) const { return child<QPushButton>(button)->isEnabled(); }

    void start()
    {
        feed(0.6);
        click("btnStart");
        ASSERT_TRUE(window->analyzer()->isRecording());
    }

    // A full HD monitor whose every status mark is due: a stage page printing
    // (held by the gated printer), a low battery, a lost link and V3 off.
    // The status ticks are the test's.
    void openWithEveryStatusMark(TRecordingPrinter& printer)
    {
        printer.gated = true;
        open(treadmillProtocol(), nullptr, 20.0);
        window->resize(1920, 1080);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        child<QTimer>("statusTimer")->stop();
        start();
        feed(2.0);
        click("btnNext");
        answer(visibleWindow<BPDialog>(), "120", "80", true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return printer.started > 0; }, 20000));
        device->battery = 2.0;
        device->running = false;
        device->offElectrodes = { "V3" };
        device->offChannels = { 8 }; // V3
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->analyzer()->isBatteryLow(); }, 30000));
    }

    QStringList row(int i) const
    {
        QTreeWidget* tree = child<QTreeWidget>("treeProtocol");
        QStringList cells;
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item != nullptr)
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << item->text(c);
        return cells;
    }

    TEvent* lastEvent() const { return study->m_events->at(study->m_events->count() - 1); }
    QStringList eventTexts() const
    {
        QStringList texts;
        for (int i = 0; i < study->m_events->count(); ++i)
            texts << QString::fromStdString(study->m_events->at(i)->description);
        return texts;
    }
    TResultArray* array(const char* name) const
    {
        return static_cast<TResultArray*>(study->m_results->find(name));
    }

    // Changes the device's interleaved frames of all 14 leads before open() keeps its leads.
    std::function<void(std::vector<int16_t>& frames, size_t channels)> editFrames;
    std::string lastName = "Pérez";
    std::string firstName = "Ana";
    TTemporaryHome m_home;
    std::unique_ptr<TCountingStore> m_store;
    std::unique_ptr<TTestExam> m_exam;
    TStatusDevice* device = nullptr; // the examination's
    TStudy* study = nullptr;
    std::unique_ptr<StressMonitorWindow> window;
};

std::string kipnetValue(char letter, int value)
{
    return TKipnetTreadmillThread::valueFrame('2', letter, value);
}

} // namespace

TEST(TStageLabels, NamesStagesAndLoadsByProtocolType)
{
    TStage walk;
    walk.setValue("speed", 2.7, "km/h");
    walk.setValue("incline", 10.0, "%");
    TStage bike;
    bike.setValue("workload", 100.0, "watts");
    TStage dose;
    dose.setValue("dose", 2.5, "");
    TStage wholeDose;
    wholeDose.setValue("dose", 10.0, "");
    struct Case
    {
        const char* name;
        int type;
        std::string unit;
        const TStage* stage;
        QString load;
        QStringList cells;
        int columns;
    };
    const Case cases[] = {
        { "treadmill", TProtocol::Treadmill, "kgm/min", &walk, "2.7 km/h / 10 %",
            { "2.7 km/h", "10.0 %" }, 10 },
        { "ergometer in kgm/min", TProtocol::Ergometer, "kgm/min", &bike, "600.0 kgm/min",
            { "600.0 kgm/min" }, 9 },
        { "ergometer in watts", TProtocol::Ergometer, "watts", &bike, "100.0 watts",
            { "100.0 watts" }, 9 },
        { "fractional dose", TProtocol::Pharmacologic, "kgm/min", &dose, "Dose 2.5", { "3" }, 9 },
        { "whole dose", TProtocol::Pharmacologic, "kgm/min", &wholeDose, "Dose 10", { "10" }, 9 },
        { "tilt test", TProtocol::TiltTest, "kgm/min", &walk, "", {}, 8 },
        { "resting ECG", TProtocol::RestingEcg, "kgm/min", &walk, "", {}, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TStageLabels labels(c.type, c.unit);
        EXPECT_EQ(labels.loadText(*c.stage), c.load);
        EXPECT_EQ(labels.loadCells(*c.stage), c.cells);
        EXPECT_EQ(labels.tableHeader().size(), c.columns);
        EXPECT_EQ(labels.tableHeader().last(), QString("∆ST [V5]"));
    }
}

TEST(TStageLabels, EachWindowKeepsItsOwnPhaseNames)
{
    const TStageLabels tilt(TProtocol::TiltTest, "watts");
    const TStageLabels treadmill(TProtocol::Treadmill, "watts");
    EXPECT_EQ(tilt.stageText(TStage::Rest, 1), "Basal 1");
    EXPECT_EQ(tilt.phaseName(TStage::Exercise), "");
    EXPECT_EQ(tilt.stageText(TStage::Recovery, 2), "Control 2");
    EXPECT_EQ(treadmill.stageText(TStage::Rest, 1), "Rest 1");
    EXPECT_EQ(treadmill.stageText(TStage::Exercise, 3), "Exercise 3");
    EXPECT_EQ(treadmill.stageText(TStage::Recovery, 1), "Recovery 1");
    EXPECT_EQ(treadmill.phaseName(7), "");
}

TEST(StressMonitorWindowStatic, HeartRatePlotShowsTheLastTwoMinutes)
{
    using W = std::pair<double, double>;
    EXPECT_EQ(StressMonitorWindow::heartRateWindow(0), W(0.0, 120.0));
    EXPECT_EQ(StressMonitorWindow::heartRateWindow(100), W(0.0, 120.0));
    EXPECT_EQ(StressMonitorWindow::heartRateWindow(120), W(0.0, 120.0));
    EXPECT_EQ(StressMonitorWindow::heartRateWindow(300), W(180.0, 300.0));
}

TEST_F(StressMonitorWindowTest, SplitsTheLeadsByName)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> leads;
        std::vector<bool> first, second;
        bool secondShown;
    };
    const std::vector<std::string> all = TSyntheticEcg().names();
    const Case cases[] = {
        { "14 leads", all, { 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 },
            { 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0 }, true },
        { "7 leads", { "I", "II", "III", "aVR", "aVL", "aVF", "V5" }, { 1, 1, 1, 1, 1, 1, 1 }, {},
            false },
        { "chest leads first", { "V5", "I", "II", "III", "aVR", "aVL", "aVF", "V1" },
            { 0, 1, 1, 1, 1, 1, 1, 0 }, { 1, 0, 0, 0, 0, 0, 0, 1 }, true },
        { "6 leads", { "I", "II", "III", "aVR", "aVL", "aVF" }, { 1, 1, 1, 1, 1, 1 }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(treadmillProtocol(), nullptr, 2.0, c.leads);
        TDisplayMenu* menu = window->displayMenu();
        for (size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(menu->display(0)->isChannelVisible(int(i)), c.first[i]) << i;
            if (!c.second.empty()) {
                EXPECT_EQ(menu->display(1)->isChannelVisible(int(i)), c.second[i]) << i;
            }
        }
        EXPECT_EQ(!child<QSignalMonitorDisplay>("ecgDisplay2")->isHidden(), c.secondShown);
        closeExam();
    }
}

TEST_F(StressMonitorWindowTest, StopOrCloseBeforeStartRecordsNothing)
{
    open(treadmillProtocol(), nullptr, 5.0);
    EXPECT_EQ(text("lblStageInfo"), "<b>Short Bruce</b>");
    EXPECT_EQ(text("lblPatientName"), "Pérez, Ana");
    EXPECT_TRUE(enabled("btnStart"));
    EXPECT_FALSE(enabled("btnNext"));
    EXPECT_FALSE(enabled("btnRecovery"));
    EXPECT_FALSE(enabled("btnStop"));
    EXPECT_FALSE(child<QAction>("actionSaveEvent")->isEnabled());
    window->show();
    feed(1.0);
    QMetaObject::invokeMethod(child<QPushButton>("btnStop"), "clicked", Q_ARG(bool, false));
    EXPECT_TRUE(window->isVisible()) << "Stop before Start does nothing";
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(now(), 0.0);
    EXPECT_EQ(study->m_events->count(), 0);
    EXPECT_EQ(study->m_protocol, nullptr);
    EXPECT_EQ(m_store->saves, 0);
}

// The whole treadmill path over a pseudo-terminal: automatic change with the
// loads sent, Next, Recovery, Stop; the labels, table, events and saves.
TEST_F(StressMonitorWindowTest, RunsATreadmillProtocol)
{
    TSimulatedTreadmill sim;
    auto treadmill = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str());
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return sim.lineState().baud == 4800; }, 30000));
    TSyntheticEcg shape;
    shape.heartRate = [](double) { return 80.0; };
    shape.stLevel[10] = -0.15; // V5
    open(treadmillProtocol(), treadmill.get(), 60.0, {}, &shape);
    start();
    EXPECT_EQ(text("lblStageInfo"), "<b>Short Bruce</b> || Rest 1<br/>0.0 km/h / 0 %");
    EXPECT_TRUE(enabled("btnStop"));
    EXPECT_TRUE(enabled("btnNext"));
    EXPECT_FALSE(enabled("btnRecovery")) << "rest, not exercise";
    EXPECT_EQ(child<QTreeWidget>("treeProtocol")->topLevelItemCount(), 0);
    EXPECT_EQ(child<QTreeWidget>("treeProtocol")->headerItem()->text(9), "∆ST [V5]");

    feed(12.5); // past the rest stage's planned 12 s
    TEcgAnalyzer* engine = window->analyzer();
    ASSERT_EQ(engine->stageIndex(), 1);
    EXPECT_EQ(text("lblStageInfo"), "<b>Short Bruce</b> || Exercise 1<br/>2.7 km/h / 10 %");
    EXPECT_TRUE(enabled("btnRecovery"));
    EXPECT_EQ(m_store->saves, 1);
    ASSERT_TRUE(sim.waitForFrames(3, 30000));
    const std::vector<std::string> sent = sim.texts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), kipnetValue('V', 27)), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), kipnetValue('E', 100)), sent.end());
    ASSERT_EQ(study->m_events->count(), 1);
    const auto* performed = static_cast<TProtocol*>(study->m_protocol.get());
    const double restEnd = performed->stageEndTime(0);
    EXPECT_EQ(lastEvent()->description, "Rest 1");
    EXPECT_DOUBLE_EQ(lastEvent()->position, restEnd - 11.0);
    EXPECT_EQ(lastEvent()->duration, 11.0);
    EXPECT_TRUE(lastEvent()->print);
    EXPECT_EQ(row(0).mid(0, 4), QStringList({ "Rest 1", "00:12", "0.0 km/h", "0.0 %" }));

    feed(6.0); // a stage of less than 5 s would be merged into the one before
    window->updateStatus();
    EXPECT_EQ(text("lblStageElapsedTime"), " 0:06");
    EXPECT_EQ(text("lblStageTime"), "/  0:10 stage");
    EXPECT_EQ(text("lblTotalElapsedTime"),
        QString::asprintf("%2d:%2.2d total", 0, int(now())).toStdString());
    EXPECT_EQ(text("lblHR"), "80");
    EXPECT_EQ(text("lblHRInfo"), "47% max 170<br/>53% sub 150");

    click("btnNext");
    EXPECT_EQ(engine->stageIndex(), 2);
    EXPECT_EQ(text("lblStageInfo"), "<b>Short Bruce</b> || Exercise 2<br/>4.0 km/h / 12 %");
    EXPECT_EQ(lastEvent()->description, "Exercise 1");
    feed(6.0);
    click("btnRecovery");
    EXPECT_EQ(engine->stageIndex(), 3);
    EXPECT_EQ(text("lblStageInfo"), "<b>Short Bruce</b> || Recovery 1<br/>1.5 km/h / 0 %");
    EXPECT_FALSE(enabled("btnNext")) << "the last stage";
    EXPECT_FALSE(enabled("btnRecovery"));
    EXPECT_EQ(m_store->saves, 3);
    ASSERT_TRUE(TPtyPeer::waitUntil(
        [&] {
            const std::vector<std::string> t = sim.texts();
            return std::find(t.begin(), t.end(), kipnetValue('V', 15)) != t.end();
        },
        30000));

    feed(6.0);
    window->show();
    // Stop asks for the last blood pressure, modally; no reading is given.
    TModalPoller modals;
    modals.whenModal<BPDialog>([](BPDialog* prompt) { prompt->reject(); });
    click("btnStop");
    EXPECT_FALSE(engine->isRecording());
    EXPECT_FALSE(window->isVisible()) << "Stop closes the window";
    EXPECT_EQ(m_store->saves, 4) << "one save a stage, the last one included";
    ASSERT_EQ(child<QTreeWidget>("treeProtocol")->topLevelItemCount(), 4);
    EXPECT_EQ(row(3)[0], "Recovery 1");
    // The table against the engine's per-stage results.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QStringList cells = row(i);
        EXPECT_EQ(cells[5], QString::number(int(array("BPMPerStage")->at(i))));
        EXPECT_EQ(cells[6],
            QString("%1/%2")
                .arg(int(array("sysBPPerStage")->at(i)))
                .arg(int(array("diaBPPerStage")->at(i))));
        EXPECT_EQ(cells[6], "0/0") << "no pressure was taken";
        EXPECT_EQ(cells[7], "0");
        EXPECT_EQ(cells[8], QString::asprintf("%.1f mm", array("STLevelPerStage(10)")->at(i) * 10));
        EXPECT_EQ(
            cells[9], QString::asprintf("%.1f mm/s", array("STSlopePerStage(10)")->at(i) * 10));
        const double mets = array("METSPerStage")->at(i);
        EXPECT_EQ(cells[4], mets > 0.0 ? QString::asprintf("%.1f", mets) : QString());
    }
    EXPECT_NEAR(array("BPMPerStage")->at(1), 80.0, 2.0);
    EXPECT_LT(array("STLevelPerStage(10)")->at(1), -0.05) << "the V5 depression is in the table";
    EXPECT_EQ(study->m_events->count(), 4);
    window.reset();
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return !sim.beltRunning(); }, 30000));
}

// A stage close saves the study from a snapshot on a worker; a failed write
// comes back as one warning that blocks nothing, and the recording goes on.
TEST_F(StressMonitorWindowTest, AFailedSaveWarnsAndRecordingGoesOn)
{
    open(treadmillProtocol(), nullptr, 30.0);
    start();
    m_store->failSaves = true;
    feed(12.5);
    ASSERT_EQ(window->analyzer()->stageIndex(), 1);
    EXPECT_TRUE(window->analyzer()->isRecording());
    EXPECT_EQ(m_store->saves, 1);
    QMessageBox* warning = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (warning = window->findChild<QMessageBox*>()) != nullptr; }, 30000));
    EXPECT_EQ(warning->text(), "Write error");
    EXPECT_FALSE(warning->isModal());
    const double before = now();
    feed(2.0);
    EXPECT_GT(now(), before) << "the recording goes on";
    EXPECT_FALSE(m_store->writtenOnGuiThread);
    click("btnNext");
    EXPECT_EQ(m_store->saves, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->outcomes == 2; }, 20000));
    QApplication::processEvents();
    EXPECT_EQ(window->findChildren<QMessageBox*>().size(), 1) << "one warning at a time";

    // The document on the disk is the one of the last save that worked.
    m_store->failSaves = false;
    feed(6.0);
    click("btnNext");
    TModalPoller modals;
    modals.whenModal<BPDialog>([](BPDialog* prompt) { prompt->reject(); });
    click("btnStop");
    EXPECT_EQ(m_store->saves, 4);
    EXPECT_EQ(m_store->outcomes, 4) << "Stop waits for the last stage's save";
    const QString document = m_home.filePath("root") + "/"
        + QString::fromUtf8(study->property("baseFilename")) + ".vxstudy";
    std::unique_ptr<TStudy> stored = m_store->loadStudyFile(document.toLocal8Bit().constData());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(static_cast<TProtocol*>(stored->m_protocol.get())->stageCount(),
        static_cast<TProtocol*>(study->m_protocol.get())->stageCount());
    EXPECT_EQ(stored->m_events->count(), study->m_events->count());
}

// The heart rate at each second of recording, blocks fed as the device
// sends them and the status ticking on the recording's clock: a regular
// rhythm always shows its rate; through a flat line the rate gives way to
// dashes, the training zone with it, until the first beat after the pause.
TEST_F(StressMonitorWindowTest, HeartRateThroughRegularRhythmsAndPauses)
{
    const TPauseCase cases[] = {
        { "40 bpm", 40.0, -1.0, -1.0 },
        { "60 bpm", 60.0, -1.0, -1.0 },
        { "80 bpm", 80.0, -1.0, -1.0 },
        { "120 bpm", 120.0, -1.0, -1.0 },
        { "160 bpm", 160.0, -1.0, -1.0 },
        { "60 bpm, 8 s flat", 60.0, 7.5, 15.5 },
        { "120 bpm, 8 s flat", 120.0, 7.5, 15.5 },
    };
    const double leadIn = 0.6; // what start() feeds before Start
    for (const TPauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double seconds = c.paused() ? 26.0 : 60.0;
        const TSyntheticEcg shape = c.ecg(seconds + leadIn + 1.0);
        editFrames = [&c, leadIn](std::vector<int16_t>& frames, size_t channels) {
            c.flatten(frames, channels, kRate, leadIn);
        };
        TProtocol plan;
        plan.m_name = "Rest";
        plan.setType(TProtocol::Treadmill);
        plan.addTreadmillStage(TStage::Rest, 600, 0.0, 0.0); // no prompt, no stage change
        open(plan, nullptr, shape.seconds, {}, &shape);
        child<QTimer>("statusTimer")->stop(); // the ticks come with the recording's seconds
        start();
        std::vector<TRateTick> ticks;
        for (int second = 1; second <= seconds; ++second) {
            while (now() < second)
                feed(0.3);
            window->updateStatus();
            TBeat newest;
            const double beat = study->m_beatFile->getLast(newest)
                ? newest.globalValue(TBeat::GlobalBeatTime)
                : -1.0;
            ticks.push_back({ now(), child<QLabel>("lblHR")->text(),
                child<QLabel>("lblHRInfo")->text(), beat });
        }
        if (c.paused())
            expectDashesThroughThePause(c, ticks, c.lastQrs(leadIn, shape.seconds));
        else
            expectSteadyRate(c, ticks);
        if (!qEnvironmentVariableIsEmpty("VX_RATE_TICKS"))
            std::cout << c.name << "\n" << describe(ticks).toStdString() << std::endl;
        closeExam();
        editFrames = nullptr;
    }
}

TEST_F(StressMonitorWindowTest, StoresMarkedEvents)
{
    open(treadmillProtocol(), nullptr, 40.0);
    start();
    QAction* mark = child<QAction>("actionSaveEvent");
    QLineEdit* line = child<QLineEdit>("txtEventDescription");
    EXPECT_FALSE(line->isEnabled());
    EXPECT_EQ(line->placeholderText(), "Press <Space> to mark event");

    feed(2.0); // within the first 5 s: the event starts at 0
    mark->trigger();
    EXPECT_TRUE(line->isEnabled());
    EXPECT_EQ(line->placeholderText(), "Describe event and press <Return>");
    EXPECT_FALSE(enabled("btnStudyEvent"));
    QTest::keyClicks(line, "   ");
    EXPECT_TRUE(enabled("btnStudyEvent")) << "blanks count";
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(study->m_events->count(), 1);
    EXPECT_EQ(lastEvent()->description, "") << "stored with its trimmed, empty text";
    EXPECT_EQ(lastEvent()->position, 0.0);
    EXPECT_FALSE(line->isEnabled());

    feed(5.0);
    const double pressedAt = now();
    mark->trigger();
    feed(1.0);
    mark->trigger(); // a second press keeps the first one's time
    QTest::keyClicks(line, "  ST depression ");
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(study->m_events->count(), 2);
    EXPECT_EQ(lastEvent()->description, "ST depression");
    EXPECT_DOUBLE_EQ(lastEvent()->position, pressedAt - 5.0);
    EXPECT_EQ(lastEvent()->duration, 7.0);
    EXPECT_TRUE(lastEvent()->print);

    // The description's time limit; shortened here, its length is checked.
    auto* limit = child<QTimer>("eventTimer");
    EXPECT_EQ(limit->interval(), 10000);
    EXPECT_TRUE(limit->isSingleShot());
    limit->setInterval(50);
    mark->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isEnabled(); }, 30000));
    EXPECT_EQ(study->m_events->count(), 2) << "nothing typed, nothing stored";
    mark->trigger();
    QTest::keyClicks(line, "pain");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isEnabled(); }, 30000));
    ASSERT_EQ(study->m_events->count(), 3);
    EXPECT_EQ(lastEvent()->description, "pain");

    // A description under way at Stop is kept.
    limit->setInterval(10000);
    mark->trigger();
    QTest::keyClicks(line, "dizzy");
    TModalPoller modals;
    modals.whenModal<BPDialog>([](BPDialog* prompt) { prompt->reject(); });
    click("btnStop");
    EXPECT_FALSE(window->analyzer()->isRecording());
    std::vector<std::string> texts;
    for (int i = 0; i < study->m_events->count(); ++i)
        texts.push_back(study->m_events->at(i)->description);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "dizzy"), texts.end());
}

TEST_F(StressMonitorWindowTest, BannersALostTreadmill)
{
    TSimulatedTreadmill sim;
    TKipnetTreadmillTiming quick;
    quick.replyTimeoutMs = 300;
    quick.writeTimeoutMs = 300;
    auto treadmill = std::make_unique<TKipnetTreadmill>(sim.portPath().c_str(), quick);
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return sim.lineState().baud == 4800; }, 30000));
    open(treadmillProtocol(), treadmill.get(), 30.0);
    start();
    QLabel* banner = child<QLabel>("lblErrorBanner");
    EXPECT_TRUE(banner->isHidden());
    sim.unplug();
    click("btnNext"); // the request the worker can no longer serve
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !treadmill->isAvailable(); }, 30000));
    click("btnNext");
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), "Communication with ergometer/treadmill device failed.");
    EXPECT_TRUE(window->analyzer()->isRecording()) << "the test goes on without the treadmill";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(StressMonitorWindowTest, RunsAnErgometerProtocol)
{
    for (const char* unit : { "", "watts" }) {
        SCOPED_TRACE(unit);
        if (*unit != 0)
            QSettings().setValue("Config/ErgometerWorkloadUnits", unit);
        TSimulatedErgometer sim;
        TOlmoErgometerTiming quick; // past the 7 s reset wait at once
        quick.resetWaitStepMs = 5;
        quick.retryMs = 300;
        auto ergometer = std::make_unique<TOlmoErgometer>(sim.portPath().c_str(), quick);
        ASSERT_TRUE(sim.waitForText("rc", 30000));
        TProtocol p;
        p.m_name = "Bike";
        p.setType(TProtocol::Ergometer);
        p.addErgometerStage(TStage::Rest, 3, 0.0);
        p.addErgometerStage(TStage::Exercise, 60, 100.0);
        open(p, ergometer.get(), 10.0);
        start();
        feed(3.5);
        ASSERT_EQ(window->analyzer()->stageIndex(), 1);
        EXPECT_EQ(text("lblStageInfo"),
            *unit != 0 ? "<b>Bike</b> || Exercise 1<br/>100.0 watts"
                       : "<b>Bike</b> || Exercise 1<br/>600.0 kgm/min");
        EXPECT_EQ(row(0)[2], *unit != 0 ? "0.0 watts" : "0.0 kgm/min");
        EXPECT_EQ(child<QTreeWidget>("treeProtocol")->headerItem()->text(2), "Workload");
        EXPECT_TRUE(TPtyPeer::waitUntil(
            [&] { return sim.commandText().find("100\n") != std::string::npos; }, 30000))
            << sim.commandText();
        EXPECT_FALSE(enabled("btnRecovery")) << "no recovery stage follows";
        closeExam();
    }
}

TEST_F(StressMonitorWindowTest, RunsAPharmacologicalProtocol)
{
    TProtocol p;
    p.m_name = "Dobutamine";
    p.setType(TProtocol::Pharmacologic);
    p.insertStage(0).setValue("dose", 10.0, "");
    p.insertStage(1).setValue("dose", 2.5, "");
    p.stage(1).setDuration(30.0);
    open(p, nullptr, 10.0);
    start();
    EXPECT_EQ(text("lblStageInfo"), "<b>Dobutamine</b> || Exercise 1<br/>Dose 10");
    feed(6.0);
    click("btnNext");
    // The header counts as the engine does: its first change always restarts
    // at 1, while the table counts the performed stages.
    EXPECT_EQ(text("lblStageInfo"), "<b>Dobutamine</b> || Exercise 1<br/>Dose 2.5");
    EXPECT_EQ(child<QTreeWidget>("treeProtocol")->headerItem()->text(2), "Dose");
    EXPECT_EQ(row(0).mid(0, 3), QStringList({ "Exercise 1", "00:06", "10" }));
    EXPECT_FALSE(enabled("btnNext")) << "the last stage";
}

// A tilt test: a basal stage, then control stages; their names are not
// translated, there is no load line and the stage events are not printed.
TEST_F(StressMonitorWindowTest, RunsATiltTest)
{
    TProtocol p;
    p.m_name = "Tilt";
    p.setType(TProtocol::TiltTest);
    p.insertStage(0).setPhase(TStage::Rest);
    p.stage(0).setDuration(3.0);
    for (int i = 1; i <= 3; ++i) {
        p.insertStage(i).setPhase(TStage::Recovery);
        p.stage(i).setDuration(i == 1 ? 61.0 : 5.0);
    }
    open(p, nullptr, 80.0);
    start();
    EXPECT_EQ(text("lblStageInfo"), "<b>Tilt</b> || Basal 1<br/>");
    feed(3.5);
    ASSERT_EQ(window->analyzer()->stageIndex(), 1);
    EXPECT_EQ(lastEvent()->description, "Basal");
    EXPECT_FALSE(lastEvent()->print);
    EXPECT_EQ(lastEvent()->position, 0.0) << "a stage that ends before 11 s";
    EXPECT_EQ(text("lblStageInfo"), "<b>Tilt</b> || Control 1<br/>");
    feed(61.5);
    ASSERT_EQ(window->analyzer()->stageIndex(), 2);
    EXPECT_EQ(lastEvent()->description, "Control 1 min.");
    const auto* performed = static_cast<TProtocol*>(study->m_protocol.get());
    EXPECT_DOUBLE_EQ(lastEvent()->position, performed->stageEndTime(1) - 11.0);
    EXPECT_EQ(text("lblStageInfo"), "<b>Tilt</b> || Control 2<br/>");
    feed(5.5);
    ASSERT_EQ(window->analyzer()->stageIndex(), 3);
    ASSERT_EQ(child<QTreeWidget>("treeProtocol")->topLevelItemCount(), 3);
    EXPECT_EQ(row(0)[0], "Basal 1");
    EXPECT_EQ(row(1)[0], "Control 1");
    EXPECT_EQ(row(2)[0], "Control 2");
    EXPECT_EQ(child<QTreeWidget>("treeProtocol")->columnCount(), 8);
}

TEST_F(StressMonitorWindowTest, OneStageRunsUntilStop)
{
    TProtocol p;
    p.m_name = "One";
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Exercise, 5, 3.0, 5.0);
    open(p, nullptr, 10.0);
    start();
    EXPECT_FALSE(enabled("btnNext"));
    feed(6.0);
    EXPECT_EQ(window->analyzer()->stageIndex(), 0) << "the last stage never ends by itself";
    EXPECT_EQ(study->m_events->count(), 0);
    window->close();
    EXPECT_FALSE(window->analyzer()->isRecording()) << "closing stops the recording";
    EXPECT_EQ(study->m_events->count(), 1);
    EXPECT_EQ(m_store->saves, 1);
}

// The status tick leaves the HR plot alone while nothing in it moved, but
// every new rate is on it by the next tick: the plot always shows what a
// fresh drawing of the trend shows.
TEST_F(StressMonitorWindowTest, HeartRatePlotShowsTheTrendAfterEachTick)
{
    open(treadmillProtocol(), nullptr, 30.0);
    window->resize(1920, 1080);
    window->show();
    window->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    start();
    auto* plot = child<QPlotGraphic>("graphicHR");
    auto* trend = static_cast<TResultTrend*>(study->m_results->find("BPMTrend"));
    const auto fresh = [&] {
        QPixmap picture(plot->size());
        QPainter painter(&picture);
        plot->draw(painter, picture.size());
        painter.end();
        return picture.toImage().convertToFormat(QImage::Format_RGB32);
    };
    std::vector<int> points;
    for (double seconds : { 6.0, 3.0, 0.0, 4.0 }) {
        feed(seconds);
        window->updateStatus();
        QApplication::processEvents();
        points.push_back(trend->count());
        EXPECT_TRUE(plot->grab().toImage().convertToFormat(QImage::Format_RGB32) == fresh())
            << "with " << points.back() << " rates";
    }
    EXPECT_GT(points[1], points[0]);
    EXPECT_EQ(points[2], points[1]) << "no time passed";
    EXPECT_GT(points[3], points[2]);
}

// Pictures of the window during an exercise stage, in English and Spanish,
// for a person to look at: written only when VX_SCREENSHOT_DIR names a folder.
TEST_F(StressMonitorWindowTest, GrabsTheWindowDuringExercise)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VX_SCREENSHOT_DIR not set";
    for (const char* language : { "en", "es" }) {
        QTranslator translator;
        if (QString(language) == "es") {
            ASSERT_TRUE(translator.load(BUILD_ROOT "/app/VelmarixStressECG_es.qm"));
            QCoreApplication::installTranslator(&translator);
        }
        TSyntheticEcg shape;
        shape.heartRate = [](double t) { return t < 10.0 ? 80.0 : 118.0; };
        shape.stLevel[10] = -0.12;
        shape.stLevel[11] = -0.1;
        open(treadmillProtocol(), nullptr, 30.0, {}, &shape);
        window->resize(1920, 1080);
        window->show();
        start();
        feed(12.5);
        window->findChild<QPushButton*>("btnNext")->click();
        feed(7.0);
        device->offElectrodes.insert("V3");
        for (int i = 0; i < 3; ++i)
            window->updateStatus();
        child<QAction>("actionSaveEvent")->trigger();
        QTest::keyClicks(child<QLineEdit>("txtEventDescription"), "Chest pain");
        QApplication::processEvents();
        const QPixmap picture = window->grab();
        EXPECT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(QString("%1/stress-monitor-%2.png").arg(folder, language)));
        window->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
        QApplication::processEvents();
        EXPECT_TRUE(
            window->grab().save(QString("%1/stress-monitor-hr-%2.png").arg(folder, language)));
        QCoreApplication::removeTranslator(&translator);
        closeExam();
    }
}

// With VX_ROOT_SHOT set (a file name without its ending), the monitor as the
// program shows it, style sheet and all, with the treadmill lost, an
// electrode off and a long name: full screen, then in a window of 1280 x 720
// after leaving full screen, each shot of the whole screen for a person to
// look at. Meant for a real display with a window manager; VX_SHOT_LANG=es
// loads the Spanish catalogue.
TEST_F(StressMonitorWindowTest, ShowsTheWarningsOnTheScreen)
{
    const QString shot = qEnvironmentVariable("VX_ROOT_SHOT");
    if (shot.isEmpty())
        GTEST_SKIP() << "VX_ROOT_SHOT not set";
    QTranslator translator;
    if (qEnvironmentVariable("VX_SHOT_LANG") == "es") {
        ASSERT_TRUE(translator.load(BUILD_ROOT "/app/VelmarixStressECG_es.qm"));
        QCoreApplication::installTranslator(&translator);
    }
    QFile css(":/styles/dark.css");
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    lastName = "Fernández de la Vega";
    firstName = "María Guadalupe";
    TSyntheticEcg shape;
    shape.heartRate = [](double t) { return t < 10.0 ? 80.0 : 118.0; };
    TRecordingEquipment treadmill;
    open(treadmillProtocol(), &treadmill, 30.0, {}, &shape);
    window->showFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    start();
    feed(12.5);
    feed(4.0);
    treadmill.available = false;
    device->offElectrodes = { "V3" };
    device->offChannels = { 8 };
    const auto rootShot = [](const QString& file) {
        QTest::qWait(1500);
        QProcess import;
        import.start("import", { "-window", "root", file });
        return import.waitForFinished(60000) && import.exitCode() == 0;
    };
    for (int i = 0; i < 3; ++i)
        window->updateStatus();
    EXPECT_TRUE(rootShot(shot + "-fullscreen.png"));
    window->showNormal();
    window->resize(1280, 720);
    window->move(0, 0);
    QTest::qWait(500);
    window->updateStatus();
    window->updateStatus();
    EXPECT_TRUE(rootShot(shot + "-1280x720.png"));
    qApp->setStyleSheet(QString());
    QCoreApplication::removeTranslator(&translator);
}

// The speed, gain and filter buttons and the display menu act on both
// displays during exercise; with VX_SCREENSHOT_DIR set, a picture of it for
// a person to look at.
TEST_F(StressMonitorWindowTest, TraceButtonsAndMenuDriveTheDisplays)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    open(treadmillProtocol(), nullptr, 30.0);
    window->resize(1920, 1080);
    window->show();
    start();
    feed(6.0);
    click("btnSpeed12");
    click("btnAmp20");
    click("btnFilterNotch");
    click("btnFilterBaseline");
    auto* limbs = child<QSignalMonitorDisplay>("ecgDisplay1");
    auto* chest = child<QSignalMonitorDisplay>("ecgDisplay2");
    chooseFromDisplayMenu(window.get(), limbs, { "Hexaxial order", "Black" });
    chooseFromDisplayMenu(window.get(), chest, { "V4", "Average beat" });
    feed(8.0);
    for (QSignalMonitorDisplay* shown : { limbs, chest }) {
        EXPECT_DOUBLE_EQ(shown->speed(), 12.5);
        EXPECT_DOUBLE_EQ(shown->gain(), 20.0);
        EXPECT_TRUE(shown->autoCenter()) << "without the baseline filter";
    }
    const TFirFilterSet* live = window->analyzer()->filterSet();
    EXPECT_FALSE(live->mainsOn());
    EXPECT_TRUE(live->lowPassOn());
    EXPECT_FALSE(live->baselineOn());
    EXPECT_EQ(window->displayMenu()->colorScheme(), "Black");
    EXPECT_TRUE(window->displayMenu()->hexaxialOrder());
    QApplication::processEvents();
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grab().save(QString("%1/stress-monitor-controls.png").arg(folder)));
    }
}

// Without a V5 the table's ST columns stay empty: there is no lead to show.
TEST_F(StressMonitorWindowTest, StColumnsStayEmptyWithoutV5)
{
    open(treadmillProtocol(), nullptr, 20.0, { "I", "II", "III", "aVR", "aVL", "aVF" });
    start();
    feed(12.5); // past the rest stage
    ASSERT_EQ(window->analyzer()->stageIndex(), 1);
    const QStringList cells = row(0);
    ASSERT_EQ(cells.size(), 10);
    EXPECT_EQ(child<QTreeWidget>("treeProtocol")->headerItem()->text(8), "ST [V5]");
    EXPECT_EQ(cells[0], "Rest 1");
    EXPECT_EQ(cells[1], "00:12");
    EXPECT_EQ(cells[2], "0.0 km/h");
    EXPECT_EQ(cells[8], QString());
    EXPECT_EQ(cells[9], QString());
}

// Stop asked for a page and waits for it; meanwhile the window is closed
// (Alt+F4). The close is accepted, the page still prints, and the window,
// which deletes itself on close as the main window sets it, goes only once
// Stop's wait has returned.
TEST_F(StressMonitorWindowTest, ACloseWhileStopWaitsForThePageEndsOnceItIsPrinted)
{
    TRecordingPrinter printer;
    printer.gated = true;
    open(treadmillProtocol(), nullptr, 30.0);
    start();
    feed(3.0);
    StressMonitorWindow* monitor = window.release();
    monitor->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<StressMonitorWindow> alive(monitor);
    monitor->show();

    TModalPoller modals;
    modals.whenModal<BPDialog>([](BPDialog* prompt) { answer(prompt, "150", "90", true); });
    bool closedWhileWaiting = false;
    bool keptDuringTheWait = false;
    int finishedAt = -1;
    int ticks = 0;
    bool leftByForce = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++ticks;
        if (!closedWhileWaiting && printer.started > 0 && !QApplication::activeModalWidget()) {
            closedWhileWaiting = true;
            alive->close();
            keptDuringTheWait = alive && !alive->isVisible();
            printer.gate.release(1);
        }
        if (finishedAt < 0 && printer.count() > 0)
            finishedAt = ticks;
        // Stop's wait should have ended with the job; a wait that never ends
        // is ended as the program's exit would end it.
        if (finishedAt >= 0 && ticks - finishedAt > 500 && !leftByForce) {
            leftByForce = true;
            QCoreApplication::exit(0);
        }
    });
    poll.start();
    QTest::mouseClick(monitor->findChild<QPushButton*>("btnStop"), Qt::LeftButton);
    poll.stop();
    if (leftByForce) {
        // Undo the exit for the tests that follow.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    EXPECT_TRUE(closedWhileWaiting);
    EXPECT_TRUE(keptDuringTheWait) << "the close is accepted, the window kept";
    EXPECT_FALSE(leftByForce) << "Stop's wait ends with the print job";
    EXPECT_EQ(printer.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000))
        << "deleted once Stop has returned";
    window.reset(alive.data()); // when it lives on, the fixture deletes it
}

// Stop with a reading 3 s after a stage change, where the stage under way is
// too short to stand alone and goes into the one before, and 3 s before a
// change, where it closes as usual. Either way the reading is the last
// performed stage's: its row, the maxima and the Stop prompt's page, whose
// ECG ends at the close; and that stage keeps one event, at its end.
TEST_F(StressMonitorWindowTest, StopsReadingGoesToTheLastPerformedStage)
{
    struct Case
    {
        const char* name;
        double stopAt;
        bool stagePagePrinted; // Exercise 1's own prompt asked for its page
        bool eventMarked; // the user marked an event after Exercise 1 closed
    };
    const Case cases[] = {
        { "3 s after a change", 35.1, false, true },
        { "3 s after a change, the stage's page printed", 35.1, true, false },
        { "3 s before a change", 29.1, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingPrinter printer;
        open(stopProtocol(), nullptr, 45.0);
        start();
        feedTo(0.3);
        answer(visibleWindow<BPDialog>(), "120", "80", false);
        feedTo(17.1); // 15 s before Exercise 1's planned end
        answer(visibleWindow<BPDialog>(), "186", "78", c.stagePagePrinted);
        if (c.stagePagePrinted) {
            feedTo(32.1);
            ASSERT_EQ(window->analyzer()->stageIndex(), 2);
            ASSERT_TRUE(QTest::qWaitFor([&] { return printer.count() == 1; }, 30000));
        }
        feedTo(c.stopAt);
        if (c.eventMarked) {
            child<QAction>("actionSaveEvent")->trigger();
            QTest::keyClicks(child<QLineEdit>("txtEventDescription"), "Chest pain");
            QTest::keyClick(child<QLineEdit>("txtEventDescription"), Qt::Key_Return);
        }
        TModalPoller modals;
        modals.whenModal<BPDialog>([](BPDialog* prompt) { answer(prompt, "194", "78", true); });
        click("btnStop");
        ASSERT_FALSE(window->analyzer()->isRecording());

        ASSERT_EQ(child<QTreeWidget>("treeProtocol")->topLevelItemCount(), 2);
        const QStringList last = row(1);
        EXPECT_EQ(last[0], "Exercise 1");
        EXPECT_EQ(last[1], QString::asprintf("00:%02d", int(now() - 12.0)));
        EXPECT_EQ(last[6], "194/78");
        const int hr = int(array("BPMPerStage")->at(1));
        EXPECT_GT(hr, 0);
        EXPECT_EQ(last[7], QString::number(hr * 194));
        EXPECT_EQ(study->m_results->m_maxSysBP->m_value, 194);
        EXPECT_EQ(study->m_results->m_maxDP->m_value, hr * 194);

        QStringList events = { "Rest 1", "Exercise 1" };
        if (c.eventMarked)
            events << "Chest pain";
        EXPECT_EQ(eventTexts(), events);
        EXPECT_DOUBLE_EQ(study->m_events->at(1)->position, now() - 11.0);

        ASSERT_EQ(printer.count(), c.stagePagePrinted ? 2 : 1);
        if (c.stagePagePrinted) {
            EXPECT_TRUE(printer.page(0).contains("BP: 186/78"));
        }
        const QString page = printer.page(printer.count() - 1);
        EXPECT_TRUE(page.contains("Exercise 1")) << page.toStdString();
        EXPECT_TRUE(page.contains("BP: 194/78")) << page.toStdString();
        EXPECT_FALSE(page.contains("Chest pain"));
        closeExam();
    }
}

// A reading taken in a stage's first seconds, then Next 4 s into it: the
// stage goes into the one before, and so does the reading, which nothing
// holds for the stage that follows. The Next prompt, stamped in those
// seconds and answered after the close, writes the same stage.
TEST_F(StressMonitorWindowTest, AReadingInAStageThatGoesIntoThePreviousOneStaysWithIt)
{
    open(stopProtocol(18.0), nullptr, 40.0);
    start();
    feedTo(0.3);
    answer(visibleWindow<BPDialog>(), "120", "80", false);
    feedTo(14.7);
    EXPECT_EQ(visibleWindow<BPDialog>(), nullptr);
    feedTo(15.0); // 3 s into the 18 s stage: its prompt
    ASSERT_EQ(window->analyzer()->stageIndex(), 1);
    answer(visibleWindow<BPDialog>(), "150", "80", false); // stamped at 14 s
    feedTo(16.2);
    click("btnNext");
    ASSERT_EQ(window->analyzer()->stageIndex(), 2);
    ASSERT_EQ(child<QTreeWidget>("treeProtocol")->topLevelItemCount(), 1);
    EXPECT_EQ(row(0).mid(0, 2), QStringList({ "Rest 1", "00:16" }));
    EXPECT_EQ(row(0)[6], "150/80");
    EXPECT_EQ(window->analyzer()->systolic(), 0);
    EXPECT_EQ(eventTexts(), QStringList({ "Rest 1" }));
    EXPECT_DOUBLE_EQ(lastEvent()->position, 16.2 - 11.0);

    answer(visibleWindow<BPDialog>(), "160", "85", false); // Next's, stamped at 15.2 s
    EXPECT_EQ(row(0)[6], "160/85");
    feedTo(22.2);
    TModalPoller modals;
    modals.whenModal<BPDialog>([](BPDialog* prompt) { prompt->reject(); });
    click("btnStop");
    ASSERT_EQ(child<QTreeWidget>("treeProtocol")->topLevelItemCount(), 2);
    EXPECT_EQ(row(0)[6], "160/85");
    EXPECT_EQ(row(1)[0], "Exercise 1");
    EXPECT_EQ(row(1)[6], "0/0") << "nothing carried into the next stage";
    EXPECT_EQ(eventTexts(), QStringList({ "Rest 1", "Exercise 1" }));
}

// Bruce, Next pressed at fractions of a second, then Stop 7.2 s into
// Exercise 6, answered 148/76 with print. The page of that short stage shows
// its own load and reading, live and in the report of the study saved and
// opened again, whose whole-second stage ends lie seconds before the live
// ones; every other stage's page keeps its own stage too.
TEST_F(StressMonitorWindowTest, AShortLastStagesPagePrintsThatStageLiveAndInTheReport)
{
    TProtocol bruce;
    ASSERT_TRUE(m_store->getProtocol("Bruce", bruce));
    TRecordingPrinter printer;
    open(bruce, nullptr, 95.0);
    start();
    struct Press
    {
        double after; // seconds into the stage
        const char* systolic;
        const char* diastolic;
    };
    const Press presses[] = { { 12.9, "120", "80" }, { 12.9, "126", "78" }, { 12.3, "132", "76" },
        { 12.3, "136", "76" }, { 12.3, "140", "75" }, { 12.3, "145", "75" } };
    double at = 0.0;
    for (const Press& p : presses) {
        at += p.after;
        feedTo(at);
        click("btnNext");
        answer(visibleWindow<BPDialog>(), p.systolic, p.diastolic, false);
    }
    ASSERT_EQ(window->analyzer()->stageIndex(), 6);
    feedTo(at + 7.2);
    TModalPoller modals;
    modals.whenModal<BPDialog>([](BPDialog* prompt) { answer(prompt, "148", "76", true); });
    click("btnStop");
    ASSERT_FALSE(window->analyzer()->isRecording());

    ASSERT_EQ(child<QTreeWidget>("treeProtocol")->topLevelItemCount(), 7);
    const QStringList last = row(6);
    EXPECT_EQ(last.mid(0, 4), QStringList({ "Exercise 6", "00:07", "8.8 km/h", "20.0 %" }));
    EXPECT_EQ(last[6], "148/76");
    EXPECT_EQ(study->m_results->m_maxSysBP->m_value, 148);
    const int hr5 = int(array("BPMPerStage")->at(5));
    const int hr6 = int(array("BPMPerStage")->at(6));
    const QString ownLine
        = QStringLiteral("Exercise - 8.8 km/h / 20.0 % - HR: %1 - BP: 148/76").arg(hr6);
    const QString previousLine
        = QStringLiteral("Exercise - 8.0 km/h / 18.0 % - HR: %1 - BP: 145/75").arg(hr5);
    ASSERT_EQ(printer.count(), 1);
    const QString live = printer.page(0);
    EXPECT_TRUE(live.contains("Exercise 6")) << live.toStdString();
    EXPECT_TRUE(live.contains(ownLine)) << live.toStdString();
    EXPECT_FALSE(live.contains(previousLine));
    const QString preview = qEnvironmentVariable("VX_PREVIEW_DIR");
    if (!preview.isEmpty())
        QFile::copy(printer.pdf(0), preview + "/bruce-stop-live-page.pdf");

    // Each performed stage's own line, as the study knows it now.
    auto* performed = dynamic_cast<TProtocol*>(study->m_protocol.get());
    ASSERT_NE(performed, nullptr);
    std::vector<double> liveEnds;
    for (int s = 0; s < performed->stageCount(); ++s)
        liveEnds.push_back(performed->stageEndTime(s));
    window.reset();
    m_store->saveStudy(study);
    const int id = study->m_id;
    closeExam();

    TStudy* reopened = m_store->openStudy(id);
    ASSERT_NE(reopened, nullptr);
    auto* stored = dynamic_cast<TProtocol*>(reopened->m_protocol.get());
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->stageCount(), 7);
    EXPECT_GE(liveEnds[5] - stored->stageEndTime(5), 2.0) << "whole seconds drift the ends";
    TOpenedUrls opened;
    const QString pdf = m_home.filePath("bruce-report.pdf");
    {
        TErgoReport report(reopened);
        ASSERT_TRUE(report.exportPdf(pdf));
    }
    m_store->closeStudy(reopened);
    if (!preview.isEmpty())
        QFile::copy(pdf, preview + "/bruce-stop-report.pdf");
    const QStringList names
        = { "Rest 1", "Exercise 1", "Exercise 2", "Exercise 3", "Exercise 4", "Exercise 5" };
    int eventPages = 0;
    for (const QString& text : pdfText(pdf).split('\f')) {
        if (!text.contains("HR: "))
            continue; // not an event page
        ++eventPages;
        if (text.contains("Exercise 6")) {
            EXPECT_TRUE(text.contains(ownLine)) << text.toStdString();
        } else if (text.contains("Exercise 5")) {
            EXPECT_TRUE(text.contains(previousLine)) << text.toStdString();
        }
        for (int s = 0; s < names.size(); ++s) {
            if (text.contains(names[s])) {
                EXPECT_TRUE(text.contains(
                    QStringLiteral("BP: %1/%2").arg(presses[s].systolic, presses[s].diastolic)))
                    << text.toStdString();
            }
        }
    }
    EXPECT_EQ(eventPages, 7);
}

// The window closed while Stop's own prompt is open: the prompt goes
// unanswered, the recording ends and the window goes after Stop.
TEST_F(StressMonitorWindowTest, ACloseDuringStopsPromptEndsTheStopUnanswered)
{
    TRecordingPrinter printer;
    open(treadmillProtocol(), nullptr, 30.0);
    start();
    feed(3.0);
    StressMonitorWindow* monitor = window.release();
    monitor->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<StressMonitorWindow> alive(monitor);
    monitor->show();
    TModalPoller modals;
    bool kept = false;
    modals.whenModal<BPDialog>([&](BPDialog* prompt) {
        prompt->findChild<QCheckBox*>("chkPrint")->setChecked(true);
        alive->close();
        kept = alive && !alive->isVisible();
    });
    QTest::mouseClick(monitor->findChild<QPushButton*>("btnStop"), Qt::LeftButton);
    EXPECT_TRUE(kept);
    ASSERT_TRUE(alive);
    EXPECT_FALSE(alive->analyzer()->isRecording());
    EXPECT_EQ(visibleWindow<BPDialog>(), nullptr);
    EXPECT_EQ(study->m_events->count(), 1) << "the last stage's event";
    EXPECT_EQ(printer.started, 0) << "an unanswered prompt prints nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    window.reset(alive.data());
}

// A chest lead held at the top code for 3 s is drawn as saturated on the
// display that shows it, and only there.
TEST_F(StressMonitorWindowTest, MarksAClippedLead)
{
    const int v2 = 7;
    editFrames = [v2](std::vector<int16_t>& frames, size_t channels) {
        for (size_t f = 4 * kRate; f < 7 * kRate; ++f)
            frames[f * channels + v2] = 32767;
    };
    open(treadmillProtocol(), nullptr, 10.0);
    window->resize(1920, 1080);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    feed(8.0);
    EXPECT_GT(markedColumns(child<QSignalMonitorDisplay>("ecgDisplay2")->picture()), 50);
    EXPECT_EQ(markedColumns(child<QSignalMonitorDisplay>("ecgDisplay1")->picture()), 0);
}

// What the one-second tick shows on a full HD window: the blinking printing,
// low-battery and connecting icons at the ECG frame's bottom right, the
// electrode overlay at the window's top right from the second tick on, and
// the "Inoperative ECG" banner at the frame's top right; each inside its
// parent and on screen, and all of them gone once the cause is.
TEST_F(StressMonitorWindowTest, StatusMarksShowWhereTheyBelong)
{
    TRecordingPrinter printer;
    openWithEveryStatusMark(printer);

    QWidget* frame = child<QWidget>("frameECG");
    const int W = frame->width();
    const int H = frame->height();
    EXPECT_LT(W, 1920 - 400) << "the buttons and the table take the window's right part";
    struct Mark
    {
        const char* name;
        QWidget* parent;
        QRect where;
        bool blinks; // shown on odd ticks
    };
    const Mark marks[] = {
        { "printingIcon", frame, QRect(W - 120, H - 60, 50, 50), true },
        { "lowBatteryIcon", frame, QRect(W - 60, H - 60, 50, 50), true },
        { "connectingIcon", frame, QRect(W - 110, H - 110, 50, 50), true },
        { "inoperativeLabel", frame, QRect(W - 350, 10, 160, 30), false },
    };
    for (int tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        window->updateStatus();
        QApplication::processEvents();
        for (const Mark& m : marks) {
            SCOPED_TRACE(m.name);
            QWidget* w = child<QWidget>(m.name);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->parentWidget(), m.parent);
            EXPECT_EQ(w->geometry(), m.where);
            EXPECT_TRUE(m.parent->rect().contains(w->geometry()));
            const bool shown = !m.blinks || tick % 2 == 1;
            EXPECT_EQ(w->isVisible(), shown);
            if (shown) {
                EXPECT_FALSE(w->visibleRegion().isEmpty());
            }
        }
        auto* overlay = window->findChild<ElectrodeStatusWidget*>();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->parentWidget(), window.get());
        EXPECT_EQ(overlay->pos(), QPoint(1920 - overlay->width() - 10, 10));
        EXPECT_TRUE(window->rect().contains(overlay->geometry()));
        EXPECT_EQ(overlay->isVisible(), tick > 1)
            << "placed on the first tick, shown from the next";
    }
    EXPECT_EQ(child<QLabel>("inoperativeLabel")->text(), "Inoperative ECG");
    // A lost treadmill's banner and this one are both read in full.
    window->onEngineError(TEcgAnalyzer::equipmentFailureText);
    QApplication::processEvents();
    auto* equipment = child<QLabel>("lblErrorBanner");
    ASSERT_TRUE(equipment->isVisible());
    const QRect lost(equipment->mapTo(frame, QPoint(0, 0)), equipment->size());
    EXPECT_FALSE(lost.intersects(child<QLabel>("inoperativeLabel")->geometry()));
    EXPECT_TRUE(frame->rect().contains(lost));

    printer.gate.release(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.count() > 0; }, 30000));
    device->battery = 3.0;
    device->running = true;
    device->offElectrodes.clear();
    device->offChannels.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->analyzer()->isBatteryLow(); }, 30000));
    // Once the job's end has reached the window, the printing icon stays off.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window->updateStatus();
            const bool first = child<QWidget>("printingIcon")->isVisible();
            window->updateStatus();
            return !first && !child<QWidget>("printingIcon")->isVisible();
        },
        30000));
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.name);
        EXPECT_FALSE(child<QWidget>(m.name)->isVisible());
    }
    EXPECT_FALSE(window->findChild<ElectrodeStatusWidget*>()->isVisible());
}

// A lost treadmill leaves one point event where the window heard of it, in
// the banner's words and printed, whether it is seen at a tick after a stage
// close or at the stage change whose load it could not take. The review lists
// it and the report gives it its page, while a stage page asked for at that
// stage's prompt still shows the stage's own event.
TEST_F(StressMonitorWindowTest, AnEquipmentLossIsAnEventOfTheStudy)
{
    const std::string lost = "Communication with ergometer/treadmill device failed.";
    for (const bool atStageChange : { false, true }) {
        SCOPED_TRACE(atStageChange ? "at the stage change" : "at a tick after it");
        TRecordingPrinter printer;
        TRecordingEquipment treadmill;
        open(treadmillProtocol(), &treadmill, 30.0);
        child<QTimer>("statusTimer")->stop(); // the ticks are the test's
        start();
        feed(6.0);
        window->updateStatus();
        treadmill.failSetValue = atStageChange;
        click("btnNext"); // its prompt stays open; Rest 1 has closed
        BPDialog* prompt = visibleWindow<BPDialog>();
        ASSERT_NE(prompt, nullptr);
        if (!atStageChange) {
            feed(1.0);
            treadmill.available = false;
            window->updateStatus();
        }
        const double heardAt = now();
        answer(prompt, "120", "80", true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return printer.count() > 0; }, 30000));
        const QString page = printer.page(0);
        EXPECT_TRUE(page.contains("Rest 1")) << page.toStdString();
        EXPECT_FALSE(page.contains(QString::fromStdString(lost))) << page.toStdString();

        // Once per loss: the machine is gone, later ticks and stages add nothing.
        feed(6.0);
        window->updateStatus();
        click("btnNext");
        answer(visibleWindow<BPDialog>(), "130", "80", false);
        // Only that error is an event.
        window->onEngineError("Communication with ECG acquiring device failed.");
        feed(6.0);
        TModalPoller modals;
        modals.whenModal<BPDialog>([](BPDialog* dialog) { dialog->reject(); });
        click("btnStop");
        std::vector<const TEvent*> losses;
        for (int i = 0; i < study->m_events->count(); ++i)
            if (study->m_events->at(i)->description == lost)
                losses.push_back(study->m_events->at(i));
        ASSERT_EQ(losses.size(), 1u);
        EXPECT_DOUBLE_EQ(losses[0]->position, heardAt);
        EXPECT_EQ(losses[0]->duration, 0.0);
        EXPECT_TRUE(losses[0]->print);
        EXPECT_EQ(study->m_events->count(), 4) << "Rest 1, the loss, Exercise 1, Exercise 2";
        window.reset();

        // The review's event list.
        {
            StressReviewWindow review(nullptr, study);
            auto* events = review.findChild<QTreeWidget*>("treeEvents");
            ASSERT_NE(events, nullptr);
            QStringList rows;
            for (int r = 0; r < events->topLevelItemCount(); ++r) {
                QTreeWidgetItem* item = events->topLevelItem(r);
                rows << item->text(1);
                if (item->text(1).toStdString() == lost) {
                    const int at = static_cast<int>(heardAt);
                    EXPECT_EQ(item->text(0), QString::asprintf("%02d:%02d", at / 60, at % 60));
                    EXPECT_EQ(item->checkState(2), Qt::Checked);
                }
            }
            rows.sort();
            EXPECT_EQ(rows.join(" | ").toStdString(), lost + " | Exercise 1 | Exercise 2 | Rest 1");
        }
        // The report: the loss has an event page of its own.
        {
            TOpenedUrls opened;
            TErgoReport report(study);
            const QString pdf = m_home.filePath("report.pdf");
            ASSERT_TRUE(report.exportPdf(pdf));
            int pagesWithLoss = 0;
            for (const QString& text : pdfText(pdf).split('\f'))
                if (text.contains(QString::fromStdString(lost))) {
                    ++pagesWithLoss;
                    EXPECT_FALSE(text.contains("Exercise 1")) << text.toStdString();
                }
            EXPECT_EQ(pagesWithLoss, 1);
            bool listed = false;
            for (const TReportEvent& e : report.events())
                listed = listed || (e.time == heardAt && e.description.toStdString() == lost);
            EXPECT_TRUE(listed);
        }
        closeExam();
    }
}

// The warnings over the ECG as the window meets the screens it runs on and
// goes from one size to another, in both languages, with a long name: the
// "Inoperative ECG" banner at the frame's top right, the status icons at its
// bottom right and the electrode panel at the window's top right, each placed
// again as the size changes; the equipment banner wraps below the patient's
// row, clear of the other banner; the name is shortened, whole in its
// tooltip; and the window keeps the size it was given.
// At a laptop's screen, under the program's style and X's default font,
// every text of the monitor reads whole; the English may lean on a tooltip.
TEST_F(StressMonitorWindowTest, TextsReadWholeInEnglishAndSpanish)
{
    const TProgramStyle style;
    ASSERT_TRUE(style.loaded());
    const TXDefaultFont font;
    for (const bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        open(treadmillProtocol(), nullptr, 20.0);
        window->resize(1366, 768);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
        EXPECT_EQ(cutTexts(window.get(), !spanish), "");
        window.reset();
    }
}

TEST_F(StressMonitorWindowTest, WarningsStayWholeAndInPlaceAtEverySize)
{
    lastName = "Fernández de la Vega";
    firstName = "María Guadalupe";
    const QString name = QString::fromUtf8("Fernández de la Vega, María Guadalupe");
    const QSize sizes[] = { { 1920, 1080 }, { 1366, 768 }, { 1280, 720 }, { 1920, 1080 },
        { 1280, 720 }, { 1366, 768 }, { 1920, 1080 } };
    for (const bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        TRecordingPrinter printer;
        openWithEveryStatusMark(printer); // only the sizes move the marks
        for (int tick = 0; tick < 3; ++tick) // the icons shown, the panel from the second
            window->updateStatus();
        window->onEngineError(TEcgAnalyzer::equipmentFailureText);

        QWidget* frame = child<QWidget>("frameECG");
        auto* inoperative = child<QLabel>("inoperativeLabel");
        auto* equipment = child<QLabel>("lblErrorBanner");
        auto* patient = child<QLabel>("lblPatientName");
        auto* panel = window->findChild<ElectrodeStatusWidget*>();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(inoperative->text(), spanish ? "ECG inoperativo" : "Inoperative ECG");
        EXPECT_EQ(equipment->text(),
            spanish ? QString::fromUtf8("Falló la comunicación con el ergómetro/cinta.")
                    : "Communication with ergometer/treadmill device failed.");
        EXPECT_EQ(lastEvent()->description, equipment->text().toStdString())
            << "the study keeps the banner's words";
        const auto inFrame
            = [frame](QWidget* w) { return QRect(w->mapTo(frame, QPoint(0, 0)), w->size()); };
        // The name's row is checked at the sizes of the screens the monitor is
        // made for; the offscreen test screen is narrower than any of them.
        const auto check = [&](const QSize& size, bool nameRow) {
            QApplication::processEvents();
            EXPECT_EQ(window->size(), size) << "nothing widens the window";
            const int W = frame->width();
            const int H = frame->height();
            EXPECT_TRUE(window->rect().contains(
                QRect(frame->mapTo(window.get(), QPoint(0, 0)), frame->size())));
            const struct
            {
                const char* name;
                QRect where;
            } marks[] = {
                { "printingIcon", QRect(W - 120, H - 60, 50, 50) },
                { "lowBatteryIcon", QRect(W - 60, H - 60, 50, 50) },
                { "connectingIcon", QRect(W - 110, H - 110, 50, 50) },
                { "inoperativeLabel", QRect(std::max(0, W - 350), 10, 160, 30) },
            };
            for (const auto& m : marks) {
                SCOPED_TRACE(m.name);
                EXPECT_EQ(child<QWidget>(m.name)->geometry(), m.where);
                EXPECT_TRUE(frame->rect().contains(m.where));
            }
            // Both banners read whole and apart.
            EXPECT_LE(inoperative->sizeHint().width(), inoperative->width());
            EXPECT_FALSE(inoperative->visibleRegion().isEmpty());
            const QRect lost = inFrame(equipment);
            EXPECT_TRUE(equipment->isVisible());
            EXPECT_TRUE(frame->rect().contains(lost));
            EXPECT_FALSE(lost.intersects(inoperative->geometry()));
            EXPECT_GE(equipment->height(), equipment->heightForWidth(equipment->width()))
                << "every wrapped line shown";
            EXPECT_EQ(equipment->visibleRegion().boundingRect(), equipment->rect());
            // The name, whole or shortened with all of it in the tooltip.
            const QString shown = patient->text();
            if (nameRow) {
                EXPECT_FALSE(inFrame(patient).intersects(inoperative->geometry()));
                if (shown != name) {
                    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                    EXPECT_EQ(patient->toolTip(), name);
                }
                EXPECT_LE(patient->fontMetrics().horizontalAdvance(shown), patient->width());
            }
            EXPECT_EQ(panel->pos(), QPoint(size.width() - panel->width() - 10, 10));
            if (!qEnvironmentVariableIsEmpty("VX_LAYOUT_TABLE"))
                std::cout << QString::asprintf("%s %dx%d frame %dx%d inoperative %d,%d %dx%d "
                                               "equipment %d,%d %dx%d name \"%s\" min width %d",
                    spanish ? "es" : "en", size.width(), size.height(), W, H, inoperative->x(),
                    inoperative->y(), inoperative->width(), inoperative->height(), lost.x(),
                    lost.y(), lost.width(), lost.height(), shown.toUtf8().constData(),
                    window->minimumSizeHint().width())
                                 .toStdString()
                          << std::endl;
        };
        for (const QSize& size : sizes) {
            SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            window->resize(size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 10000));
            check(size, true);
        }
        // Into full screen and out of it.
        window->showFullScreen();
        const QSize screen = window->screen()->geometry().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == screen; }, 10000));
        check(screen, false);
        window->showNormal();
        window->resize(1366, 768);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(1366, 768); }, 10000));
        check(QSize(1366, 768), true);

        printer.gate.release(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return printer.count() > 0; }, 30000));
        closeExam();
    }
}

// A device whose first channel is V5: the table's ST columns are V5's, found
// by name at channel 0.
TEST_F(StressMonitorWindowTest, StColumnsFollowV5OnChannelZero)
{
    TSyntheticEcg shape;
    shape.heartRate = [](double) { return 80.0; };
    shape.stLevel[10] = -0.15; // V5 of the 14
    shape.stSlope[10] = -1.0;
    open(treadmillProtocol(), nullptr, 20.0, { "V5", "I", "II", "III", "aVR", "aVL", "aVF" },
        &shape);
    start();
    feed(12.5); // past the rest stage
    ASSERT_EQ(window->analyzer()->stageIndex(), 1);
    const QStringList cells = row(0);
    ASSERT_EQ(cells.size(), 10);
    EXPECT_EQ(child<QTreeWidget>("treeProtocol")->headerItem()->text(8), "ST [V5]");
    const double level = array("STLevelPerStage(0)")->at(0);
    const double slope = array("STSlopePerStage(0)")->at(0);
    EXPECT_LT(level, -0.05) << "V5's depression, measured on channel 0";
    EXPECT_EQ(cells[8], QString::asprintf("%.1f mm", level * 10.0));
    EXPECT_EQ(cells[9], QString::asprintf("%.1f mm/s", slope * 10.0));
}

// A stage's save that failed warns in the program's language.
TEST_F(StressMonitorWindowTest, AFailedStageSaveWarnsInTheProgramsLanguage)
{
    for (const bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        open(treadmillProtocol(), nullptr, 30.0);
        start();
        m_store->failSaves = true;
        feed(12.5);
        ASSERT_EQ(window->analyzer()->stageIndex(), 1);
        QMessageBox* warning = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (warning = window->findChild<QMessageBox*>()) != nullptr; }, 30000));
        EXPECT_EQ(warning->windowTitle().toStdString(), spanish ? "Advertencia" : "Warning");
        EXPECT_EQ(warning->text().toStdString(), spanish ? "Error de escritura" : "Write error");
        m_store->failSaves = false;
        closeExam();
    }
}
