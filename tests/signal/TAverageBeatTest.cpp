#include "TAverageBeat.h"

#include "TBeat.h"
#include "TCoreTestSignal.h"
#include "TShortRingSignal.h"
#include "TVector.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kRate = 250;

// Channels of 40 s at 250 Hz, with a 5-sample spike of height 1000 at each R.
struct Recording
{
    explicit Recording(int channels)
        : signal(channels, kRate, 512, 40 * kRate)
    {
    }

    // A beat starting 0.3 s before its R; r[c] < 0 leaves channel c without an R.
    TBeat beat(double start, const std::vector<double>& r, const std::vector<double>& polarity,
        double rr = 1.0, double meanRr = 1.0, bool drawSpikes = true)
    {
        TBeat b(0, &signal);
        b.startTime = start;
        b.duration = 0.8;
        b.setGlobalValue(TBeat::GlobalRr, rr);
        b.setGlobalValue(TBeat::GlobalMeanRr, meanRr);
        for (size_t c = 0; c < r.size(); ++c) {
            if (r[c] < 0.0)
                continue;
            b.setMeasurement(int(c), TBeat::KindR, r[c]);
            b.setMeasurement(int(c), TBeat::KindQrsPolarity, polarity[c]);
            if (drawSpikes) {
                const int at = int(r[c] * kRate);
                for (int k = -2; k <= 2; ++k)
                    signal.set(int(c), at + k, 1000);
            }
        }
        return b;
    }

    TCoreTestSignal signal;
};

// Where a spike at time `spike` lands in a segment aligned on `align`: the
// segment start truncates (align - 0.45) x rate.
int peakIndex(double spike, double align)
{
    return int(spike * kRate) - int((align - 0.45) * kRate);
}

int argMax(const TVector& v)
{
    return int(std::max_element(v.values(), v.values() + v.count()) - v.values());
}

} // namespace

TEST(TAverageBeat, GeometryFollowsTheSignalRate)
{
    TCoreTestSignal s500(1, 500, 512, 1000);
    TAverageBeat avg(&s500, 20.0);
    EXPECT_EQ(avg.segmentLength(), 500);
    EXPECT_EQ(avg.preSamples(), 225);
    EXPECT_EQ(avg.channelAverage(0).count(), 500);
    EXPECT_EQ(avg.referenceAverage(0).count(), 500);
    EXPECT_EQ(avg.beatCount(), 0);
    EXPECT_EQ(avg.meanRR(), 0.0);
    EXPECT_FALSE(avg.hasReference());
}

TEST(TAverageBeat, AveragesRegularUprightBeatsOnly)
{
    struct Case
    {
        const char* name;
        double rr;
        double meanRr;
        double polarity;
        bool accepted;
    };
    const Case cases[] = {
        { "regular", 1.0, 1.0, 1.0, true },
        { "ratio 0.8", 0.8, 1.0, 1.0, false },
        { "ratio 0.85 is the limit", 0.85, 1.0, 1.0, false },
        { "ratio 0.86", 0.86, 1.0, 1.0, true },
        { "ratio 1.2 is the limit", 1.2, 1.0, 1.0, false },
        { "no mean RR yet", 1.0, 0.0, 1.0, false },
        { "RR 2.0", 2.0, 2.0, 1.0, false },
        { "RR 0.2", 0.2, 0.2, 1.0, false },
        { "RR 0.21", 0.21, 0.21, 1.0, true },
        { "inverted", 1.0, 1.0, -1.0, false },
        { "no QRS", 1.0, 1.0, 0.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec(1);
        TAverageBeat avg(&rec.signal, 20.0);
        for (int i = 0; i < 20; ++i)
            avg.addBeat(rec.beat(1.0 + i, { 1.301 + i }, { 1.0 }));
        avg.addBeat(rec.beat(21.0, { 21.301 }, { c.polarity }, c.rr, c.meanRr));
        // The window keeps 20.0 s of beat starts: the first beat has gone.
        EXPECT_EQ(avg.heldBeats(), 20);
        EXPECT_EQ(avg.beatCount(), c.accepted ? 20 : 19);
        EXPECT_NEAR(avg.meanRR(), c.accepted ? (19.0 + c.rr) / 20.0 : 1.0, 1e-12);
        const TVector a = avg.channelAverage(0);
        const int peak = peakIndex(1.301, 1.301);
        EXPECT_EQ(peak, avg.preSamples() + 1); // 0.45 x 250 = 112.5
        EXPECT_EQ(argMax(a), peak - 2);
        // Each segment holds one spike of 5 x 1000 over 250 samples: mean 20.
        EXPECT_NEAR(a[peak], 980.0, 1e-9);
        EXPECT_NEAR(TVector::mean(a), 0.0, 1e-9);
    }
}

TEST(TAverageBeat, ReferenceChannelMovesToTheMostUprightChannel)
{
    Recording rec(3);
    TAverageBeat avg(&rec.signal, 20.0);
    // Channel 1 is upright in every beat, channel 0 in the first two only;
    // channel 1's R comes 20 ms (5 samples) after channel 0's.
    for (int i = 0; i < 10; ++i) {
        const double r = 1.301 + i;
        const double p0 = i < 2 ? 1.0 : -1.0;
        avg.addBeat(rec.beat(1.0 + i, { r, r + 0.02, -1.0 }, { p0, 1.0, 0.0 }));
    }
    // Inverted in channel 1: left out even though channel 0 is upright.
    avg.addBeat(rec.beat(11.0, { 11.301, 11.321, -1.0 }, { 1.0, -1.0, 0.0 }));
    EXPECT_EQ(avg.beatCount(), 10);
    EXPECT_EQ(avg.referenceChannel(), 1);
    EXPECT_EQ(argMax(avg.channelAverage(1)) + 2, peakIndex(1.321, 1.321));
    EXPECT_EQ(argMax(avg.channelAverage(0)) + 2, peakIndex(1.301, 1.321));
    EXPECT_EQ(peakIndex(1.301, 1.321), peakIndex(1.321, 1.321) - 5);
    // Channel 2 has no spikes: its average is flat.
    double lo = 0.0;
    double hi = 0.0;
    avg.channelAverage(2).minMax(lo, hi);
    EXPECT_EQ(hi - lo, 0.0);

    // A tie goes to the lower channel.
    Recording tie(2);
    TAverageBeat tied(&tie.signal, 20.0);
    for (int i = 0; i < 3; ++i)
        tied.addBeat(tie.beat(1.0 + i, { 1.3 + i, 1.3 + i }, { 1.0, 1.0 }));
    EXPECT_EQ(tied.beatCount(), 3);
    EXPECT_EQ(tied.referenceChannel(), 0);
}

TEST(TAverageBeat, SlidingWindowDropsTheOldestBeat)
{
    Recording rec(1);
    TAverageBeat avg(&rec.signal, 5.0);
    for (int i = 0; i < 5; ++i)
        avg.addBeat(rec.beat(1.0 + i, { 1.3 + i }, { 1.0 }));
    EXPECT_EQ(avg.heldBeats(), 5);
    EXPECT_EQ(avg.beatCount(), 5);
    avg.addBeat(rec.beat(6.0, { 6.3 }, { 1.0 })); // exactly the window after the oldest
    EXPECT_EQ(avg.heldBeats(), 5);
    EXPECT_EQ(avg.beatCount(), 5);
    avg.addBeat(rec.beat(20.0, { 20.3 }, { 1.0 }));
    EXPECT_EQ(avg.heldBeats(), 1);

    TAverageBeat none(&rec.signal, 0.0);
    none.addBeat(rec.beat(1.0, { 1.3 }, { 1.0 }));
    EXPECT_EQ(none.heldBeats(), 0);
    EXPECT_EQ(none.beatCount(), 0);
}

TEST(TAverageBeat, StoredReferenceSurvivesResetWithoutReference)
{
    Recording rec(1);
    TAverageBeat avg(&rec.signal, 20.0);
    for (int i = 0; i < 5; ++i)
        avg.addBeat(rec.beat(1.0 + i, { 1.301 + i }, { 1.0 }));
    avg.storeReference();
    EXPECT_TRUE(avg.hasReference());
    const TVector stored = avg.referenceAverage(0);
    EXPECT_NEAR(stored[peakIndex(1.301, 1.301)], 980.0, 1e-9);

    avg.addBeat(rec.beat(6.0, { 6.3 }, { 1.0 }));
    EXPECT_EQ(avg.beatCount(), 6);
    avg.reset(false);
    EXPECT_EQ(avg.beatCount(), 0);
    EXPECT_EQ(avg.heldBeats(), 0);
    EXPECT_EQ(avg.channelAverage(0)[peakIndex(1.301, 1.301)], 0.0);
    EXPECT_TRUE(avg.hasReference());
    EXPECT_EQ(avg.referenceAverage(0)[peakIndex(1.301, 1.301)], stored[peakIndex(1.301, 1.301)]);
    EXPECT_NEAR(avg.meanRR(), 1.0, 1e-12); // kept by reset

    avg.reset(true);
    EXPECT_FALSE(avg.hasReference());
    EXPECT_EQ(avg.referenceAverage(0)[peakIndex(1.301, 1.301)], 0.0);

    avg.addBeat(rec.beat(7.0, { 7.3 }, { 1.0 }));
    avg.setSignal(&rec.signal); // starts over
    EXPECT_EQ(avg.heldBeats(), 0);
    EXPECT_EQ(avg.beatCount(), 0);
}

TEST(TAverageBeat, SingleBeat)
{
    Recording rec(2);
    TAverageBeat avg(&rec.signal, 20.0);
    const TBeat beat = rec.beat(1.0, { -1.0, 1.321 }, { 0.0, -1.0 }, 0.9, 0.0);
    avg.setSingleBeat(beat);
    EXPECT_EQ(avg.beatCount(), 1);
    EXPECT_EQ(avg.referenceChannel(), 1);
    EXPECT_DOUBLE_EQ(avg.meanRR(), 0.9);
    EXPECT_EQ(argMax(avg.channelAverage(1)) + 2, peakIndex(1.321, 1.321));

    // No R anywhere: channel 0 and its unset R time (-1.0), every segment
    // lies before the signal start.
    TAverageBeat empty(&rec.signal, 20.0);
    empty.setSingleBeat(rec.beat(1.0, { -1.0, -1.0 }, { 0.0, 0.0 }));
    EXPECT_EQ(empty.referenceChannel(), 0);
    for (int c = 0; c < 2; ++c) {
        double lo = 1.0;
        double hi = 1.0;
        empty.channelAverage(c).minMax(lo, hi);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 0.0);
    }
}

TEST(TAverageBeat, SegmentTruncatesItsStartAndReadsZeroOutside)
{
    TCoreTestSignal signal(1, kRate, 512, 1000);
    for (int i = 0; i < 1000; ++i)
        signal.set(0, i, 50);
    TAverageBeat avg(&signal, 20.0);
    // (0.1 - 0.45) x 250 = -87.5 truncates to -87: 87 zeros, then 163 x 50.
    const TVector s = avg.segment(0, 0.1);
    ASSERT_EQ(s.count(), 250);
    const double mean = 50.0 * 163 / 250;
    EXPECT_NEAR(s[86], -mean, 1e-9);
    EXPECT_NEAR(s[87], 50.0 - mean, 1e-9);
    // Past the end, and far outside either way: zeros.
    for (const double t : { 5.0, 1e12, -1e12, -0.6 }) {
        SCOPED_TRACE(t);
        const TVector far = avg.segment(0, t);
        ASSERT_EQ(far.count(), 250);
        EXPECT_EQ(far[0], 0.0);
        EXPECT_EQ(far[249], 0.0);
    }
}

TEST(TAverageBeat, ChannelsOutsideTheSignalGiveEmptyAverages)
{
    Recording rec(2);
    TAverageBeat avg(&rec.signal, 20.0);
    for (int i = 0; i < 3; ++i)
        avg.addBeat(rec.beat(1.0 + i, { 1.3 + i, 1.3 + i }, { 1.0, 1.0 }));
    avg.storeReference();
    for (const int channel : { -1, 2, 15, 16, 1000 }) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(avg.channelAverage(channel).count(), 0);
        EXPECT_EQ(avg.referenceAverage(channel).count(), 0);
        EXPECT_EQ(avg.segment(channel, 1.3).count(), 0);
    }
    EXPECT_EQ(avg.channelAverage(1).count(), 250);

    // Without a signal: nothing to read, no average.
    TAverageBeat unset(nullptr, 20.0);
    unset.addBeat(rec.beat(1.0, { 1.3, 1.3 }, { 1.0, 1.0 }));
    EXPECT_EQ(unset.beatCount(), 0);
    EXPECT_EQ(unset.channelAverage(0).count(), 0);
    EXPECT_FALSE(unset.recompute());
}

// The running sums against the plain definition, recomputed from scratch
// after every beat on a growing ring: beats join before the signal covers
// their whole segment, leave the window, are rejected for their rhythm, and
// the reference channel moves twice. Long enough for the sums to be added up
// afresh several times.
TEST(TAverageBeat, RunningSumsMatchAFreshAverageAsTheWindowSlides)
{
    const int channels = 3;
    TShortRingSignal ring(512, 512 * 64, channels, kRate);
    auto level = [](int c, int i) { // a wandering baseline and a spike every 0.1 s
        return int(300.0 * std::sin(0.013 * i * (c + 1)) + (i % 25 == 0 ? 900 : 0)) - 100 * c;
    };
    std::vector<int16_t> column[channels];
    auto growTo = [&](double seconds) {
        const int to = std::min(int(seconds * kRate), 512 * 64);
        const int n = to - ring.length();
        if (n <= 0)
            return;
        int16_t* pointers[channels];
        for (int c = 0; c < channels; ++c) {
            column[c].resize(size_t(n));
            for (int k = 0; k < n; ++k)
                column[c][size_t(k)] = int16_t(level(c, ring.length() + k));
            pointers[c] = column[c].data();
        }
        ring.appendChannels(pointers, n);
    };

    const double window = 5.0;
    TAverageBeat avg(&ring, window);
    std::vector<TBeat> held;
    double t = 0.3;
    unsigned seed = 7;
    for (int n = 0; n < 220; ++n) {
        seed = seed * 1103515245u + 12345u;
        const double rr = 0.4 + (seed >> 16) % 500 / 1000.0; // 0.4 to 0.9 s
        t += rr;
        TBeat b(0, &ring);
        b.startTime = t - 0.3;
        b.duration = 0.6;
        b.setGlobalValue(TBeat::GlobalRr, rr);
        b.setGlobalValue(TBeat::GlobalMeanRr, n % 7 == 3 ? 0.5 * rr : rr); // every 7th irregular
        const int upright = n < 80 ? 0 : n < 150 ? 1 : 2; // channel upright in most beats
        for (int c = 0; c < channels; ++c) {
            b.setMeasurement(c, TBeat::KindR, t + 0.004 * c);
            b.setMeasurement(c, TBeat::KindQrsPolarity, c == upright || n % 5 == 0 ? 1.0 : -1.0);
        }
        growTo(t + 0.3); // the segment runs to R + 0.55 s: not all there yet
        avg.addBeat(b);
        held.push_back(b);
        while (!held.empty() && b.startTime - held.front().startTime >= window)
            held.erase(held.begin());

        int ref = 0, best = -1;
        for (int c = 0; c < channels; ++c) {
            int count = 0;
            for (const TBeat& h : held)
                count += h.measurement(c, TBeat::KindQrsPolarity) == 1.0 ? 1 : 0;
            if (count > best) {
                best = count;
                ref = c;
            }
        }
        std::vector<const TBeat*> accepted;
        double rrSum = 0.0;
        for (const TBeat& h : held) {
            const double r = h.globalValue(TBeat::GlobalRr);
            const double ratio = r / h.globalValue(TBeat::GlobalMeanRr);
            if (h.measurement(ref, TBeat::KindQrsPolarity) == 1.0 && ratio > 0.85 && ratio < 1.2) {
                accepted.push_back(&h);
                rrSum += r;
            }
        }
        SCOPED_TRACE(n);
        ASSERT_EQ(avg.beatCount(), int(accepted.size()));
        ASSERT_EQ(avg.referenceChannel(), ref);
        ASSERT_EQ(avg.meanRR(), accepted.empty() ? 0.0 : rrSum / accepted.size());
        for (int c = 0; c < channels; ++c) {
            std::vector<double> expected(size_t(avg.segmentLength()), 0.0);
            for (const TBeat* h : accepted) {
                const TVector s = avg.segment(c, h->measurement(ref, TBeat::KindR));
                for (int i = 0; i < s.count(); ++i)
                    expected[size_t(i)] += s[i] / double(accepted.size());
            }
            const TVector got = avg.channelAverage(c);
            double scale = 1.0;
            for (double v : expected)
                scale = std::max(scale, std::fabs(v));
            for (int i = 0; i < got.count(); ++i)
                ASSERT_NEAR(got[i], expected[size_t(i)], 1e-9 * scale) << "channel " << c;
        }
    }
}

// Readers that keep what they drew need only the revision: whatever the
// average gives stays as it was while the revision does, however the signal
// grows under it, and moves when the beats, the reference or the signal change.
TEST(TAverageBeat, RevisionMovesWhenWhatItGivesChanges)
{
    const int channels = 2;
    TShortRingSignal ring(512, 512 * 16, channels, kRate);
    auto growTo = [&ring](double seconds) {
        const int n = int(seconds * kRate) - ring.length();
        if (n <= 0)
            return;
        std::vector<int16_t> column[channels];
        int16_t* pointers[channels];
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < n; ++k) {
                const int i = ring.length() + k;
                column[c].push_back(int16_t((i % kRate) < 5 ? 800 + 100 * c : (i * 7 + c) % 50));
            }
            pointers[c] = column[c].data();
        }
        ring.appendChannels(pointers, n);
    };
    auto beatAt = [&ring](double r) {
        TBeat b(0, &ring);
        b.startTime = r - 0.3;
        b.duration = 0.6;
        b.setGlobalValue(TBeat::GlobalRr, 1.0);
        b.setGlobalValue(TBeat::GlobalMeanRr, 1.0);
        for (int c = 0; c < channels; ++c) {
            b.setMeasurement(c, TBeat::KindR, r);
            b.setMeasurement(c, TBeat::KindQrsPolarity, 1.0);
        }
        return b;
    };

    TAverageBeat avg(&ring, 5.0);
    struct Seen
    {
        long long revision;
        std::vector<double> values;
    };
    auto look = [&avg] {
        Seen seen { avg.revision(), { double(avg.beatCount()), avg.hasReference() ? 1.0 : 0.0 } };
        for (int c = 0; c < channels; ++c)
            for (const TVector& v : { avg.channelAverage(c), avg.referenceAverage(c) })
                seen.values.insert(seen.values.end(), v.values(), v.values() + v.count());
        return seen;
    };
    Seen before = look();
    int changes = 0;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const Seen now = look();
        if (now.revision == before.revision)
            EXPECT_EQ(now.values, before.values) << "changed under the same revision";
        else
            ++changes;
        before = now;
    };

    for (int n = 0; n < 8; ++n) {
        const double r = 1.0 + n;
        growTo(r + 0.2); // the segment runs to R + 0.55 s: read again once complete
        avg.addBeat(beatAt(r));
        check("beat added");
        growTo(r + 0.9);
        check("signal grown");
        if (n == 3) {
            avg.storeReference();
            check("reference stored");
        }
    }
    avg.reset(false);
    check("reset, reference kept");
    avg.setSingleBeat(beatAt(4.0));
    check("single beat");
    avg.reset(true);
    check("reset with the reference");
    avg.addBeat(beatAt(9.0));
    avg.setSignal(&ring);
    check("signal set again");
    EXPECT_GE(changes, 12);
}
