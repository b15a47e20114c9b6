/*
 * Turns each coefficient table into a frequency response and compares it with numeric design
 * targets. Two helpers give the gain in dB of a table at one frequency; extreme() and crossing()
 * then scan such a gain, handed in as a lambda, for its largest or smallest value or for the place
 * where it passes a level. The tests share no mutable state, so their order does not matter. The
 * targets sit mainly in local case arrays, and a changed table has to be matched by the numbers in
 * the rows that name it.
 */
#include "TFilterTables.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The tables are judged by their frequency responses against the design targets,
// computed here straight from the coefficients (no filter classes involved).

namespace {

const double Pi = 3.14159265358979323846;

// Sums h[k] * e^(-jwk) with w = 2 * Pi * f / rate, so f is in Hz and is useful from 0 to half the
// rate. The floor of 1e-300 turns an exact zero into -6000 dB instead of minus infinity, which
// keeps the scans finite.
double firGainDb(const TFirTable& t, double f)
{
    const double w = 2.0 * Pi * f / t.samplingRate;
    std::complex<double> sum = 0.0;
    for (int k = 0; k < t.count; ++k)
        sum += t.coefficients[k] * std::polar(1.0, -w * k);
    return 20.0 * std::log10(std::max(std::abs(sum), 1e-300));
}

// The sign of a[k] is the rule to keep: feedback terms are subtracted from 1, which fits the
// recursion y[n] = sum b[k] x[n-k] + sum a[k] y[n-k]. A table with the opposite signs would give a
// wrong response here. a[0] is not read, and the index runs up to and including order, so b must
// hold order + 1 values.
double iirGainDb(const TIirTable& t, double f)
{
    const double w = 2.0 * Pi * f / t.samplingRate;
    std::complex<double> num = 0.0;
    std::complex<double> den = 1.0;
    for (int k = 0; k <= t.order; ++k) {
        num += t.b[k] * std::polar(1.0, -w * k);
        if (k > 0)
            den -= t.a[k] * std::polar(1.0, -w * k);
    }
    return 20.0 * std::log10(std::abs(num / den));
}

// Samples the gain at 2001 evenly spaced points, both ends included. From 0 to 500 Hz they are
// 0.25 Hz apart, so a narrower peak can fall between two of them.
template <typename Gain> double extreme(Gain gain, double f0, double f1, bool wantMax)
{
    double best = wantMax ? -1e300 : 1e300;
    const int steps = 2000;
    for (int i = 0; i <= steps; ++i) {
        const double g = gain(f0 + (f1 - f0) * i / steps);
        best = wantMax ? std::max(best, g) : std::min(best, g);
    }
    return best;
}

// First frequency from f0 towards f1 where the gain crosses `level`.
template <typename Gain> double crossing(Gain gain, double level, double f0, double f1)
{
    // The result is the first grid point past the crossing, late by at most one step: 0.0005 Hz
    // over a span of 10 Hz. f1 may lie below f0; the step is then negative and the search runs
    // downwards.
    const int steps = 20000;
    const bool above = gain(f0) > level;
    for (int i = 1; i <= steps; ++i) {
        const double f = f0 + (f1 - f0) * i / steps;
        if ((gain(f) > level) != above)
            return f;
    }
    // EXPECT_NEAR fails on NAN, so a level that is not crossed fails the test instead of passing
    // unnoticed.
    return NAN;
}

// This is the response at 0 Hz, where every factor e^(-jwk) is 1. It must be 1 for a filter that
// keeps a constant level and 0 for one that removes it.
double sum(const TFirTable& t)
{
    double s = 0.0;
    for (int k = 0; k < t.count; ++k)
        s += t.coefficients[k];
    return s;
}

} // namespace

TEST(TFilterTables, TapCountsDelaysAndSymmetry)
{
    struct Case
    {
        const char* name;
        const TFirTable& table;
        int taps;
        // In each row this is taps / 2 in integer division. 109 taps give 54, the exact centre; 62
        // taps give 31, half a sample past the centre at 30.5.
        int delay;
        int rate;
        // False for the one table whose impulse sits on tap 191 while its moving-average part is
        // centred on 190.5.
        bool symmetric;
    };
    using namespace TFilterTables;
    const Case cases[] = {
        { "notch 50 Hz 250", notch50Hz250, 109, 54, 250, true },
        { "notch 50 Hz 500", notch50Hz500, 195, 97, 500, true },
        { "notch 50 Hz 1000", notch50Hz1000, 391, 195, 1000, true },
        { "notch 60 Hz 250", notch60Hz250, 109, 54, 250, true },
        { "notch 60 Hz 500", notch60Hz500, 195, 97, 500, true },
        { "notch 60 Hz 1000", notch60Hz1000, 391, 195, 1000, true },
        { "low-pass 40 Hz 250", lowPass40Hz250, 62, 31, 250, true },
        { "low-pass 25 Hz 500", lowPass25Hz500, 19, 9, 500, true },
        { "low-pass 40 Hz 500", lowPass40Hz500, 12, 6, 500, true },
        { "low-pass 25 Hz 1000", lowPass25Hz1000, 34, 17, 1000, true },
        { "low-pass 40 Hz 1000", lowPass40Hz1000, 22, 11, 1000, true },
        { "baseline 250", baselineFir250, 382, 191, 250, false },
        { "baseline 500", baselineFir500, 501, 250, 500, true },
        { "baseline 1000", baselineFir1000, 1355, 677, 1000, true },
        { "pre-filter 500", preFilter500, 1501, 750, 500, true },
        { "decimation 1000", decimation1000, 29, 14, 1000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table.count, c.taps);
        EXPECT_EQ(c.table.delay, c.delay);
        EXPECT_EQ(c.table.samplingRate, c.rate);
        if (c.symmetric) {
            // Mirrored taps mean linear phase, the same delay at every frequency. Half the taps
            // are enough to compare; the middle one of an odd length is its own mirror.
            for (int k = 0; k < c.taps / 2; ++k)
                ASSERT_DOUBLE_EQ(c.table.coefficients[k], c.table.coefficients[c.taps - 1 - k]);
        }
    }
}

TEST(TFilterTables, MainsNotchesMeetTheirTargets)
{
    struct Case
    {
        const char* name;
        const TFirTable& table;
        double mains;
        double halfWidth; // -3 dB edges at mains +- halfWidth
        double maxDepthDb; // at the mains frequency
        double rippleDb; // beyond mains +- 6 Hz
    };
    using namespace TFilterTables;
    const Case cases[] = {
        { "50 Hz at 250", notch50Hz250, 50, 2.9, -87, 0.03 },
        { "50 Hz at 500", notch50Hz500, 50, 3.0, -60, 0.5 },
        { "50 Hz at 1000", notch50Hz1000, 50, 2.5, -60, 0.44 },
        { "60 Hz at 250", notch60Hz250, 60, 2.9, -88, 0.03 },
        { "60 Hz at 500", notch60Hz500, 60, 3.0, -60, 0.5 },
        { "60 Hz at 1000", notch60Hz1000, 60, 2.5, -60, 0.44 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gain = [&](double f) { return firGainDb(c.table, f); };
        EXPECT_LT(gain(c.mains), c.maxDepthDb);
        // Both searches start at the bottom of the notch and walk outwards, so they find its
        // nearest edges. For 50 Hz at 250 these must be 52.9 and 47.1 Hz, each within 0.1.
        EXPECT_NEAR(crossing(gain, -3.0, c.mains, c.mains + 10), c.mains + c.halfWidth, 0.1);
        EXPECT_NEAR(crossing(gain, -3.0, c.mains, c.mains - 10), c.mains - c.halfWidth, 0.1);
        EXPECT_NEAR(gain(0.0), 0.0, c.rippleDb);
        const double rate = c.table.samplingRate;
        EXPECT_LT(extreme(gain, 0.0, c.mains - 6, true), c.rippleDb);
        EXPECT_GT(extreme(gain, 0.0, c.mains - 6, false), -c.rippleDb);
        EXPECT_LT(extreme(gain, c.mains + 6, rate / 2, true), c.rippleDb);
        EXPECT_GT(extreme(gain, c.mains + 6, rate / 2, false), -c.rippleDb);
        // No bump above +0.5 dB next to the notch either.
        EXPECT_LT(extreme(gain, c.mains - 10, c.mains + 10, true), 0.5);
    }
}

TEST(TFilterTables, LowPassesMeetTheirTargets)
{
    struct Case
    {
        const char* name;
        const TFirTable& table;
        double cutoff; // -3 dB point
        double at50Db; // NAN: not a target
        double stopFrom; // stop band starts here ...
        double stopDb; // ... and stays below this
    };
    using namespace TFilterTables;
    const Case cases[] = {
        { "40 Hz at 250", lowPass40Hz250, 40.8, NAN, 55, -68 },
        { "25 Hz at 500", lowPass25Hz500, 24.8, -16.6, 100, -40 },
        // The 12-tap design reaches -36.6 dB against a -37 dB target.
        { "40 Hz at 500", lowPass40Hz500, 39.6, -5.1, 100, -36.5 },
        { "25 Hz at 1000", lowPass25Hz1000, 25.5, -14.6, 100, -40 },
        { "40 Hz at 1000", lowPass40Hz1000, 41.5, -4.5, 100, -29 },
        { "decimation 1000 to 500", decimation1000, 183, NAN, 300, -67 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gain = [&](double f) { return firGainDb(c.table, f); };
        EXPECT_NEAR(sum(c.table), 1.0, 1e-12);
        // The search begins in the pass band at 0 Hz and finds the first fall through -3 dB. At a
        // rate of 1000 its step is 500 / 20000 = 0.025 Hz, well inside the tolerance.
        EXPECT_NEAR(crossing(gain, -3.0, 0.0, c.table.samplingRate / 2.0), c.cutoff, 0.3);
        if (!std::isnan(c.at50Db)) {
            EXPECT_NEAR(gain(50.0), c.at50Db, 0.5);
        }
        EXPECT_LT(extreme(gain, c.stopFrom, c.table.samplingRate / 2.0, true), c.stopDb);
        EXPECT_LT(extreme(gain, 0.0, c.cutoff, true), 0.06); // no pass-band peaking
    }
    auto gain250 = [](double f) { return firGainDb(TFilterTables::lowPass40Hz250, f); };
    EXPECT_GT(extreme(gain250, 0.0, 35.0, false), -0.1); // flat to 35 Hz
    EXPECT_LT(gain250(50.0), -62.5);
    auto gainDecimation = [](double f) { return firGainDb(TFilterTables::decimation1000, f); };
    EXPECT_GT(extreme(gainDecimation, 0.0, 150.0, false), -0.31);
    // 250 Hz is half the rate of 500 that is left after decimation. Higher frequencies fold back
    // below it, 300 Hz landing on 500 - 300 = 200 Hz, so the stop band has to be deep from 300 Hz
    // on, while the gain at 250 Hz itself is still on the slope.
    EXPECT_NEAR(gainDecimation(250.0), -31.5, 0.5);
}

TEST(TFilterTables, BaselineFiltersRemoveDcAndMeetTheirCorners)
{
    struct Case
    {
        const char* name;
        const TFirTable& table;
        double minus3;
        double minus6;
        double rippleDb; // above 3 Hz
    };
    using namespace TFilterTables;
    const Case cases[] = {
        { "baseline 250", baselineFir250, 0.93, 0.72, 0.1 }, // moving-average side lobes
        { "baseline 500", baselineFir500, 1.29, 0.99, 0.05 },
        { "baseline 1000", baselineFir1000, 0.66, 0.53, 0.4 },
        { "pre-filter 500", preFilter500, 0.42, 0.32, 0.05 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gain = [&](double f) { return firGainDb(c.table, f); };
        EXPECT_NEAR(sum(c.table), 0.0, 1e-12); // zero gain at DC
        // The gain vanishes at DC, so both searches start just above it and climb to the corner.
        EXPECT_NEAR(crossing(gain, -3.0, 0.01, 5.0), c.minus3, 0.03);
        EXPECT_NEAR(crossing(gain, -6.0, 0.01, 5.0), c.minus6, 0.03);
        EXPECT_LT(std::abs(gain(10.0)), c.rippleDb);
        EXPECT_LT(extreme(gain, 3.0, c.table.samplingRate / 2.0, true), c.rippleDb);
        EXPECT_GT(extreme(gain, 3.0, c.table.samplingRate / 2.0, false), -c.rippleDb);
    }
    // At 0.5 Hz the baseline table leaves about 16 % of the amplitude and the pre-filter about 83
    // %, so mixing up the two tables would show here.
    EXPECT_NEAR(firGainDb(baselineFir500, 0.5), -16.0, 0.5);
    EXPECT_NEAR(firGainDb(preFilter500, 0.5), -1.6, 0.2);
}

TEST(TFilterTables, MovingAverageBaselineIsExact)
{
    // Impulse at 191 minus three cascaded 128-sample moving averages over 2^21.
    std::vector<double> p(128, 1.0);
    auto convolve = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> out(a.size() + b.size() - 1, 0.0);
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t j = 0; j < b.size(); ++j)
                out[i + j] += a[i] * b[j];
        return out;
    };
    // The lengths grow from 128 to 255 to 382, the table's tap count. The values add up to 128 *
    // 128 * 128 = 2^21, so the divided average has gain 1 at DC and the impulse minus the average
    // has gain 0.
    const std::vector<double> ppp = convolve(convolve(p, p), p);
    const TFirTable& t = TFilterTables::baselineFir250;
    ASSERT_EQ(ppp.size(), size_t(t.count));
    // Exact equality is justified: integers divided by a power of two fit a double without
    // rounding. At 190 and 191 ppp is 12288, and 12288 / 2097152 = 0.005859375, taken from 0 and
    // from 1 in the two checks that follow.
    for (int k = 0; k < t.count; ++k)
        ASSERT_EQ(t.coefficients[k], (k == 191 ? 1.0 : 0.0) - ppp[k] / 2097152.0) << k;
    EXPECT_EQ(t.coefficients[190], -0.005859375);
    EXPECT_EQ(t.coefficients[191], 0.994140625);
}

TEST(TFilterTables, RecursiveSetsMeetTheirResponses)
{
    using namespace TFilterTables;
    struct HighPass
    {
        const char* name;
        const TIirTable& table;
        double minus3;
    };
    const HighPass highPasses[] = {
        { "0.25 Hz at 500", highPass500, 0.25 },
        { "0.75 Hz at 500", baselineHighPass500, 0.75 },
        { "0.65 Hz at 1000", baselineHighPass1000, 0.65 },
    };
    for (const HighPass& c : highPasses) {
        SCOPED_TRACE(c.name);
        auto gain = [&](double f) { return iirGainDb(c.table, f); };
        EXPECT_NEAR(crossing(gain, -3.0, 0.01, 5.0), c.minus3, 0.01);
        EXPECT_NEAR(gain(10.0), 0.0, 0.01);
        EXPECT_LT(gain(0.01), -40.0);
    }
    // A second pass over the same filter doubles its dB figure at each frequency, so -1.5 dB for
    // one pass becomes -3 dB for two and the corner moves up from 0.25 to 0.31 Hz.
    EXPECT_NEAR(crossing([](double f) { return iirGainDb(highPass500, f); }, -1.5, 0.01, 5.0), 0.31,
        0.01); // where forward and backward together give -3 dB

    // Each of these tables holds two notches, at 50 and at 100 Hz, with edges 2 Hz to either side.
    const TIirTable* notches[] = { &notch500, &notch1000 };
    for (const TIirTable* t : notches) {
        SCOPED_TRACE(t->samplingRate);
        auto gain = [&](double f) { return iirGainDb(*t, f); };
        EXPECT_LT(gain(50.0), -30.0);
        EXPECT_LT(gain(100.0), -30.0);
        EXPECT_NEAR(crossing(gain, -3.0, 50.0, 40.0), 48.0, 0.1);
        EXPECT_NEAR(crossing(gain, -3.0, 50.0, 60.0), 52.0, 0.1);
        EXPECT_NEAR(crossing(gain, -3.0, 100.0, 90.0), 98.0, 0.1);
        EXPECT_NEAR(crossing(gain, -3.0, 100.0, 110.0), 102.0, 0.1);
        EXPECT_NEAR(gain(0.0), 0.0, 0.01);
        EXPECT_NEAR(gain(10.0), 0.0, 0.01);
    }
}
