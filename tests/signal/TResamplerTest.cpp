#include "TResampler.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// The resampler's defining sum, one output at a time: sample m of the output
// weighs inputs from m * in / out - half + 1 on, in tap order, skipping those
// outside. Taps are taken from the resampler itself through unit impulses.
std::vector<double> plainSum(int inRate, int outRate, const std::vector<double>& in)
{
    const TResampler resampler(inRate, outRate);
    const long n = static_cast<long>(in.size());
    std::vector<double> out(resampler.outputLength(n));
    // Output m is sum_k h_m(k) in[k]; with one input at a time the sum has one term.
    std::vector<std::vector<double>> weights(in.size());
    for (long k = 0; k < n; ++k) {
        std::vector<double> impulse(n, 0.0);
        impulse[k] = 1.0;
        weights[k] = resampler.resample(impulse);
    }
    for (size_t m = 0; m < out.size(); ++m) {
        double acc = 0.0;
        for (long k = 0; k < n; ++k) {
            if (weights[k][m] != 0.0)
                acc += weights[k][m] * in[k];
        }
        out[m] = acc;
    }
    return out;
}

} // namespace

// Summed many outputs side by side, the values are still those of the plain
// sum, bit for bit, at the rates the records come in and at odd ones, and
// with a non-finite input (which takes the one-output loop).
TEST(TResampler, GivesThePlainSumsBitForBit)
{
    struct Case
    {
        const char* name;
        int inRate;
        int outRate;
        bool nonFinite;
    };
    const Case cases[] = {
        { "MIT-BIH 360 Hz", 360, 500, false },
        { "QTDB 250 Hz", 250, 500, false },
        { "PTB 1000 Hz", 1000, 500, false },
        { "odd ratio", 257, 500, false },
        { "an infinite input", 360, 500, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> in(400);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 1.7 * std::sin(0.05 * i) - 0.3 * std::cos(0.31 * i);
        if (c.nonFinite)
            in[200] = std::numeric_limits<double>::infinity();
        const TResampler resampler(c.inRate, c.outRate);
        const std::vector<double> out = resampler.resample(in);
        const std::vector<double> expected = plainSum(c.inRate, c.outRate, in);
        ASSERT_EQ(out.size(), expected.size());
        for (size_t m = 0; m < out.size(); ++m) {
            if (std::isnan(expected[m]))
                EXPECT_TRUE(std::isnan(out[m])) << m;
            else
                ASSERT_EQ(std::memcmp(&out[m], &expected[m], sizeof(double)), 0)
                    << m << ": " << out[m] << " vs " << expected[m];
        }
    }
}

// Resampled a block at a time, at block lengths that cut the side-by-side
// groups anywhere, the outputs are those of the whole, bit for bit; a block
// that reads a non-finite input gives what the whole gives there too.
TEST(TResampler, GivesTheWholeOutputInBlocks)
{
    std::vector<double> in(2000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 1.7 * std::sin(0.05 * i) - 0.3 * std::cos(0.31 * i);
    for (bool nonFinite : { false, true }) {
        if (nonFinite)
            in[1500] = std::numeric_limits<double>::quiet_NaN();
        for (int rate : { 360, 250, 1000, 500 }) {
            const TResampler resampler(rate, 500);
            const std::vector<double> whole = resampler.resample(in);
            for (long block : { 1L, 7L, 33L, 100L, 4096L }) {
                SCOPED_TRACE(testing::Message()
                    << rate << " Hz, blocks of " << block << (nonFinite ? ", a NaN input" : ""));
                std::vector<double> out(whole.size() + 1, -1.0);
                for (long m = 0; m < static_cast<long>(whole.size()); m += block)
                    resampler.resample(in, m, block, out.data() + m);
                EXPECT_EQ(out.back(), -1.0) << "written past the end";
                for (size_t m = 0; m < whole.size(); ++m) {
                    if (std::isnan(whole[m]))
                        EXPECT_TRUE(std::isnan(out[m])) << m;
                    else
                        ASSERT_EQ(std::memcmp(&out[m], &whole[m], sizeof(double)), 0) << m;
                }
            }
        }
    }
}
