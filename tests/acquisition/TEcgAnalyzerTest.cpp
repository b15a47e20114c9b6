/*
 * Runs a recording engine end to end on scripted signals and checks what it leaves in the results,
 * the files, the listener log and the equipment's call list. EngineRun ties a device, a study, a
 * protocol and the engine together. A test then releases frames, turns the Qt event loop until the
 * engine has taken them in, and calls start, nextStage, startRecovery or stop between the feeds.
 * Acquisition has to be started before frames are fed, while a recording may start later, so
 * acquisition time and recording time differ by the frames fed before the start. Some tests build
 * the engine directly on local objects, where no signal needs to flow.
 */
#include "TEcgAnalyzer.h"

#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TDemoAcqDevice.h"
#include "TEcgFile.h"
#include "TMemoryBeatList.h"
#include "TMonitorListener.h"
#include "TProtocol.h"
#include "TQtAcqDriver.h"
#include "TRecordingEquipment.h"
#include "TResultSet.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTestExam.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns seconds into frames throughout: 0.3 s is 150 frames, and a frame offset divided by 500 is
// a time in seconds.
constexpr int kRate = 500;
constexpr int kChunk = 150; // 0.3 s a block: stage ends fall between whole seconds
// These four are channel positions within an interleaved frame and also the indices of the
// per-lead result arrays, so they must follow the channel order of TSyntheticEcg.
constexpr int kV2 = 7;
constexpr int kV5 = 10;
constexpr int kV6 = 11;
constexpr int kAvl = 4;

// Counts the engine's callbacks so that a test can check how often each was made. Error texts are
// copied into strings, so the log does not depend on how long the message pointer lives.
struct TListenerLog : TMonitorListener
{
    int data = 0;
    int beats = 0;
    int recordingStarted = 0;
    int stageResults = 0;
    int finished = 0;
    std::vector<std::string> errors;
    double lastBeatStart = 0.0;

    void onData() override { ++data; }
    void onBeat(const TBeat& beat) override
    {
        ++beats;
        lastBeatStart = beat.startTime;
    }
    void onRecordingStarted() override { ++recordingStarted; }
    void onStageResults() override { ++stageResults; }
    void onFinished() override { ++finished; }
    void onError(const char* message) override { errors.push_back(message); }
};

// A sample file that takes only so many bytes more, as on a disk that fills up.
class TFullDiskEcgFile : public TEcgFile
{
public:
    // The room counts bytes of sample data only; the header is written in full whatever the room,
    // so even a room of 0 gives a file with a valid start.
    TFullDiskEcgFile(const std::string& path, int64_t room)
        : TEcgFile(path, TSyntheticEcg::channels, kRate, HeaderSize, true)
        , m_room(room)
    {
    }

protected:
    // Imitates a short write: it stores what still fits and returns that count, which is how the
    // caller learns that the disk is full. With 2810 bytes left, a request for 4200 writes and
    // returns 2810, and the next one returns 0 without touching the file.
    int64_t writeAt(int64_t offset, const void* data, int64_t count) override
    {
        if (offset < HeaderSize)
            return TEcgFile::writeAt(offset, data, count);
        // The inner max keeps a negative room from turning into a negative count. Room is used up
        // by bytes written, not by file position, so writing the same samples twice is charged
        // twice.
        const int64_t n = std::min(count, std::max<int64_t>(0, m_room));
        m_room -= n;
        return n > 0 ? TEcgFile::writeAt(offset, data, n) : 0;
    }

private:
    int64_t m_room;
};

// Each 20 s stage ends with the first 0.3 s block that reaches its limit, and the next is timed
// from there: 67 blocks make 20.1 s, then 134 make 40.2 s and 201 make 60.3 s. The tests' expected
// stage times rest on these figures.
TProtocol shortTreadmillProtocol()
{
    TProtocol p;
    p.m_name = "Short";
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 20, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 20, 4.0, 12.0);
    p.addTreadmillStage(TStage::Exercise, 20, 5.4, 14.0);
    p.addTreadmillStage(TStage::Recovery, 60, 0.0, 0.0);
    return p;
}

// One engine over a scripted device, a study in a store of its own, a
// protocol and, unless told otherwise, the recording equipment.
class EngineRun
{
    TRecordingEquipment m_idle; // what equipment names in a run without one

public:
    // A diskRoom below 0 keeps the store's own files, while 0 or more is the number of sample
    // bytes that still fit. Frames left empty are generated from the ecg; frames passed in must be
    // interleaved in the ecg's channel order. The initializers depend on the member order, since
    // device, study and equipment are all taken from exam.
    EngineRun(const TSyntheticEcg& ecg, TProtocol protocol, bool withEquipment = true,
        int64_t diskRoom = -1, std::vector<int16_t> frames = {})
        : exam(std::make_unique<TScriptedAcqDevice>(
            ecg.names(), ecg.rate, frames.empty() ? ecg.frames() : std::move(frames), kChunk))
        , device(static_cast<TScriptedAcqDevice*>(exam.setup.device()))
        , study(*exam.createStudy())
        , equipment(withEquipment ? lend(exam.setup) : m_idle)
    {
        if (diskRoom >= 0) {
            // The store's files give way to a sample file on a disk that fills up.
            const std::string base = dir.path().toStdString() + "/study";
            // The beat file holds a plain pointer to the sample file, so it goes first; replacing
            // the sample file before it would leave that pointer dangling. The new pair is built
            // in the opposite order for the same reason.
            study.m_beatFile.reset();
            study.m_ecgFile = std::make_unique<TFullDiskEcgFile>(base + ".vxecg", diskRoom);
            study.m_ecgFile->setRange(-300.0, 300.0);
            study.m_ecgFile->setResolution(16);
            study.m_beatFile = std::make_unique<TBeatFile>(
                study.m_ecgFile.get(), base + ".vxbeats", TBeatFile::HeaderSize, true);
        }
        // Used for METS on an ergometer; the treadmill formulas do not need a weight.
        study.putProperty("patient/weight", "70");
        // Protocol and equipment have to be in the set-up before createEngine, which builds the
        // engine from what the set-up holds at that moment.
        exam.setup.setProtocol(std::make_unique<TProtocol>(std::move(protocol)));
        engine = exam.setup.createEngine();
        engine->addListener(&log);
    }

    // The engine works on the device, the study and the listener log, so it has to go while they
    // still exist. Resetting it here keeps that true even if the members are reordered.
    ~EngineRun() { engine.reset(); }

    // Lets the device deliver up to `frames` in all and waits until the engine has them.
    void feedTo(int frames)
    {
        // The device is told how many more frames to release, while this method takes a total
        // counted from the start of acquisition; hence the subtraction.
        device->release(frames - device->released());
        QElapsedTimer timer;
        timer.start();
        // Blocks reach the engine through the event loop, so waiting without processing events
        // would never end. The 60 s limit turns a stalled delivery into a failed test instead of a
        // hang.
        while (engine->rawRing()->length() < frames && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A failed ASSERT leaves only this helper; the calling test runs on and may report further
        // failures that follow from this one.
        ASSERT_EQ(engine->rawRing()->length(), frames);
    }
    void feedSeconds(double s)
    {
        // Rounding matters because a time such as 20.1 has no exact binary form: a product a hair
        // under 10050 would be cut to 10049 and shift later stage ends by a frame. The seconds are
        // added to what the engine already has, not to the recording's start.
        feedTo(engine->rawRing()->length() + int(std::lround(s * kRate)));
    }

    TResultSet& results() { return *study.m_results; }

    // Members are destroyed from the last to the first, so the directory outlives the files that
    // exam's study keeps in it, and the log outlives the engine that calls it.
    QTemporaryDir dir;
    TListenerLog log;
    TTestExam exam;
    TScriptedAcqDevice* device; // the set-up's
    TStudy& study; // the store's
    TRecordingEquipment& equipment;
    std::unique_ptr<TEcgAnalyzer> engine;

private:
    // Hands the equipment to the set-up and keeps a reference for the test. Moving the unique_ptr
    // does not move the object, so the reference stays good while the set-up owns it, even after
    // the engine has dropped the equipment.
    static TRecordingEquipment& lend(TExamSetup& setup)
    {
        auto equipment = std::make_unique<TRecordingEquipment>();
        TRecordingEquipment& lent = *equipment;
        setup.setEquipment(std::move(equipment));
        return lent;
    }
};

// Works out the expected METS apart from the engine. 4.0 km/h at 12 % is 66.667 m/min, walking:
// (6.667 + 14.4 + 3.5) / 3.5 = 7.019. 5.4 km/h at 14 % is 90 m/min, running: (18 + 11.34 + 3.5) /
// 3.5 = 9.383. Standing still leaves 3.5 / 3.5 = 1.
double mets(double kmh, double incline)
{
    const double v = kmh * 1000.0 / 60.0;
    const double g = incline / 100.0;
    return v < 83.3333 ? (0.1 * v + 1.8 * v * g + 3.5) / 3.5 : (0.2 * v + 0.9 * v * g + 3.5) / 3.5;
}

} // namespace

// The whole stress path on a made-up ECG: heart rate steps, ST changes in
// some leads, blood pressures, loads, per-stage results and maxima.
TEST(TEcgAnalyzer, RunsAShortProtocolThroughTheDriver)
{
    const double t0 = 5.1; // recording starts here, on acquisition time
    TSyntheticEcg ecg;
    // The recording part is four stages of 20.1 s, and the feeds below add up to the same: 20.1 +
    // 9.9 + 10.2 + 40.2 = 80.4 s. Feeding more would run out of signal.
    ecg.seconds = t0 + 80.4;
    // The generator asks in acquisition time and the steps are laid out in recording time, so r is
    // negative before the start, where the rate stays at 75. Each step takes 2 s from a stage
    // boundary: at r = 21.1 the rate is 75 + 25 x 1.0 / 2 = 87.5. That leaves about 18 s for the
    // smoothed rate to settle before the stage closes.
    ecg.heartRate = [t0](double t) {
        const double r = t - t0;
        auto ramp = [r](double at, double from, double to) {
            return r < at ? from : r > at + 2.0 ? to : from + (to - from) * (r - at) / 2.0;
        };
        // The cuts at 30 and 50 s lie where one ramp has ended and the next has not begun, so both
        // sides give the same rate (100 and 150) and the signal does not jump.
        if (r < 30.0)
            return ramp(20.1, 75.0, 100.0);
        if (r < 50.0)
            return ramp(40.2, 100.0, 150.0);
        return ramp(60.3, 150.0, 90.0);
    };
    for (int lead : { kV5, kV6 }) { // downsloping depression
        ecg.stLevel[lead] = -0.15;
        ecg.stSlope[lead] = -2.5;
    }
    ecg.stLevel[kV2] = -0.1; // upsloping depression
    ecg.stSlope[kV2] = 1.0;

    EngineRun run(ecg, shortTreadmillProtocol());
    TEcgAnalyzer& engine = *run.engine;
    EXPECT_EQ(engine.decimationFactor(), 2);
    EXPECT_EQ(engine.displayDecimationFactor(), 1);
    engine.startAcquisition();
    const int recordStart = int(std::lround(t0 * kRate));
    run.feedTo(recordStart);
    EXPECT_GT(run.log.beats, 0) << "beats before the recording reach the listeners";
    engine.start("20261218203000");
    EXPECT_EQ(run.study.recordingDateTime(), "20261218203000");
    EXPECT_EQ(run.study.m_beatFile->count(), 0) << "nothing before the start is stored";

    // 20.0 s is not a block end, so the change comes with the block that ends at 20.1 s.
    // stageStartTime() keeps that fraction and stageStart() gives whole seconds.
    run.feedSeconds(20.1);
    EXPECT_EQ(engine.stageIndex(), 1);
    EXPECT_DOUBLE_EQ(engine.stageStartTime(), 20.1);
    EXPECT_EQ(engine.stageStart(), 20);
    engine.setBloodPressure(130, 80, 10.0); // closed stage 0: written at once
    run.feedSeconds(9.9);
    engine.setBloodPressure(140, 82, 30.0); // running stage 1: kept for its close
    run.feedSeconds(10.2);
    ASSERT_EQ(engine.stageIndex(), 2);
    EXPECT_NEAR(engine.stageStartTime(), 40.2, 1e-9);
    // A reading at the very boundary belongs to the stage that begins there.
    engine.setBloodPressure(170, 90, engine.stageStartTime());
    // Covers the rest of stage 2 and then 20.1 s of the recovery stage, which is planned for 60 s.
    // The stop closes it early, so its performed duration is the time actually spent in it.
    run.feedSeconds(40.2);
    EXPECT_EQ(engine.stageIndex(), 3);
    EXPECT_EQ(engine.phase(), TStage::Recovery);
    engine.stop();
    EXPECT_FALSE(engine.isRecording());

    const TProtocol* performed = engine.performedProtocol();
    ASSERT_NE(performed, nullptr);
    ASSERT_EQ(performed->stageCount(), 4);
    const double durations[] = { 20.1, 20.1, 20.1, 20.1 };
    const double bpm[] = { 75, 100, 150, 90 };
    // The 0 for recovery means that no reading was taken there; its double product is then 0 as
    // well, and the maxima are unaffected.
    const double sys[] = { 130, 140, 170, 0 };
    const double dia[] = { 80, 82, 90, 0 };
    const double expectedMets[] = { 1.0, mets(4.0, 12.0), mets(5.4, 14.0), 1.0 };
    TResultSet& r = run.results();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(performed->stage(k).duration(), durations[k], 1e-9);
        // The tolerance of 2 allows for the smoothing and for the cut to a whole number. The
        // double product must be exact, because it is formed from the rate already stored for the
        // stage.
        EXPECT_NEAR(r.m_BPMPerStage->at(k), bpm[k], 2.0);
        EXPECT_EQ(r.m_sysBPPerStage->at(k), sys[k]);
        EXPECT_EQ(r.m_diaBPPerStage->at(k), dia[k]);
        EXPECT_EQ(r.m_DPPerStage->at(k), r.m_BPMPerStage->at(k) * sys[k]);
        EXPECT_NEAR(r.m_METSPerStage->at(k), expectedMets[k], 1e-3);
        EXPECT_NEAR(r.m_STLevelPerStage[kV5]->at(k), -0.15, 0.05);
        EXPECT_NEAR(r.m_STLevelPerStage[kV6]->at(k), -0.15, 0.05);
        EXPECT_NEAR(r.m_STLevelPerStage[kV2]->at(k), -0.1, 0.05);
        EXPECT_LT(r.m_STSlopePerStage[kV5]->at(k), 0.0);
        EXPECT_GT(r.m_STSlopePerStage[kV2]->at(k), 0.0);
        // A lead left without any ST change has to stay near 0, which shows that the shifts in the
        // other leads do not spill over.
        EXPECT_NEAR(r.m_STLevelPerStage[kAvl]->at(k), 0.0, 0.05);
    }
    EXPECT_NEAR(r.m_METSPerStage->at(1), 7.019, 1e-3);
    EXPECT_NEAR(r.m_METSPerStage->at(2), 9.383, 1e-3);
    EXPECT_EQ(r.m_maxBPM->m_value, r.m_BPMPerStage->at(2));
    EXPECT_EQ(r.m_maxSysBP->m_value, 170);
    EXPECT_EQ(r.m_maxDiaBP->m_value, 90);
    EXPECT_EQ(r.m_maxDP->m_value, r.m_DPPerStage->maxValue());
    EXPECT_DOUBLE_EQ(r.m_maxMETS->m_value, mets(5.4, 14.0));
    EXPECT_DOUBLE_EQ(r.m_maxVO2->m_value, 3.5 * r.m_maxMETS->m_value);
    // Each reading gives one trend point, whether it went to a closed stage or was held for the
    // running one.
    EXPECT_EQ(r.m_sysBPTrend->count(), 3);
    // At 75, 100, 150 and 90 beats a minute for 20.1 s each, about 139 beats fall in the
    // recording, so 100 leaves room for the first ones, which have no ST yet.
    EXPECT_GT(r.m_STLevelTrend[kV5]->count(), 100);
    EXPECT_NEAR(engine.stLevel(kV5), -0.15, 0.05);
    const TEcgAnalyzer::TStMark mark = engine.stMark(kV5);
    EXPECT_LT(mark.iso, mark.j);
    EXPECT_LT(mark.j, mark.st);
    EXPECT_LT(mark.st, kRate);

    // One load a stage change, none at the start or the stop.
    const std::vector<std::string> calls = { "start", "speed=4.0", "incline=12.0", "apply",
        "speed=5.4", "incline=14.0", "apply", "speed=0.0", "incline=0.0", "apply", "stop" };
    EXPECT_EQ(run.equipment.calls, calls);
    EXPECT_EQ(run.log.recordingStarted, 1);
    // Three stage changes and the stop each close a stage.
    EXPECT_EQ(run.log.stageResults, 4);
    EXPECT_EQ(run.log.finished, 1);
    EXPECT_TRUE(run.log.errors.empty());

    // The sample file holds exactly the frames since the start; beats count from it.
    const int frames = engine.rawRing()->length() - recordStart;
    EXPECT_EQ(engine.recordStart(), recordStart);
    EXPECT_EQ(run.study.m_ecgFile->length(), frames);
    // Buffered samples have to reach the disk before the size is read from the file system. The
    // size is a header of 4096 bytes plus 14 two-byte samples a frame: 40200 frames give 4096 +
    // 1125600 = 1129696 bytes.
    ASSERT_TRUE(run.study.m_ecgFile->flush());
    EXPECT_EQ(QFileInfo(QString::fromStdString(run.study.m_ecgFile->path())).size(),
        4096 + 28 * int64_t(frames));
    // The ring counts from the start of acquisition and the file from the start of recording, so
    // frame 1000 of the file is frame 3550 of the ring.
    EXPECT_EQ(run.study.m_ecgFile->getSample(kV5, 1000),
        engine.rawRing()->getSample(kV5, recordStart + 1000));
    TBeat first;
    ASSERT_TRUE(run.study.m_beatFile->getFirst(first));
    EXPECT_GE(first.startTime, 0.0);
    EXPECT_GT(run.study.m_beatFile->count(), 100);

    engine.stopAcquisition();
}

// A change or stop less than 5 s into a stage adds that time to the performed stage before it
// instead of making a new one. The first stage has none before it and is kept however short. Here
// 4.2 s stands alone, 3.0 s more makes it 7.2 and a last 2.0 s makes it 9.2.
TEST(TEcgAnalyzer, MergesStagesShorterThanFiveSeconds)
{
    TSyntheticEcg ecg;
    ecg.seconds = 20.0;
    TProtocol protocol = shortTreadmillProtocol();
    EngineRun run(ecg, protocol);
    TEcgAnalyzer& engine = *run.engine;
    engine.startAcquisition();
    // One block before the start puts the recording's zero at 0.3 s of acquisition, so a mix-up of
    // the two time axes would show in the durations.
    run.feedTo(kChunk);
    engine.start("20261218203000");
    run.feedSeconds(4.2);
    engine.setBloodPressure(120, 80, 3.0);
    engine.nextStage(); // the first change after 4.2 s: a performed stage of its own
    TResultSet& r = run.results();
    ASSERT_EQ(engine.performedProtocol()->stageCount(), 1);
    EXPECT_NEAR(engine.performedProtocol()->stage(0).duration(), 4.2, 1e-9);
    EXPECT_EQ(r.m_sysBPPerStage->at(0), 120);
    run.feedSeconds(3.0);
    engine.setBloodPressure(150, 90, 6.0); // running stage, which merges below
    engine.nextStage(); // 3 s later: added to the previous stage, and so is its reading
    // The planned stage still advances on a merge; only the count of performed stages stands
    // still. The two indices therefore drift apart and cannot be used for each other.
    EXPECT_EQ(engine.stageIndex(), 2);
    ASSERT_EQ(engine.performedProtocol()->stageCount(), 1);
    EXPECT_NEAR(engine.performedProtocol()->stage(0).duration(), 7.2, 1e-9);
    EXPECT_EQ(r.m_sysBPPerStage->m_values.size(), 1u);
    EXPECT_EQ(r.m_sysBPPerStage->at(0), 150) << "it replaces the stage's own reading";
    EXPECT_EQ(r.m_diaBPPerStage->at(0), 90);
    EXPECT_EQ(engine.systolic(), 0) << "nothing is held for the next stage";
    EXPECT_EQ(engine.diastolic(), 0);
    run.feedSeconds(2.0);
    engine.stop(); // 2 s into the last change, nothing held: merged again, the reading kept
    ASSERT_EQ(engine.performedProtocol()->stageCount(), 1);
    EXPECT_NEAR(engine.performedProtocol()->stage(0).duration(), 9.2, 1e-9);
    EXPECT_EQ(r.m_sysBPPerStage->at(0), 150);
    EXPECT_EQ(r.m_maxSysBP->m_value, 150);
    EXPECT_DOUBLE_EQ(r.m_maxVO2->m_value, 3.5 * r.m_maxMETS->m_value);

    // A planned stage of 3 s merges by itself, with the reading taken in it
    // and the double product of the stage it goes into; a stop 2 s after a
    // change does the same, before the maxima.
    TProtocol brief = protocol;
    brief.stage(0).setDuration(12.0);
    brief.stage(1).setDuration(3.0);
    // Stage 0 ends at 12.0 s, exactly 40 blocks, and stage 1 at 15.0 s, 50 blocks, so the merged
    // duration is 12 + 3 = 15. The feeds stop at 13.2 and 15.3 s to place a reading inside the 3 s
    // stage and then look just after its end.
    EngineRun self(ecg, brief, false);
    TEcgAnalyzer& e = *self.engine;
    e.startAcquisition();
    e.start("20261218203000");
    self.feedSeconds(13.2);
    ASSERT_EQ(e.stageIndex(), 1);
    e.setBloodPressure(140, 85, 13.0);
    self.feedSeconds(2.1); // the 3 s stage ends at 15.0 s
    ASSERT_EQ(e.stageIndex(), 2);
    ASSERT_EQ(e.performedProtocol()->stageCount(), 1);
    EXPECT_NEAR(e.performedProtocol()->stage(0).duration(), 15.0, 1e-9);
    TResultSet& sr = self.results();
    EXPECT_EQ(sr.m_sysBPPerStage->at(0), 140);
    EXPECT_EQ(sr.m_diaBPPerStage->at(0), 85);
    ASSERT_GT(sr.m_BPMPerStage->at(0), 0.0);
    // The stored double product has to be formed again when a merge replaces the reading;
    // otherwise it would still belong to the earlier pressure, here none.
    EXPECT_EQ(sr.m_DPPerStage->at(0), int(sr.m_BPMPerStage->at(0)) * 140);
    EXPECT_EQ(e.systolic(), 0);
    self.feedSeconds(2.1);
    // 16.5 s lies in the stage that began at 15.0 s, and the stop comes at 17.4 s, 2.4 s into it.
    // The held reading must be merged before the maxima are taken, or 190 would be missing from
    // them.
    e.setBloodPressure(190, 88, 16.5);
    e.stop();
    ASSERT_EQ(e.performedProtocol()->stageCount(), 1);
    EXPECT_EQ(sr.m_sysBPPerStage->at(0), 190);
    EXPECT_EQ(sr.m_diaBPPerStage->at(0), 88);
    ASSERT_GT(sr.m_BPMPerStage->at(0), 0.0);
    EXPECT_EQ(sr.m_DPPerStage->at(0), int(sr.m_BPMPerStage->at(0)) * 190);
    EXPECT_EQ(sr.m_maxSysBP->m_value, 190);
    EXPECT_EQ(sr.m_maxDiaBP->m_value, 88);
    EXPECT_EQ(sr.m_maxDP->m_value, sr.m_DPPerStage->at(0));
    EXPECT_EQ(self.log.stageResults, 3) << "a merge is still a close for the listeners";

    // Exactly 5 s (on whole seconds, so the times are exact) is a stage of its own.
    EngineRun exact(ecg, protocol, false);
    exact.engine->startAcquisition();
    exact.engine->start("20261218203000");
    exact.feedSeconds(3.0);
    exact.engine->nextStage();
    // The limit itself is not "shorter than": 2500 frames at 500 a second are exactly 5.0 s and
    // count as a stage.
    exact.feedSeconds(5.0);
    exact.engine->nextStage();
    ASSERT_EQ(exact.engine->performedProtocol()->stageCount(), 2);
    EXPECT_DOUBLE_EQ(exact.engine->performedProtocol()->stage(1).duration(), 5.0);
    exact.engine->stop();

    // startRecovery jumps to the first recovery stage, and not past the last stage.
    EngineRun again(ecg, protocol, false);
    again.engine->startAcquisition();
    again.feedTo(kChunk);
    again.engine->start("20261218203000");
    again.feedSeconds(6.0);
    again.engine->startRecovery();
    // Planned stages 1 and 2 are skipped, not performed, so the index goes from 0 to 3 while a
    // single performed stage, the 6 s of rest, is recorded.
    EXPECT_EQ(again.engine->stageIndex(), 3);
    EXPECT_EQ(again.engine->phase(), TStage::Recovery);
    again.engine->startRecovery(); // the last stage: nothing
    again.engine->nextStage();
    EXPECT_EQ(again.engine->stageIndex(), 3);
    EXPECT_EQ(again.engine->performedProtocol()->stageCount(), 1);
}

// Checks the formula chosen for each protocol type, and 0 where nothing can be computed. The
// ergometer value agrees with (10.8 x 100 / 70 + 7) / 3.5 = 6.408. An empty weight or one of 0 has
// to give 0 METS rather than a division by zero.
TEST(TEcgAnalyzer, ComputesMets)
{
    struct Case
    {
        const char* name;
        int type;
        double speed, incline, watts;
        const char* weight;
        double mets;
    };
    const Case cases[] = {
        { "running formula from 83.33 m/min", TProtocol::Treadmill, 5.4, 14, 0, "", 9.383 },
        { "walking formula", TProtocol::Treadmill, 4.0, 12, 0, "", 7.019 },
        { "standing", TProtocol::Treadmill, 0, 0, 0, "", 1.0 },
        { "ergometer", TProtocol::Ergometer, 0, 0, 100, "70", 6.408 },
        { "ergometer without weight", TProtocol::Ergometer, 0, 0, 100, "", 0.0 },
        { "ergometer with a weight of 0", TProtocol::Ergometer, 0, 0, 100, "0", 0.0 },
        { "tilt test", TProtocol::TiltTest, 5.4, 14, 100, "70", 0.0 },
    };
    // No frame is ever fed here: METS come from the planned stage and the study, so a token signal
    // is enough to build the device.
    TSyntheticEcg ecg;
    ecg.seconds = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProtocol p;
        p.setType(c.type);
        TStage& s = p.insertStage(0);
        s.setValue("speed", c.speed, "km/h");
        s.setValue("incline", c.incline, "%");
        s.setValue("workload", c.watts, "watts");
        EngineRun run(ecg, p, false);
        // Replaces the 70 that EngineRun stored, after the engine was built. The empty and zero
        // cases pass only if the weight is looked up at the time of the call.
        run.study.putProperty("patient/weight", c.weight);
        EXPECT_NEAR(run.engine->computeMets(0), c.mets, 1e-3);
    }
    // A protocol that is not staged plans nothing.
    TSyntheticEcg tiny;
    tiny.seconds = 0.1;
    TScriptedAcqDevice device(tiny.names(), kRate, tiny.frames(), kChunk);
    TStudy study;
    TRampProtocol ramp;
    // The engine gets plain pointers, so everything it is given is declared before it and outlives
    // it.
    TEcgAnalyzer engine(&device, &study, &ramp, nullptr);
    EXPECT_EQ(engine.plannedProtocol(), nullptr);
    EXPECT_EQ(engine.computeMets(0), 0.0);
}

// Whichever call fails, the equipment is dropped, one error is reported and the test runs on to
// its normal finish. The expected calls show where contact ends: after a failed start neither a
// load nor a stop is sent, and after a failed speed the incline is left out.
TEST(TEcgAnalyzer, DropsEquipmentThatFails)
{
    TSyntheticEcg ecg;
    ecg.seconds = 8.0;
    struct Case
    {
        const char* name;
        bool failStart, failSetValue, failStop;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "start", true, false, false, { "start" } },
        { "a value", false, true, false, { "start", "speed=4.0", "apply" } },
        { "stop", false, false, true, { "start", "speed=4.0", "incline=12.0", "apply", "stop" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run for each case, because dropped equipment does not come back and the call list
        // would go on growing.
        EngineRun run(ecg, shortTreadmillProtocol());
        run.equipment.failStart = c.failStart;
        run.equipment.failSetValue = c.failSetValue;
        run.equipment.failStop = c.failStop;
        run.engine->startAcquisition();
        run.feedTo(kChunk);
        run.engine->start("20261218203000");
        run.feedSeconds(6.0);
        run.engine->nextStage();
        run.engine->stop();
        EXPECT_EQ(run.equipment.calls, c.calls);
        EXPECT_EQ(run.engine->equipment(), nullptr);
        ASSERT_EQ(run.log.errors.size(), 1u);
        EXPECT_EQ(run.log.errors[0], "Communication with ergometer/treadmill device failed.");
        EXPECT_EQ(run.log.finished, 1) << "the test goes on without the equipment";
    }
}

// A driver that stops serving between two stage changes (its port lost) is
// dropped at the next check, once, and asked for nothing more.
TEST(TEcgAnalyzer, DropsEquipmentThatStopsServing)
{
    TSyntheticEcg ecg;
    ecg.seconds = 8.0;
    EngineRun run(ecg, shortTreadmillProtocol());
    // Also allowed before acquisition starts, and without effect while the equipment serves.
    run.engine->checkEquipment();
    EXPECT_EQ(run.engine->equipment(), &run.equipment) << "kept while it serves";
    run.engine->startAcquisition();
    run.feedTo(kChunk);
    run.engine->start("20261218203000");
    run.feedSeconds(3.0);
    run.engine->checkEquipment();
    EXPECT_TRUE(run.log.errors.empty());

    run.equipment.available = false;
    run.engine->checkEquipment();
    EXPECT_EQ(run.engine->equipment(), nullptr);
    ASSERT_EQ(run.log.errors.size(), 1u);
    EXPECT_EQ(run.log.errors[0], "Communication with ergometer/treadmill device failed.");
    // With nothing left to check, a second call must not report the loss again.
    run.engine->checkEquipment();
    run.feedSeconds(3.0);
    run.engine->nextStage();
    run.engine->stop();
    EXPECT_EQ(run.log.errors.size(), 1u) << "told once";
    const std::vector<std::string> calls = { "start" };
    EXPECT_EQ(run.equipment.calls, calls) << "no load and no stop for a dropped machine";
    EXPECT_TRUE(run.engine->isAcquiring());
    EXPECT_EQ(run.log.finished, 1);
}

// A failed write ends the recording by itself, just as stop() would: the stage is closed, the
// equipment stopped and the listeners told. Acquisition is separate and goes on.
TEST(TEcgAnalyzer, StopsRecordingOnAFullDisk)
{
    TSyntheticEcg ecg;
    ecg.seconds = 12.0;
    // The 10 bytes over are part of frame 1001, so the file must report 1000 whole frames and not
    // count the fragment. That is 2 s of signal, used up well within the 6 s fed below.
    const int64_t room = 28 * 1000 + 10; // 1000 frames and a partial one
    EngineRun run(ecg, shortTreadmillProtocol(), true, room);
    run.engine->startAcquisition();
    run.feedTo(kChunk);
    run.engine->start("20261218203000");
    // This feed still completes, as it waits for the raw ring, which keeps filling after the
    // recording has ended.
    run.feedSeconds(6.0);
    ASSERT_EQ(run.log.errors.size(), 1u);
    EXPECT_EQ(run.log.errors[0], "Write error");
    EXPECT_FALSE(run.engine->isRecording());
    EXPECT_EQ(run.log.finished, 1);
    EXPECT_EQ(run.study.m_ecgFile->length(), 1000);
    EXPECT_EQ(run.engine->performedProtocol()->stageCount(), 1);
    EXPECT_EQ(run.equipment.calls.back(), "stop");
    run.feedSeconds(3.0); // acquisition goes on, nothing more is written or reported
    EXPECT_EQ(run.log.errors.size(), 1u);
    EXPECT_EQ(run.study.m_ecgFile->length(), 1000);
    EXPECT_TRUE(run.engine->isAcquiring());
}

TEST(TEcgAnalyzer, IgnoresBlocksAfterStopAcquisition)
{
    TSyntheticEcg ecg;
    ecg.seconds = 6.0;
    {
        EngineRun run(ecg, shortTreadmillProtocol(), false);
        run.engine->startAcquisition();
        run.feedSeconds(4.8);
        const int beats = run.engine->beats()->count();
        EXPECT_GT(beats, 2);
        run.engine->stopAcquisition();
        EXPECT_FALSE(run.engine->isAcquiring());
        // A block that was already on its way when acquisition stopped.
        std::vector<int16_t> block(size_t(kChunk) * TSyntheticEcg::channels, 100);
        // Calls the engine by hand as the driver would. The ring takes a size in bytes, hence
        // twice the number of 16-bit samples: 150 x 14 x 2 = 4200. The ring grows, yet the number
        // of beats must not.
        for (int i = 0; i < 4; ++i) {
            run.engine->rawRing()->appendInterleaved(block.data(), int(block.size() * 2));
            run.engine->onData(run.engine->driver());
        }
        EXPECT_EQ(run.engine->beats()->count(), beats);
        run.engine->startAcquisition(); // acquisition may start again
        EXPECT_TRUE(run.engine->isAcquiring());
    }
    {
        // Destroyed while acquiring: the destructor stops the driver first.
        EngineRun run(ecg, shortTreadmillProtocol(), false);
        run.engine->startAcquisition();
        // All frames are released but the events are processed just once, so deliveries may still
        // be pending when the engine goes. The second processEvents then gives any leftover event
        // the chance to run, and it must not reach the destroyed engine.
        run.device->release(int(ecg.seconds * kRate));
        QCoreApplication::processEvents();
        run.engine.reset();
        QCoreApplication::processEvents();
    }
}

// The numbers in the off sets are positions in the full channel table, where V5 is 10 as in kV5,
// and not positions among the channels a mask lets through. A channel that is off but not
// delivered must not raise the alarm.
TEST(TEcgAnalyzer, ChecksElectrodesThroughTheChannelTable)
{
    struct Case
    {
        const char* name;
        int mask;
        std::set<int> off;
        bool anyOff;
    };
    const Case cases[] = {
        { "tilt test, V5 off", acqTiltTestMask, { 10 }, true },
        { "tilt test, II off", acqTiltTestMask, { 1 }, true },
        { "tilt test, I and III off are not delivered", acqTiltTestMask, { 0, 2 }, false },
        { "all channels, III off", acqAllChannelsMask, { 2 }, true },
        { "all channels, none off", acqAllChannelsMask, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> names = acqMaskedChannelNames(c.mask, 14);
        // One zero sample for each name makes a single frame; no signal is needed to ask about
        // electrodes.
        TScriptedAcqDevice device(names, kRate, std::vector<int16_t>(names.size()), kChunk);
        device.offChannels = c.off;
        TStudy study;
        TProtocol protocol;
        TEcgAnalyzer engine(&device, &study, &protocol, nullptr);
        EXPECT_EQ(engine.isAnyElectrodeOff(), c.anyOff);
    }

    TSyntheticEcg ecg;
    ecg.seconds = 0.1;
    TScriptedAcqDevice device(ecg.names(), kRate, ecg.frames(), kChunk);
    TStudy study;
    TProtocol protocol;
    TEcgAnalyzer engine(&device, &study, &protocol, nullptr);
    EXPECT_FALSE(engine.isLimbOrChestElectrodeOff());
    device.offElectrodes = { "V6" };
    EXPECT_TRUE(engine.isLimbOrChestElectrodeOff());
    EXPECT_TRUE(engine.isElectrodeOff("V6"));
    EXPECT_FALSE(engine.isElectrodeOff("RA"));

    // A reading of 0 does not count as low although it is under 2.0. The limit lies above 2.0 and
    // not above 2.3.
    const std::pair<double, bool> battery[]
        = { { 0.0, false }, { 2.0, true }, { 2.3, false }, { 3.7, false } };
    for (auto [volts, low] : battery) {
        SCOPED_TRACE(volts);
        device.battery = volts;
        EXPECT_EQ(engine.isBatteryLow(), low);
    }
}

// The factors bring the device's rate down to 250 a second for analysis and 500 for display: 1000
// / 250 = 4 and 1000 / 500 = 2. A factor never falls below 1, so a device at 250 is passed on as
// it is for display, where 250 / 500 would come to 0.
TEST(TEcgAnalyzer, DecimatesByTheDeviceRate)
{
    const std::pair<int, std::pair<int, int>> rates[]
        = { { 500, { 2, 1 } }, { 1000, { 4, 2 } }, { 250, { 1, 1 } } };
    for (auto [rate, factors] : rates) {
        SCOPED_TRACE(rate);
        TScriptedAcqDevice device({ "II" }, rate, std::vector<int16_t>(1), kChunk);
        TStudy study;
        TProtocol protocol;
        TEcgAnalyzer engine(&device, &study, &protocol, nullptr);
        EXPECT_EQ(engine.decimationFactor(), factors.first);
        EXPECT_EQ(engine.displayDecimationFactor(), factors.second);
        EXPECT_EQ(engine.displayRing()->samplingRate(), 500);
        EXPECT_EQ(engine.analysisRing()->samplingRate(), 250);
    }
}

// Recording from the first block: the first beats come before the average
// holds any, so they give heart-rate points but no ST points or marks; a new
// recording starts its ST smoothing afresh.
TEST(TEcgAnalyzer, MeasuresStOnlyFromAnAverageWithBeats)
{
    TSyntheticEcg ecg;
    ecg.seconds = 18.0;
    for (int c = 0; c < TSyntheticEcg::channels; ++c)
        ecg.stLevel[c] = -0.2;
    TProtocol resting;
    // A single stage of 600 s keeps stage changes out of the run, so what is measured depends on
    // the beats alone.
    resting.setType(TProtocol::RestingEcg);
    resting.addTreadmillStage(TStage::Rest, 600, 0, 0);
    EngineRun run(ecg, resting, false);
    TEcgAnalyzer& engine = *run.engine;
    engine.startAcquisition();
    engine.start("20261218203000");
    run.feedSeconds(12.0);
    TResultSet& r = run.results();
    // METS points do not wait for an average beat, so their number is the mark that the ST points
    // must stay under, by the beats that came too early.
    const int metsPoints = r.m_METSTrend->count();
    EXPECT_GT(metsPoints, 10);
    EXPECT_GT(r.m_STLevelTrend[kV5]->count(), 5);
    EXPECT_LT(r.m_STLevelTrend[kV5]->count(), metsPoints);
    EXPECT_NEAR(engine.stLevel(kV5), -0.2, 0.05);
    engine.stop();
    EXPECT_EQ(r.m_METSPerStage->at(0), 0.0) << "a resting protocol has no METS";

    engine.start("20261218203100");
    EXPECT_EQ(engine.stLevel(kV5), 0.0) << "running means restart with the recording";
    EXPECT_EQ(engine.heartRate(), 0.0);
    // About 5 s are enough to reach -0.2 again, since the smoothing takes up the first new value
    // instead of climbing slowly from 0.
    run.feedSeconds(5.1);
    EXPECT_NEAR(engine.stLevel(kV5), -0.2, 0.05);
    engine.stop();
}

// Pulse offsets count frames from the start of acquisition. The recording starts at frame 300, so
// a pulse at 550 is stored at (550 - 300) / 500 = 0.5 s. The one at 100 would come out negative
// and stays out of the results, though the engine's own list keeps both.
TEST(TEcgAnalyzer, KeepsPacemakerPulsesOnTheRecordingAxis)
{
    TSyntheticEcg ecg;
    ecg.seconds = 3.0;
    EngineRun run(ecg, shortTreadmillProtocol(), false);
    TEcgAnalyzer& engine = *run.engine;
    engine.startAcquisition();
    run.feedTo(2 * kChunk);
    engine.onPacemaker(engine.driver(), 100); // before the recording: only kept
    engine.start("20261218203000");
    engine.onPacemaker(engine.driver(), 2 * kChunk + 250);
    EXPECT_EQ(engine.pacemakerOffsets(), (std::vector<int> { 100, 2 * kChunk + 250 }));
    const std::vector<double>& pulses = run.results().m_pacemakerPulses->m_values;
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_DOUBLE_EQ(pulses[0], 0.5);
}

// A lead whose ST is not measured for some beats of a stage (here V5 is flat
// for its first 8 s, so its average beat shows no QRS) gets the mean of the
// beats that were measured in it, not of every beat of the stage.
TEST(TEcgAnalyzer, StageStMeanRunsOverTheBeatsMeasuredInEachLead)
{
    TSyntheticEcg ecg;
    ecg.seconds = 24.0;
    ecg.stLevel[kV5] = -0.15;
    ecg.stSlope[kV5] = -1.0;
    // Works on a copy of the generated signal and clears only V5's sample in each of the first
    // 4000 frames. The other leads keep their beats, so the detector goes on finding them while V5
    // shows nothing.
    std::vector<int16_t> frames = ecg.frames();
    for (int t = 0; t < 8 * kRate; ++t)
        frames[static_cast<size_t>(t) * TSyntheticEcg::channels + kV5] = 0;
    TProtocol resting;
    resting.setType(TProtocol::RestingEcg);
    resting.addTreadmillStage(TStage::Rest, 600, 0, 0);
    EngineRun run(ecg, resting, false, -1, frames);
    TEcgAnalyzer& engine = *run.engine;
    engine.startAcquisition();
    engine.start("20261218203000");
    run.feedSeconds(21.0);
    engine.stop();

    TResultSet& r = run.results();
    for (int lead : { kV5, kV6 }) {
        SCOPED_TRACE(lead);
        const TResultTrend& level = *r.m_STLevelTrend[lead];
        const TResultTrend& slope = *r.m_STSlopeTrend[lead];
        ASSERT_GT(level.count(), 5);
        // Each lead's trend holds just the beats measured in it, so its mean is what the stage
        // value has to equal. Were 20 of 30 beats measured at -0.15, dividing by all 30 would give
        // -0.10 instead.
        double levelSum = 0.0, slopeSum = 0.0;
        for (int i = 0; i < level.count(); ++i) {
            levelSum += level.y(i);
            slopeSum += slope.y(i);
        }
        EXPECT_NEAR(r.m_STLevelPerStage[lead]->at(0), levelSum / level.count(), 1e-9);
        EXPECT_NEAR(r.m_STSlopePerStage[lead]->at(0), slopeSum / slope.count(), 1e-9);
    }
    // Without this the comparison above would prove nothing, since both ways of counting agree
    // when no beat is skipped.
    EXPECT_LT(r.m_STLevelTrend[kV5]->count(), r.m_STLevelTrend[kV6]->count())
        << "V5 was skipped for some beats";
}

// A resting ECG of 10 s from the demo device, as the resting monitor records
// it: every complex has its beat mark, the last ones included (the detector
// is flushed when the recording stops). The device paces itself, so this
// takes 10 s.
TEST(TEcgAnalyzer, RestingRecordingFromTheDemoDeviceMarksEveryComplexToItsEnd)
{
    // R peaks of the demo recording's first 10 s (V2), from its samples.
    const double peaks[] = { 0.344, 1.072, 1.816, 2.558, 3.288, 4.03, 4.772, 5.494, 6.222, 6.958,
        7.68, 8.392, 9.116, 9.842 };
    // Declared before the engine, so it is still there when the engine is destroyed.
    TListenerLog log;
    TTestExam exam(std::make_unique<TDemoAcqDevice>(
        SOURCE_ROOT "/res/ecg500.dat", 14, 500, 2, 16, 300.0, 0, -1));
    TStudy& study = *exam.createStudy();
    auto resting = std::make_unique<TProtocol>();
    resting->setType(TProtocol::RestingEcg);
    resting->addTreadmillStage(TStage::Rest, 600, 0, 0);
    exam.setup.setProtocol(std::move(resting));
    const std::unique_ptr<TEcgAnalyzer> analyzer = exam.setup.createEngine();
    TEcgAnalyzer& engine = *analyzer;
    engine.addListener(&log);

    engine.startAcquisition();
    engine.start("20261218203000");
    QElapsedTimer timer;
    timer.start();
    // Recording time moves on in blocks, so the loop ends a little past 10 s. The bounds below
    // matter for the count: at the spacing of about 0.73 s, the next complex after 9.842 would
    // come near 10.57, beyond the 10.5 allowed.
    while (engine.recordingTime() < 10.0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double end = engine.recordingTime();
    ASSERT_GE(end, 10.0);
    ASSERT_LT(end, 10.5);
    engine.stop();
    engine.stopAcquisition();

    std::vector<double> marks;
    // Has to come after stop(), since the last beats are written only when the detector is
    // flushed. Beats not marked valid are left out of the comparison.
    for (int i = 0; i < study.m_beatFile->count(); ++i) {
        TBeat beat;
        ASSERT_TRUE(study.m_beatFile->get(i, beat));
        if (beat.valid)
            marks.push_back(beat.globalValue(TBeat::GlobalBeatTime));
    }
    // An ASSERT, because the loop below indexes peaks by the number of marks and would read past
    // its end if there were more.
    ASSERT_EQ(marks.size(), std::size(peaks));
    for (size_t i = 0; i < marks.size(); ++i)
        EXPECT_NEAR(marks[i], peaks[i], 0.05) << i;
    // The listeners must have heard of every stored beat, the flushed ones included; recording
    // began before the first block, so no earlier beats add to the count.
    EXPECT_EQ(log.beats, static_cast<int>(marks.size()));
}
