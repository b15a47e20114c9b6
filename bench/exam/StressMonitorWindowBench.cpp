// Stage closes in the stress monitor an hour into a test: how long the GUI
// thread, and so the sweep, is held by one close. The hour is recorded through
// the window as fast as the engine takes it: 20 stages of 3 minutes closed by
// the engine, with a heart rate rising from 80 to 170 bpm. Each close is a click on
// "Next stage" (the engine closes the stage, the window adds its event, saves
// the study and refreshes the table) plus, when the save runs in the
// background, the delivery of its outcome through the event loop.
#include "ExamBenchApplication.h"
#include "StressMonitorWindow.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TProtocol.h"
#include "TResultSet.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 500;
constexpr int kChunk = 150;
constexpr int kCloses = 10;
constexpr double kBetweenCloses = 6.0; // seconds; a stage under 5 s would be merged
constexpr double kHour = 3600.0;
constexpr int kHourStages = 20;

// Counts the outcomes of the saves it is asked for, however they are made.
class TWatchedStore final : public TLocalStudyStorage
{
public:
    using TLocalStudyStorage::TLocalStudyStorage;

    void saveStudy(TStudy* study) override
    {
        ++outcomes;
        TLocalStudyStorage::saveStudy(study);
    }
    void saveStudyInBackground(
        TStudy* study, std::function<void(const std::string& error)> done) override
    {
        TLocalStudyStorage::saveStudyInBackground(
            study, [this, done = std::move(done)](const std::string& error) {
                if (done)
                    done(error);
                if (!error.empty())
                    errors.push_back(error);
                ++outcomes;
            });
    }

    int outcomes = 0;
    std::vector<std::string> errors;
};

double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double millisecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_StressMonitorStageClose(benchmark::State& state)
{
    examBenchApplication();
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    for (auto _ : state) {
        TWatchedStore store(dir.filePath("root"));
        studyStorage = &store;

        TSyntheticEcg ecg;
        ecg.seconds = kHour + 3.0 + (kCloses + 1) * kBetweenCloses;
        ecg.heartRate = [](double t) { return 80.0 + 90.0 * std::min(t, kHour) / kHour; };
        TScriptedAcqDevice device(ecg.names(), kRate, ecg.frames(), kChunk);

        TStudyInfo info;
        info.lastName = "Muñoz";
        info.firstName = "Ana";
        info.studyType = "Stress test";
        info.sampleFormat = "short";
        info.samplingRate = kRate;
        info.channelCount = TSyntheticEcg::channels;
        info.resolution = 16;
        info.gain = 300;
        std::string names;
        for (const std::string& n : ecg.names())
            names += (names.empty() ? "" : ",") + n;
        info.channelNames = names;
        TStudy* study = store.createStudy(info);

        TProtocol plan;
        plan.m_name = "Bruce";
        plan.setType(TProtocol::Treadmill);
        for (int s = 0; s < kHourStages; ++s)
            plan.addTreadmillStage(s == 0 ? TStage::Rest : TStage::Exercise, kHour / kHourStages,
                1.0 + 0.4 * s, 2.0 * s);
        for (int s = 0; s <= kCloses + 1; ++s)
            plan.addTreadmillStage(TStage::Exercise, 600, 9.0 + 0.2 * s, 20.0);

        auto window
            = std::make_unique<StressMonitorWindow>(nullptr, &device, study, &plan, nullptr);
        window->resize(1920, 1080);
        window->show();
        TEcgAnalyzer* engine = window->analyzer();
        auto feed = [&](double seconds) {
            const int target = std::min(device.totalFrames() / kChunk * kChunk,
                engine->rawRing()->length() + static_cast<int>(seconds * kRate) / kChunk * kChunk);
            device.release(target - device.released());
            while (engine->rawRing()->length() < target)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        auto* next = window->findChild<QPushButton*>("btnNext");

        feed(1.0);
        window->findChild<QPushButton*>("btnStart")->click();
        // The first automatic prompt stays open, so the measured closes are
        // stage closes alone.
        for (int minute = 0; minute < 60; ++minute)
            feed(60.0);
        store.waitForSaves();
        if (engine->stageIndex() != kHourStages)
            state.SkipWithError("the hour's stages did not close");

        std::vector<double> wall;
        std::vector<double> cpu;
        for (int i = 0; i < kCloses && !state.error_occurred(); ++i) {
            feed(kBetweenCloses);
            const int before = store.outcomes;
            auto t0 = std::chrono::steady_clock::now();
            double c0 = threadCpuMilliseconds();
            next->click();
            double held = millisecondsSince(t0);
            double heldCpu = threadCpuMilliseconds() - c0;
            // The device is paused: the event loop has nothing else to do.
            while (store.outcomes == before) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                t0 = std::chrono::steady_clock::now();
                c0 = threadCpuMilliseconds();
                QCoreApplication::processEvents();
                held += millisecondsSince(t0);
                heldCpu += threadCpuMilliseconds() - c0;
            }
            wall.push_back(held);
            cpu.push_back(heldCpu);
            if (!store.errors.empty())
                state.SkipWithError(store.errors.front().c_str());
        }
        const bool stagesClosed = engine->stageIndex() == kHourStages + kCloses;
        state.counters["recorded_s"] = study->m_ecgFile->duration();
        state.counters["beats"] = study->m_results->m_BPMTrend->count();
        window.reset();
        store.closeStudy(study);
        studyStorage = nullptr;
        if (!stagesClosed)
            state.SkipWithError("the stages did not close");
        if (wall.empty())
            continue;
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        state.counters["gui_ms"] = wall.back();
        state.counters["gui_median_ms"] = wall[wall.size() / 2];
        state.counters["gui_cpu_max_ms"] = cpu.back();
    }
}

} // namespace

BENCHMARK(BM_StressMonitorStageClose)->Iterations(1)->Unit(benchmark::kMillisecond);
