/*
 * These tests check a ring of 16-bit samples that keeps the newest part of a growing signal.
 * Positions count from the first sample ever appended, so they stay the same when the ring wraps,
 * and positions outside the kept window read as zero. Most tests append a ramp, whose values
 * reveal which sample was read. Blocks are checked against the same window, including one that is
 * only partly kept.
 */
#include "TShortRingSignal.h"

#include "TError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Appends values 1..n on one channel, so sample i holds i + 1.
void appendRamp(TShortRingSignal& ring, int n)
{
    // The ramp holds only while n fits in 16 bits; beyond 32767 the cast would no longer give i +
    // 1.
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(i + 1);
    int16_t* channels[] = { v.data() };
    ring.appendChannels(channels, n);
}

} // namespace

TEST(TShortRingSignal, ServesOnlyTheKeptWindow)
{
    TShortRingSignal ring(100, 1000, 1, 500);
    appendRamp(ring, 1500);
    // length counts everything appended, not the 1000 samples kept. The window is [500, 1500), so
    // sample 499 is already gone.
    EXPECT_EQ(ring.length(), 1500);
    EXPECT_EQ(ring.getSample(0, 499), 0);
    EXPECT_EQ(ring.getSample(0, 500), 501);
    EXPECT_EQ(ring.getSample(0, 1499), 1500);
    EXPECT_EQ(ring.getSample(0, 1500), 0);
    EXPECT_EQ(ring.getSample(0, -1), 0);

    std::vector<double> out(6, -1.0);
    // Positions 497 to 499 precede the window and give zeros; 500 to 502 give 501 to 503.
    ring.getSamples(0, 497, 6, out.data());
    EXPECT_EQ(out, (std::vector<double> { 0, 0, 0, 501, 502, 503 }));
    ring.getSamples(0, 1497, 6, out.data());
    EXPECT_EQ(out, (std::vector<double> { 1498, 1499, 1500, 0, 0, 0 }));
    ring.getSamples(0, 0, 6, out.data());
    EXPECT_EQ(out, std::vector<double>(6, 0.0));
    ring.getSamples(0, 997, 6, out.data()); // across the ring's wrap
    EXPECT_EQ(out, (std::vector<double> { 998, 999, 1000, 1001, 1002, 1003 }));
    std::vector<double> whole(1000);
    ring.getSamples(0, 500, 1000, whole.data());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(whole[i], 501 + i) << i;
}

TEST(TShortRingSignal, GetSamplesPadsAroundAShortRing)
{
    TShortRingSignal ring(4, 8, 1, 500);
    appendRamp(ring, 5);
    std::vector<double> out(20, -1.0);
    // The range starts at -10, so sample 0 lands at out[10]. The -1 fill shows that the padding is
    // really written on both sides.
    ring.getSamples(0, -10, 20, out.data());
    std::vector<double> expected(20, 0.0);
    for (int i = 0; i < 5; ++i)
        expected[10 + i] = i + 1;
    EXPECT_EQ(out, expected);
}

TEST(TShortRingSignal, AppendInterleavedIgnoresPartialFrame)
{
    TShortRingSignal ring(2, 8, 3, 500);
    const int16_t frames[] = { 1, 2, 3, 4, 5, 6, 7 };
    // The size is in bytes: 14 bytes are seven values, and a frame of three channels takes 6, so
    // two frames are stored and the value 7 is dropped.
    ring.appendInterleaved(frames, 14);
    EXPECT_EQ(ring.length(), 2);
    EXPECT_EQ(ring.getSample(0, 1), 4);
    EXPECT_EQ(ring.getSample(2, 1), 6);
    EXPECT_EQ(ring.blockCount(), 1);
}

TEST(TShortRingSignal, DoubleAppendTruncatesAndSaturates)
{
    TShortRingSignal ring(8, 8, 1, 500);
    std::vector<double> v = { 1.9, -1.9, 40000.0, -40000.0, std::nan(""),
        std::numeric_limits<double>::infinity(), 32767.5, -32768.9 };
    double* channels[] = { v.data() };
    ring.appendChannelsDouble(channels, 8);
    // Fractions are cut towards zero, out-of-range values and infinity stop at the 16-bit limits,
    // and NaN becomes 0.
    const int expected[] = { 1, -1, 32767, -32768, 0, 32767, 32767, -32768 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ring.getSample(0, i), expected[i]) << i;
}

TEST(TShortRingSignal, BlocksAfterAWrapComeFromTheRing)
{
    TShortRingSignal ring(100, 400, 1, 500);
    appendRamp(ring, 950); // window [550, 950), whole blocks 0..8
    // Samples 900 to 949 do not fill a block, so block 9 is not there yet.
    EXPECT_EQ(ring.blockCount(), 9);
    EXPECT_EQ(ring.getBlock(0, 9), nullptr);
    EXPECT_EQ(ring.getBlock(0, -1), nullptr);

    // Block 6 was written before the last wrap but is still kept.
    int16_t* block = ring.lockBlock(0, 6);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 601);
    EXPECT_EQ(block[99], 700);
    ring.unlockBlock(0, 6);

    // Block 5 is half overwritten: its kept half is served, the rest is 0,
    // exactly as getSample reads it.
    block = ring.lockBlock(0, 5);
    ASSERT_NE(block, nullptr);
    for (int j = 0; j < 100; ++j)
        EXPECT_EQ(block[j], ring.getSample(0, 500 + j)) << j;
    EXPECT_EQ(block[49], 0);
    EXPECT_EQ(block[50], 551);
    ring.unlockBlock(0, 5);

    // Block 1 lies wholly before the window. Its index is still valid, so it gives zeros rather
    // than null.
    block = ring.lockBlock(0, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    ring.unlockBlock(0, 1);

    // blockCount a multiple of the ring's blocks: every kept block still served.
    TShortRingSignal full(100, 400, 1, 500);
    // 800 samples are exactly two passes of the ring, leaving blocks 4 to 7. Block b starts at
    // sample b * 100, which holds b * 100 + 1.
    appendRamp(full, 800);
    for (int b = 4; b < 8; ++b) {
        int16_t* p = full.lockBlock(0, b);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], b * 100 + 1) << b;
        full.unlockBlock(0, b);
    }
}

TEST(TShortRingSignal, RefusesEmptyCapacity)
{
    EXPECT_THROW(TShortRingSignal(100, 0, 1, 500), TError);
}
