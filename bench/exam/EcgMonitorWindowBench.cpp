// The resting-ECG monitor recording the demo in real time, full HD, 14
// channels: the GUI thread's CPU time per data block (median and 95th
// percentile) and the whole process's CPU share. VX_BENCH_SECONDS sets the
// length (60 s by default).
#include "EcgMonitorWindow.h"
#include "ExamBenchApplication.h"
#include "ExamBenchRecording.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TDemoAcqDevice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TProcessMemory.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The sample and beat files a study recorded by the monitor writes into.
void giveRecordingFiles(
    TStudy& study, const std::string& base, const std::vector<std::string>& names)
{
    study.m_ecgFile = std::make_unique<TEcgFile>(
        base + ".vxecg", static_cast<int>(names.size()), 500, TEcgFile::HeaderSize, true);
    study.m_ecgFile->setRange(-300.0, 300.0);
    study.m_ecgFile->setResolution(16);
    for (size_t c = 0; c < names.size(); ++c)
        study.m_ecgFile->channel(static_cast<int>(c))->setName(names[c].c_str());
    study.m_beatFile = std::make_unique<TBeatFile>(
        study.m_ecgFile.get(), base + ".vxbeats", TBeatFile::HeaderSize, true);
}

void BM_EcgMonitorRecordingDemo(benchmark::State& state)
{
    examBenchApplication();
    const double seconds = benchSeconds();
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    for (auto _ : state) {
        TDemoAcqDevice device(SOURCE_ROOT "/res/ecg500.dat", 14, 500, 2, 16, 300.0, 0, -1);
        TStudy study;
        std::vector<std::string> names;
        for (int c = 0; c < 14; ++c)
            names.push_back(device.channelName(c));
        giveRecordingFiles(study, dir.filePath("bench").toStdString(), names);

        auto* window = new EcgMonitorWindow(nullptr, &device, &study);
        TBlockClock clock;
        startMonitor(*window, clock);
        const TRealTimeRun run = runInRealTime(seconds);
        const double recorded = study.m_ecgFile->duration();
        window->analyzer()->removeListener(&clock);
        delete window;
        TProcessMemory::giveBack(); // as the main window does once the study is closed

        setRealTimeCounters(state, clock, run, recorded);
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
    const double seconds = benchSeconds();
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
        giveRecordingFiles(study, dir.filePath("scripted").toStdString(), names);

        auto* window = new EcgMonitorWindow(nullptr, &device, &study);
        TBlockClock clock;
        startMonitor(*window, clock);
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
        TProcessMemory::giveBack();

        setBlockCounters(state, clock);
    }
}

} // namespace

BENCHMARK(BM_EcgMonitorRecordingDemo)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EcgMonitorRecordingScripted)->Iterations(1)->Unit(benchmark::kSecond);
