#include "TWaveletDelineator.h"

#include "TBeatDelineatorTestWave.h"
#include "TVector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <utility>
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

#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatDelineator.h"
#include "TCoreTestSignal.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// One wave of a LUDB lead file: "(" onset, peak, ")" end, in samples.
struct RefWave
{
    int code = 0;
    long onset = -1;
    long peak = -1;
    long end = -1;
};

std::vector<RefWave> readLeadAnnotations(const std::string& path)
{
    const std::vector<unsigned char> b = readBytes(path);
    std::vector<RefWave> waves;
    long t = 0;
    long onset = -1;
    for (size_t at = 0; at + 1 < b.size(); at += 2) {
        const unsigned w = b[at] | (b[at + 1] << 8);
        if (w == 0)
            break;
        const int code = int(w >> 10);
        if (code == 59) { // skip: a 32-bit interval follows
            at += 4;
            continue;
        }
        if (code >= 59)
            continue;
        t += w & 0x3FF;
        if (code == 39) {
            onset = t;
        } else if (code == 40) {
            if (!waves.empty() && waves.back().end < 0)
                waves.back().end = t;
        } else {
            waves.push_back({ code, onset, t, -1 });
            onset = -1;
        }
    }
    return waves;
}

} // namespace

// A real 12-lead record (LUDB 85, lead II, 500 Hz): the average of its beats,
// aligned on the annotated R peaks, delineated against the cardiologists'
// boundaries of the same beats.
TEST(TWaveletDelineator, RealRecordAgainstReferenceBoundaries)
{
    const std::string base = std::string(PHYSIONET_DIR) + "/ludb/85";
    const std::vector<unsigned char> dat = readBytes(base + ".dat");
    const std::vector<RefWave> waves = readLeadAnnotations(base + ".ii");
    if (dat.size() != 5000u * 12 * 2 || waves.empty())
        GTEST_SKIP() << "LUDB record 85 not found under " << PHYSIONET_DIR;
    const int rate = 500;
    TCoreTestSignal signal(1, rate, 1024, 5000);
    for (int i = 0; i < 5000; ++i) {
        const size_t at = (size_t(i) * 12 + 1) * 2; // lead II is the second signal
        signal.set(0, i, int16_t(dat[at] | (dat[at + 1] << 8)));
    }
    TAverageBeat avg(&signal, 20.0);
    // Reference offsets from the R peak, summed over the averaged beats.
    double qrsOn = 0, qrsOff = 0, pOn = 0, pOff = 0, tOff = 0;
    int n = 0;
    long lastR = -1;
    for (size_t q = 0; q < waves.size(); ++q) {
        const RefWave& qrs = waves[q];
        if (qrs.code != 1)
            continue;
        if (lastR >= 0 && q >= 1 && q + 1 < waves.size() && waves[q - 1].code == 24
            && waves[q + 1].code == 27 && qrs.onset >= 0 && qrs.end >= 0) {
            TBeat beat(0, &signal);
            beat.startTime = (qrs.peak - 150) / double(rate);
            const double rr = (qrs.peak - lastR) / double(rate);
            beat.setGlobalValue(TBeat::GlobalRr, rr);
            beat.setGlobalValue(TBeat::GlobalMeanRr, rr);
            beat.setMeasurement(0, TBeat::KindR, qrs.peak / double(rate));
            beat.setMeasurement(0, TBeat::KindQrsPolarity, 1.0);
            avg.addBeat(beat);
            // The average cuts each beat from int((tR - 0.45) x rate).
            const long start = long((qrs.peak / double(rate) - 0.45) * rate);
            qrsOn += qrs.onset - start;
            qrsOff += qrs.end - start;
            pOn += waves[q - 1].onset - start;
            pOff += waves[q - 1].end - start;
            tOff += waves[q + 1].end - start;
            ++n;
        }
        lastR = qrs.peak;
    }
    ASSERT_GE(n, 5);
    ASSERT_EQ(avg.beatCount(), n);
    const TVector average = avg.channelAverage(0);
    const double ms = 1000.0 / rate;

    TWaveletDelineator wavelet;
    wavelet.delineate(average, rate, avg.preSamples(), int(rate * avg.meanRR()));
    EXPECT_NEAR(wavelet.qrsOnset() * ms, qrsOn / n * ms, 12.0);
    EXPECT_NEAR(wavelet.qrsOffset() * ms, qrsOff / n * ms, 12.0);
    EXPECT_NEAR(wavelet.pOnset() * ms, pOn / n * ms, 20.0);
    EXPECT_NEAR(wavelet.pOffset() * ms, pOff / n * ms, 20.0);

    TBeatDelineator slope;
    slope.delineate(average, rate, avg.preSamples(), int(rate * avg.meanRR()));
    EXPECT_NEAR(slope.qrsOnset() * ms, qrsOn / n * ms, 12.0);
    EXPECT_NEAR(slope.qrsOffset() * ms, qrsOff / n * ms, 12.0);
    EXPECT_NEAR(slope.pOnset() * ms, pOn / n * ms, 20.0);
    EXPECT_NEAR(slope.tOffset() * ms, tOff / n * ms, 30.0);
}

namespace {

// A wave from its sample-to-sample steps: w[i] = the sum of steps[k], k <= i.
TVector fromSteps(const std::vector<std::pair<int, double>>& steps, int n = 250)
{
    std::vector<double> d(n, 0.0);
    for (const auto& [at, step] : steps)
        d[at] += step;
    TVector w(n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        w[i] = sum += d[i];
    return w;
}

// `count` equal steps from `from`.
void addSteps(std::vector<std::pair<int, double>>& steps, int from, int count, double step)
{
    for (int i = from; i < from + count; ++i)
        steps.emplace_back(i, step);
}

// W4 written out independently: the 30 taps / 256, advanced by 15.
double w4(const TVector& w, int i)
{
    const double k[] = { -1, -3, -6, -10, -15, -21, -28, -36, -41, -43, -42, -38, -31, -21, -8, 8,
        21, 31, 38, 42, 43, 41, 36, 28, 21, 15, 10, 6, 3, 1 };
    double sum = 0.0;
    for (int j = 0; j < 30; ++j) {
        const int at = i + 15 - j;
        if (at >= 0 && at < w.count())
            sum += k[j] / 256.0 * w[at];
    }
    return sum;
}

} // namespace

// With the steps d of a wave, W2(i) = -(d[i-1] + 4 d[i] + 6 d[i+1] + 4 d[i+2]
// + d[i+3]) / 4: -4 d on a straight stretch. The R rises by 200 a sample
// over 108-112 and falls over 113-117: W2 is -800 at 109 and +800 at 114,
// the main pair of an upright complex, whose defaults are 109 - 5 = 104 and
// 114 + 5 = 119. eps2 = 1.25 x RMS(W2) over the 255 values is 162.3 for
// these R alone (twice 50^2 + 250^2 + 550^2 + 750^2 + 800^2 + 700^2 + 300^2),
// and the threshold 0.1 x eps2 = 16.2.
TEST(TWaveletDelineator, QrsBoundsFromQAndSWaves)
{
    std::vector<std::pair<int, double>> r;
    addSteps(r, 108, 5, 200.0);
    std::vector<std::pair<int, double>> plain = r;
    addSteps(plain, 113, 5, -200.0);
    // A q of 21 units: steps of -7 over 101-103 and +7 over 104-106 give
    // W2(101) = (28 + 42 + 28 - 7) / 4 = 22.75, between 0.1 and 0.2 x eps2:
    // the onset is int(101 - 2.5) = 98 where a threshold of 0.2 x eps2 (32.5)
    // would leave the default 104.
    std::vector<std::pair<int, double>> q = plain;
    addSteps(q, 101, 3, -7.0);
    addSteps(q, 104, 3, 7.0);
    // A deep S (914 below the baseline): the R falls by 382.8 a sample over
    // 113-117, the S rises by 320 at 118, then by 66 - 3 (m - 119) over
    // 119-130. W2(118) = -(-382.8 + 1280 + 396 + 252 + 60) / 4 = -401.3, the
    // S extremum; past it W2 = -(264 - 12 (i - 118)) from 120 on, so it is
    // -204 at 123 and -192 at 124, the first at or above half of -401.3
    // (-200.65): offset 124. Offsets at s + 2 = 120, at 0.6 (120) or at 0.4
    // (127) of the extremum are 3 or more samples away.
    std::vector<std::pair<int, double>> deep = r;
    addSteps(deep, 113, 5, -(1000.0 + 914.0) / 5.0);
    deep.emplace_back(118, 320.0);
    for (int m = 119; m <= 130; ++m)
        deep.emplace_back(m, 66.0 - 3.0 * (m - 119));
    // A slurred S: 300 at 118, then 45 a sample over 119-136. W2(118) =
    // -(-422 + 1200 + 6 x 45 + 4 x 45 + 45) / 4 = -318.25 and W2 stays at
    // -180, below half of it (-159.1), over the next 0.05 s: the offset is
    // int(118 + 2.5) = 120.
    std::vector<std::pair<int, double>> slurred = r;
    addSteps(slurred, 113, 5, -(1000.0 + 300.0 + 45.0 * 18) / 5.0);
    slurred.emplace_back(118, 300.0);
    addSteps(slurred, 119, 18, 45.0);
    // Inverted: the R falls first (W2 +800 at 109, -800 at 114), defaults 104
    // and 119; a q rising by 7 over 101-103 gives W2(101) = -22.75 and an s
    // rising over 119-121 and falling over 122-124 gives W2(122) = +22.75: the
    // onset is 101 - 3 = 98 and the offset int(122 + 2.5) = 124.
    std::vector<std::pair<int, double>> inverted;
    addSteps(inverted, 108, 5, -200.0);
    addSteps(inverted, 113, 5, 200.0);
    addSteps(inverted, 101, 3, 7.0);
    addSteps(inverted, 104, 3, -7.0);
    addSteps(inverted, 119, 3, 7.0);
    addSteps(inverted, 122, 3, -7.0);
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, double>> steps;
        int onset;
        int offset;
    };
    const Case cases[] = {
        { "upright, no q or s", plain, 104, 119 },
        { "upright with a small q", q, 98, 119 },
        { "deep S: where W2 is back half way", deep, 104, 124 },
        { "slurred S: 0.01 s after the S", slurred, 104, 120 },
        { "inverted with a small q and s", inverted, 98, 124 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveletDelineator d;
        d.delineate(fromSteps(c.steps), 250, 112, 250);
        EXPECT_NEAR(d.qrsOnset(), c.onset, 1);
        EXPECT_NEAR(d.qrsOffset(), c.offset, 1);
    }
}

// The P wave counts only where |W4| exceeds 0.15 x eps4, eps4 = 0.5 x
// RMS(W4), which the QRS sets (77.3 here). A Gaussian P of sigma 6 samples
// at 77 gives W4 extrema of about -/+1.008 x its height at 69 and 84: a P
// of 13 (0.17 x eps4) is found, with its onset at 69 - 5, its peak at the
// zero crossing (76.5, W4 being odd about it) and its offset at 84 + 5; one
// of 10 (0.13 x eps4) is not.
TEST(TWaveletDelineator, PWaveNeedsW4AboveItsThreshold)
{
    struct Case
    {
        double height;
        std::vector<int> p; // onset, peak, offset
    };
    const Case cases[] = {
        { 13.0, { 64, 77, 89 } },
        { 10.0, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        std::vector<std::pair<int, double>> steps;
        addSteps(steps, 108, 5, 200.0);
        addSteps(steps, 113, 5, -200.0);
        TVector w = fromSteps(steps);
        for (int i = 0; i < w.count(); ++i)
            w[i] += c.height * std::exp(-0.5 * (i - 77) * (i - 77) / 36.0);
        double sum = 0.0;
        for (int i = 0; i < w.count() + 29; ++i)
            sum += w4(w, i) * w4(w, i);
        const double eps4 = 0.5 * std::sqrt(sum / (w.count() + 29));
        const double ratio = w4(w, 84) / eps4;
        ASSERT_GT(ratio, c.p[0] ? 0.15 : 0.1);
        ASSERT_LT(ratio, c.p[0] ? 0.2 : 0.15);

        TWaveletDelineator d;
        d.delineate(w, 250, 112, 250);
        ASSERT_EQ(d.qrsOnset(), 104);
        EXPECT_NEAR(d.pOnset(), c.p[0], c.p[0] ? 1 : 0);
        EXPECT_NEAR(d.pPeak(), c.p[1], c.p[1] ? 1 : 0);
        EXPECT_NEAR(d.pOffset(), c.p[2], c.p[2] ? 1 : 0);
    }
}
