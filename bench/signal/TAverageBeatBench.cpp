/*
 * Times the averaging of beats and two ways of delineating the result. All benchmarks share one
 * static ring of synthetic signal, and beatAt makes beats whose R marks fall on its spikes.
 * TAverageBeat combines such beats into an average per channel; that step is timed in the first
 * benchmark, while the other two do it once beforehand and time only the delineation.
 */
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatDelineator.h"
#include "TShortRingSignal.h"
#include "TVector.h"
#include "TWaveletDelineator.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Rate = 500;
constexpr int Channels = 12;
constexpr int Seconds = 30;

// 30 s of 12 channels with a spiky beat every second, in the engine's ring.
TShortRingSignal& ring()
{
    static std::unique_ptr<TShortRingSignal> r = [] {
        auto s = std::make_unique<TShortRingSignal>(4096, 4096 * 20, Channels, Rate);
        std::vector<std::vector<int16_t>> data(Channels, std::vector<int16_t>(Seconds * Rate));
        std::vector<int16_t*> channels;
        for (int c = 0; c < Channels; ++c) {
            for (int i = 0; i < Seconds * Rate; ++i) {
                // Within each second t runs from -0.5 to 0.5, so the spike peaks at the half
                // second (samples 250, 750, ...) and the lower, wider wave 0.3 s later.
                const double t = std::fmod(static_cast<double>(i) / Rate, 1.0) - 0.5;
                data[c][i] = static_cast<int16_t>(1000 * std::exp(-t * t / 0.0002)
                    + 200 * std::exp(-(t - 0.3) * (t - 0.3) / 0.004));
            }
            channels.push_back(data[c].data());
        }
        s->appendChannels(channels.data(), Seconds * Rate);
        return s;
    }();
    return *r;
}

TBeat beatAt(double r)
{
    TBeat b(0, &ring());
    b.startTime = r - 0.3;
    b.duration = 0.8;
    b.setGlobalValue(TBeat::GlobalRr, 1.0);
    b.setGlobalValue(TBeat::GlobalMeanRr, 1.0);
    // Every channel holds the same samples, so one R time and one polarity serve them all.
    for (int c = 0; c < Channels; ++c) {
        b.setMeasurement(c, TBeat::KindR, r);
        b.setMeasurement(c, TBeat::KindQrsPolarity, 1.0);
    }
    return b;
}

// What the engine pays when the average is read after a beat: a recompute
// over the 20 s window (about twenty 1 s segments a channel).
void BM_AverageBeatRecompute(benchmark::State& state)
{
    TAverageBeat avg(&ring(), 20.0);
    // Beats from 2.5 to 26.5 s span more than the 20 s window, so it is full before timing starts.
    for (int i = 0; i < 25; ++i)
        avg.addBeat(beatAt(2.5 + i));
    for (auto _ : state) {
        // The same beat is added in each pass, as a 30 s ring cannot supply a new one every time.
        avg.addBeat(beatAt(27.5));
        benchmark::DoNotOptimize(avg.channelAverage(0));
    }
}
BENCHMARK(BM_AverageBeatRecompute)->Unit(benchmark::kMicrosecond);

// Twenty beats from 5.5 to 24.5 s span 19 s and so fit the window. The average is returned by
// value because avg ends with the function.
TVector averageLead()
{
    TAverageBeat avg(&ring(), 20.0);
    for (int i = 0; i < 20; ++i)
        avg.addBeat(beatAt(5.5 + i));
    return avg.channelAverage(0);
}

void BM_SlopeDelineator500Hz(benchmark::State& state)
{
    const TVector w = averageLead();
    TBeatDelineator d;
    for (auto _ : state) {
        // Both delineators get the same average and the same arguments, so their times can be
        // compared.
        d.delineate(w, Rate, 225, Rate);
        benchmark::DoNotOptimize(d.tOffset());
    }
}
BENCHMARK(BM_SlopeDelineator500Hz)->Unit(benchmark::kMicrosecond);

void BM_WaveletDelineator500Hz(benchmark::State& state)
{
    const TVector w = averageLead();
    TWaveletDelineator d;
    for (auto _ : state) {
        d.delineate(w, Rate, 225, Rate);
        benchmark::DoNotOptimize(d.qrsOffset());
    }
}
BENCHMARK(BM_WaveletDelineator500Hz)->Unit(benchmark::kMicrosecond);

} // namespace
