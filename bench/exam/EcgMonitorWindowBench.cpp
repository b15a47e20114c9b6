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
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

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
        setBlockCounters(state, clock);
        state.counters["block_length_ms"] = clock.costs.empty()
            ? 0.0
            : recorded * 1000.0 / static_cast<double>(clock.costs.size());
        state.counters["process_cpu_percent"] = elapsed > 0.0 ? 100.0 * cpu / elapsed : 0.0;
    }
}

// Ends an event loop once a block has been processed.
class TBlockWaiter final : public TMonitorListener
{
public:
    explicit TBlockWaiter(QEventLoop* loop)
        : m_loop(loop)
    {
    }
    void onData() override { m_loop->quit(); }
    void onBeat(const TBeat&) override { }
    void onRecordingStarted() override { }
    void onStageResults() override { }
    void onFinished() override { }
    void onError(const char*) override { }

private:
    QEventLoop* m_loop; // not owned
};

// The demo recording's frames, interleaved, as the device sends them.
std::vector<int16_t> demoFrames()
{
    QFile file(SOURCE_ROOT "/res/ecg500.dat");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<int16_t> frames(static_cast<size_t>(bytes.size()) / 2);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = qFromLittleEndian<qint16>(data + 2 * i);
    return frames;
}

// The same monitor and recording, but each ~104 ms block is released only
// once the last one has been shown, and the GUI thread takes them as fast as
// it can: the same blocks on every run and machine, for counting the GUI
// thread's instructions under callgrind. VX_BENCH_SECONDS sets the length.
void BM_EcgMonitorRecordingScripted(benchmark::State& state)
{
    examBenchApplication();
    const double seconds = qEnvironmentVariableIsSet("VX_BENCH_SECONDS")
        ? qEnvironmentVariable("VX_BENCH_SECONDS").toDouble()
        : 60.0;
    constexpr int kBlock = 52;
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    std::vector<int16_t> frames = demoFrames();
    if (frames.empty()) {
        state.SkipWithError("res/ecg500.dat missing");
        return;
    }
    std::vector<std::string> names;
    {
        TDemoAcqDevice named(SOURCE_ROOT "/res/ecg500.dat", 14, 500, 2, 16, 300.0, 0, -1);
        for (int c = 0; c < 14; ++c)
            names.push_back(named.channelName(c));
    }
    // Looped to the length asked for, as the demo device loops.
    const size_t wanted = static_cast<size_t>(seconds * 500.0 + 2 * kBlock) * 14;
    const size_t recorded = frames.size();
    while (frames.size() < wanted)
        frames.insert(frames.end(), frames.begin(),
            frames.begin() + static_cast<long>(std::min(recorded, wanted - frames.size())));
    for (auto _ : state) {
        TScriptedAcqDevice device(names, 500, frames, kBlock);
        TStudy study;
        const std::string base = dir.filePath("scripted").toStdString();
        study.m_ecgFile
            = std::make_unique<TEcgFile>(base + ".vxecg", 14, 500, TEcgFile::HeaderSize, true);
        study.m_ecgFile->setRange(-300.0, 300.0);
        study.m_ecgFile->setResolution(16);
        for (int c = 0; c < 14; ++c)
            study.m_ecgFile->channel(c)->setName(names[static_cast<size_t>(c)].c_str());
        study.m_beatFile = std::make_unique<TBeatFile>(
            study.m_ecgFile.get(), base + ".vxbeats", TBeatFile::HeaderSize, true);

        auto* window = new EcgMonitorWindow(nullptr, &device, &study);
        window->resize(1920, 1080);
        window->show();
        TBlockClock clock;
        window->analyzer()->addListener(&clock);
        window->findChild<QPushButton*>("btnStart")->click();
        // Sleeps in the event loop until the block has been shown, as the
        // program does between blocks.
        QEventLoop loop;
        TBlockWaiter waiter(&loop);
        window->analyzer()->addListener(&waiter);
        const TShortRingSignal* ring = window->analyzer()->rawRing();
        const int blocks = static_cast<int>(seconds * 500.0) / kBlock;
        for (int b = 0; b < blocks; ++b) {
            device.release(kBlock);
            while (ring->length() < device.released())
                loop.exec();
        }
        window->analyzer()->removeListener(&waiter);
        window->analyzer()->removeListener(&clock);
        delete window;

        setBlockCounters(state, clock);
    }
}

} // namespace

BENCHMARK(BM_EcgMonitorRecordingDemo)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EcgMonitorRecordingScripted)->Iterations(1)->Unit(benchmark::kSecond);
