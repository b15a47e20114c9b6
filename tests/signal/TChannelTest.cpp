/*
 * Exercises what a channel works out from its samples: min/max envelopes, truncated means and runs
 * outside limits. Data comes either from an in-memory signal that counts its reads or from a ring
 * signal, which also has a newest sample to wrap at. The envelope tests compare against values
 * computed directly from the same data, and output arrays are often filled beforehand with a value
 * the data cannot contain, so an unwanted write shows. The last test takes the whole envelope as
 * its reference and requires partial runs of bins to reproduce it exactly.
 */
#include "TChannel.h"

#include "TCoreTestSignal.h"
#include "TShortRingSignal.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// A pseudo-random but reproducible trace, so that extremes differ per bin.
std::vector<int> noise(int n)
{
    // The seed is fixed and the unsigned arithmetic wraps by definition, so each call gives the
    // same trace. Taking the bits from 16 up, modulo 2001 and less 1000, keeps values within
    // -1000..1000, well away from the 99999 used as a marker.
    std::vector<int> v(n);
    unsigned x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<int>((x >> 16) % 2001) - 1000;
    }
    return v;
}

} // namespace

TEST(TChannel, EnvelopeSpreadsRemainderAndJoinsBins)
{
    const int start = 37;
    const int count = 1000;
    const int bins = 300;
    const std::vector<int> data = noise(2000);
    TCoreTestSignal s(1, 500, 256, 0);
    s.fill(0, data);

    // One spare element on each side of the 300 bins: output starts at offset 1, so elements 0 and
    // 301 must keep the marker.
    std::vector<int> mins(bins + 2, 99999), maxs(bins + 2, 99999);
    s.channel(0)->getEnvelope(start, count, mins.data(), maxs.data(), 1, bins, false);
    EXPECT_EQ(mins[0], 99999);
    EXPECT_EQ(maxs[bins + 1], 99999);

    // Bin k ends at start + floor((k + 1) * count / bins) and starts one
    // sample before the previous end (the sample read last for that bin).
    int previousEnd = start + 1;
    for (int k = 0; k < bins; ++k) {
        SCOPED_TRACE(k);
        // Multiplying before dividing spreads the remainder: 1000 samples over 300 bins end at 37
        // + 3, 37 + 6, 37 + 10, so widths run 3, 3, 4. Adding up a rounded width of 3 instead
        // would lose 100 samples by the last bin.
        const int end = start + (k + 1) * count / bins;
        const int width = end - (previousEnd - (k == 0 ? 1 : 0));
        EXPECT_TRUE(width == 3 || width == 4);
        // The range takes in the last sample of the bin before, so a drawn trace has no gap
        // between bins. Bin 1 covers samples 39..42: three of its own and one shared. Bin 0 has no
        // predecessor and begins at start itself.
        const auto first = data.begin() + (previousEnd - 1);
        const auto last = data.begin() + end;
        EXPECT_EQ(mins[1 + k], *std::min_element(first, last));
        EXPECT_EQ(maxs[1 + k], *std::max_element(first, last));
        previousEnd = end;
    }
}

TEST(TChannel, EnvelopeWritesNothingForTooFewSamples)
{
    TCoreTestSignal s(1, 500, 256, 100);
    // The signal holds zeros, so a bin written by mistake would turn a 7 into 0. The three calls
    // cover fewer samples than bins, no samples and no bins.
    std::vector<int> mins(10, 7), maxs(10, 7);
    s.channel(0)->getEnvelope(0, 5, mins.data(), maxs.data(), 0, 10, false);
    s.channel(0)->getEnvelope(0, 0, mins.data(), maxs.data(), 0, 10, false);
    s.channel(0)->getEnvelope(0, 50, mins.data(), maxs.data(), 0, 0, false);
    EXPECT_EQ(mins, std::vector<int>(10, 7));
    EXPECT_EQ(maxs, std::vector<int>(10, 7));
}

TEST(TChannel, EnvelopeReadsAboutSixteenSamplesPerBin)
{
    const int bins = 1920;
    // The two counts give about 2.6 and 937.5 samples a bin. The short one may read everything
    // within the limit of 18 * 1920 = 34560 reads, but the long one must skip samples to stay
    // below it. Each pass builds its own signal, so the read counter starts at 0.
    for (int count : { 5000, 500 * 3600 }) {
        SCOPED_TRACE(count);
        TCoreTestSignal s(1, 500, 4096, count);
        std::vector<int> mins(bins), maxs(bins);
        s.channel(0)->getEnvelope(0, count, mins.data(), maxs.data(), 0, bins, false);
        EXPECT_LE(s.reads, 18 * bins);
    }
}

TEST(TChannel, EnvelopeWrapContinuesOneWindowEarlier)
{
    // Ramp 1, 2, 3, ... so that a missing sample (0) shows.
    const int length = 3000;
    const int count = 1000;
    TShortRingSignal ring(100, 4000, 1, 500);
    std::vector<int16_t> ramp(length);
    for (int i = 0; i < length; ++i)
        ramp[i] = static_cast<int16_t>(i + 1);
    int16_t* channels[] = { ramp.data() };
    ring.appendChannels(channels, length);

    // The window covers samples 2500..3499 while the newest is 2999, so its second half has no
    // data of its own. With as many bins as samples, bin k stands for sample 2500 + k.
    const int start = length - 500;
    std::vector<int> mins(count), maxs(count);
    ring.channel(0)->getEnvelope(start, count, mins.data(), maxs.data(), 0, count, true);
    EXPECT_EQ(mins[0], start + 1);
    EXPECT_EQ(maxs[499], length);
    // Bin 500 is where the window passes the newest sample, so checking starts one later. Bin 501
    // joins samples 2000 and 2001, whose ramp values are 2001 and 2002.
    for (int k = 501; k < count; ++k) {
        SCOPED_TRACE(k);
        // Samples start + k - count - 1 and start + k - count, one window back.
        EXPECT_EQ(mins[k], start + k - count);
        EXPECT_EQ(maxs[k], start + k - count + 1);
    }

    ring.channel(0)->getEnvelope(start, count, mins.data(), maxs.data(), 0, count, false);
    EXPECT_EQ(mins[700], 0) << "without wrap the window reads past the newest sample";
}

TEST(TChannel, MeanTruncatesAndGuardsEmptyCounts)
{
    TCoreTestSignal s(1, 500, 16, 0);
    s.fill(0, { -3, -4, 0, 5 });
    EXPECT_EQ(s.channel(0)->mean(0, 2), -3); // -3.5 toward zero
    EXPECT_EQ(s.channel(0)->mean(2, 4), 1); // 5 / 4, two reads past the end are 0
    // A count of zero or less must give 0 without reaching a division by the count.
    EXPECT_EQ(s.channel(0)->mean(0, 0), 0);
    EXPECT_EQ(s.channel(0)->mean(0, -5), 0);

    // 70000 full-scale samples overflow a 32-bit sum.
    TCoreTestSignal big(1, 500, 4096, 0);
    // The sum is 70000 * 32767 = 2293690000, above the 32-bit limit of 2147483647.
    big.fill(0, std::vector<int>(70000, 32767));
    EXPECT_EQ(big.channel(0)->mean(0, 70000), 32767);
}

TEST(TChannel, FindOutOfRange)
{
    struct Case
    {
        const char* name;
        int start, end;
        bool found;
        // The end is one past the last sample of the run: the two nines at 2 and 3 give 2 and 4. A
        // search that starts inside a run reports its own start position, not where the run really
        // began.
        int runStart, runEnd;
    };
    // Samples: 0 0 9 9 0 -9 -9 -9 (limits -5..5)
    const Case cases[] = {
        { "first run", 0, 8, true, 2, 4 },
        { "run lasting to the end", 4, 8, true, 5, 8 },
        { "starting inside a run", 3, 8, true, 3, 4 },
        { "nothing outside", 0, 2, false, -1, -1 },
        { "empty range", 5, 5, false, -1, -1 },
    };
    TCoreTestSignal s(1, 500, 4, 0);
    s.fill(0, { 0, 0, 9, 9, 0, -9, -9, -9 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases that find nothing expect -1 back, so the outputs must keep what the caller put
        // there.
        int runStart = -1, runEnd = -1;
        EXPECT_EQ(s.channel(0)->findOutOfRange(c.start, c.end, -5, 5, &runStart, &runEnd), c.found);
        EXPECT_EQ(runStart, c.runStart);
        EXPECT_EQ(runEnd, c.runEnd);
    }
}

// Any run of bins alone equals those bins of the whole envelope: with and
// without wrap, a stride above one, a remainder spread over the bins, and
// runs at either end.
TEST(TChannel, EnvelopeBinsEqualTheWholeEnvelope)
{
    const std::vector<int> values = noise(20000);
    TShortRingSignal ring(256, 1 << 15, 1, 500);
    // Off zero, so that the zeros read past the newest sample show.
    std::vector<int16_t> samples;
    for (int v : values)
        samples.push_back(static_cast<int16_t>(v + 3000));
    int16_t* channels[] = { samples.data() };
    ring.appendChannels(channels, static_cast<int>(samples.size()));
    struct Case
    {
        const char* name;
        int start, count, bins;
        bool wrap;
    };
    const Case cases[] = {
        { "one sample a bin, window running past the end", 17000, 5080, 5080, true },
        { "remainder spread, wrapping", 16500, 5080, 953, true },
        { "stride of three", 1000, 9000, 250, false },
        { "stride of two, wrapping", 15000, 9000, 300, true },
        { "starting at the newest sample", 20000, 5080, 953, true },
        { "starting past it", 21000, 5080, 953, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole envelope is the reference for each run below, so this test proves agreement
        // between the two calls, not that the values themselves are right.
        std::vector<int> mins(c.bins), maxs(c.bins);
        ring.channel(0)->getEnvelope(c.start, c.count, mins.data(), maxs.data(), 0, c.bins, c.wrap);
        // And runs from around the bin where the window passes the newest sample.
        const int newest = (20000 - c.start) * c.bins / c.count;
        // Both ends of a run are inclusive, and some runs reach below bin 0 or past the last bin
        // to check the clipping. For start 16500, newest is 3500 * 953 / 5080 = 656, so the runs
        // around it straddle the seam. Where newest falls outside the bins, as with start 21000,
        // those runs must write nothing.
        for (const auto& run : std::vector<std::pair<int, int>> { { 0, 0 }, { 0, 5 }, { 1, 1 },
                 { 7, 40 }, { c.bins / 2 - 3, c.bins / 2 + 3 }, { c.bins - 5, c.bins - 1 },
                 { c.bins - 1, c.bins + 10 }, { -4, 3 }, { newest - 2, newest + 2 },
                 { newest - 1, newest + 2 }, { newest, newest + 2 }, { newest + 1, newest + 3 },
                 { newest + 2, newest + 4 } }) {
            SCOPED_TRACE(run.first);
            std::vector<int> pmins(c.bins, 99999), pmaxs(c.bins, 99999);
            ring.channel(0)->getEnvelopeBins(c.start, c.count, pmins.data(), pmaxs.data(), c.bins,
                c.wrap, run.first, run.second);
            // Output is indexed by bin number, not by position in the run, so bins outside the run
            // must still hold the marker.
            for (int k = 0; k < c.bins; ++k) {
                const bool inside = k >= run.first && k <= run.second;
                ASSERT_EQ(pmins[k], inside ? mins[k] : 99999) << k;
                ASSERT_EQ(pmaxs[k], inside ? maxs[k] : 99999) << k;
            }
        }
    }
}
