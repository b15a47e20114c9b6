// The stress monitor recording the demo in real time, full HD, 14 channels,
// on a treadmill protocol without equipment: the GUI thread's CPU time per
// data block (median and 95th percentile) and the whole process's CPU share.
// Besides the two sweeps, the window runs its one-second tick (stage labels,
// clocks, heart rate and its plot), and at 25 s the first stage closes (stage
// table, background save) after its blood-pressure prompt has opened.
// VX_BENCH_SECONDS sets the length (60 s by default).
#include "ExamBenchApplication.h"
#include "ExamBenchRecording.h"
#include "StressMonitorWindow.h"
#include "TDemoAcqDevice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TLocalStudyStorage.h"
#include "TProcessMemory.h"
#include "TProtocol.h"
#include "TStudy.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

void BM_StressMonitorRecording(benchmark::State& state)
{
    examBenchApplication();
    const double seconds = benchSeconds();
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    for (auto _ : state) {
        TLocalStudyStorage store(dir.filePath("root"));
        studyStorage = &store;
        TDemoAcqDevice device(SOURCE_ROOT "/res/ecg500.dat", 14, 500, 2, 16, 300.0, 0, -1);

        TStudyInfo info;
        info.lastName = "Muñoz";
        info.firstName = "Ana";
        info.studyType = "Stress test";
        info.sampleFormat = "short";
        info.samplingRate = 500;
        info.channelCount = 14;
        info.resolution = 16;
        info.gain = 300;
        std::string names;
        for (int c = 0; c < device.channelCount(); ++c)
            names += (c == 0 ? "" : ",") + std::string(device.channelName(c));
        info.channelNames = names;
        TStudy* study = store.createStudy(info);

        TProtocol plan;
        plan.m_name = "Bruce";
        plan.setType(TProtocol::Treadmill);
        plan.addTreadmillStage(TStage::Rest, 25.0, 0.0, 0.0);
        for (int s = 0; s < 7; ++s)
            plan.addTreadmillStage(TStage::Exercise, 180.0, 2.7 + 1.3 * s, 10.0 + 2.0 * s);

        auto* window = new StressMonitorWindow(nullptr, &device, study, &plan, nullptr);
        TBlockClock clock;
        startMonitor(*window, clock);
        const TRealTimeRun run = runInRealTime(seconds);
        const double recorded = study->m_ecgFile->duration();
        const int stages = window->analyzer()->stageIndex();
        window->analyzer()->removeListener(&clock);
        delete window;
        store.waitForSaves();
        store.closeStudy(study);
        studyStorage = nullptr;
        TProcessMemory::giveBack(); // as the main window does once the study is closed
        if (seconds > 30.0 && stages < 1)
            state.SkipWithError("the first stage did not close");

        setRealTimeCounters(state, clock, run, recorded);
    }
}

} // namespace

BENCHMARK(BM_StressMonitorRecording)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
