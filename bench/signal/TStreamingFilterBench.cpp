#include "TDecimator.h"
#include "TFirDecimator.h"
#include "TKernelFilter.h"
#include "TShortRingSignal.h"
#include "TVector.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Channels = 14;
constexpr int Frames = 65536;

// 14 channels of 500 Hz test signal, 16 blocks of 4096 frames.
TShortRingSignal& source()
{
    static std::unique_ptr<TShortRingSignal> ring = [] {
        auto r = std::make_unique<TShortRingSignal>(4096, Frames, Channels, 500);
        std::vector<std::vector<int16_t>> data(Channels, std::vector<int16_t>(Frames));
        std::vector<int16_t*> pointers;
        for (int c = 0; c < Channels; ++c) {
            for (int i = 0; i < Frames; ++i)
                data[c][i] = static_cast<int16_t>(800 * std::sin(0.01 * i * (c + 1)));
            pointers.push_back(data[c].data());
        }
        r->appendChannels(pointers.data(), Frames);
        return r;
    }();
    return *ring;
}

// Runs the filter over the whole source each iteration; reports source frames/s.
void run(benchmark::State& state, TSignalFilter& filter, int outputRate)
{
    TShortRingSignal out(4096, 4096 * 20, Channels, outputRate);
    filter.setDestination(&out);
    for (auto _ : state) {
        filter.setSource(&source(), 0);
        filter.process();
    }
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * Frames, benchmark::Counter::kIsRate);
}

std::vector<double> lowPass(int taps)
{
    // A windowed-sinc low-pass: only its length matters for the cost.
    std::vector<double> h(taps);
    for (int i = 0; i < taps; ++i) {
        const double x = i - (taps - 1) / 2.0;
        h[i] = (x == 0 ? 0.16 : std::sin(0.16 * M_PI * x) / (M_PI * x))
            * (0.54 - 0.46 * std::cos(2 * M_PI * i / (taps - 1)));
    }
    return h;
}

} // namespace

// 500 -> 250 Hz analysis decimation.
static void BM_Decimator14(benchmark::State& state)
{
    TDecimator decimator(static_cast<int>(state.range(0)));
    run(state, decimator, 250);
}
BENCHMARK(BM_Decimator14)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// 1000 -> 500 Hz display decimation with the 29-tap kernel.
static void BM_FirDecimator14(benchmark::State& state)
{
    const std::vector<double> h = lowPass(29);
    TFirDecimator decimator(TVector(h.data(), 29), 2);
    run(state, decimator, 500);
}
BENCHMARK(BM_FirDecimator14)->Unit(benchmark::kMillisecond);

// The display path at 500 Hz: factor 1, a copy into the display ring.
static void BM_FirDecimatorCopy14(benchmark::State& state)
{
    const std::vector<double> h = lowPass(29);
    TFirDecimator decimator(TVector(h.data(), 29), 1);
    run(state, decimator, 500);
}
BENCHMARK(BM_FirDecimatorCopy14)->Unit(benchmark::kMillisecond);

// Live filter stages: argument = taps (12: 40 Hz at 500 Hz; 62: 40 Hz at 250 Hz).
static void BM_KernelFilter14(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const std::vector<double> h = lowPass(taps);
    TKernelFilter filter(h.data(), taps, taps / 2);
    run(state, filter, 500);
}
BENCHMARK(BM_KernelFilter14)->Arg(12)->Arg(62)->Unit(benchmark::kMillisecond);
