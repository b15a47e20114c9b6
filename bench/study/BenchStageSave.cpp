// A stage-close save of a 60-minute stress study, as the monitor window makes
// it when the engine closes a stage: the time the GUI thread is held.
#include "BenchApplication.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TStudy.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the engine leaves after an hour at a mean 150 bpm on 14 leads: a
// point per beat in every per-beat trend, 20 stages, an event a minute.
void fillSixtyMinutes(TStudy& study)
{
    TResultSet& r = *study.m_results;
    const int leads = 14;
    for (int beat = 0; beat < 9000; ++beat) {
        const double t = beat * 0.4;
        r.m_BPMTrend->append(t, 90.0 + beat * 0.01);
        r.m_METSTrend->append(t, 1.0 + beat * 0.001);
        for (int lead = 0; lead < leads; ++lead) {
            r.m_STLevelTrend[lead]->append(t, -0.05 + lead * 0.001 + beat * 1e-6);
            r.m_STSlopeTrend[lead]->append(t, 0.3 - beat * 1e-5);
        }
    }
    auto protocol = std::make_unique<TProtocol>();
    protocol->m_name = "Bruce";
    for (int s = 0; s < 20; ++s) {
        protocol->addTreadmillStage(TStage::Exercise, 180, 2.7 + s * 0.3, 10 + s);
        r.m_BPMPerStage->set(s, 90 + 4 * s);
        r.m_sysBPTrend->append(s * 180.0, 120 + 3 * s);
        r.m_diaBPTrend->append(s * 180.0, 80);
        for (int lead = 0; lead < leads; ++lead) {
            r.m_STLevelPerStage[lead]->set(s, -0.01 * s);
            r.m_STSlopePerStage[lead]->set(s, 0.1 * s);
        }
    }
    study.m_protocol = std::move(protocol);
    for (int i = 0; i < 60; ++i) {
        TEvent* e = study.m_events->add();
        e->setText("Presión arterial");
        e->position = i * 60.0;
    }
}

struct TSixtyMinuteStore
{
    QTemporaryDir dir;
    TLocalStudyStorage store { dir.filePath("root") };
    TStudy* study = nullptr;

    TSixtyMinuteStore()
    {
        TStudyInfo info;
        info.lastName = "Muñoz";
        info.studyType = "Stress test";
        info.samplingRate = 500;
        info.channelCount = 14;
        info.resolution = 16;
        info.gain = 5;
        info.channelNames = "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6,CM5,CR5";
        study = store.createStudy(info);
        fillSixtyMinutes(*study);
    }
    ~TSixtyMinuteStore() { store.closeStudy(study); }
};

void reportTimes(benchmark::State& state, std::vector<double>& gui)
{
    std::sort(gui.begin(), gui.end());
    state.counters["gui_median_ms"] = gui[gui.size() / 2];
    state.counters["gui_max_ms"] = gui.back();
}

double millisecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One save in the background, waited for through the event loop: the GUI
// thread's share, and in `asking` what the call itself held it.
double saveInBackground(TSixtyMinuteStore& s, benchmark::State& state, double* asking = nullptr)
{
    bool delivered = false;
    auto t0 = std::chrono::steady_clock::now();
    s.store.saveStudyInBackground(s.study, [&](const std::string& error) {
        delivered = true;
        if (!error.empty())
            state.SkipWithError(error.c_str());
    });
    double held = millisecondsSince(t0);
    if (asking)
        *asking = held;
    while (!delivered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        t0 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        held += millisecondsSince(t0);
    }
    return held;
}

// The save in the background: the GUI thread pays for the snapshot when it
// asks and for the index row when the outcome arrives through its event loop.
void BM_StageSaveInBackgroundSixtyMinutes(benchmark::State& state)
{
    ensureApplication();
    TSixtyMinuteStore s;
    std::vector<double> gui;
    std::vector<double> asking;
    for (auto _ : state) {
        double asked = 0.0;
        gui.push_back(saveInBackground(s, state, &asked));
        asking.push_back(asked);
    }
    reportTimes(state, gui);
    std::sort(asking.begin(), asking.end());
    state.counters["ask_median_ms"] = asking[asking.size() / 2];
}
BENCHMARK(BM_StageSaveInBackgroundSixtyMinutes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime();

// The same while recording: before each save the sample file gains a
// three-minute stage of 14 leads, as it does between two stage closes, so the
// save also has that stage to flush to the disk.
void BM_StageSaveInBackgroundWhileRecording(benchmark::State& state)
{
    ensureApplication();
    TSixtyMinuteStore s;
    std::vector<int16_t> stage(static_cast<size_t>(180) * 500 * 14);
    for (size_t i = 0; i < stage.size(); ++i)
        stage[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
    std::vector<double> gui;
    for (auto _ : state) {
        state.PauseTiming();
        s.study->m_ecgFile->appendInterleaved(stage.data(), static_cast<int>(stage.size() * 2));
        state.ResumeTiming();
        gui.push_back(saveInBackground(s, state));
    }
    reportTimes(state, gui);
}
BENCHMARK(BM_StageSaveInBackgroundWhileRecording)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

void BM_StageSaveSixtyMinutes(benchmark::State& state)
{
    ensureApplication();
    TSixtyMinuteStore s;
    std::vector<double> gui;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.store.saveStudy(s.study);
        gui.push_back(millisecondsSince(t0));
    }
    reportTimes(state, gui);
}
BENCHMARK(BM_StageSaveSixtyMinutes)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

} // namespace
