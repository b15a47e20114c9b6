/*
 * These tests check a ring signal that stores samples as ints: how appended doubles are converted,
 * and how stored ranges are read back. The first test reads the same values through getSample,
 * value and a locked 16-bit block. The second uses getSamples as the reference for forEachStretch.
 */
#include "TIntRingSignal.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

TEST(TIntRingSignal, StoresDoublesAsGetSampleGivesThem)
{
    TIntRingSignal ring(2, 8, 1, 250);
    std::vector<double> v = { 1.75, -2.5, 1e12, -1e12, std::nan(""), 3.0 };
    double* channels[] = { v.data() };
    ring.appendChannelsDouble(channels, static_cast<int>(v.size()));
    const int expected[] = { 1, -2, 2147483647, -2147483647 - 1, 0, 3 };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ring.getSample(0, i), expected[i]) << i;
        EXPECT_EQ(ring.value(0, i), expected[i]) << i;
    }
    // With two samples per block, block 1 holds 1e12 and -1e12. Its 16-bit view clamps them to the
    // short limits, while getSample above gives the int limits.
    int16_t* block = ring.lockBlock(0, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 32767);
    EXPECT_EQ(block[1], -32768);
    ring.unlockBlock(0, 1);
}

// The stretches cover the asked range in order, wrap at the ring's end and
// give null where getSamples gives zeros.
TEST(TIntRingSignal, StretchesReadWhatGetSamplesReads)
{
    TIntRingSignal ring(4, 8, 2, 250);
    std::vector<double> a(13), b(13);
    for (int i = 0; i < 13; ++i) {
        a[i] = i + 1;
        b[i] = -(i + 1);
    }
    double* channels[] = { a.data(), b.data() };
    ring.appendChannelsDouble(channels, 13); // keeps samples 5..12
    struct Case
    {
        int channel, start, count;
    };
    for (const Case& c : { Case { 0, 0, 20 }, Case { 1, 5, 8 }, Case { 0, 7, 3 }, Case { 0, -4, 3 },
             Case { 1, 12, 4 }, Case { 2, 5, 3 } }) {
        std::vector<double> expected(c.count);
        ring.getSamples(c.channel, c.start, c.count, expected.data());
        // No expected value is 99, so a position that no stretch covers fails the comparison
        // below.
        std::vector<double> got(c.count, 99.0);
        int next = 0;
        ring.forEachStretch(c.channel, c.start, c.count, [&](int at, const int* values, int n) {
            EXPECT_EQ(at, next);
            for (int k = 0; k < n; ++k)
                got[at + k] = values ? values[k] : 0.0;
            next = at + n;
        });
        EXPECT_EQ(next, c.count);
        EXPECT_EQ(got, expected) << c.channel << " " << c.start << " " << c.count;
    }
}
