/*
 * Checks that a ring of doubles keeps exact values for double reads while int and int16 reads
 * convert them without overflow. Appending goes through pointers to double or through the int16
 * interface, whose pointers then really refer to doubles.
 */
#include "TDoubleRingSignal.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

TEST(TDoubleRingSignal, KeepsDoublesAndConvertsSafely)
{
    // The ring keeps four samples a channel in blocks of two. Five are appended, so sample 0 is
    // lost, yet the length still counts it.
    TDoubleRingSignal ring(2, 4, 2, 250);
    EXPECT_EQ(ring.resolution(), 64);
    std::vector<double> a = { 1.75, -2.5, 1e12, std::nan(""), 7.0 };
    std::vector<double> b = { 0.5, 0.25, -1e12, 100000.0, -7.0 };
    double* channels[] = { a.data(), b.data() };
    ring.appendChannelsDouble(channels, 5);
    EXPECT_EQ(ring.length(), 5);
    EXPECT_EQ(ring.blockCount(), 2);

    std::vector<double> out(6, -1.0);
    ring.getSamples(0, 0, 6, out.data());
    EXPECT_EQ(out[0], 0.0); // overwritten
    EXPECT_EQ(out[1], -2.5);
    EXPECT_EQ(out[4], 7.0);
    EXPECT_EQ(out[5], 0.0);

    EXPECT_EQ(ring.getSample(0, 1), -2); // truncated toward zero
    EXPECT_EQ(ring.getSample(0, 2), 2147483647);
    EXPECT_EQ(ring.getSample(1, 2), -2147483647 - 1);
    // NaN has no integer value and reads as 0.
    EXPECT_EQ(ring.getSample(0, 3), 0);

    // Cache blocks are int16 and saturate.
    int16_t* block = ring.lockBlock(1, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], -32768);
    EXPECT_EQ(block[1], 32767);
    ring.unlockBlock(1, 1);
}

TEST(TDoubleRingSignal, InterleavedAndPerChannelAppendsReadDoubles)
{
    TDoubleRingSignal ring(4, 16, 2, 250);
    // Five doubles make two whole frames of two channels; the leftover 9.0 is not appended. The
    // size is passed in bytes.
    const double frames[] = { 1.5, -1.5, 2.5, -2.5, 9.0 };
    ring.appendInterleaved(reinterpret_cast<const int16_t*>(frames), sizeof(frames));
    EXPECT_EQ(ring.length(), 2);
    EXPECT_EQ(ring.value(1, 1), -2.5);

    double x[] = { 0.125 };
    double y[] = { -0.125 };
    int16_t* channels[] = { reinterpret_cast<int16_t*>(x), reinterpret_cast<int16_t*>(y) };
    ring.appendChannels(channels, 1);
    EXPECT_EQ(ring.value(0, 2), 0.125);
    EXPECT_EQ(ring.value(1, 2), -0.125);
}
