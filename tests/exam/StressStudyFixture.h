#pragma once

#include "TBeat.h"
#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TProtocol.h"
#include "TResultSet.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Stress studies for the review window, in a data root of their own: one
// recorded through the engine from a made-up ECG, others written straight
// through the store where only the protocol and results matter.
namespace stressfixture {

inline TProtocol treadmill(double stageSeconds)
{
    TProtocol p;
    p.m_name = "Review test";
    p.setType(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, stageSeconds, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, stageSeconds, 2.7, 10.0);
    p.addTreadmillStage(TStage::Exercise, stageSeconds, 8.0, 18.0);
    p.addTreadmillStage(TStage::Recovery, stageSeconds, 0.0, 0.0);
    return p;
}

inline TStudyInfo info(const std::vector<std::string>& names, int rate)
{
    TStudyInfo i;
    i.studyType = "Stress test";
    i.studyDateTime = "20261218203000";
    i.firstName = "Ana";
    i.lastName = "Review";
    i.weight = "70";
    i.sampleFormat = "short";
    i.samplingRate = rate;
    i.channelCount = static_cast<int>(names.size());
    for (const std::string& n : names)
        i.channelNames += (i.channelNames.empty() ? "" : ",") + n;
    i.resolution = 16;
    i.gain = 300.0;
    return i;
}

// A recorded stress test as the engine leaves it in the store: a made-up ECG
// whose heart rate rises stage by stage with V5 depressed, its beats, a
// pressure 10 s before each stage end, per-stage results, trends and maxima.
// Written straight through the store: recording it through the engine takes
// minutes under the sanitizers, and every test process would pay for it.
inline int writeRecordedStudy(TStudyStorage* store, const TProtocol& plan, double stageSeconds)
{
    const double bpmOf[] = { 75.0, 100.0, 140.0, 90.0 };
    const double pressures[][2] = { { 120, 80 }, { 150, 82 }, { 180, 85 }, { 130, 78 } };
    const int v5 = 10;
    TSyntheticEcg ecg;
    ecg.seconds = stageSeconds * plan.stageCount();
    ecg.heartRate = [&bpmOf, stageSeconds](double t) {
        return bpmOf[std::min(3, static_cast<int>(t / stageSeconds)) % 4];
    };
    ecg.stLevel[v5] = -0.15;
    ecg.stSlope[v5] = -1.0;
    TStudyInfo record = info(ecg.names(), ecg.rate);
    TStudy* study = store->createStudy(record);
    study->putProperty("patient/trainingZoneMax", "170");
    study->putProperty("patient/trainingZoneSubMax", "145");
    study->m_protocol = std::make_unique<TProtocol>(plan);

    const std::vector<int16_t> frames = ecg.frames();
    study->m_ecgFile->appendInterleaved(
        frames.data(), static_cast<int>(frames.size() * sizeof(int16_t)));
    TResultSet& r = *study->m_results;
    const std::vector<double> peaks = ecg.beatTimes();
    for (size_t k = 0; k + 1 < peaks.size() && peaks[k + 1] < ecg.seconds; ++k) {
        TBeat beat;
        beat.setIndex(static_cast<int>(k), study->m_ecgFile.get());
        for (int c = 0; c < TSyntheticEcg::channels; ++c) {
            beat.setMeasurement(c, TBeat::KindPresent, 1.0);
            beat.setMeasurement(c, TBeat::KindR, peaks[k]);
            beat.setMeasurement(c, TBeat::KindQrsPolarity, 1.0);
        }
        const double rr = peaks[k + 1] - peaks[k];
        beat.startTime = peaks[k] - 0.1;
        beat.duration = rr;
        beat.setGlobalValue(TBeat::GlobalBeatTime, peaks[k]);
        beat.setGlobalValue(TBeat::GlobalRr, rr);
        beat.setGlobalValue(TBeat::GlobalMeanRr, rr);
        study->m_beatFile->append(beat);
        r.addHeartRate(peaks[k], 60.0 / rr);
    }
    for (int s = 0; s < plan.stageCount(); ++s) {
        const double end = plan.stageEndTime(s);
        const double mets = s == 1 ? 16.1 / 3.5 : s == 2 ? 51.77 / 3.5 : 1.0;
        r.addBloodPressure(end - 10.0, pressures[s % 4][0], pressures[s % 4][1]);
        for (double t = plan.stageStartTime(s) + 2.5; t < end; t += 5.0) {
            r.addMets(t, mets);
            r.addSt(v5, t, -0.15, -0.1);
        }
        r.setStage(s, static_cast<int>(bpmOf[s % 4]), static_cast<int>(pressures[s % 4][0]),
            static_cast<int>(pressures[s % 4][1]), mets);
        r.setStageSt(s, v5, -0.15, -0.1);
    }
    r.storeMaxima();
    const int id = study->m_id;
    store->saveStudy(study);
    store->closeStudy(study);
    return id;
}

// A study with the given protocol and flat samples, no beats; results as the test sets them.
inline TStudy* writeThroughStore(TStudyStorage* store, const TProtocol& plan,
    const std::vector<std::string>& names, double seconds)
{
    TStudyInfo record = info(names, 500);
    TStudy* study = store->createStudy(record);
    const int frames = static_cast<int>(seconds * 500);
    if (frames > 0) {
        std::vector<int16_t> samples(static_cast<size_t>(frames) * names.size(), 0);
        study->m_ecgFile->appendInterleaved(
            samples.data(), static_cast<int>(samples.size() * sizeof(int16_t)));
    }
    study->m_protocol = std::make_unique<TProtocol>(plan);
    return study;
}

} // namespace stressfixture
