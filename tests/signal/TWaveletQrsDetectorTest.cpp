#include "TWaveletQrsDetector.h"

#include "TBeat.h"
#include "TBeatListener.h"
#include "TDoubleRingSignal.h"
#include "TMemoryBeatList.h"
#include "TShortRingSignal.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 250;

double gauss(double t, double centre, double sigma)
{
    const double x = (t - centre) / sigma;
    return std::exp(-0.5 * x * x);
}

// A complex at time c: an upright R with a T wave, scaled by `gain`.
double uprightBeat(double t, double c, double gain)
{
    return gain * (1000.0 * gauss(t, c, 0.012) + 150.0 * gauss(t, c + 0.25, 0.04));
}

struct Detection
{
    TQrsDetection d;
    int reportedBy; // `to` of the chunk that reported it
};

// Runs one channel of the detector over a two-channel signal in chunks of
// 0.1 s (as the engine's updates do) or `chunk` samples, keeping the look-ahead.
std::vector<Detection> detectAll(const std::function<double(double)>& ecg, double seconds,
    TWaveletQrsDetector* detectorOut = nullptr, int stopAt = -1, int chunk = kRate / 10)
{
    const int n = static_cast<int>(seconds * kRate);
    TShortRingSignal signal(4096, 20 * 4096, 2, kRate);
    std::vector<int16_t> a(n);
    for (int i = 0; i < n; ++i)
        a[i] = static_cast<int16_t>(std::lround(ecg(static_cast<double>(i) / kRate)));
    int16_t* channels[2] = { a.data(), a.data() };
    signal.appendChannels(channels, n);

    TWaveletQrsDetector local;
    TWaveletQrsDetector& detector = detectorOut ? *detectorOut : local;
    detector.init(&signal, 0.0, 0.0);
    std::vector<TQrsDetection> out(signal.blockSize());
    std::vector<Detection> found;
    const int end = stopAt >= 0 ? stopAt : n - detector.delaySamples();
    for (int from = 0; from < end; from += chunk) {
        const int to = std::min(end, from + chunk);
        const int count = detector.detect(0, from, to, out.data());
        for (int k = 0; k < count; ++k)
            found.push_back({ out[k], to });
    }
    return found;
}

} // namespace

TEST(TWaveletQrsDetector, CleanTrainIsReportedOneBeatLate)
{
    auto ecg = [](double t) {
        double v = 0.0;
        for (int k = 1; k <= 10; ++k)
            v += uprightBeat(t, k, 1.0);
        return v;
    };
    const std::vector<Detection> found = detectAll(ecg, 12.0);
    ASSERT_EQ(found.size(), 9u); // the last complex has no follower
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        const int peak = static_cast<int>((i + 1) * kRate);
        EXPECT_EQ(found[i].d.qrsPolarity, 1);
        EXPECT_NEAR(found[i].d.r, peak, 1);
        EXPECT_NEAR(found[i].d.position, peak, 2);
        // Reported once the next complex is accepted, within the chunks after it.
        EXPECT_GT(found[i].reportedBy, peak + kRate);
        EXPECT_LE(found[i].reportedBy, peak + kRate + 2 * kRate / 10);
    }
}

TEST(TWaveletQrsDetector, ChunkLengthDoesNotChangeTheDetections)
{
    // Irregular beats, so that complexes straddle chunk boundaries in many ways.
    const std::vector<double> centres = { 0.9, 1.73, 2.61, 3.38, 4.3, 5.07, 5.99, 6.81, 7.55, 8.5 };
    auto ecg = [&](double t) {
        double v = 0.0;
        for (double c : centres)
            v += uprightBeat(t, c, 1.0);
        return v;
    };
    auto peaks = [&](int chunk) {
        std::vector<int> r;
        for (const Detection& d : detectAll(ecg, 10.5, nullptr, -1, chunk))
            r.push_back(d.d.r);
        return r;
    };
    const std::vector<int> reference = peaks(kRate / 10);
    ASSERT_EQ(reference.size(), centres.size() - 1);
    for (int chunk : { 1, 7, 13, 500, 2 * kRate }) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(peaks(chunk), reference);
    }
}

TEST(TWaveletQrsDetector, LowBeatIsFoundBySearchBack)
{
    struct Case
    {
        const char* name;
        double gain;
        bool found;
    };
    const Case cases[] = {
        { "W3 at 0.8 of its threshold: found on search-back", 0.2, true },
        { "below 0.7 of the thresholds: not found", 0.12, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Beats every 0.8 s; the one at 6.4 s is small.
        auto ecg = [&](double t) {
            double v = 0.0;
            for (int k = 1; k <= 14; ++k)
                v += uprightBeat(t, 0.8 * k, k == 8 ? c.gain : 1.0);
            return v;
        };
        const std::vector<Detection> found = detectAll(ecg, 13.0);
        std::vector<int> positions;
        for (const Detection& d : found)
            positions.push_back(d.d.r);
        const bool hasLow = std::any_of(
            positions.begin(), positions.end(), [](int p) { return std::abs(p - 1600) <= 2; });
        EXPECT_EQ(hasLow, c.found);
        const bool hasNext = std::any_of(
            positions.begin(), positions.end(), [](int p) { return std::abs(p - 1800) <= 2; });
        EXPECT_TRUE(hasNext);
    }
}

TEST(TWaveletQrsDetector, PauseReportsThePendingQrsThenRestartsAndKeepsMeanRr)
{
    // Beats at 1..5 s, nothing for 4 s (a sinus pause, or a flat line), beats again from 9 s.
    auto ecg = [](double t) {
        double v = 0.0;
        for (int k = 1; k <= 14; ++k) {
            if (k <= 5 || k >= 9)
                v += uprightBeat(t, k, 1.0);
        }
        return v;
    };
    TWaveletQrsDetector before;
    detectAll(ecg, 16.0, &before, 7 * kRate);
    EXPECT_TRUE(before.channelState(0).haveLastR); // the QRS at 5 s, not yet reported
    TWaveletQrsDetector after;
    detectAll(ecg, 16.0, &after, 17 * kRate / 2);
    EXPECT_FALSE(after.channelState(0).haveLastR);
    EXPECT_DOUBLE_EQ(after.channelState(0).meanRR, before.channelState(0).meanRR);

    std::vector<int> peaks;
    for (const Detection& d : detectAll(ecg, 16.0))
        peaks.push_back((d.d.r + kRate / 2) / kRate);
    EXPECT_EQ(peaks, (std::vector<int> { 1, 2, 3, 4, 5, 9, 10, 11, 12, 13 }));
}

TEST(TWaveletQrsDetector, MeanRrMovesAFifthOfTheWayToEachInterval)
{
    for (double rr : { 1.0, 0.6 }) {
        SCOPED_TRACE(rr);
        auto ecg = [rr](double t) {
            double v = 0.0;
            for (int k = 1; k * rr < 11.0; ++k)
                v += uprightBeat(t, k * rr, 1.0);
            return v;
        };
        TWaveletQrsDetector detector;
        const size_t reported = detectAll(ecg, 12.0, &detector).size();
        const TQrsChannelState& st = detector.channelState(0);
        ASSERT_TRUE(st.haveLastR);
        ASSERT_GE(reported, 5u);
        // The first accepted complex has no interval; each later one moves the
        // mean from its start of 0.75 s by 0.2 of the way.
        const double expected = rr + (0.75 - rr) * std::pow(0.8, static_cast<double>(reported));
        EXPECT_NEAR(st.meanRR, expected, 1e-9);
    }
}

namespace {

// The detector with its beat list, fed like the engine feeds it: 0.1 s
// blocks, an update once 0.2 s beyond the look-ahead has come.
struct TLiveDetection : TBeatListener
{
    TShortRingSignal signal { 4096, 20 * 4096, 2, kRate };
    TMemoryBeatList list { &signal, 1000 };
    TWaveletQrsDetector detector;
    std::vector<double> beats;

    TLiveDetection()
    {
        detector.setBeatList(&list);
        detector.addListener(this);
        detector.init(&signal, 0.0, 0.0);
    }
    void onBeat(TBeatDetector*, TBeat& beat) override
    {
        beats.push_back(beat.globalValue(TBeat::GlobalBeatTime));
    }
    void feedTo(double seconds, const std::function<double(double)>& ecg)
    {
        std::vector<int16_t> block(kRate / 10);
        while (signal.length() < seconds * kRate) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<int16_t>(
                    std::lround(ecg(static_cast<double>(signal.length() + i) / kRate)));
            int16_t* channels[2] = { block.data(), block.data() };
            signal.appendChannels(channels, static_cast<int>(block.size()));
            if (detector.positionTime() + detector.delayTime() + 0.2 <= signal.duration())
                detector.update();
        }
    }
};

} // namespace

TEST(TWaveletQrsDetector, FlushReportsEveryComplexToTheEndAndDetectionGoesOn)
{
    const std::vector<double> centres
        = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10.7, 11.5, 12.3, 13.1, 13.9 };
    auto ecg = [&](double t) {
        double v = 0.0;
        for (double c : centres)
            v += uprightBeat(t, c, 1.0);
        return v;
    };
    auto rounded = [](const std::vector<double>& times) {
        std::vector<double> r;
        for (double t : times)
            r.push_back(std::round(t * 10.0) / 10.0);
        return r;
    };
    TLiveDetection live;
    live.feedTo(10.5, ecg);
    EXPECT_LE(live.beats.size(), 9u) << "the look-ahead holds the last ones back";
    live.detector.flush();
    EXPECT_EQ(rounded(live.beats), (std::vector<double> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));

    // Detection goes on after the flush; the complex 0.2 s after it is not lost.
    live.feedTo(14.5, ecg);
    live.detector.flush();
    EXPECT_EQ(rounded(live.beats), rounded(centres));
}

TEST(TWaveletQrsDetector, LongIntervalLeavesMeanRrAlone)
{
    // Beats a second apart, then one 2.2 s after the fifth.
    auto ecg = [](double t) {
        double v = 0.0;
        for (double c : { 1.0, 2.0, 3.0, 4.0, 5.0, 7.2, 8.2, 9.2, 10.2 })
            v += uprightBeat(t, c, 1.0);
        return v;
    };
    TWaveletQrsDetector before;
    detectAll(ecg, 12.0, &before, 13 * kRate / 2);
    TWaveletQrsDetector after;
    detectAll(ecg, 12.0, &after, 15 * kRate / 2); // 7.5 s: 7.2 s accepted
    EXPECT_EQ(after.channelState(0).lastR, 1800);
    EXPECT_DOUBLE_EQ(after.channelState(0).meanRR, before.channelState(0).meanRR);
}

TEST(TWaveletQrsDetector, InvertedComplexesGiveRsAndQsPoints)
{
    struct Case
    {
        const char* name;
        double leadingR; // amplitude of a small R 32 ms before the nadir
    };
    const Case cases[] = { { "rS", 250.0 }, { "QS", 0.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ecg = [&](double t) {
            double v = 0.0;
            for (int k = 1; k <= 8; ++k)
                v += c.leadingR * gauss(t, k - 0.032, 0.008) - 1000.0 * gauss(t, k, 0.012);
            return v;
        };
        const std::vector<Detection> found = detectAll(ecg, 10.0);
        ASSERT_EQ(found.size(), 7u);
        for (const Detection& f : found) {
            const int nadir = (f.d.position + kRate / 2) / kRate * kRate;
            EXPECT_EQ(f.d.qrsPolarity, -1);
            EXPECT_NEAR(f.d.s, nadir, 1);
            if (c.leadingR > 0.0) {
                EXPECT_NEAR(f.d.r, nadir - 8, 2);
                EXPECT_EQ(f.d.q, TQrsDetection::NotFound);
            } else {
                EXPECT_EQ(f.d.r, TQrsDetection::NotFound);
                EXPECT_EQ(f.d.q, f.d.s);
            }
        }
    }
}

TEST(TWaveletQrsDetector, SecondComplexWithinTheRefractoryTimeIsNotReported)
{
    // A further complex 0.1 s after the one at 4 s. (Its slopes fall within the
    // redundancy window of the first, so pruning or the refractory rule drops them.)
    auto ecg = [](double t) {
        double v = uprightBeat(t, 4.1, 1.0);
        for (int k = 1; k <= 8; ++k)
            v += uprightBeat(t, k, 1.0);
        return v;
    };
    std::vector<int> peaks;
    for (const Detection& d : detectAll(ecg, 10.0))
        peaks.push_back(d.d.r);
    ASSERT_EQ(peaks.size(), 7u);
    for (size_t i = 0; i < peaks.size(); ++i)
        EXPECT_NEAR(peaks[i], (i + 1) * kRate, 26) << i; // 4 s may move towards 4.1 s, no further
}

// A real record (QTDB sel221, from MIT-BIH 221: multiform PVCs, 250 Hz) where
// a second slope pair follows an accepted QRS by less than 0.15 s, around
// 466.6 s and 618.3 s: no channel reports two complexes closer than that.
TEST(TWaveletQrsDetector, RealRecordNeverReportsTwoComplexesWithinTheRefractoryTime)
{
    std::ifstream file(std::string(PHYSIONET_DIR) + "/qtdb/sel221.dat", std::ios::binary);
    const std::vector<unsigned char> dat { std::istreambuf_iterator<char>(file),
        std::istreambuf_iterator<char>() };
    if (dat.size() != 225000u * 3)
        GTEST_SKIP() << "QTDB record sel221 not found under " << PHYSIONET_DIR;
    // Format 212: two 12-bit samples in three bytes.
    auto sample = [&](int channel, int i) {
        const size_t at = static_cast<size_t>(i) * 3;
        const int v = channel == 0 ? dat[at] | ((dat[at + 1] & 0x0F) << 8)
                                   : dat[at + 2] | ((dat[at + 1] & 0xF0) << 4);
        return static_cast<int16_t>(v >= 2048 ? v - 4096 : v);
    };
    for (double centre : { 466.6, 618.3 }) {
        SCOPED_TRACE(centre);
        const int first = static_cast<int>((centre - 30.0) * kRate);
        const int n = 40 * kRate;
        TShortRingSignal signal(4096, 20 * 4096, 2, kRate);
        std::vector<int16_t> data[2] = { std::vector<int16_t>(n), std::vector<int16_t>(n) };
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                data[c][i] = sample(c, first + i);
        int16_t* channels[2] = { data[0].data(), data[1].data() };
        signal.appendChannels(channels, n);
        TWaveletQrsDetector detector;
        detector.init(&signal, 0.0, 0.0);
        std::vector<TQrsDetection> out(signal.blockSize());
        for (int c = 0; c < 2; ++c) {
            std::vector<int> positions;
            for (int from = 0; from < n - kRate; from += kRate / 10) {
                const int count = detector.detect(c, from, from + kRate / 10, out.data());
                for (int k = 0; k < count; ++k)
                    positions.push_back(out[k].position);
            }
            ASSERT_GT(positions.size(), 30u);
            for (size_t k = 1; k < positions.size(); ++k)
                EXPECT_GE(positions[k] - positions[k - 1], 0.15 * kRate)
                    << "channel " << c << " at " << (first + positions[k]) / double(kRate) << " s";
        }
    }
}

// The W2 threshold is kept from a running sum; it must equal the sum over the
// last 4 s taken afresh, to the bit: chunk by chunk as the input arrives,
// after a jump, with scales too short to hold the window (old values read 0),
// at the end of input (where the scales trail) and with values too large for
// exact integer sums.
TEST(TWaveletQrsDetector, ThresholdEqualsTheFreshSumOverTheLastFourSeconds)
{
    struct Case
    {
        const char* name;
        double gain;
        int jumpAt; // chunk start where detection skips 5 s ahead; -1: none
        int blockSize; // the scales keep ten blocks
    };
    const Case cases[] = {
        { "chunk by chunk", 1.0, -1, 4096 }, { "a jump beyond the window", 1.0, 3000, 4096 },
        { "scales shorter than the window", 1.0, 3000, 64 },
        { "values past exact integer sums", 5e5, -1, 4096 }, // yet within the int range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = 30 * kRate;
        TDoubleRingSignal signal(c.blockSize, 20 * 4096, 1, kRate);
        auto appendTo = [&](int end) {
            for (int i = signal.length(); i < end; ++i) {
                const double t = i / double(kRate);
                double v = c.gain * uprightBeat(t, 0.8 * std::floor(t / 0.8) + 0.4, 1.0)
                    + 37.3 * std::sin(0.07 * i);
                double* channels[1] = { &v };
                signal.appendChannelsDouble(channels, 1);
            }
        };
        TWaveletQrsDetector detector;
        detector.init(&signal, 0.0, 0.0);
        std::vector<TQrsDetection> out(signal.blockSize());
        auto detectTo = [&](int from, int to) {
            detector.detect(0, from, to, out.data());
            double sum = 0.0;
            for (int i = to - 4 * kRate; i < to; ++i) {
                const double v = detector.scaleSignal(1)->getSample(0, i);
                sum += v * v;
            }
            ASSERT_EQ(detector.channelState(0).eps2, 1.25 * std::sqrt(sum / (4 * kRate))) << to;
        };
        int from = 0;
        while (from + 25 + kRate <= n) {
            appendTo(from + 25 + kRate);
            detectTo(from, from + 25);
            from += from == c.jumpAt ? 5 * kRate : 25;
        }
        appendTo(n);
        detectTo(from, n); // the last samples of W2 are not there yet
    }
}
