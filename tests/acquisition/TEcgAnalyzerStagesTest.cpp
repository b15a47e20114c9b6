#include "TBeat.h"
#include "TEcgAnalyzer.h"
#include "TProtocol.h"
#include "TRecordingEquipment.h"
#include "TResultSet.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTestExam.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 500;
constexpr int kChunk = 150;

// An engine on a flat recording, in which the detector finds no beat: the
// recording time moves on as frames are fed, and the only beats are those
// the test hands the engine's beat handler.
class FlatRun
{
public:
    explicit FlatRun(TProtocol protocol)
        : exam(std::make_unique<TScriptedAcqDevice>(TSyntheticEcg().names(), kRate,
            std::vector<int16_t>(size_t(TSyntheticEcg::channels) * 60 * kRate, 0), kChunk))
        , device(static_cast<TScriptedAcqDevice*>(exam.setup.device()))
        , study(*exam.createStudy())
    {
        auto owned = std::make_unique<TRecordingEquipment>();
        equipment = owned.get();
        exam.setup.setEquipment(std::move(owned));
        study.putProperty("patient/weight", "70");
        exam.setup.setProtocol(std::make_unique<TProtocol>(std::move(protocol)));
        engine = exam.setup.createEngine();
    }

    ~FlatRun() { engine.reset(); }

    // A whole number of the device's 0.3 s blocks: the driver would hold back
    // a last part of 0.1 s or less.
    void feedSeconds(int seconds)
    {
        const int frames = engine->rawRing()->length() + seconds * kRate;
        device->release(frames - device->released());
        QElapsedTimer timer;
        timer.start();
        while (engine->rawRing()->length() < frames && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(engine->rawRing()->length(), frames);
    }

    // A beat as the detector reports it, with its mean RR (global value 2).
    void beat(double startTime, double meanRr)
    {
        TBeat b(0, engine->rawRing());
        b.startTime = startTime;
        b.setGlobalValue(TBeat::GlobalBeatTime, startTime);
        b.setGlobalValue(TBeat::GlobalRr, meanRr);
        b.setGlobalValue(TBeat::GlobalMeanRr, meanRr);
        engine->onBeat(nullptr, b);
    }

    TResultSet& results() { return *study.m_results; }

    TTestExam exam;
    TScriptedAcqDevice* device; // the set-up's
    TStudy& study; // the store's
    TRecordingEquipment* equipment; // the set-up's
    std::unique_ptr<TEcgAnalyzer> engine;
};

} // namespace

// METS on either side of the walking/running cut at 83.3333 m/min, 10 %:
// 4.9 km/h is 81.667 m/min, walking: (8.1667 + 1.8 x 81.667 x 0.1 + 3.5) /
// 3.5 = (8.1667 + 14.7 + 3.5) / 3.5 = 7.5333; 5.0 km/h is 83.3333... m/min,
// above the cut, running: (16.6667 + 0.9 x 83.333 x 0.1 + 3.5) / 3.5 =
// (16.6667 + 7.5 + 3.5) / 3.5 = 7.9048, and the VO2 3.5 x that, 27.6667.
// (Walking at 5.0 would give 7.6667; running at 4.9, 7.7667.)
TEST(TEcgAnalyzerStages, MetsAtTheWalkingRunningCut)
{
    TProtocol p;
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Exercise, 60, 4.9, 10.0);
    p.addTreadmillStage(TStage::Exercise, 60, 5.0, 10.0);
    p.addTreadmillStage(TStage::Recovery, 60, 0.0, 0.0);
    FlatRun run(p);
    EXPECT_NEAR(run.engine->computeMets(0), 7.53333, 1e-5);
    EXPECT_NEAR(run.engine->computeMets(1), 7.90476, 1e-5);

    run.engine->startAcquisition();
    run.engine->start("20261218203000");
    run.feedSeconds(6);
    run.engine->nextStage();
    run.feedSeconds(6);
    run.engine->nextStage();
    run.engine->stop();
    const TResultSet& r = run.results();
    ASSERT_EQ(r.m_METSPerStage->m_values.size(), 2u);
    EXPECT_NEAR(r.m_METSPerStage->at(0), 7.53333, 1e-5);
    EXPECT_NEAR(r.m_METSPerStage->at(1), 7.90476, 1e-5);
    EXPECT_NEAR(r.m_maxMETS->m_value, 7.90476, 1e-5);
    EXPECT_NEAR(r.m_maxVO2->m_value, 27.66667, 1e-5);
    run.engine->stopAcquisition();
}

// Beats whose mean RR reads 1.0, 0.5 and 0.5 s: 60, then 0.8 x 60 + 0.2 x
// 120 = 72, then 0.8 x 72 + 24 = 81.6 beats a minute. The stage keeps 81
// (truncated), its double product with the 150 taken in it is 81 x 150 =
// 12150, and those are the maxima.
TEST(TEcgAnalyzerStages, StageHeartRateIsSmoothedAndTruncated)
{
    TProtocol p;
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Exercise, 60, 4.0, 12.0);
    p.addTreadmillStage(TStage::Recovery, 60, 0.0, 0.0);
    FlatRun run(p);
    run.engine->start("20261218203000");
    run.beat(0.2, 1.0);
    run.beat(1.2, 0.5);
    run.beat(1.7, 0.5);
    EXPECT_NEAR(run.engine->heartRate(), 81.6, 1e-9);
    run.engine->setBloodPressure(150, 90, 1.5);
    run.engine->stop();

    const TResultSet& r = run.results();
    const TResultTrend& trend = *r.m_BPMTrend;
    ASSERT_EQ(trend.count(), 3);
    EXPECT_DOUBLE_EQ(trend.y(0), 60.0);
    EXPECT_DOUBLE_EQ(trend.y(1), 120.0);
    EXPECT_DOUBLE_EQ(trend.y(2), 120.0);
    ASSERT_EQ(r.m_BPMPerStage->m_values.size(), 1u);
    EXPECT_EQ(r.m_BPMPerStage->at(0), 81.0);
    EXPECT_EQ(r.m_sysBPPerStage->at(0), 150.0);
    EXPECT_EQ(r.m_DPPerStage->at(0), 12150.0);
    EXPECT_EQ(r.m_maxBPM->m_value, 81.0);
    EXPECT_EQ(r.m_maxDP->m_value, 12150.0);
}

// Recovery pressed during a recovery stage that is not the last closes it
// and begins it again: a performed stage of the time spent in it, the same
// planned stage from now, its load sent again, its ordinal in the phase up.
TEST(TEcgAnalyzerStages, RecoveryDuringARecoveryStageRestartsIt)
{
    TProtocol p;
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 60, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 60, 4.0, 12.0);
    p.addTreadmillStage(TStage::Recovery, 60, 2.0, 0.0);
    p.addTreadmillStage(TStage::Recovery, 60, 1.0, 0.0);
    FlatRun run(p);
    TEcgAnalyzer& engine = *run.engine;
    engine.startAcquisition();
    engine.start("20261218203000");
    run.feedSeconds(6);
    engine.startRecovery();
    ASSERT_EQ(engine.stageIndex(), 2);
    EXPECT_EQ(engine.stageInPhase(), 1);
    run.feedSeconds(9);
    engine.startRecovery();
    EXPECT_EQ(engine.stageIndex(), 2);
    EXPECT_EQ(engine.phase(), TStage::Recovery);
    EXPECT_EQ(engine.stageInPhase(), 2);
    EXPECT_DOUBLE_EQ(engine.stageStartTime(), 15.0);
    EXPECT_DOUBLE_EQ(engine.phaseStartTime(), 6.0);
    const TProtocol* performed = engine.performedProtocol();
    ASSERT_EQ(performed->stageCount(), 2);
    EXPECT_EQ(performed->stage(1).phase(), TStage::Recovery);
    EXPECT_DOUBLE_EQ(performed->stage(1).duration(), 9.0);
    const std::vector<std::string> calls
        = { "start", "speed=2.0", "incline=0.0", "apply", "speed=2.0", "incline=0.0", "apply" };
    EXPECT_EQ(run.equipment->calls, calls);
    engine.stop();
    engine.stopAcquisition();
}
