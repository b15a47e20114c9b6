/*
 * Times the append of one interleaved 14-channel block, repeated into the same ring, and reports
 * the frames stored per second.
 */
#include "TShortRingSignal.h"

#include <benchmark/benchmark.h>
#include <vector>

// Live-ring append of 14-channel device frames, 100 ms blocks at 500 Hz.
static void BM_ShortRingAppendInterleaved14(benchmark::State& state)
{
    const int channels = 14;
    const int frames = 50;
    TShortRingSignal ring(4096, 4096 * 20, channels, 500);
    std::vector<int16_t> data(channels * frames);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(i * 37);
    for (auto _ : state) {
        // The size is passed in bytes, not samples or frames: 14 channels by 50 frames by 2 bytes
        // is 1400.
        ring.appendInterleaved(data.data(), static_cast<int>(data.size() * sizeof(int16_t)));
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShortRingAppendInterleaved14);
