// The examination engine's cost on the GUI thread: 100 ms blocks of the demo
// recording (14 channels, 500 samples/s) through the data handler, with
// recording to a sample and beat file and every display filter on. The
// "rtf" counter is seconds of signal handled per second: the real-time factor.
#include "TAcqDevice.h"
#include "TBeatFile.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TProtocolLibrary.h"
#include "TQtAcqDriver.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"

#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 14;
constexpr int kRate = 500;
constexpr int kBlock = kRate / 10;

std::vector<int16_t> demoFrames()
{
    std::ifstream in(SOURCE_ROOT "/res/ecg500.dat", std::ios::binary);
    const std::vector<char> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> frames(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    return frames;
}

// Feeds the frames through the engine in 100 ms blocks, recording, until
// the benchmark stops; reports the real-time factor and the worst block.
void runEngine(benchmark::State& state, const std::vector<int16_t>& frames)
{
    const int fileFrames = static_cast<int>(frames.size() / kChannels);
    if (fileFrames < kBlock) {
        state.SkipWithError("demo recording missing");
        return;
    }
    QTemporaryDir dir;
    TStudy study;
    const std::string base = dir.path().toStdString() + "/bench";
    study.m_ecgFile = std::make_unique<TEcgFile>(base + ".vxecg", kChannels, kRate, 4096, true);
    study.m_ecgFile->setRange(-300.0, 300.0);
    study.m_beatFile
        = std::make_unique<TBeatFile>(study.m_ecgFile.get(), base + ".vxbeats", 256, true);
    TProtocol bruce = builtInProtocols()["Bruce"];
    // Nothing released, so nothing to read: this thread feeds the engine's ring.
    TScriptedAcqDevice device(
        acqMaskedChannelNames(acqAllChannelsMask, kChannels), kRate, {}, kBlock);
    TEcgAnalyzer engine(&device, &study, &bruce, nullptr);
    engine.rebuildFilters(true, true, true);
    engine.startAcquisition();
    engine.driver()->stop(); // this thread feeds the ring

    std::vector<int16_t> block(static_cast<size_t>(kBlock) * kChannels);
    long done = 0;
    double worst = 0.0;
    auto feed = [&] {
        for (int k = 0; k < kBlock; ++k, ++done)
            std::memcpy(&block[static_cast<size_t>(k) * kChannels],
                &frames[static_cast<size_t>(done % fileFrames) * kChannels], 2 * kChannels);
        engine.rawRing()->appendInterleaved(block.data(), static_cast<int>(block.size() * 2));
        engine.onData(engine.driver());
    };
    for (int i = 0; i < 30; ++i) // detector and average warmed up
        feed();
    engine.start("20261218203000");
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        feed();
        worst = std::max(worst,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    engine.stop();
    engine.stopAcquisition();
    state.counters["rtf"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
    state.counters["worst_ms"] = worst;
}
void BM_EngineRecording(benchmark::State& state)
{
    runEngine(state, demoFrames());
}
BENCHMARK(BM_EngineRecording)->Unit(benchmark::kMillisecond)->MinTime(10.0);

// The same at a steady heart rate (the argument, bpm): a made-up 14-lead ECG,
// two minutes looped. The average beat's window holds more beats at stress rates.
void BM_EngineAtHeartRate(benchmark::State& state)
{
    TSyntheticEcg ecg;
    ecg.rate = kRate;
    ecg.seconds = 120.0;
    const double bpm = static_cast<double>(state.range(0));
    ecg.heartRate = [bpm](double) { return bpm; };
    ecg.stLevel[10] = -0.1;
    runEngine(state, ecg.frames());
}
BENCHMARK(BM_EngineAtHeartRate)
    ->Arg(75)
    ->Arg(120)
    ->Arg(170)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

} // namespace
