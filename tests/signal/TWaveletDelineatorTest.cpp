#include "TWaveletDelineator.h"

#include "TBeatDelineatorTestWave.h"
#include "TVector.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<int> points(const TBeatDelineator& d)
{
    return { d.pOnset(), d.pPeak(), d.pOffset(), d.qrsOnset(), d.fiducial(), d.qPoint(), d.rPoint(),
        d.sPoint(), d.qrsOffset(), d.tOnset(), d.tPeak(), d.tOffset() };
}

// W2 written out independently: [-1, -3, -2, 2, 3, 1] / 4 advanced by 3.
double w2(const TVector& w, int i)
{
    const double k[] = { -0.25, -0.75, -0.5, 0.5, 0.75, 0.25 };
    double sum = 0.0;
    for (int j = 0; j < 6; ++j) {
        const int at = i + 3 - j;
        if (at >= 0 && at < w.count())
            sum += k[j] * w[at];
    }
    return sum;
}

} // namespace

TEST(TWaveletDelineator, KernelsAreTheQrsDetectorScales)
{
    const TWaveletDelineator d;
    const std::vector<double> w4 = { -1, -3, -6, -10, -15, -21, -28, -36, -41, -43, -42, -38, -31,
        -21, -8, 8, 21, 31, 38, 42, 43, 41, 36, 28, 21, 15, 10, 6, 3, 1 };
    const std::vector<double> w3 = { -1, -3, -6, -10, -11, -9, -4, 4, 9, 11, 10, 6, 3, 1 };
    ASSERT_EQ(d.kernel(0).count(), 2);
    EXPECT_EQ(d.kernel(0)[0], -2.0);
    ASSERT_EQ(d.kernel(1).count(), 6);
    EXPECT_EQ(d.kernel(1)[1], -0.75);
    ASSERT_EQ(d.kernel(2).count(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_DOUBLE_EQ(d.kernel(2)[i], w3[i] / 32.0) << i;
    ASSERT_EQ(d.kernel(3).count(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_DOUBLE_EQ(d.kernel(3)[i], w4[i] / 256.0) << i;
}

TEST(TWaveletDelineator, DelineatesASyntheticBeat)
{
    TWaveletDelineator d;
    d.delineate(TTestWave().at250(), 250, TTestWave::Fiducial, 250);
    // Q starts at 102 and S ends at 123; P peaks at 77.5 and spans about 62-92.
    EXPECT_GE(d.qrsOnset(), 97);
    EXPECT_LE(d.qrsOnset(), 103);
    EXPECT_GE(d.qrsOffset(), 120);
    EXPECT_LE(d.qrsOffset(), 128);
    EXPECT_NEAR(d.pPeak(), 77, 2);
    EXPECT_GT(d.pOnset(), 55);
    EXPECT_LT(d.pOnset(), 72);
    EXPECT_GT(d.pOffset(), 84);
    EXPECT_LT(d.pOffset(), d.qrsOnset());
    EXPECT_EQ(d.tOnset() + d.tPeak() + d.tOffset() + d.fiducial(), 0);
}

TEST(TWaveletDelineator, SameBeatAtFasterRatesGivesScaledPoints)
{
    const TVector w250 = TTestWave().at250();
    TWaveletDelineator at250;
    at250.delineate(w250, 250, TTestWave::Fiducial, 250);
    ASSERT_NE(at250.qrsOnset(), 0);
    ASSERT_NE(at250.pOffset(), 0);
    for (const int factor : { 2, 4 }) {
        SCOPED_TRACE(factor);
        TWaveletDelineator d;
        d.delineate(TTestWave::repeated(w250, factor), 250 * factor,
            TTestWave::Fiducial * factor + 1, 250 * factor);
        const std::vector<int> got = points(d);
        const std::vector<int> base = points(at250);
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k] % factor, 0) << k;
            EXPECT_EQ(got[k], base[k] * factor) << k;
        }
    }
}

TEST(TWaveletDelineator, DeepSWaveOffsetIsWhereW2HasComeBackHalfWay)
{
    TTestWave deep;
    deep.sAmplitude = -700.0;
    const TVector w = deep.at250();
    TWaveletDelineator d;
    d.delineate(w, 250, TTestWave::Fiducial, 250);
    // The S upstroke's W2 extremum, searched here independently after the R.
    int s = TTestWave::Fiducial;
    for (int i = TTestWave::Fiducial; i < TTestWave::Fiducial + 13; ++i) {
        if (w2(w, i) < w2(w, s))
            s = i;
    }
    ASSERT_LT(w2(w, s), 0.0);
    const int off = d.qrsOffset();
    EXPECT_GT(off, s);
    EXPECT_GE(w2(w, off), 0.5 * w2(w, s));
    for (int i = s; i < off; ++i)
        EXPECT_LT(w2(w, i), 0.5 * w2(w, s)) << i;
}

TEST(TWaveletDelineator, FindsNothingWhereThereIsNothingToFind)
{
    const TVector beat = TTestWave().at250();
    struct Case
    {
        const char* name;
        TVector wave;
        int rate;
    };
    const Case cases[] = {
        { "flat", TVector(250), 250 },
        { "empty", TVector(0), 250 },
        { "rate below 250", beat, 249 },
        { "rate 0", beat, 0 },
        { "negative rate", beat, -500 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveletDelineator d;
        d.delineate(beat, 250, TTestWave::Fiducial, 250);
        d.delineate(c.wave, c.rate, TTestWave::Fiducial, 250);
        EXPECT_EQ(points(d), std::vector<int>(12, 0));
    }
}

TEST(TWaveletDelineator, PWaveBelowThresholdAndPOffsetBeforeQrsOnset)
{
    TTestWave faint;
    faint.pAmplitude = 2.0;
    TWaveletDelineator d;
    d.delineate(faint.at250(), 250, TTestWave::Fiducial, 250);
    EXPECT_NE(d.qrsOnset(), 0);
    EXPECT_EQ(d.pOffset(), 0);
    EXPECT_EQ(d.pOnset(), 0);
    EXPECT_EQ(d.pPeak(), 0);

    // A P wave running into the QRS: its offset is held just before the onset.
    for (const double centre : { 0.36, 0.37, 0.38 }) {
        SCOPED_TRACE(centre);
        TTestWave late;
        late.pCentre = centre;
        d.delineate(late.at250(), 250, TTestWave::Fiducial, 250);
        ASSERT_NE(d.qrsOnset(), 0);
        EXPECT_LT(d.pOffset(), d.qrsOnset());
        EXPECT_GE(d.pOnset(), 0);
    }
}

TEST(TWaveletDelineator, InvertedComplex)
{
    TTestWave inverted;
    inverted.qAmplitude = 100.0;
    inverted.rAmplitude = -1000.0;
    inverted.sAmplitude = 200.0;
    inverted.pAmplitude = -150.0;
    TWaveletDelineator d;
    d.delineate(inverted.at250(), 250, TTestWave::Fiducial, 250);
    EXPECT_GE(d.qrsOnset(), 95);
    EXPECT_LE(d.qrsOnset(), 103);
    EXPECT_GE(d.qrsOffset(), 118);
    EXPECT_LE(d.qrsOffset(), 130);
    EXPECT_NEAR(d.pPeak(), 77, 2);
}
