/*
 * Times QRS detection over a recorded ECG, fed as if it arrived live. Blocks enter a raw ring, a
 * decimator halves their rate into a second ring, and the detector works on that and reports beats
 * to a counting listener. The chain is rebuilt in every iteration, so each pass starts with empty
 * rings. Reading the file and picking its channels happen once per run, outside the timing.
 */
#include "TBeat.h"
#include "TBeatListener.h"
#include "TDecimator.h"
#include "TMemoryBeatList.h"
#include "TShortRingSignal.h"
#include "TWaveletQrsDetector.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kRate = 500;
constexpr int kFileChannels = 14;

// The demo recording: 30 s of a real 12-lead ECG (plus CM5, CR5) at 500 Hz.
const std::vector<int16_t>& recording()
{
    // Read once and kept. A file that cannot be opened gives an empty vector, which the caller
    // notices by the frame count.
    static const std::vector<int16_t> frames = [] {
        std::ifstream in(SOURCE_ROOT "/res/ecg500.dat", std::ios::binary);
        const std::vector<char> bytes { std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>() };
        std::vector<int16_t> v(bytes.size() / 2);
        // Samples are little-endian: bytes 34 12 (hex) become 0x1234. The cast to uint8_t stops a
        // low byte of 80 or more from sign-extending over the high one.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int16_t>(
                static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return v;
    }();
    return frames;
}

struct TCounter : TBeatListener
{
    void onBeat(TBeatDetector*, TBeat&) override { ++beats; }
    int beats = 0;
};

// The engine's analysis path over the recording in 100 ms blocks: raw ring,
// decimation to the 250 Hz analysis ring, detection and beat assembly.
// "realtime" is seconds of ECG analysed per second of run time.
void BM_QrsDetection(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const std::vector<int16_t>& file = recording();
    const int frames = static_cast<int>(file.size() / kFileChannels);
    if (frames < kRate) {
        state.SkipWithError("res/ecg500.dat missing");
        return;
    }
    // Keeps the first channels of each 14-channel frame, so channels must not exceed 14. With 2,
    // frame 3 goes from file items 42 and 43 to items 6 and 7.
    std::vector<int16_t> data(static_cast<size_t>(frames) * channels);
    for (int t = 0; t < frames; ++t) {
        for (int c = 0; c < channels; ++c)
            data[static_cast<size_t>(t) * channels + c]
                = file[static_cast<size_t>(t) * kFileChannels + c];
    }

    const int block = kRate / 10;
    int beats = 0;
    for (auto _ : state) {
        TShortRingSignal raw(4096, 20 * 4096, channels, kRate);
        TShortRingSignal analysis(4096, 20 * 4096, channels, 250);
        TDecimator decimator(kRate / 250);
        decimator.setSource(&raw, 0);
        decimator.setDestination(&analysis);
        TMemoryBeatList list(&raw, 10000);
        TCounter counter;
        TWaveletQrsDetector detector;
        detector.setBeatList(&list);
        detector.addListener(&counter);
        detector.init(&analysis, 0.0, 0.0);
        // Only whole blocks are fed; up to 49 frames at the end are left out.
        for (int t = 0; t + block <= frames; t += block) {
            raw.appendInterleaved(
                data.data() + static_cast<size_t>(t) * channels, block * channels * 2);
            // Decimation comes before the test below, so that analysis.duration() already includes
            // this block.
            decimator.process();
            // The detector runs only when the analysis ring reaches 0.2 s beyond its position plus
            // delay: at position 4.0 s with a delay of 0.3 s it waits for 4.5 s. It is updated at
            // most once per block.
            if (detector.positionTime() + detector.delayTime() + 0.2 <= analysis.duration())
                detector.update();
        }
        detector.clear();
        beats = counter.beats;
    }
    // This counter kind multiplies by the iteration count itself, so the value is the length of
    // one pass: 15,000 frames are 30 s.
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["beats"] = beats;
}

} // namespace

BENCHMARK(BM_QrsDetection)->Arg(2)->Arg(14)->Unit(benchmark::kMillisecond);
