#include "TBeat.h"
#include "TBeatDetector.h"
#include "TBeatListener.h"
#include "TMemoryBeatList.h"
#include "TShortRingSignal.h"
#include "TVector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

constexpr int kRate = 250;

// Reports scripted detections as soon as the stretch holding them is analysed.
class TScriptedDetector : public TBeatDetector
{
public:
    TScriptedDetector() = default;

    int detect(int channel, int from, int to, TQrsDetection* out) override
    {
        int n = 0;
        for (const TQrsDetection& d : script[channel]) {
            if (d.position >= from && d.position < to)
                out[n++] = d;
        }
        return n;
    }

    void add(int channel, int position, int polarity = 1)
    {
        TQrsDetection d;
        d.position = position;
        d.r = position;
        d.qrsPolarity = static_cast<int16_t>(polarity);
        script[channel].push_back(d);
    }
    void addAll(int channels, int position)
    {
        for (int c = 0; c < channels; ++c)
            add(c, position);
    }

    std::map<int, std::vector<TQrsDetection>> script;
};

struct TBeatCollector : TBeatListener
{
    void onBeat(TBeatDetector*, TBeat& beat) override { beats.push_back(beat); }
    std::vector<TBeat> beats;
};

// A signal the acceptance step takes (a 500-code sine), fed 0.1 s at a time
// with an update after each block, as the engine does.
class TAssembly
{
public:
    using Source = std::function<int(int channel, int index)>;

    explicit TAssembly(int channels, Source source = nullptr)
        : m_signal(4096, 20 * 4096, channels, kRate)
        , m_list(&m_signal, 1000)
        , m_source(source ? source : [](int, int i) {
            return static_cast<int>(500.0 * std::sin(2.0 * M_PI * i / kRate));
        })
    {
        detector.setBeatList(&m_list);
        detector.addListener(&collector);
        detector.init(&m_signal, 0.0, 0.0);
    }

    const std::vector<TBeat>& run(double seconds)
    {
        const int channels = m_signal.channelCount();
        const int block = kRate / 10;
        std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(block));
        std::vector<int16_t*> ptrs(channels);
        while (m_signal.length() < seconds * kRate) {
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < block; ++i)
                    data[c][i] = static_cast<int16_t>(m_source(c, m_signal.length() + i));
                ptrs[c] = data[c].data();
            }
            m_signal.appendChannels(ptrs.data(), block);
            detector.update();
        }
        return collector.beats;
    }

    TScriptedDetector detector;
    TBeatCollector collector;

private:
    TShortRingSignal m_signal;
    TMemoryBeatList m_list;
    Source m_source;
};

std::vector<double> times(const std::vector<TBeat>& beats)
{
    std::vector<double> t;
    for (const TBeat& b : beats)
        t.push_back(b.globalValue(TBeat::GlobalBeatTime));
    return t;
}

} // namespace

TEST(TBeatDetectorAssembly, GroupsDetectionsWithinToleranceAtTheirMedian)
{
    TAssembly a(3);
    a.detector.addAll(3, 500);
    a.detector.add(0, 1000);
    a.detector.add(1, 1005);
    a.detector.add(2, 1030); // 25 samples after the earliest: a group of its own, too close to keep
    for (int p : { 1500, 1750, 2000 })
        a.detector.addAll(3, p);
    const std::vector<TBeat>& beats = a.run(10.0);
    ASSERT_EQ(times(beats), (std::vector<double> { 2.0, 4.02, 6.0, 7.0 }));
    EXPECT_EQ(beats[1].measurement(0, TBeat::KindPresent), 1.0);
    EXPECT_EQ(beats[1].measurement(1, TBeat::KindPresent), 1.0);
    EXPECT_EQ(beats[1].measurement(2, TBeat::KindPresent), 0.0);
    EXPECT_EQ(beats[1].measurement(2, TBeat::KindQrsPolarity), 0.0);
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_EQ(beats[i].index, static_cast<int>(i));
}

TEST(TBeatDetectorAssembly, MedianIndexCountsOnlyTheDetectionsStillTaken)
{
    TAssembly a(3);
    a.detector.addAll(3, 500);
    a.detector.add(0, 1000);
    a.detector.add(1, 1030);
    a.detector.add(2, 1031);
    for (int p : { 1500, 1750 })
        a.detector.addAll(3, p);
    const std::vector<TBeat>& beats = a.run(9.0);
    ASSERT_GE(beats.size(), 2u);
    EXPECT_DOUBLE_EQ(beats[1].globalValue(TBeat::GlobalBeatTime), 4.0);
}

TEST(TBeatDetectorAssembly, TwelveChannelAgreementIsWeighted)
{
    struct Case
    {
        const char* name;
        int firstChannel; // channels [first, first + 6) find the middle QRS
        bool beat;
    };
    const Case cases[] = {
        { "V1 to V6: 45 / 51", 6, true },
        { "I to aVF: 6 / 51", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAssembly a(12);
        a.detector.addAll(12, 500);
        for (int ch = c.firstChannel; ch < c.firstChannel + 6; ++ch)
            a.detector.add(ch, 750);
        for (int p : { 1000, 1250, 1500 })
            a.detector.addAll(12, p);
        const std::vector<TBeat> beats = a.run(8.0);
        ASSERT_GE(beats.size(), 2u);
        if (c.beat) {
            EXPECT_DOUBLE_EQ(beats[1].globalValue(TBeat::GlobalBeatTime), 3.0);
            EXPECT_NEAR(beats[1].globalValue(TBeat::GlobalAgreement), 45.0 / 51.0, 1e-12);
        } else {
            EXPECT_DOUBLE_EQ(beats[1].globalValue(TBeat::GlobalBeatTime), 4.0);
        }
    }
}

TEST(TBeatDetectorAssembly, BeatTooSoonAfterThePreviousIsDropped)
{
    TAssembly a(2);
    for (int p : { 500, 538, 750, 1000 })
        a.detector.addAll(2, p); // 538: 0.152 s after 500
    a.detector.addAll(2, 1250);
    EXPECT_EQ(times(a.run(8.0)), (std::vector<double> { 2.0, 3.0, 4.0 }));
}

// Eight beats a second apart on both channels give a mean RR of 1.0 s; then
// an early beat found by one channel of two (agreement 0.5) and a follower.
TEST(TBeatDetectorAssembly, EarlyBeatIsDroppedHeldOrConfirmed)
{
    struct Case
    {
        const char* name;
        int early; // samples after the last regular beat
        int follower; // samples after the last regular beat
        std::vector<int> statuses; // of the beats after the regular ones
        double followerRr;
    };
    const Case cases[] = {
        { "0.45 s: dropped", 112, 250, { 0 }, 1.0 },
        { "0.7 s, pause to 1.9 s: confirmed", 175, 475, { 0, 0 }, 1.9 - 0.7 },
        { "0.7 s, next at 1.0 s: excluded", 175, 250, { -1, 0 }, 1.0 },
        { "0.72 s, just inside the band: held, then excluded", 180, 250, { -1, 0 }, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAssembly a(2);
        const int last = 250 * 8;
        for (int k = 1; k <= 8; ++k)
            a.detector.addAll(2, 250 * k);
        a.detector.add(0, last + c.early);
        for (int p : { last + c.follower, last + c.follower + 250, last + c.follower + 500 })
            a.detector.addAll(2, p);
        const std::vector<TBeat> beats = a.run(16.0);
        ASSERT_GE(beats.size(), 8u + c.statuses.size());
        EXPECT_DOUBLE_EQ(beats[7].globalValue(TBeat::GlobalMeanRr), 1.0);
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            EXPECT_EQ(beats[8 + i].status, c.statuses[i]) << i;
            EXPECT_EQ(beats[8 + i].valid, c.statuses[i] == 0) << i;
        }
        const TBeat& follower = beats[8 + c.statuses.size() - 1];
        EXPECT_DOUBLE_EQ(follower.globalValue(TBeat::GlobalBeatTime), (last + c.follower) / 250.0);
        EXPECT_NEAR(follower.globalValue(TBeat::GlobalRr), c.followerRr, 1e-9);
    }
}

TEST(TBeatDetectorAssembly, FullAgreementIsNeverHeldForPrematurity)
{
    TAssembly a(2);
    for (int k = 1; k <= 8; ++k)
        a.detector.addAll(2, 250 * k);
    for (int p : { 2112, 2362, 2612, 2862 })
        a.detector.addAll(2, p); // 0.45 s early, both channels
    const std::vector<TBeat> beats = a.run(14.0);
    ASSERT_GE(beats.size(), 9u);
    EXPECT_DOUBLE_EQ(beats[8].globalValue(TBeat::GlobalBeatTime), 2112 / 250.0);
    EXPECT_EQ(beats[8].status, 0);
    EXPECT_DOUBLE_EQ(beats[8].globalValue(TBeat::GlobalAgreement), 1.0);
}

TEST(TBeatDetectorAssembly, MeanRrWaitsForFiveValuesAndExcludesTheOwnRr)
{
    TAssembly a(2);
    for (int p : { 250, 500, 750, 1000, 1250, 1550, 1800 }) // the sixth beat comes 1.2 s after
        a.detector.addAll(2, p);
    const std::vector<TBeat> beats = a.run(10.0);
    ASSERT_GE(beats.size(), 6u);
    EXPECT_FALSE(beats[0].hasGlobalValue(TBeat::GlobalAgreement)); // the first beat has none
    for (int i = 1; i < 5; ++i)
        EXPECT_DOUBLE_EQ(beats[i].globalValue(TBeat::GlobalMeanRr), 0.0) << i;
    EXPECT_NEAR(beats[5].globalValue(TBeat::GlobalRr), 1.2, 1e-9);
    EXPECT_DOUBLE_EQ(beats[5].globalValue(TBeat::GlobalMeanRr), 1.0);
}

// A lead clipped at either rail for 0.4 s around a beat takes part but is
// left out of that beat's agreement: its detection is cleared.
TEST(TBeatDetectorAssembly, SaturatedChannelTakesPartButDoesNotVote)
{
    for (const int rail : { 20000, -20000 }) {
        SCOPED_TRACE(rail);
        TAssembly a(2, [rail](int c, int i) {
            if (c == 1 && i >= 700 && i < 800)
                return rail;
            return static_cast<int>(500.0 * std::sin(2.0 * M_PI * i / kRate));
        });
        for (int p : { 250, 500, 750, 1000, 1250 })
            a.detector.addAll(2, p);
        const std::vector<TBeat> beats = a.run(8.0);
        ASSERT_GE(beats.size(), 3u);
        const TBeat& b = beats[2];
        EXPECT_DOUBLE_EQ(b.globalValue(TBeat::GlobalBeatTime), 3.0);
        EXPECT_EQ(b.measurement(1, TBeat::KindPresent), 1.0);
        EXPECT_EQ(b.measurement(1, TBeat::KindQrsPolarity), 0.0);
        EXPECT_FALSE(b.hasMeasurement(1, TBeat::KindR));
        EXPECT_EQ(b.measurement(0, TBeat::KindQrsPolarity), 1.0);
        EXPECT_TRUE(beats[1].hasMeasurement(1, TBeat::KindR)) << "only the clipped beat";
        EXPECT_DOUBLE_EQ(b.globalValue(TBeat::GlobalAgreement), 1.0); // 1 found of 1 accepted
        EXPECT_DOUBLE_EQ(beats[1].globalValue(TBeat::GlobalAgreement), 1.0);
    }
}

TEST(TBeatDetectorAssembly, FlatLeadWithAnOffsetDoesNotCountAsAgreeing)
{
    // Channel 1 is flat at a DC offset and never finds a QRS: it must not
    // take part in the agreement, whatever its offset.
    for (int offset : { 0, 1000, -1000 }) {
        SCOPED_TRACE(offset);
        TAssembly a(2, [offset](int c, int i) {
            return c == 1 ? offset : static_cast<int>(500.0 * std::sin(2.0 * M_PI * i / kRate));
        });
        for (int p : { 250, 500, 750, 1000, 1250 })
            a.detector.add(0, p);
        const std::vector<TBeat> beats = a.run(8.0);
        ASSERT_EQ(times(beats), (std::vector<double> { 1.0, 2.0, 3.0, 4.0 }));
        for (size_t i = 1; i < beats.size(); ++i)
            EXPECT_DOUBLE_EQ(beats[i].globalValue(TBeat::GlobalAgreement), 1.0) << i;
    }
}

TEST(TBeatDetectorAssembly, LeadIsLiveFromASmoothedSwingOfTheLevelOn)
{
    // Channel 1 finds no QRS; it is flat but for a 0.4 s pulse with a spike,
    // whose smoothed swing lies just over or just under the level (2^16 / 2048
    // codes). The swing is the full convolution's with the 48-tap kernel, the
    // zeros around it included.
    constexpr int kLevel = 32;
    const double half[24] = { -0.00416575, -0.00435634, -0.00486754, -0.00561775, -0.0064733,
        -0.00725617, -0.00775638, -0.00774813, -0.00700871, -0.00533848, -0.00258033, 0.00136292,
        0.00651498, 0.01281743, 0.02012703, 0.02821945, 0.03679935, 0.04551617, 0.05398476,
        0.06180921, 0.06860835, 0.0740408, 0.07782786, 0.07977242 };
    TVector kernel(48);
    for (int i = 0; i < 24; ++i)
        kernel[i] = kernel[47 - i] = half[i];
    struct Case
    {
        int height;
        int spike; // added in the pulse's middle
        bool live;
    };
    const Case cases[] = {
        { 28, 25, true }, // swing 32.0000227
        { 28, 24, false }, // 31.9203
        { 27, 38, false }, // 31.9654
        { 27, 39, true }, // 32.0452
    };
    constexpr int kPulse = 600;
    constexpr int kPulseLength = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " + " << c.spike);
        TVector pulse(kPulseLength);
        for (int i = 0; i < kPulseLength; ++i)
            pulse[i] = c.height + (i == kPulseLength / 2 ? c.spike : 0);
        const TVector smooth = TVector::convolve(pulse, kernel);
        double low = 0.0, high = 0.0;
        smooth.minMax(low, high);
        const double swing = std::max(0.0, high) - std::min(0.0, low);
        ASSERT_EQ(swing >= kLevel, c.live) << swing;
        ASSERT_LT(std::fabs(swing - kLevel), 0.1) << swing;

        TAssembly a(2, [&c](int channel, int i) {
            if (channel == 0)
                return static_cast<int>(500.0 * std::sin(2.0 * M_PI * i / kRate));
            if (i < kPulse || i >= kPulse + kPulseLength)
                return 0;
            return c.height + (i == kPulse + kPulseLength / 2 ? c.spike : 0);
        });
        for (int p : { 250, 500, 750, 1000, 1250 })
            a.detector.add(0, p);
        const std::vector<TBeat> beats = a.run(8.0);
        ASSERT_EQ(times(beats), (std::vector<double> { 1.0, 2.0, 3.0, 4.0 }));
        // The amplitude windows run from t - 2 s to t + 1 s: the pulse lies in
        // those of the beats at 2, 3 and 4 s (the first beat has no agreement).
        for (size_t i = 1; i < beats.size(); ++i)
            EXPECT_DOUBLE_EQ(beats[i].globalValue(TBeat::GlobalAgreement), c.live ? 0.5 : 1.0) << i;
    }
}

// What the examination engine does with each beat: it moves the R times to
// the peak of the raw signal, in place.
struct TRefiningListener : TBeatListener
{
    void onBeat(TBeatDetector* detector, TBeat& beat) override
    {
        for (int c = 0; c < detector->signal()->channelCount(); ++c)
            if (beat.hasMeasurement(c, TBeat::KindR))
                beat.setMeasurement(c, TBeat::KindR, beat.measurement(c, TBeat::KindR) + 0.1);
    }
};

TEST(TBeatDetectorAssembly, RrStaysOnTheDetectorsOwnRTimesWhenAListenerRefinesThem)
{
    TAssembly a(2);
    TRefiningListener refiner;
    a.detector.addListener(&refiner);
    for (int p : { 250, 500, 750, 1000, 1250 })
        a.detector.addAll(2, p);
    a.run(8.0);
    const std::vector<TBeat>& beats = a.collector.beats;
    ASSERT_EQ(beats.size(), 4u);
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i].globalValue(TBeat::GlobalRr), 1.0, 1e-9) << i;
}

TEST(TBeatDetectorAssembly, FlushCombinesEveryQueuedDetectionAndExcludesAHeldBeat)
{
    struct Case
    {
        const char* name;
        bool early; // an early beat on one channel of two after the last regular one
        std::vector<int> statuses; // of the beats after the first eight
    };
    const Case cases[] = {
        { "the last beat", false, { 0 } },
        { "an early beat nothing came to confirm", true, { 0, -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAssembly a(2);
        for (int k = 1; k <= 9; ++k)
            a.detector.addAll(2, 250 * k);
        if (c.early)
            a.detector.add(0, 250 * 9 + 180);
        a.run(12.0);
        EXPECT_EQ(a.collector.beats.size(), c.early ? 9u : 8u)
            << "the latest waits for a later one";
        a.detector.flush();
        const std::vector<TBeat>& beats = a.collector.beats;
        ASSERT_EQ(beats.size(), 8 + c.statuses.size());
        EXPECT_DOUBLE_EQ(beats[8].globalValue(TBeat::GlobalBeatTime), 9.0);
        for (size_t i = 0; i < c.statuses.size(); ++i)
            EXPECT_EQ(beats[8 + i].status, c.statuses[i]) << i;
        for (size_t i = 0; i < beats.size(); ++i)
            EXPECT_EQ(beats[i].index, static_cast<int>(i));
        a.detector.flush(); // nothing left
        EXPECT_EQ(beats.size(), 8 + c.statuses.size());
    }
}

// Every edge of the assembly, one row on each side, read from the beats that
// come out. Each row starts from `regular` beats a second apart on every
// channel (the last at L = 250 x regular samples), which leave a mean RR of
// 1.0 s, then the row's detections at L + offset, then two regular beats.
TEST(TBeatDetectorAssembly, EdgesOfGroupingPrematurityAndTheRunningMean)
{
    const double any = std::nan("");
    struct Detection
    {
        int at; // samples after L
        std::vector<int> channels; // none listed: every channel
    };
    struct Beat
    {
        int at; // samples after L: its group position
        int status;
        double rr = std::nan("");
        double meanRr = std::nan("");
        int taken = -1; // channels with kind 0 = 1.0
    };
    struct Row
    {
        const char* name;
        int channels;
        int regular;
        std::vector<Detection> detections;
        std::vector<Beat> beats; // the beats after the regular ones, in order
    };
    // Grouping: int(0.075 x 250) = 18 samples after the earliest still
    // belong to its group; the median of 250, 255 (and 268) is 255.
    // Prematurity, against the mean RR m = 1.0: agreement 2 of 5 = 0.4 drops
    // an RR below 0.5 and holds one below 0.75; agreement 1 of 3 drops below
    // 0.6 and holds below 0.85; from 0.6 on nothing is early. A held beat is
    // excluded when the next one comes 1.1 s after L (1.1 / m is outside
    // 1.7 to 4.0), and confirmed when the next RR / m is inside: its own RR
    // (0.7) is then taken from the next one's.
    // Running mean: from the ninth beat (index 8) an RR enters only above
    // 0.7 x 1.0; entered, the next beat's mean is (7 x 1.0 + RR) / 8, as the
    // 0.6 entered by the eighth beat gives (6 x 1.0 + 0.6) / 7 = 0.942857.
    const Row rows[] = {
        { "third detection 18 samples after the first: one group", 3, 8,
            { { 250, { 0 } }, { 255, { 1 } }, { 268, { 2 } }, { 500, {} } },
            { { 255, 0, any, any, 3 }, { 500, 0 } } },
        { "19 samples after: not in the group", 3, 8,
            { { 250, { 0 } }, { 255, { 1 } }, { 269, { 2 } }, { 500, {} } },
            { { 255, 0, any, any, 2 }, { 500, 0 } } },
        { "agreement 0.4, RR 0.496: dropped", 5, 8, { { 124, { 0, 1 } }, { 275, {} } },
            { { 275, 0 } } },
        { "agreement 0.4, RR 0.504: held", 5, 8, { { 126, { 0, 1 } }, { 275, {} } },
            { { 126, -1 }, { 275, 0 } } },
        { "agreement 0.4, RR 0.748: held", 5, 8, { { 187, { 0, 1 } }, { 275, {} } },
            { { 187, -1 }, { 275, 0 } } },
        { "agreement 0.4, RR 0.752: normal", 5, 8, { { 188, { 0, 1 } }, { 275, {} } },
            { { 188, 0 }, { 275, 0 } } },
        { "agreement 1/3, RR 0.592: dropped", 3, 8, { { 148, { 0 } }, { 275, {} } },
            { { 275, 0 } } },
        { "agreement 1/3, RR 0.608: held", 3, 8, { { 152, { 0 } }, { 275, {} } },
            { { 152, -1 }, { 275, 0 } } },
        { "agreement 1/3, RR 0.848: held", 3, 8, { { 212, { 0 } }, { 275, {} } },
            { { 212, -1 }, { 275, 0 } } },
        { "agreement 1/3, RR 0.852: normal", 3, 8, { { 213, { 0 } }, { 275, {} } },
            { { 213, 0 }, { 275, 0 } } },
        { "agreement 4/7, RR 0.448: dropped", 7, 8, { { 112, { 0, 1, 2, 3 } }, { 275, {} } },
            { { 275, 0 } } },
        { "agreement 0.6, RR 0.448: normal", 5, 8, { { 112, { 0, 1, 2 } }, { 275, {} } },
            { { 112, 0 }, { 275, 0 } } },
        { "held, next RR / m 1.692: excluded", 2, 8, { { 175, { 0 } }, { 423, {} } },
            { { 175, -1 }, { 423, 0, 1.692 } } },
        { "held, next RR / m 1.708: confirmed", 2, 8, { { 175, { 0 } }, { 427, {} } },
            { { 175, 0, 0.7 }, { 427, 0, 1.708 - 0.7 } } },
        { "held, next RR / m 3.992: confirmed", 2, 8, { { 175, { 0 } }, { 998, {} } },
            { { 175, 0, 0.7 }, { 998, 0, 3.992 - 0.7 } } },
        { "held, next RR / m 4.008: excluded", 2, 8, { { 175, { 0 } }, { 1002, {} } },
            { { 175, -1 }, { 1002, 0, 4.008 } } },
        { "ninth beat, RR 0.696: not in the mean", 2, 8, { { 174, {} } },
            { { 174, 0, 0.696, 1.0 }, { 424, 0, 1.0, 1.0 } } },
        { "ninth beat, RR 0.704: in the mean", 2, 8, { { 176, {} } },
            { { 176, 0, 0.704, 1.0 }, { 426, 0, 1.0, (7 * 1.0 + 0.704) / 8 } } },
        { "eighth beat, RR 0.6: in the mean", 2, 7, { { 150, {} } },
            { { 150, 0, 0.6, 1.0 }, { 400, 0, 1.0, (6 * 1.0 + 0.6) / 7 } } },
        { "ninth beat, RR 0.6: not in the mean", 2, 8, { { 150, {} } },
            { { 150, 0, 0.6, 1.0 }, { 400, 0, 1.0, 1.0 } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TAssembly a(row.channels);
        const int last = 250 * row.regular;
        for (int k = 1; k <= row.regular; ++k)
            a.detector.addAll(row.channels, 250 * k);
        int end = 0;
        for (const Detection& d : row.detections) {
            if (d.channels.empty())
                a.detector.addAll(row.channels, last + d.at);
            for (int c : d.channels)
                a.detector.add(c, last + d.at);
            end = std::max(end, last + d.at);
        }
        a.detector.addAll(row.channels, end + 250);
        a.detector.addAll(row.channels, end + 500);
        const std::vector<TBeat> beats = a.run((end + 750) / 250.0);
        ASSERT_GE(beats.size(), row.regular + row.beats.size());
        EXPECT_DOUBLE_EQ(
            beats[row.regular - 1].globalValue(TBeat::GlobalMeanRr), row.regular >= 6 ? 1.0 : 0.0);
        for (size_t i = 0; i < row.beats.size(); ++i) {
            SCOPED_TRACE(i);
            const Beat& want = row.beats[i];
            const TBeat& got = beats[row.regular + i];
            EXPECT_DOUBLE_EQ(got.globalValue(TBeat::GlobalBeatTime), (last + want.at) / 250.0);
            EXPECT_EQ(got.status, want.status);
            if (!std::isnan(want.rr)) {
                EXPECT_NEAR(got.globalValue(TBeat::GlobalRr), want.rr, 1e-9);
            }
            if (!std::isnan(want.meanRr)) {
                EXPECT_NEAR(got.globalValue(TBeat::GlobalMeanRr), want.meanRr, 1e-9);
            }
            if (want.taken >= 0) {
                int taken = 0;
                for (int c = 0; c < row.channels; ++c)
                    taken += got.measurement(c, TBeat::KindPresent) == 1.0 ? 1 : 0;
                EXPECT_EQ(taken, want.taken);
            }
        }
    }
}
