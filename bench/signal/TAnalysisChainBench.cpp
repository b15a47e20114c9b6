#include "TAnalysisChain.h"
#include "TDeviceFrames.h"
#include "TWfdbRecord.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDeviceRate = 500;
constexpr double kFullScale = 300.0;
const char* const kRecord = PHYSIONET_DIR "/mitdb/100"; // 30 min 5.6 s, 2 leads, 360 Hz

struct TFrames
{
    std::vector<std::string> names;
    std::unique_ptr<TDeviceFrames> frames; // made by worker threads while the chain reads them
};

// What ecg-analyze does before the chain runs: read the record, then resample
// every lead to the device rate and store device codes on worker threads.
TFrames load()
{
    const auto record = std::make_shared<const TWfdbRecord>(kRecord);
    TFrames out;
    for (const TWfdbRecord::Channel& ch : record->channels())
        out.names.push_back(ch.name);
    out.frames = TDeviceFrames::fromRecord(record, kDeviceRate, -1, kFullScale);
    return out;
}

// As ecg-analyze feeds the chain: each block once the workers have made it.
size_t analyse(const TFrames& in)
{
    const int channels = in.frames->channels();
    const long count = in.frames->frameCount();
    TAnalysisChain chain(channels, kDeviceRate, kFullScale, in.names);
    const long block = kDeviceRate / 10;
    for (long t = 0; t < count; t += block) {
        const long n = std::min(block, count - t);
        chain.feed(in.frames->waitFor(t + n) + t * channels, static_cast<int>(n));
    }
    chain.finish();
    return chain.beats().size();
}

bool haveRecord()
{
    return static_cast<bool>(std::ifstream(std::string(kRecord) + ".dat"));
}

// The detector chain alone on a 30-minute MIT-BIH record in 100 ms blocks:
// raw ring, decimation to 250 Hz, wavelet scales, detection, beat assembly.
void BM_AnalysisChainMitdb100(benchmark::State& state)
{
    if (!haveRecord()) {
        state.SkipWithError("MIT-BIH record 100 not found");
        return;
    }
    const TFrames frames = load();
    frames.frames->frames();
    size_t beats = 0;
    for (auto _ : state)
        beats = analyse(frames);
    state.counters["beats"] = static_cast<double>(beats);
    state.counters["realtime"]
        = benchmark::Counter(static_cast<double>(frames.frames->frameCount()) / kDeviceRate,
            benchmark::Counter::kIsIterationInvariantRate);
}

// Reading and resampling alone, until the last frame is made and the buffers are freed.
void BM_LoadMitdb100(benchmark::State& state)
{
    if (!haveRecord()) {
        state.SkipWithError("MIT-BIH record 100 not found");
        return;
    }
    for (auto _ : state) {
        const TFrames frames = load();
        benchmark::DoNotOptimize(frames.frames->frames());
    }
}

// All that ecg-analyze spends on one record: reading, resampling and the
// chain, the resampling on worker threads alongside the chain (wall time).
void BM_AnalyzeRecordMitdb100(benchmark::State& state)
{
    if (!haveRecord()) {
        state.SkipWithError("MIT-BIH record 100 not found");
        return;
    }
    size_t beats = 0;
    for (auto _ : state)
        beats = analyse(load());
    state.counters["beats"] = static_cast<double>(beats);
}

} // namespace

BENCHMARK(BM_AnalysisChainMitdb100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMitdb100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyzeRecordMitdb100)->Unit(benchmark::kMillisecond)->UseRealTime();
