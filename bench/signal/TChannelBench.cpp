#include "TChannel.h"
#include "TFilteredSignal.h"
#include "TShortRingSignal.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Rate = 500;
constexpr int Columns = 1920;
constexpr int HourSamples = Rate * 3600;

// One hour of a 1.2 Hz sine with some harmonics, in a ring that keeps it all.
TShortRingSignal& hourRing()
{
    static std::unique_ptr<TShortRingSignal> ring = [] {
        auto r = std::make_unique<TShortRingSignal>(4096, 4096 * 440, 1, Rate);
        std::vector<int16_t> data(HourSamples);
        for (int i = 0; i < HourSamples; ++i) {
            const double t = static_cast<double>(i) / Rate;
            data[i] = static_cast<int16_t>(
                1000 * std::sin(2 * M_PI * 1.2 * t) + 300 * std::sin(2 * M_PI * 17.0 * t));
        }
        int16_t* channels[] = { data.data() };
        r->appendChannels(channels, HourSamples);
        return r;
    }();
    return *ring;
}

void envelope(benchmark::State& state, TSignal& signal)
{
    const int count = static_cast<int>(state.range(0)) * Rate;
    std::vector<int> mins(Columns), maxs(Columns);
    for (auto _ : state) {
        signal.channel(0)->getEnvelope(
            signal.length() - count, count, mins.data(), maxs.data(), 0, Columns, false);
        benchmark::DoNotOptimize(mins.data());
        benchmark::DoNotOptimize(maxs.data());
    }
}

} // namespace

// Live ring: direct reads. Argument: span in seconds.
static void BM_EnvelopeRing(benchmark::State& state)
{
    envelope(state, hourRing());
}
BENCHMARK(BM_EnvelopeRing)->Arg(10)->Arg(3600)->Unit(benchmark::kMicrosecond);

// Through a block-cached view, as the recorded-ECG browser reads the sample file.
static void BM_EnvelopeBlockCached(benchmark::State& state)
{
    TFilteredSignal view(&hourRing(), static_cast<TFilterKernel*>(nullptr));
    envelope(state, view);
}
BENCHMARK(BM_EnvelopeBlockCached)->Arg(10)->Arg(3600)->Unit(benchmark::kMicrosecond);
