/*
 * Feeds known samples through the decimators and kernel filters and checks the frames they append
 * to a destination ring. The calls come in a fixed order: a source with its start position, a
 * destination, then process, which takes up the samples that have arrived and may be called again
 * after more are appended. A filter keeps its position between calls, so the tests that feed
 * uneven pieces check that the output doesn't depend on how the input was cut. Expected values are
 * worked by hand or summed sample by sample.
 */
#include "TDecimator.h"
#include "TDoubleKernelFilter.h"
#include "TDoubleRingSignal.h"
#include "TFirDecimator.h"
#include "TKernelFilter.h"
#include "TSampleConversion.h"
#include "TShortRingSignal.h"
#include "TVector.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Needs at least one channel, and every channel at least as long as the first, since channels[0]
// sets the number of samples read from each. The ring is used after the vectors are gone, so it
// can't depend on these pointers once this returns.
std::unique_ptr<TShortRingSignal> ringWith(const std::vector<std::vector<int16_t>>& channels)
{
    auto ring
        = std::make_unique<TShortRingSignal>(16, 4096, static_cast<int>(channels.size()), 500);
    std::vector<int16_t*> pointers;
    for (const auto& c : channels)
        pointers.push_back(const_cast<int16_t*>(c.data()));
    ring->appendChannels(pointers.data(), static_cast<int>(channels[0].size()));
    return ring;
}

std::vector<int> samples(TSignal& s, int channel)
{
    std::vector<int> v;
    for (int i = 0; i < s.length(); ++i)
        v.push_back(s.getSample(channel, i));
    return v;
}

// The index isn't checked: at must lie in 0 to length - 1.
std::vector<int16_t> impulse(int length, int at, int16_t height)
{
    std::vector<int16_t> v(length, 0);
    v[at] = height;
    return v;
}

} // namespace

TEST(TDecimator, BlockMeanStepsWhileAFullStepRemains)
{
    auto source = ringWith(
        { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, { -1, -2, -3, -4, -5, -6, -7, -8, -9, -10 } });
    TShortRingSignal out(16, 64, 2, 250);
    TDecimator decimator(2);
    decimator.setSource(source.get(), 0);
    decimator.setDestination(&out);
    decimator.process();
    EXPECT_EQ(samples(out, 0), (std::vector<int> { 1, 3, 5, 7 })); // 1.5, 3.5, ... truncated
    // Negative means show the direction of rounding: -1.5 becomes -1, towards zero, where rounding
    // down would give -2.
    EXPECT_EQ(samples(out, 1), (std::vector<int> { -1, -3, -5, -7 }));
    // A step is taken while position + 2 < 10, so it stops at 8 and the samples 9 and 10 wait,
    // although they would fill a frame.
    EXPECT_EQ(decimator.position(), 8);
    decimator.process();
    EXPECT_EQ(out.length(), 4) << "a second call without new samples adds nothing";
}

// Read and appended in runs, the frames must still be the truncated means,
// however the input arrives (pieces across run ends, step boundaries and the
// source ring's end), from a short ring as from any other signal.
TEST(TDecimator, GivesTheTruncatedMeansAcrossRuns)
{
    for (int factor : { 2, 3, 4, 7 })
        for (bool shortSource : { true, false }) {
            SCOPED_TRACE(factor);
            SCOPED_TRACE(shortSource);
            TShortRingSignal shorts(256, 2048, 2, 500);
            TDoubleRingSignal doubles(256, 2048, 2, 500);
            // One branch has to be cast to the base, because the two ring types don't convert to
            // each other in a conditional expression.
            TSignal& source = shortSource ? static_cast<TSignal&>(shorts) : doubles;
            TShortRingSignal out(256, 8192, 2, 250);
            TDecimator decimator(factor);
            decimator.setSource(&source, 0);
            decimator.setDestination(&out);
            std::vector<int16_t> all[2];
            unsigned state = 11;
            // The first piece is shorter than any factor and gives no frame. The pieces add up to
            // 2164 samples, more than the 2048 the source is built with, so process has to keep
            // pace with the input.
            for (int piece : { 1, 5, 600, 255, 1, 1300, 2 }) {
                std::vector<int16_t> data[2];
                for (int ch = 0; ch < 2; ++ch) {
                    for (int i = 0; i < piece; ++i) {
                        // Unsigned overflow wraps, so the sequence is the same on every run. The
                        // top 16 bits less 32768 cover the whole int16_t range, both signs
                        // included.
                        state = state * 1103515245u + 12345u;
                        data[ch].push_back(static_cast<int16_t>((state >> 16) - 32768));
                    }
                    all[ch].insert(all[ch].end(), data[ch].begin(), data[ch].end());
                }
                std::vector<double> values[2]
                    = { { data[0].begin(), data[0].end() }, { data[1].begin(), data[1].end() } };
                double* channels[2] = { values[0].data(), values[1].data() };
                source.appendChannelsDouble(channels, piece);
                decimator.process();
            }
            const int n = static_cast<int>(all[0].size());
            // With 2164 samples and factor 4 this is 2163 / 4 = 540: the 541st group is complete
            // but ends exactly at the length, so it is held back.
            ASSERT_EQ(out.length(), (n - 1) / factor); // while position + factor < length
            for (int ch = 0; ch < 2; ++ch) {
                for (int f = 0; f < out.length(); ++f) {
                    // The sum stays an integer, so the division below truncates towards zero as
                    // the decimator must.
                    long sum = 0;
                    for (int k = 0; k < factor; ++k)
                        sum += all[ch][f * factor + k];
                    ASSERT_EQ(out.getSample(ch, f), static_cast<int>(sum / factor))
                        << ch << " " << f;
                }
            }
        }
}

TEST(TDecimator, FactorBelowOneActsAsOne)
{
    for (int factor : { 0, -3 }) {
        SCOPED_TRACE(factor);
        auto source = ringWith({ { 4, 5, 6, 7 } });
        TShortRingSignal out(16, 64, 1, 500);
        TDecimator decimator(factor);
        EXPECT_EQ(decimator.factor(), 1);
        decimator.setSource(source.get(), 0);
        decimator.setDestination(&out);
        decimator.process();
        // The strict limit holds at factor 1 too: position + 1 < 4 leaves the last sample, 7,
        // unread.
        EXPECT_EQ(samples(out, 0), (std::vector<int> { 4, 5, 6 }));
    }
}

TEST(TFirDecimator, CopiesBelowFactorTwoAndCentresOtherwise)
{
    const double h[] = { 0.25, 0.5, 0.25 };
    const TVector kernel(h, 3);
    std::vector<int16_t> ramp(20);
    for (int i = 0; i < 20; ++i)
        ramp[i] = static_cast<int16_t>(100 * i);

    for (int factor : { 1, 0 }) {
        SCOPED_TRACE(factor);
        auto source = ringWith({ ramp });
        TShortRingSignal out(16, 64, 1, 500);
        TFirDecimator fir(kernel, factor);
        fir.setSource(source.get(), 0);
        fir.setDestination(&out);
        fir.process();
        // The step is one sample in both cases, but the limit uses the factor as given: 18 frames
        // for factor 1 and 19 for factor 0.
        EXPECT_EQ(out.length(), 20 - 1 - factor); // half = 1
        for (int i = 0; i < out.length(); ++i)
            EXPECT_EQ(out.getSample(0, i), 100 * i);
    }

    // Factor 2 over a ramp: a symmetric kernel keeps the ramp value at each
    // output position (no delay); position 0 sees a zero before the start.
    auto source = ringWith({ ramp });
    TShortRingSignal out(16, 64, 1, 250);
    TFirDecimator fir(kernel, 2);
    fir.setSource(source.get(), 0);
    fir.setDestination(&out);
    fir.process();
    ASSERT_EQ(out.length(), 9); // positions 0, 2, ... 16 < 20 - 1 - 2
    // The kernel centred on position 0 gives 0.25 x 100 + 0.5 x 0 + 0.25 x 0 = 25. From the next
    // frame on, the neighbours lie 100 either side and their mean is the centre value.
    EXPECT_EQ(out.getSample(0, 0), 25);
    for (int k = 1; k < 9; ++k)
        EXPECT_EQ(out.getSample(0, k), 200 * k);
}

// The run-wise decimator against the kernel written out per sample, fed in
// uneven pieces: whole samples as getSample gives them (a double source's
// fractions dropped), the kernel centred, saturated, from a later start too.
TEST(TFirDecimator, GivesThePerSampleKernelsFramesWhateverThePieces)
{
    // The taps are symmetric about k = 14, rising from 0.02 at the ends to 0.216 there, so a
    // kernel placed off centre would change the sums.
    std::vector<double> tapsOf29(29);
    for (int k = 0; k < 29; ++k)
        tapsOf29[k] = 0.02 + 0.001 * k * (28 - k);
    // Five taps of 3 amplify by 15, taking a swing of 12000 to about 180000, far outside int16_t.
    const std::vector<double> loud(5, 3.0);
    struct Case
    {
        const char* name;
        const std::vector<double>* taps;
        int factor;
        int start;
    };
    const Case cases[] = {
        { "29 taps, factor 2", &tapsOf29, 2, 0 },
        { "29 taps, factor 4, later start", &tapsOf29, 4, 333 },
        { "copy", &tapsOf29, 1, 0 },
        { "saturating", &loud, 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TVector kernel(c.taps->data(), static_cast<int>(c.taps->size()));
        const int n = kernel.count();
        const int half = n / 2;
        TDoubleRingSignal source(256, 256 * 64, 2, 1000);
        TShortRingSignal out(256, 256 * 64, 2, 500);
        TFirDecimator fir(kernel, c.factor);
        fir.setSource(&source, c.start);
        fir.setDestination(&out);
        // Gives the repeatable sizes 8, 57, 400, 349 and so on, never above 613. The source
        // therefore ends below 9613 samples, within the 16384 it is built with.
        int piece = 1;
        while (source.length() < 9000) {
            piece = piece * 7 % 613 + 1;
            std::vector<double> a(piece), b(piece);
            for (int i = 0; i < piece; ++i) {
                // Counts from the start of the signal, not of the piece, so the waves run on
                // smoothly over the joins. The length must be read before the append below.
                const int t = source.length() + i;
                a[i] = 12000.0 * std::sin(0.013 * t) + 0.75;
                b[i] = -9000.0 * std::cos(0.029 * t) - 0.5;
            }
            double* channels[] = { a.data(), b.data() };
            source.appendChannelsDouble(channels, piece);
            fir.process();
        }
        const int step = std::max(1, c.factor);
        // Counts the positions start + k x step below length - half - factor; adding step - 1
        // rounds the division up. For 20 samples, half 1, factor 2 and start 0 it is (17 + 1) / 2
        // = 9.
        const int expected = (source.length() - half - c.factor - c.start + step - 1) / step;
        ASSERT_EQ(out.length(), expected);
        for (int ch = 0; ch < 2; ++ch) {
            for (int k = 0; k < out.length(); ++k) {
                const int position = c.start + k * step;
                // Near the start the kernel reaches before the signal: at position 0 with 29 taps,
                // m from 15 to 28 asks getSample for indices -1 to -14. Below factor 2 the kernel
                // isn't applied at all, though its half length still shortens the output.
                double sum = 0.0;
                if (c.factor < 2)
                    sum = source.getSample(ch, position);
                else
                    for (int m = 0; m < n; ++m)
                        sum += kernel.values()[m] * source.getSample(ch, position + half - m);
                ASSERT_EQ(out.getSample(ch, k), clampToInt16(sum)) << ch << " " << k;
            }
        }
    }
}

TEST(TKernelFilter, OutputsLengthMinusDelayCentredOnInput)
{
    // 12 taps, delay 6: h[m] = m + 1, so an impulse at 20 shows h reversed
    // around it: output p = sum h[m] x[p + 6 - m] = h[p + 6 - 20] * 10.
    std::vector<double> h(12);
    for (int m = 0; m < 12; ++m)
        h[m] = m + 1;
    auto source = ringWith({ impulse(40, 20, 10) });
    TShortRingSignal out(16, 64, 1, 500);
    TKernelFilter filter(h.data(), 12, 6);
    filter.setSource(source.get(), 0);
    filter.setDestination(&out);
    filter.process();
    // The last 6 inputs get no output, as the kernel there would need samples still to come. The
    // impulse shows at p = 14 to 25, with values 10 to 120.
    ASSERT_EQ(out.length(), 40 - 6);
    for (int p = 0; p < out.length(); ++p) {
        const int m = p + 6 - 20;
        EXPECT_EQ(out.getSample(0, p), m >= 0 && m < 12 ? 10 * h[m] : 0) << p;
    }
}

TEST(TKernelFilter, SaturatesAndMapsNaNToZero)
{
    const double gain[] = { 1000.0 };
    // NaN fails every ordered comparison, so a clamp made only of limits lets it through, and
    // converting it to an integer is undefined.
    const double nanTap[] = { std::nan("") };
    struct Case
    {
        const char* name;
        const double* h;
        int16_t in;
        int expected;
    };
    const Case cases[] = {
        { "positive overflow", gain, 100, 32767 },
        { "negative overflow", gain, -100, -32768 },
        { "NaN coefficient", nanTap, 5, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ringWith({ { c.in, c.in } });
        TShortRingSignal out(16, 64, 1, 500);
        TKernelFilter filter(c.h, 1, 0);
        filter.setSource(source.get(), 0);
        filter.setDestination(&out);
        filter.process();
        ASSERT_EQ(out.length(), 2);
        EXPECT_EQ(out.getSample(0, 1), c.expected);
    }

    auto source = ringWith({ { 7, 8, 9 } });
    TShortRingSignal out(16, 64, 1, 500);
    // A filter without taps still gives a frame for each input sample, all of them empty sums.
    TKernelFilter empty(nullptr, 0, 0);
    empty.setSource(source.get(), 0);
    empty.setDestination(&out);
    empty.process();
    EXPECT_EQ(samples(out, 0), (std::vector<int> { 0, 0, 0 }));
}

TEST(TDoubleKernelFilter, KeepsFractionsInADoubleRing)
{
    const double h[] = { 0.5, 0.25 };
    auto source = ringWith({ { 1, 3, 5 }, { -1, -3, -5 } });
    TDoubleRingSignal out(16, 64, 2, 500);
    // With delay 0, an output is 0.5 times the current sample plus 0.25 times the one before. The
    // first, at source index 1, is 1.75, which a ring of whole samples couldn't hold.
    TDoubleKernelFilter filter(h, 2, 0);
    filter.setSource(source.get(), 1); // restart mid-way: earlier samples still read
    filter.setDestination(&out);
    filter.process();
    ASSERT_EQ(out.length(), 2);
    EXPECT_DOUBLE_EQ(out.value(0, 0), 0.5 * 3 + 0.25 * 1);
    EXPECT_DOUBLE_EQ(out.value(0, 1), 0.5 * 5 + 0.25 * 3);
    EXPECT_DOUBLE_EQ(out.value(1, 1), -(0.5 * 5 + 0.25 * 3));
}

// Computed in runs, the scales must still be exactly the frame-by-frame sums,
// however the input arrives: across run ends, partial groups and restarts.
TEST(TDoubleKernelFilter, GivesTheFrameByFrameValuesBitForBit)
{
    const double w4[] = { -1, -3, -6, -10, -15, -21, -28, -36, -41, -43, -42, -38, -31, -21, -8, 8,
        21, 31, 38, 42, 43, 41, 36, 28, 21, 15, 10, 6, 3, 1 };
    std::vector<double> taps;
    for (double t : w4)
        taps.push_back(t / 256.3); // not a binary fraction: the order of the sums shows
    struct Case
    {
        const char* name;
        int count;
        int delay;
        int start;
    };
    // Counts below 30 use just the first taps of the list. With 6 taps and delay 40, output p
    // reads inputs p + 35 to p + 40, all ahead of it.
    const Case cases[] = {
        { "centred", 30, 15, 0 },
        { "later start", 30, 15, 333 },
        { "delay past the kernel", 6, 40, 0 },
        { "one tap", 1, 0, 0 },
        { "no taps", 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TShortRingSignal source(256, 4096, 2, 250);
        TDoubleRingSignal expected(256, 8192, 2, 250);
        TDoubleRingSignal actual(256, 8192, 2, 250);
        // The reference and the run-wise filter get the same taps, delay, start and source, so a
        // difference in the output can come only from how they sum.
        TKernelFilterOf<double> reference(c.count ? taps.data() : nullptr, c.count, c.delay);
        TDoubleKernelFilter runs(c.count ? taps.data() : nullptr, c.count, c.delay);
        reference.setSource(&source, c.start);
        reference.setDestination(&expected);
        runs.setSource(&source, c.start);
        runs.setDestination(&actual);
        unsigned state = 7;
        std::vector<int16_t> data[2];
        // Sizes just below, at and above 256 put the joins on both sides of a run end, and the
        // tiny ones leave partial groups behind.
        for (int piece : { 1, 3, 255, 256, 257, 700, 9, 1000, 2 }) {
            for (int ch = 0; ch < 2; ++ch) {
                data[ch].resize(piece);
                for (int i = 0; i < piece; ++i) {
                    state = state * 1103515245u + 12345u;
                    // The noise lies within -1000 to 999, so with the 9000 sine the sum stays
                    // inside int16_t. The second channel swings twice as fast, so swapped channels
                    // would show.
                    data[ch][i] = static_cast<int16_t>(
                        9000.0 * std::sin(0.03 * (source.length() + i) * (ch + 1))
                        + static_cast<int>(state >> 20) % 2000 - 1000);
                }
            }
            int16_t* channels[2] = { data[0].data(), data[1].data() };
            source.appendChannels(channels, piece);
            reference.process();
            runs.process();
            // Compared after every piece, not just at the end, so a filter that holds frames back
            // until later input arrives fails here.
            ASSERT_EQ(actual.length(), expected.length());
            EXPECT_EQ(runs.position(), reference.position());
        }
        // Keeps the loops below from passing on too little output. The shortest case, the later
        // start, has 2483 - 15 - 333 = 2135 frames.
        ASSERT_GT(expected.length(), 2000);
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < expected.length(); ++j)
                ASSERT_EQ(actual.value(ch, j), expected.value(ch, j)) << ch << " " << j;
    }
}
