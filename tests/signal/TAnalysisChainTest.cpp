/*
 * Runs the start of recorded ECGs through the analysis chain and compares each beat it reports
 * with a stored text line. Samples are converted to the device's rate and integer codes and fed in
 * small blocks, as a live device would deliver them. A subclass of the chain turns each beat into
 * one line as it is handed out, so a change in any printed field shows up as a string difference.
 */
#include "TAnalysisChain.h"

#include "TBeat.h"
#include "TResampler.h"
#include "TWfdbRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDeviceRate = 500;
constexpr double kFullScale = 300.0;

// Every field of every beat the chain hands out, doubles to the last bit.
class TBeatDump : public TAnalysisChain
{
public:
    using TAnalysisChain::TAnalysisChain;

    void onBeat(TBeatDetector* detector, TBeat& beat) override
    {
        // The base class goes first, so the line shows the beat as it stands after that handling.
        TAnalysisChain::onBeat(detector, beat);
        char text[64];
        std::ostringstream line;
        // Seventeen significant digits tell any two finite doubles apart, so equal text means
        // equal values; 0.1 prints as 0.10000000000000001.
        std::snprintf(text, sizeof text, "%d,%.17g,%.17g,%d,%d", beat.index, beat.startTime,
            beat.duration, beat.status, beat.valid ? 1 : 0);
        line << text;
        // Global values are written even when unset, with a 0 flag in front. Channel measurements
        // are left out when absent, so each one carries its channel and kind, as in "1.3=".
        for (int k = 0; k < TBeat::GlobalCount; ++k) {
            std::snprintf(text, sizeof text, ",%d:%.17g", beat.hasGlobalValue(k) ? 1 : 0,
                beat.globalValue(k));
            line << text;
        }
        for (int c = 0; c < TBeat::MaxChannels; ++c) {
            for (int k = 0; k < TBeat::KindCount; ++k) {
                if (!beat.hasMeasurement(c, k))
                    continue;
                std::snprintf(text, sizeof text, ",%d.%d=%.17g", c, k, beat.measurement(c, k));
                line << text;
            }
        }
        lines.push_back(line.str());
    }

    std::vector<std::string> lines;
};

// The first `seconds` of a record through the harness's path: physical
// values, resampling to the device rate, device codes, 100 ms blocks.
std::vector<std::string> analyseHead(const std::string& path, double seconds)
{
    const TWfdbRecord record(path);
    const int rate = static_cast<int>(std::lround(record.samplingRate()));
    // A record shorter than the requested time is used whole.
    const long in = std::min(record.frameCount(), std::lround(seconds * rate));
    const int channels = static_cast<int>(record.channels().size());
    const TResampler resampler(rate, kDeviceRate);
    std::vector<std::vector<double>> mv(channels);
    std::vector<std::string> names;
    for (int c = 0; c < channels; ++c) {
        names.push_back(record.channels()[c].name);
        std::vector<double> values(in);
        for (long t = 0; t < in; ++t)
            values[t] = record.physical(c, t);
        mv[c] = resampler.resample(values);
    }
    const long n = static_cast<long>(mv[0].size());
    std::vector<int16_t> frames(static_cast<size_t>(n) * channels);
    for (long t = 0; t < n; ++t) {
        for (int c = 0; c < channels; ++c) {
            // Spreads -300 to +300 over 65536 codes, so 1 mV becomes 109. Exactly +300 would give
            // 32768, one more than int16_t holds, hence the clamp.
            const double code = std::round(mv[c][t] * 65536.0 / (2.0 * kFullScale));
            frames[t * channels + c] = static_cast<int16_t>(std::clamp(code, -32768.0, 32767.0));
        }
    }
    TBeatDump chain(channels, kDeviceRate, kFullScale, names);
    const long block = kDeviceRate / 10;
    // A block is 50 frames at 500 Hz; the last may be shorter. The pointer advances by frames
    // times channels because the samples are interleaved.
    for (long t = 0; t < n; t += block)
        chain.feed(frames.data() + t * channels, static_cast<int>(std::min(block, n - t)));
    // Comes before the lines are returned, so that beats handed out during finish() are included.
    chain.finish();
    return chain.lines;
}

} // namespace

// The chain's beats against a stored reference, every field bit for bit: a
// stretch of steady sinus rhythm (MIT-BIH 100) and one with PVCs that are
// held and excluded (MIT-BIH 208). How the chain computes may change; what it
// finds may not.
TEST(TAnalysisChain, GivesTheStoredBeatsBitForBit)
{
    struct Case
    {
        const char* record;
        double seconds;
        const char* reference;
    };
    const Case cases[] = {
        { "mitdb/100", 180.0, "mitdb100-180s.csv" },
        { "mitdb/208", 60.0, "mitdb208-60s.csv" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const std::string path = std::string(PHYSIONET_DIR) + "/" + c.record;
        // A missing recording skips the test and leaves the loop, so later records are not tried
        // either. A missing reference file, below, is a failure.
        if (!std::ifstream(path + ".dat"))
            GTEST_SKIP() << c.record << " not found under " << PHYSIONET_DIR;
        const std::vector<std::string> beats = analyseHead(path, c.seconds);
        const std::string referencePath = std::string(TEST_DATA) + "/analysis-chain/" + c.reference;
        std::ifstream file(referencePath);
        ASSERT_TRUE(file) << referencePath;
        std::vector<std::string> expected;
        for (std::string line; std::getline(file, line);)
            expected.push_back(line);
        // Guards against an empty or cut-off reference, which would leave little to compare.
        ASSERT_GT(expected.size(), 50u);
        // Does not stop the test, so the loop can still show the first beat that differs. That one
        // does stop it, since a single extra or lost beat shifts all that follow.
        EXPECT_EQ(beats.size(), expected.size());
        const size_t n = std::min(beats.size(), expected.size());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(beats[i], expected[i]) << "beat " << i;
    }
}
