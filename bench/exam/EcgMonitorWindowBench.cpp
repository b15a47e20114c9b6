// The resting-ECG monitor recording the demo in real time, full HD, 14
// channels: the GUI thread's CPU time per data block (median and 95th
// percentile) and the whole process's CPU share. VX_BENCH_SECONDS sets the
// length (60 s by default).
#include "EcgMonitorWindow.h"
#include "ExamBenchApplication.h"
#include "ExamBenchClock.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TDemoAcqDevice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TShortRingSignal.h"
#include "TStudy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

void BM_EcgMonitorRecordingDemo(benchmark::State& state)
{
    examBenchApplication();
    const double seconds = qEnvironmentVariableIsSet("VX_BENCH_SECONDS")
        ? qEnvironmentVariable("VX_BENCH_SECONDS").toDouble()
        : 60.0;
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    for (auto _ : state) {
        TDemoAcqDevice device(SOURCE_ROOT "/res/ecg500.dat", 14, 500, 2, 16, 300.0, 0, -1);
        TStudy study;
        const std::string base = dir.filePath("bench").toStdString();
        study.m_ecgFile
            = std::make_unique<TEcgFile>(base + ".vxecg", 14, 500, TEcgFile::HeaderSize, true);
        study.m_ecgFile->setRange(-300.0, 300.0);
        study.m_ecgFile->setResolution(16);
        for (int c = 0; c < 14; ++c)
            study.m_ecgFile->channel(c)->setName(device.channelName(c));
        study.m_beatFile = std::make_unique<TBeatFile>(
            study.m_ecgFile.get(), base + ".vxbeats", TBeatFile::HeaderSize, true);

        auto* window = new EcgMonitorWindow(nullptr, &device, &study);
        window->resize(1920, 1080);
        window->show();
        TBlockClock clock;
        window->analyzer()->addListener(&clock);
        window->findChild<QPushButton*>("btnStart")->click();

        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = processCpuSeconds();
        // A real event loop: it sleeps between blocks as the program does.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processCpuSeconds() - cpuBefore;
        const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
        const double recorded = study.m_ecgFile->duration();
        window->analyzer()->removeListener(&clock);
        delete window;

        state.SetIterationTime(elapsed);
        state.counters["block_median_ms"] = percentile(clock.costs, 0.5) * 1000.0;
        state.counters["block_p95_ms"] = percentile(clock.costs, 0.95) * 1000.0;
        state.counters["blocks"] = static_cast<double>(clock.costs.size());
        state.counters["block_length_ms"] = clock.costs.empty()
            ? 0.0
            : recorded * 1000.0 / static_cast<double>(clock.costs.size());
        state.counters["process_cpu_percent"] = elapsed > 0.0 ? 100.0 * cpu / elapsed : 0.0;
    }
}

} // namespace

BENCHMARK(BM_EcgMonitorRecordingDemo)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
