#include "TBeatDelineator.h"

#include "TBeatDelineatorTestWave.h"
#include "TVector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<int> points(const TBeatDelineator& d)
{
    return { d.pOnset(), d.pPeak(), d.pOffset(), d.qrsOnset(), d.fiducial(), d.qPoint(), d.rPoint(),
        d.sPoint(), d.qrsOffset(), d.tOnset(), d.tPeak(), d.tOffset() };
}

} // namespace

TEST(TBeatDelineator, FindsTheBoundariesOfASyntheticBeat)
{
    const TTestWave beat;
    TBeatDelineator d;
    d.delineate(beat.at250(), 250, TTestWave::Fiducial, 250);
    // Q starts 40 ms before the R, S ends 44 ms after it; P spans about
    // 0.25-0.37 s (62-92), T about 0.69-0.87 s (172-217).
    EXPECT_GT(d.qrsOnset(), 95);
    EXPECT_LE(d.qrsOnset(), 103);
    EXPECT_GE(d.qrsOffset(), 120);
    EXPECT_LT(d.qrsOffset(), 135);
    EXPECT_GT(d.pOnset(), 50);
    EXPECT_LT(d.pOnset(), 78);
    EXPECT_GT(d.tOffset(), 195);
    EXPECT_LT(d.tOffset(), 225);
    EXPECT_EQ(d.fiducial(), TTestWave::Fiducial);
    EXPECT_EQ(
        d.pPeak() + d.pOffset() + d.qPoint() + d.rPoint() + d.sPoint() + d.tOnset() + d.tPeak(), 0);
}

TEST(TBeatDelineator, ReducesFasterRatesAndScalesBack)
{
    const TVector w250 = TTestWave().at250();
    TBeatDelineator at250;
    at250.delineate(w250, 250, TTestWave::Fiducial, 250);
    ASSERT_NE(at250.qrsOnset(), 0);
    for (const int factor : { 2, 4 }) {
        SCOPED_TRACE(factor);
        TBeatDelineator d;
        const int fiducial = TTestWave::Fiducial * factor + 1; // odd: must come back unchanged
        d.delineate(TTestWave::repeated(w250, factor), 250 * factor, fiducial, 250 * factor);
        const std::vector<int> got = points(d);
        const std::vector<int> base = points(at250);
        for (size_t k = 0; k < got.size(); ++k) {
            if (k == 4)
                continue;
            EXPECT_EQ(got[k] % factor, 0) << k;
            EXPECT_EQ(got[k], base[k] * factor) << k;
        }
        EXPECT_EQ(d.fiducial(), fiducial);
    }
}

TEST(TBeatDelineator, RateNotAMultipleOf250)
{
    // 360 samples: more than a fixed 255-entry working array would hold.
    const TTestWave beat;
    TVector w(360);
    for (int i = 0; i < 360; ++i)
        w[i] = beat.value(i / 360.0);
    TBeatDelineator d;
    d.delineate(w, 360, 162, 360);
    EXPECT_GT(d.qrsOnset(), 140);
    EXPECT_LT(d.qrsOnset(), 162);
    EXPECT_GT(d.qrsOffset(), 162);
}

TEST(TBeatDelineator, FindsNothingWhereThereIsNothingToFind)
{
    struct Case
    {
        const char* name;
        TVector wave;
        int rate;
        int fiducial;
        std::vector<int> expected;
    };
    const TVector beat = TTestWave().at250();
    TVector small(250);
    for (int i = 0; i < 250; ++i)
        small[i] = i == 112 ? 9.9 : 0.0;
    TVector flat(250);
    TVector busy(250); // ranges stay large down to index 6
    for (int i = 0; i < 250; ++i)
        busy[i] = 500.0 * std::sin(i * 1.3);
    const std::vector<int> onlyFiducial = { 0, 0, 0, 0, 112, 0, 0, 0, 0, 0, 0, 0 };
    const std::vector<int> none(12, 0);
    const Case cases[] = {
        { "flat", flat, 250, 112, onlyFiducial },
        { "range 9.9", small, 250, 112, onlyFiducial },
        { "no onset before index 6", busy, 250, 112, onlyFiducial },
        { "rate below 250", beat, 200, 112, none },
        { "rate 0", beat, 0, 112, none },
        { "empty waveform", TVector(0), 250, 112, onlyFiducial },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBeatDelineator d;
        d.delineate(beat, 250, 112, 250); // results of an earlier call never survive
        d.delineate(c.wave, c.rate, c.fiducial, 250);
        EXPECT_EQ(points(d), c.expected);
    }
}

TEST(TBeatDelineator, OnsetNearTheEndLeavesOffsetAndTOffsetAtZero)
{
    // 150 samples with the R at 112: the onset lies within 75 samples of the end.
    const TVector beat = TTestWave().at250();
    TVector cut;
    beat.slice(cut, 0, 150);
    TBeatDelineator d;
    d.delineate(cut, 250, 112, 250);
    EXPECT_GT(d.qrsOnset(), 0);
    EXPECT_EQ(d.qrsOffset(), 0);
    EXPECT_EQ(d.tOffset(), 0);
}

TEST(TBeatDelineator, MissingPWaveAndOutOfRangeFiducials)
{
    TTestWave noP;
    noP.pAmplitude = 0.0;
    TBeatDelineator d;
    d.delineate(noP.at250(), 250, TTestWave::Fiducial, 250);
    EXPECT_GT(d.qrsOnset(), 0);
    // A flat stretch before the QRS: the largest slope is smoothing spill-over
    // of the Q wave at most, never a P onset far from the QRS.
    EXPECT_TRUE(d.pOnset() == 0 || d.pOnset() > 80) << d.pOnset();

    const TVector beat = TTestWave().at250();
    for (const int fiducial : { -2147483647 - 1, -5, 400, 2147483647 }) {
        SCOPED_TRACE(fiducial);
        d.delineate(beat, 250, fiducial, 2147483647);
        EXPECT_EQ(d.fiducial(), fiducial);
    }
}

TEST(TBeatDelineator, SmoothIsZeroPhase)
{
    const double k[] = { 0.25, 0.5, 0.25 };
    TVector x(9);
    x[4] = 4.0;
    const TVector y = TBeatDelineator::smooth(x, TVector(k, 3));
    ASSERT_EQ(y.count(), 9);
    EXPECT_DOUBLE_EQ(y[3], 1.0);
    EXPECT_DOUBLE_EQ(y[4], 2.0);
    EXPECT_DOUBLE_EQ(y[5], 1.0);
    EXPECT_DOUBLE_EQ(y[2] + y[6], 0.0);
}

// The onset is the first sample before the R whose four-sample range falls
// below 1 % of the amplitude. Here the wave rises as 0.5 (j - 80)^2 from 80
// to 100, then straight to the R (1000 at 112) and back to 0 at 124: the
// amplitude is 1000 and the range over j - 2 .. j + 1 is 3 (j - 80) - 1.5,
// so 7.5 at 83 and 10.5 at 84: the 10-unit share is met first at 83. A 2 %
// share would have stopped at 87 (19.5 against 22.5 at 88).
TEST(TBeatDelineator, QrsOnsetWhereTheRangeFallsBelowOnePercent)
{
    TVector w(250);
    for (int j = 0; j < 250; ++j) {
        if (j > 80 && j <= 100)
            w[j] = 0.5 * (j - 80) * (j - 80);
        else if (j > 100 && j <= 112)
            w[j] = 200.0 + (j - 100) * 800.0 / 12.0;
        else if (j > 112 && j < 124)
            w[j] = 1000.0 - (j - 112) * 1000.0 / 12.0;
    }
    TBeatDelineator d;
    d.delineate(w, 250, 112, 250);
    EXPECT_NEAR(d.qrsOnset(), 83, 1);
}

// The P onset is where, walking back from the steepest slope of the
// smoothed P, the slope no longer exceeds 0.8 of it. The P's central
// difference rises in a straight line from 0 at 8 to S = 8 at 52 and falls
// as steeply to 52 + 13; then the P comes back near the baseline by 82. The
// 25-tap smoothing (sum 1) keeps a straight stretch as it is; at the apex
// each tap k away reads |k| x S / 44 less, so the steepest smoothed slope is
// S (1 - sum |k| w(k) / 44) = S (1 - 3.765 / 44) = 0.9144 S and the
// threshold 0.7315 S. The slope at 52 - k is (44 - k) / 44 S: 0.75 S at 41,
// 0.727 S at 40. The onset is 40; 0.7 of the steepest would give 36 and 0.9
// would give 44. An inverted P is walked on its magnitude.
TEST(TBeatDelineator, POnsetWhereTheSlopeFallsToFourFifthsOfItsSteepest)
{
    const double s = 8.0;
    auto slope = [s](double x) { // the P's central difference at x
        if (x < 8.0)
            return 0.0;
        if (x <= 52.0)
            return s * (x - 8.0) / 44.0;
        if (x <= 65.0)
            return s * (1.0 - (x - 52.0) / 44.0);
        if (x <= 81.5)
            return -2.0 * s;
        return 0.0;
    };
    for (const double sign : { 1.0, -1.0 }) {
        SCOPED_TRACE(sign);
        TVector w(250);
        double p = 0.0;
        for (int i = 1; i < 250; ++i) {
            p += slope(i - 0.5) / 2.0; // w[i + 1] - w[i - 1] is then slope(i)
            w[i] = sign * p;
            if (i >= 100 && i <= 112)
                w[i] += (i - 100) * 1000.0 / 12.0;
            else if (i > 112 && i < 124)
                w[i] += 1000.0 - (i - 112) * 1000.0 / 12.0;
        }
        TBeatDelineator d;
        d.delineate(w, 250, 112, 250);
        ASSERT_NEAR(d.qrsOnset(), 99, 1); // the last flat sample before the QRS
        EXPECT_NEAR(d.pOnset(), 40, 1);
    }
}
