#include "TAnalysisChain.h"
#include "TResampler.h"
#include "TWfdbRecord.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kDeviceRate = 500;
constexpr double kFullScale = 300.0;
const char* const kRecord = PHYSIONET_DIR "/mitdb/100"; // 30 min 5.6 s, 2 leads, 360 Hz

struct TFrames
{
    int channels = 0;
    std::vector<std::string> names;
    std::vector<int16_t> frames; // interleaved device codes at 500 Hz
    long count = 0;
};

// What ecg-analyze does before the chain runs: read the record, resample
// every lead to the device rate, store device codes.
TFrames load()
{
    const TWfdbRecord record(kRecord);
    const int rate = static_cast<int>(std::lround(record.samplingRate()));
    const TResampler resampler(rate, kDeviceRate);
    TFrames out;
    out.channels = static_cast<int>(record.channels().size());
    out.count = resampler.outputLength(record.frameCount());
    out.frames.resize(static_cast<size_t>(out.count) * out.channels);
    // One lead at a time, resampled a block at a time.
    std::vector<double> values(record.frameCount());
    std::vector<double> block(4096);
    for (int c = 0; c < out.channels; ++c) {
        out.names.push_back(record.channels()[c].name);
        for (long t = 0; t < record.frameCount(); ++t)
            values[t] = record.physical(c, t);
        for (long t = 0; t < out.count; t += 4096) {
            const long n = std::min(4096L, out.count - t);
            resampler.resample(values, t, n, block.data());
            for (long k = 0; k < n; ++k) {
                const double code = std::round(block[k] * 65536.0 / (2.0 * kFullScale));
                out.frames[(t + k) * out.channels + c]
                    = static_cast<int16_t>(std::clamp(code, -32768.0, 32767.0));
            }
        }
    }
    return out;
}

size_t analyse(const TFrames& in)
{
    TAnalysisChain chain(in.channels, kDeviceRate, kFullScale, in.names);
    const long block = kDeviceRate / 10;
    for (long t = 0; t < in.count; t += block)
        chain.feed(
            in.frames.data() + t * in.channels, static_cast<int>(std::min(block, in.count - t)));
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
    size_t beats = 0;
    for (auto _ : state)
        beats = analyse(frames);
    state.counters["beats"] = static_cast<double>(beats);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames.count) / kDeviceRate,
        benchmark::Counter::kIsIterationInvariantRate);
}

// All that ecg-analyze spends on one record: reading, resampling and the chain.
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
BENCHMARK(BM_AnalyzeRecordMitdb100)->Unit(benchmark::kMillisecond);
