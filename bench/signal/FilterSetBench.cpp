/*
 * Measures signal filtering in two patterns of use: streaming, where 100 ms blocks are appended to
 * a ring and processed at once, and paging, where a stretch is read from the output of a newly
 * built set. The input is a synthetic sum of sines written to a TShortRingSignal. Each filter
 * holds a pointer to that ring, so the ring is declared first and outlives it. The streaming
 * benchmarks report a real-time factor, the paging one only its time.
 */
#include "TChannel.h"
#include "TFirFilterSet.h"
#include "TIirFilterSet.h"
#include "TInputFilter.h"
#include "TShortRingSignal.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const double Pi = 3.14159265358979323846;

// The channel number is a phase in radians on the first sine, so the channels differ. The
// amplitudes add up to 2250 at most, well inside int16_t.
double ecgLike(int channel, int i, int rate)
{
    const double t = double(i) / rate;
    return 800.0 * std::sin(2 * Pi * 1.2 * t + channel) + 300.0 * std::sin(2 * Pi * 50 * t)
        + 150.0 * std::sin(2 * Pi * 11 * t) + 1000.0 * std::sin(2 * Pi * 0.15 * t);
}

// Sample numbers start at the ring's current length, so successive calls continue one waveform
// without a jump. The length must not change until all channels are computed, which is why the
// append comes last.
void append(TSignal& ring, int count, int rate)
{
    const int channels = ring.channelCount();
    std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(count));
    std::vector<int16_t*> pointers;
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < count; ++i)
            data[c][i] = static_cast<int16_t>(ecgLike(c, ring.length() + i, rate));
        pointers.push_back(data[c].data());
    }
    ring.appendChannels(pointers.data(), count);
}

// The live chain at 500 samples per second over 14 channels, fed 100 ms at a
// time as the engine does. The counter is seconds of signal per second of work:
// the real-time factor on one core.
void liveChain(benchmark::State& state, const char* mode, bool all)
{
    const int rate = 500;
    const int chunk = rate / 10;
    TShortRingSignal source(4096, 20 * 4096, 14, rate); // the engine's display ring
    // One block is computed up front and appended again and again, which keeps the sines out of
    // the timing. It holds five whole cycles of the 50 Hz part but only 0.12 of a 1.2 Hz cycle, so
    // the signal steps where blocks meet.
    std::vector<std::vector<int16_t>> data(14, std::vector<int16_t>(chunk));
    std::vector<int16_t*> pointers;
    for (int c = 0; c < 14; ++c) {
        for (int i = 0; i < chunk; ++i)
            data[c][i] = static_cast<int16_t>(ecgLike(c, i, rate));
        pointers.push_back(data[c].data());
    }
    auto set = std::make_unique<TFirFilterSet>(&source);
    set->setMode(mode);
    // One flag drives all three switches, so a run has either all of them on or all off.
    set->build(all, all, all);
    long frames = 0;
    for (auto _ : state) {
        source.appendChannels(pointers.data(), chunk);
        set->process();
        frames += chunk;
        if (source.length() > 50000000) { // keep the counts far from overflow
            state.PauseTiming();
            set->build(all, all, all);
            state.ResumeTiming();
        }
    }
    // kIsRate divides by the measured time: 50,000 frames are 100 s of signal, and if they took
    // 0.5 s the counter reads 200.
    state.counters["realtime"]
        = benchmark::Counter(double(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_LiveChainFir14x500(benchmark::State& state)
{
    liveChain(state, "fir", true);
}
BENCHMARK(BM_LiveChainFir14x500)->Unit(benchmark::kMicrosecond);

void BM_LiveChainFft14x500(benchmark::State& state)
{
    liveChain(state, "fft", true);
}
BENCHMARK(BM_LiveChainFft14x500)->Unit(benchmark::kMicrosecond);

void BM_LiveChainPreOnly14x500(benchmark::State& state)
{
    liveChain(state, "fir", false);
}
BENCHMARK(BM_LiveChainPreOnly14x500)->Unit(benchmark::kMicrosecond);

void BM_InputFilter14x500(benchmark::State& state)
{
    const int rate = 500;
    TShortRingSignal source(4096, 20 * 4096, 14, rate);
    TInputFilter filter(&source);
    long frames = 0;
    for (auto _ : state) {
        // Making 700 samples from sines is costly, so the clock stops while the block is generated
        // and appended.
        state.PauseTiming();
        append(source, rate / 10, rate);
        state.ResumeTiming();
        filter.process();
        frames += rate / 10;
    }
    state.counters["realtime"]
        = benchmark::Counter(double(frames) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InputFilter14x500)->Unit(benchmark::kMicrosecond);

// A cold page of the recorded-ECG chain: the set built over a 5-minute, 12-lead
// recording and 10 s from its middle read once, nothing cached beforehand.
void BM_RecordedPage12Leads10s(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int length = 300 * rate;
    // The capacity is rounded up to whole blocks so that the ring keeps the full recording: at 500
    // Hz, 150,000 samples need 37 blocks, or 151,552.
    TShortRingSignal source(4096, (length / 4096 + 1) * 4096, 12, rate);
    for (int done = 0; done < length; done += 4096)
        append(source, std::min(4096, length - done), rate);
    std::vector<double> page(10 * rate);
    for (auto _ : state) {
        // The set is made inside the loop so that no iteration profits from what an earlier one
        // computed; its construction and build are therefore timed too.
        TIirFilterSet set(&source, 0);
        set.build(true, true, true);
        for (int c = 0; c < 12; ++c) {
            // At 500 Hz this reads 5000 samples from sample 75,000 on. The page buffer is reused
            // for each lead.
            set.output()->getSamples(c, length / 2, 10 * rate, page.data());
            benchmark::DoNotOptimize(page.data());
        }
    }
}
BENCHMARK(BM_RecordedPage12Leads10s)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
