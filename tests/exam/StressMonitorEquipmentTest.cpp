#include "StressMonitorWindow.h"
#include "TEcgAnalyzer.h"
#include "TEquipmentDriver.h"
#include "TKipnetTreadmill.h"
#include "TLocalStudyStorage.h"
#include "TOlmoErgometer.h"
#include "TProtocol.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TSimulatedErgometer.h"
#include "TSimulatedTreadmill.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTemporaryHome.h"
#include "TTestExam.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 500;
constexpr int kChunk = 150;
const char* const kFailure = "Communication with ergometer/treadmill device failed.";

// A treadmill or ergometer on a pseudo-terminal with its real driver, past its
// first connection.
struct TMachine
{
    std::unique_ptr<TPtyPeer> sim; // outlives the driver
    std::unique_ptr<TEquipmentDriver> driver;
    const TEquipmentThread* worker = nullptr;
    int retries = 0; // polls the worker may take after seeing the loss
    TProtocol protocol;
    std::function<bool()> gotFirstLoad;
};

TMachine treadmill(const TKipnetTreadmillTiming& timing = TKipnetTreadmillTiming())
{
    TMachine m;
    auto* sim = new TSimulatedTreadmill();
    m.sim.reset(sim);
    auto driver = std::make_unique<TKipnetTreadmill>(sim->portPath().c_str(), timing);
    m.worker = &driver->worker();
    m.driver = std::move(driver);
    EXPECT_TRUE(TPtyPeer::waitUntil([sim] { return sim->lineState().baud == 4800; }, 30000));
    m.protocol.m_name = "Treadmill";
    m.protocol.setType(TProtocol::Treadmill);
    m.protocol.addTreadmillStage(TStage::Rest, 3, 0.0, 0.0);
    m.protocol.addTreadmillStage(TStage::Exercise, 60, 2.7, 10.0);
    m.protocol.addTreadmillStage(TStage::Exercise, 60, 4.0, 12.0);
    // Speed, then incline: the load is all there with the incline.
    const std::string incline = TKipnetTreadmillThread::valueFrame('2', 'E', 100);
    m.gotFirstLoad = [sim, incline] {
        const std::vector<std::string> texts = sim->texts();
        return std::find(texts.begin(), texts.end(), incline) != texts.end();
    };
    return m;
}

TMachine ergometer()
{
    TMachine m;
    auto* sim = new TSimulatedErgometer();
    m.sim.reset(sim);
    TOlmoErgometerTiming timing; // real polls and retries; no 7 s reset wait
    timing.resetWaitStepMs = 5;
    auto driver = std::make_unique<TOlmoErgometer>(sim->portPath().c_str(), timing);
    m.worker = &driver->worker();
    m.retries = timing.retries;
    m.driver = std::move(driver);
    EXPECT_TRUE(sim->waitForText("rc", 30000));
    m.protocol.m_name = "Bike";
    m.protocol.setType(TProtocol::Ergometer);
    m.protocol.addErgometerStage(TStage::Rest, 3, 0.0);
    m.protocol.addErgometerStage(TStage::Exercise, 60, 100.0);
    m.protocol.addErgometerStage(TStage::Exercise, 60, 150.0);
    m.gotFirstLoad = [sim] { return sim->commandText().find("100\n") != std::string::npos; };
    return m;
}

class StressMonitorEquipmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_store = std::make_unique<TLocalStudyStorage>(m_home.filePath("root"));
        studyStorage = m_store.get();
    }

    void TearDown() override
    {
        closeWindow();
        studyStorage = nullptr;
    }

    // The window, then the examination's parts; the study is closed unsaved.
    void closeWindow()
    {
        window.reset();
        m_exam.reset();
        device = nullptr;
        study = nullptr;
    }

    void open(TMachine& machine)
    {
        TSyntheticEcg ecg;
        ecg.seconds = 12.0;
        m_exam = std::make_unique<TTestExam>(
            std::make_unique<TScriptedAcqDevice>(ecg.names(), kRate, ecg.frames(), kChunk),
            m_store.get());
        device = static_cast<TScriptedAcqDevice*>(m_exam->setup.device());
        TStudyInfo info;
        info.lastName = "Pérez";
        info.firstName = "Ana";
        info.studyType = "Stress test";
        info.studyDateTime = "20261219090000";
        study = m_exam->createStudy(info);
        study->putProperty("patient/weight", "70");
        // The machine's protocol and driver stay with its simulated peer.
        window = std::make_unique<StressMonitorWindow>(
            nullptr, device, study, &machine.protocol, machine.driver.get());
    }

    // Lets the device deliver this many more seconds in whole blocks and waits
    // until the engine has them.
    void feed(double seconds)
    {
        TEcgAnalyzer* engine = window->analyzer();
        const int blocks = static_cast<int>(std::ceil(seconds * kRate / kChunk - 1e-9));
        const int target = std::min(
            device->totalFrames() / kChunk * kChunk, engine->rawRing()->length() + blocks * kChunk);
        device->release(target - device->released());
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->rawRing()->length() >= target; }, 60000));
    }

    // Recording, in the first exercise stage, its load on the machine.
    void runToFirstExercise(TMachine& machine)
    {
        open(machine);
        feed(0.6);
        window->findChild<QPushButton*>("btnStart")->click();
        ASSERT_TRUE(window->analyzer()->isRecording());
        feed(3.5);
        ASSERT_EQ(window->analyzer()->stageIndex(), 1);
        ASSERT_TRUE(TPtyPeer::waitUntil(machine.gotFirstLoad, 30000));
    }

    QLabel* banner() const { return window->findChild<QLabel*>("lblErrorBanner"); }

    TTemporaryHome m_home;
    std::unique_ptr<TLocalStudyStorage> m_store;
    std::unique_ptr<TTestExam> m_exam;
    TScriptedAcqDevice* device = nullptr; // the examination's
    TStudy* study = nullptr;
    std::unique_ptr<StressMonitorWindow> window;
};

} // namespace

// Unplugged mid-stage, each machine is seen lost at its worker's next poll
// (the ergometer after its retries), and the banner is up at the window's
// first status tick after that: within a poll, the retries and one tick of the
// loss. It stays through the next stage change and the end of the test.
TEST_F(StressMonitorEquipmentTest, BannersAMachineUnpluggedMidStage)
{
    struct Case
    {
        const char* name;
        std::function<TMachine()> make;
    };
    const Case cases[] = {
        { "treadmill", [] { return treadmill(); } },
        { "ergometer", [] { return ergometer(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMachine machine = c.make();
        runToFirstExercise(machine);
        TEcgAnalyzer* engine = window->analyzer();
        // The status refresh, and with it the banner, every second.
        const QTimer* status = window->findChild<QTimer*>("statusTimer");
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->isActive());
        window->updateStatus();
        EXPECT_TRUE(banner()->isHidden()) << "a machine that answers is no failure";

        machine.sim->unplug();
        const int lostBy = machine.worker->polls();
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !machine.driver->isAvailable(); }, 30000));
        EXPECT_LE(machine.worker->failedAtPoll(), lostBy + 1 + machine.retries);
        EXPECT_TRUE(banner()->isHidden()) << "no tick has come yet";
        window->updateStatus();
        EXPECT_FALSE(banner()->isHidden());
        EXPECT_EQ(banner()->text().toStdString(), kFailure);
        EXPECT_EQ(engine->equipment(), nullptr) << "dropped";
        EXPECT_TRUE(engine->isRecording()) << "the test goes on without the machine";

        window->findChild<QPushButton*>("btnNext")->click();
        EXPECT_EQ(engine->stageIndex(), 2);
        window->updateStatus();
        EXPECT_FALSE(banner()->isHidden()) << "the new load reached no machine";
        EXPECT_EQ(banner()->text().toStdString(), kFailure);
        window->close();
        EXPECT_FALSE(engine->isRecording());
        EXPECT_FALSE(banner()->isHidden());
        closeWindow();
    }
}

// A treadmill that stays connected but stops answering is no failure while
// nothing is asked of it; its next command goes unanswered, and the tick
// after that shows it.
TEST_F(StressMonitorEquipmentTest, BannersASilentTreadmillAtItsUnansweredCommand)
{
    TKipnetTreadmillTiming timing;
    timing.replyTimeoutMs = 300;
    timing.writeTimeoutMs = 300;
    TMachine machine = treadmill(timing);
    runToFirstExercise(machine);
    auto* sim = static_cast<TSimulatedTreadmill*>(machine.sim.get());
    sim->setReply(TSimulatedTreadmill::Reply::silent);
    const size_t sent = sim->frames().size();
    const int polls = machine.worker->polls();
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return machine.worker->polls() >= polls + 3; }, 30000));
    window->updateStatus();
    EXPECT_TRUE(banner()->isHidden());
    EXPECT_NE(window->analyzer()->equipment(), nullptr);
    EXPECT_EQ(sim->frames().size(), sent) << "an idle worker sends nothing";

    window->findChild<QPushButton*>("btnNext")->click();
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !machine.driver->isAvailable(); }, 30000));
    window->updateStatus();
    EXPECT_FALSE(banner()->isHidden());
    EXPECT_EQ(banner()->text().toStdString(), kFailure);
    EXPECT_EQ(window->analyzer()->equipment(), nullptr);
}
