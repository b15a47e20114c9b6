#include "TDeviceFrames.h"

#include "TResampler.h"
#include "TWfdbRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The codes as made one channel at a time: the whole channel resampled, each
// value through std::round and held to the 16-bit range (NaN taken as 0).
std::vector<int16_t> plainFrames(const std::vector<std::vector<double>>& mv, int inRate,
    int outRate, long limit, double fullScale)
{
    const TResampler resampler(inRate, outRate);
    const int channels = static_cast<int>(mv.size());
    long count = resampler.outputLength(static_cast<long>(mv[0].size()));
    if (limit >= 0)
        count = std::min(count, limit);
    std::vector<int16_t> out(static_cast<size_t>(count) * channels);
    for (int c = 0; c < channels; ++c) {
        const std::vector<double> values = resampler.resample(mv[c]);
        for (long t = 0; t < count; ++t) {
            const double code = std::round(values[t] * 65536.0 / (2.0 * fullScale));
            out[t * channels + c]
                = std::isnan(code) ? 0 : static_cast<int16_t>(std::clamp(code, -32768.0, 32767.0));
        }
    }
    return out;
}

TDeviceFrames::Source sourceOf(const std::vector<std::vector<double>>& mv)
{
    return [&mv](int c, long from, long to, double* out) {
        std::copy(mv[c].begin() + from, mv[c].begin() + to, out);
    };
}

// Reads the frames a short block at a time as the analysis does, then all.
std::vector<int16_t> readInBlocks(const TDeviceFrames& frames)
{
    const long count = frames.frameCount();
    const int channels = frames.channels();
    std::vector<int16_t> out(static_cast<size_t>(count) * channels);
    for (long t = 0; t < count; t += 50) {
        const long end = std::min(count, t + 50);
        const int16_t* data = frames.waitFor(end);
        std::copy(data + t * channels, data + end * channels, out.begin() + t * channels);
    }
    EXPECT_EQ(frames.frames(), frames.waitFor(count + 1000));
    return out;
}

} // namespace

// Made by several workers a block at a time and read while they work, the
// frames of a real record are those of the one-channel-at-a-time loop, bit
// for bit, whatever the number of threads and wherever the frames are cut.
TEST(TDeviceFrames, GivesThePlainCodesOfARecord)
{
    const auto record = std::make_shared<const TWfdbRecord>(TEST_DATA "/mitdb/100_5min");
    std::vector<std::vector<double>> mv(record->channels().size());
    for (size_t c = 0; c < mv.size(); ++c) {
        for (long t = 0; t < record->frameCount(); ++t)
            mv[c].push_back(record->physical(static_cast<int>(c), t));
    }
    struct Case
    {
        int threads;
        long limit;
    };
    const Case cases[]
        = { { 1, -1 }, { 3, -1 }, { 0, -1 }, { 0, 4096 * 7 + 123 }, { 2, 4096 }, { 0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, limit " << c.limit);
        const std::vector<int16_t> expected = plainFrames(mv, 360, 500, c.limit, 300.0);
        const auto frames = TDeviceFrames::fromRecord(record, 500, c.limit, 300.0, c.threads);
        ASSERT_EQ(frames->channels(), 2);
        ASSERT_EQ(frames->frameCount() * 2, static_cast<long>(expected.size()));
        EXPECT_TRUE(readInBlocks(*frames) == expected);
    }
}

// Other rates (down, none, odd), more channels, a tiny input, and inputs
// that are not finite or beyond the range all give the plain codes too.
TEST(TDeviceFrames, GivesThePlainCodesAtOtherRatesAndValues)
{
    struct Case
    {
        const char* name;
        int inRate;
        int channels;
        long length;
        bool extremes;
    };
    const Case cases[] = {
        { "1000 Hz, 12 channels", 1000, 12, 30000, false },
        { "500 Hz, copied", 500, 3, 9000, false },
        { "257 Hz", 257, 2, 20000, false },
        { "250 Hz, three inputs", 250, 2, 3, false },
        { "no input", 360, 2, 0, false },
        { "360 Hz, infinite, NaN and huge inputs", 360, 2, 20000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> mv(c.channels);
        for (int ch = 0; ch < c.channels; ++ch) {
            for (long t = 0; t < c.length; ++t)
                mv[ch].push_back((1.0 + ch) * std::sin(0.013 * t) + 0.2 * std::cos(0.7 * t));
        }
        if (c.extremes) {
            mv[0][5000] = std::numeric_limits<double>::infinity();
            mv[1][9000] = std::numeric_limits<double>::quiet_NaN();
            std::fill(mv[0].begin() + 12000, mv[0].begin() + 12200, 400.0);
            std::fill(mv[1].begin() + 15000, mv[1].begin() + 15200, -1e300);
        }
        const TDeviceFrames frames(c.channels, c.length, c.inRate, 500, -1, 300.0, sourceOf(mv), 4);
        const long expectedCount = TResampler(c.inRate, 500).outputLength(c.length);
        ASSERT_EQ(frames.frameCount(), expectedCount);
        if (expectedCount == 0)
            continue;
        EXPECT_TRUE(readInBlocks(frames) == plainFrames(mv, c.inRate, 500, -1, 300.0));
    }
}

// Rounding half away from zero as std::round does, at and beside the halves,
// and held to the 16-bit range; NaN, which has no code, gives 0. With a full
// scale of 32768 mV a code is the value itself.
TEST(TDeviceFrames, RoundsLikeStdRound)
{
    const double below = std::nextafter(0.5, 0.0);
    const double values[] = { 0.0, -0.0, 0.5, -0.5, below, -below, 1.5, 2.5, -2.5, 2.4999999,
        32766.5, 32767.4, 32767.5, 1e10, -32767.5, -32768.5, -32769.0, -1e300,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        4503599627370497.0, 1e-320 };
    for (double v : values) {
        const int16_t expected = static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
        EXPECT_EQ(TDeviceFrames::toCode(v, 32768.0), expected) << v;
    }
    EXPECT_EQ(TDeviceFrames::toCode(std::numeric_limits<double>::quiet_NaN(), 300.0), 0);
    EXPECT_EQ(TDeviceFrames::toCode(1.0, 300.0), 109); // 109.2 codes a millivolt
    EXPECT_EQ(TDeviceFrames::toCode(-300.0, 300.0), -32768);
    EXPECT_EQ(TDeviceFrames::toCode(300.0, 300.0), 32767);
}

// A source that fails stops the work: the reader gets its error instead of
// waiting for ever, and frames dropped while still being made stop cleanly.
TEST(TDeviceFrames, PassesOnAFailedSourceAndStopsEarly)
{
    const long length = 1 << 18;
    auto failing = [](int c, long from, long to, double* mv) {
        if (c == 1)
            throw std::runtime_error("sample file went away");
        std::fill(mv, mv + (to - from), 0.0);
    };
    const TDeviceFrames frames(2, length, 360, 500, -1, 300.0, failing, 3);
    try {
        frames.waitFor(1);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sample file went away");
    }
    EXPECT_THROW(frames.frames(), std::runtime_error);

    std::vector<std::vector<double>> mv(2, std::vector<double>(length, 1.0));
    for (int i = 0; i < 5; ++i)
        TDeviceFrames(2, length, 360, 500, -1, 300.0, sourceOf(mv), 4);

    EXPECT_THROW(TDeviceFrames(2, 100, 0, 500, -1, 300.0, sourceOf(mv)), std::runtime_error);
    EXPECT_THROW(TDeviceFrames(0, 100, 360, 500, -1, 300.0, sourceOf(mv)), std::runtime_error);
}
