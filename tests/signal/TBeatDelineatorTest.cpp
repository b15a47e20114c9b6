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
