#include "TBeatDetector.h"

#include "TBeatDetectorForTests.h"
#include "TMemoryBeatList.h"
#include "TRrAverage.h"
#include "TShortRingSignal.h"
#include "TVector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Records the stretches it is asked about and reports one detection per
// channel at every multiple of `period` samples inside them.
class TRecordingDetector : public TBeatDetector
{
public:
    int detect(int channel, int from, int to, TQrsDetection* out) override
    {
        if (channel == 0)
            calls.emplace_back(from, to);
        int n = 0;
        for (int p = (from + period - 1) / period * period; p < to; p += period) {
            out[n] = TQrsDetection();
            out[n].position = p;
            out[n].qrsPolarity = 1;
            ++n;
        }
        return n;
    }
    void setMaxChunk(int samples) { m_maxChunk = samples; }
    void setDelay(int samples) { m_delaySamples = samples; }

    int period = 1 << 30;
    std::vector<std::pair<int, int>> calls;
};

void appendSine(TShortRingSignal& signal, int frames)
{
    std::vector<int16_t> a(frames), b(frames);
    for (int i = 0; i < frames; ++i) {
        const int n = signal.length() + i;
        a[i] = b[i]
            = static_cast<int16_t>(500.0 * std::sin(2.0 * M_PI * n / signal.samplingRate()));
    }
    int16_t* channels[2] = { a.data(), b.data() };
    signal.appendChannels(channels, frames);
}

TVector ecgLike(int n, int rate)
{
    TVector v(n);
    for (int i = 0; i < n; ++i)
        v[i] = 3000.0 * std::sin(2.0 * M_PI * 1.1 * i / rate) + ((i % rate) < 5 ? 8000.0 : 0.0);
    return v;
}

} // namespace

TEST(TRrAverage, MeanOfTheValuesHeldBeforeTheNewOne)
{
    TRrAverage fresh(8);
    EXPECT_DOUBLE_EQ(fresh.add(0.8), 0.0);
    EXPECT_DOUBLE_EQ(fresh.add(1.3), 0.8);

    TRrAverage full(8);
    for (int i = 0; i < 8; ++i)
        full.add(1.0);
    EXPECT_DOUBLE_EQ(full.add(0.5), 1.0); // 0.5 replaces the oldest 1.0
    EXPECT_DOUBLE_EQ(full.add(2.0), (7 * 1.0 + 0.5) / 8);

    TRrAverage signs(8);
    signs.add(-1.0);
    signs.add(0.0);
    signs.add(0.6);
    EXPECT_DOUBLE_EQ(signs.add(0.9), 0.6); // negative and zero slots never count
    EXPECT_EQ(signs.positiveCount(), 2);

    signs.reset();
    EXPECT_DOUBLE_EQ(signs.mean(), 0.0);
    EXPECT_EQ(signs.positiveCount(), 0);
    EXPECT_DOUBLE_EQ(signs.add(1.0), 0.0);
}

TEST(TBeatDetector, SaturationNeedsLongOrRepeatedRunsAtTheExtremes)
{
    const int rate = 250;
    struct Case
    {
        const char* name;
        int pinnedSamples; // a stretch pinned at the rail
        int extraRuns; // further 2-sample runs at the rail
        bool saturated;
    };
    const Case cases[] = {
        { "0.4 s pinned: 100 samples > limit 87", 100, 0, true },
        { "0.3 s pinned: 75 samples", 75, 0, false },
        { "0.3 s pinned and three short runs", 75, 3, true },
        { "0.3 s pinned and two short runs", 75, 2, false },
    };
    // The negative rail counts as the positive one does: at -20000 the low
    // limit lies below -2^14 and the runs at it are counted.
    for (const double rail : { 20000.0, -20000.0 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rail);
            TVector w = ecgLike(rate, rate);
            for (int i = 0; i < c.pinnedSamples; ++i)
                w[100 + i] = rail;
            for (int k = 0; k < c.extraRuns; ++k)
                w[10 + 20 * k] = w[11 + 20 * k] = rail;
            EXPECT_EQ(TBeatDetector::isSaturated(w, rate, 16), c.saturated);
        }
    }

    TVector flat(rate);
    for (int i = 0; i < rate; ++i)
        flat[i] = i % 2 ? 16385.0 : -16385.0; // every sample at the extremes, yet in range
    EXPECT_FALSE(TBeatDetector::isSaturated(flat, rate, 16));
    EXPECT_FALSE(TBeatDetector::isSaturated(TVector(0), rate, 16));
}

TEST(TBeatDetector, InitKeepsNoEndWhenItIsNotAfterTheStart)
{
    TShortRingSignal signal(256, 4096, 2, 250);
    TRecordingDetector detector;
    detector.init(&signal, 2.0, 2.0);
    EXPECT_DOUBLE_EQ(detector.endTime(), 0.0);
    EXPECT_EQ(detector.position(), 500);
    detector.init(&signal, 1.0, 5.0);
    EXPECT_DOUBLE_EQ(detector.endTime(), 5.0);
    EXPECT_EQ(detector.beatCounter(), 0);
}

TEST(TBeatDetector, UpdateCoversTheSignalInPiecesThatFit)
{
    TShortRingSignal signal(256, 8192, 2, 250);
    TRecordingDetector detector;
    TMemoryBeatList beats(&signal, 100);
    detector.setBeatList(&beats);
    detector.init(&signal, 0.0, 0.0);
    detector.setDelay(250);
    detector.setMaxChunk(400);

    appendSine(signal, 1350); // 1100 samples to analyse in one call
    detector.update();
    const std::vector<std::pair<int, int>> expected = { { 0, 400 }, { 400, 800 }, { 800, 1100 } };
    EXPECT_EQ(detector.calls, expected);
    EXPECT_EQ(detector.position(), 1100);

    detector.update(); // nothing new
    EXPECT_EQ(detector.calls.size(), 3u);
    appendSine(signal, 10);
    detector.update();
    ASSERT_EQ(detector.calls.size(), 4u);
    EXPECT_EQ(detector.calls.back(), std::make_pair(1100, 1110));
}

TEST(TBeatDetector, InitAgainWithoutClearDropsQueuedDetections)
{
    TShortRingSignal signal(256, 8192, 2, 250);
    TRecordingDetector detector;
    TMemoryBeatList beats(&signal, 100);
    detector.setBeatList(&beats);
    detector.period = 1000; // a single detection per channel stays queued
    detector.init(&signal, 0.0, 0.0);
    appendSine(signal, 1500);
    detector.update();
    ASSERT_EQ(detector.queuedDetections(0), 1);

    detector.init(&signal, 0.0, 0.0);
    EXPECT_EQ(detector.queuedDetections(0), 0);
    EXPECT_EQ(detector.queuedDetections(1), 0);

    detector.clear();
    detector.update(); // cleared: nothing runs until the next init
    EXPECT_EQ(detector.queuedDetections(0), 0);
}

// The amplitude test's smoothing, in the build of the variant under test,
// against each output's sum written out. Kernel and samples are small
// integers, so every sum is exact in any order. The lengths give a tail
// alone, one group of sixteen alone, and groups and a tail; the first and the
// last output are checked as every other, and nothing is written past the last.
TEST(TBeatDetector, SmoothingConvolutionGivesEveryOutputExactly)
{
    struct Case
    {
        int taps;
        int outputs;
    };
    const Case cases[] = { { 48, 5 }, { 48, 16 }, { 48, 39 }, { 3, 33 }, { 1, 17 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.outputs << " outputs");
        const int count = c.outputs + c.taps - 1;
        std::vector<double> kernel(c.taps);
        for (int j = 0; j < c.taps; ++j)
            kernel[j] = (j * 7) % 11 - 5;
        std::vector<double> x(count);
        for (int i = 0; i < count; ++i)
            x[i] = (i * 13) % 29 - 14;
        std::vector<double> out(c.outputs + 1, std::numeric_limits<double>::quiet_NaN());
        convolveValidForTests(x.data(), count, kernel.data(), c.taps, out.data());
        for (int k = 0; k < c.outputs; ++k) {
            double expected = 0.0;
            for (int j = 0; j < c.taps; ++j)
                expected += kernel[j] * x[k + c.taps - 1 - j];
            EXPECT_EQ(out[k], expected) << "output " << k;
        }
        EXPECT_TRUE(std::isnan(out[c.outputs]));
    }
}
