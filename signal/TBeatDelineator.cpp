/*
 * Locates wave boundaries on an averaged beat by working outwards from the R wave. The waveform is
 * checked, reduced to the base rate and searched for the QRS onset, which then anchors the
 * searches for the QRS offset and the P onset; the QRS offset in turn anchors the T offset. Each
 * search returns an index into the reduced waveform, or 0 for nothing found, and the caller
 * multiplies it back to the input rate. The P and T searches share one method: find the steepest
 * slopes of a smoothed copy, then follow the outer flank until it eases.
 */
#include "TBeatDelineator.h"

#include "TVector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Symmetric kernels: the first half, the centre tap last; the rest mirrors it.
const double kPHalf[] = { 0.0043996, 0.0056271, 0.0088415, 0.0141294, 0.0213604, 0.0301867,
    0.0400671, 0.0503131, 0.0601533, 0.0688084, 0.0755696, 0.0798707, 0.0813464 };
const double kTHalf[] = { 0.0000936, 0.0002632, 0.0004958, 0.0008378, 0.0013368, 0.0020388,
    0.0029856, 0.0042122, 0.0057442, 0.0075962, 0.0097697, 0.0122524, 0.0150174, 0.0180239,
    0.0212177, 0.0245332, 0.0278947, 0.03122, 0.0344229, 0.0374164, 0.0401164, 0.0424449, 0.0443332,
    0.0457245, 0.0465767, 0.0468637 };
const double kQrsOffsetHalf[] = { 0.0005773, 0.0003942, 0.0000966, -0.0002847, -0.0006899,
    -0.0010243, -0.0011672, -0.0010016, -0.0004599, 0.0004278, 0.0015037, 0.002488, 0.0030329,
    0.0028175, 0.0016649, -0.0003551, -0.0028766, -0.0052712, -0.0067751, -0.0066906, -0.004618,
    -0.0006502, 0.004535, 0.0097343, 0.0134451, 0.0142259, 0.0111161, 0.0040118, -0.006111,
    -0.0172092, -0.0264538, -0.0307502, -0.0273992, -0.0147609, 0.0072378, 0.0368819, 0.0708116,
    0.1045238, 0.1331469, 0.1523334, 0.1590852 };

// N values give 2N - 1 taps, so 13 become 25. The last one, the centre, is written twice with the
// same value.
template <int N> TVector symmetricKernel(const double (&half)[N])
{
    TVector k(2 * N - 1);
    for (int i = 0; i < N; ++i) {
        k[i] = half[i];
        k[2 * N - 2 - i] = half[i];
    }
    return k;
}

const TVector& pKernel()
{
    static const TVector k = symmetricKernel(kPHalf);
    return k;
}

const TVector& tKernel()
{
    static const TVector k = symmetricKernel(kTHalf);
    return k;
}

const TVector& qrsOffsetKernel()
{
    static const TVector k = symmetricKernel(kQrsOffsetHalf);
    return k;
}

// A difference across two samples, not halved; thresholds are shares of the same measure, so the
// scale cancels. i needs a neighbour on both sides, which the callers' windows ensure.
double slope(const TVector& d, int i)
{
    return d[i + 1] - d[i - 1];
}

// The steepest rise and fall of d over [start, end); a position stays at
// `none` where d never rises (or falls).
struct TSlopeExtremes
{
    double maxSlope;
    double minSlope;
    int maxPos;
    int minPos;
};

// Strict comparisons keep the first of equal extremes and leave a flat stretch at `none` with
// slope 0.
TSlopeExtremes steepestSlopes(const TVector& d, int start, int end, int none)
{
    TSlopeExtremes e { 0.0, 0.0, none, none };
    for (int i = start; i < end; ++i) {
        const double s = slope(d, i);
        if (s > e.maxSlope) {
            e.maxSlope = s;
            e.maxPos = i;
        }
        if (s < e.minSlope) {
            e.minSlope = s;
            e.minPos = i;
        }
    }
    return e;
}

} // namespace

// A symmetric kernel delays its output by half its length; the advance cancels that, so indexes
// into the result match indexes into x.
TVector TBeatDelineator::smooth(const TVector& x, const TVector& kernel)
{
    const TVector full = TVector::convolveAdvanced(x, kernel, kernel.count() / 2);
    TVector out;
    full.slice(out, 0, x.count());
    return out;
}

void TBeatDelineator::clearPoints()
{
    m_pOnset = m_pPeak = m_pOffset = 0;
    m_qrsOnset = m_fiducial = m_qPoint = m_rPoint = m_sPoint = m_qrsOffset = 0;
    m_tOnset = m_tPeak = m_tOffset = 0;
}

void TBeatDelineator::delineate(const TVector& wave, int rate, int fiducial, int limit)
{
    clearPoints();
    if (rate < BaseRate) // no reduction factor: refused, every point 0
        return;
    m_fiducial = fiducial;
    double lo = 0.0;
    double hi = 0.0;
    wave.minMax(lo, hi);
    // A nearly flat wave has nothing to delineate; only the fiducial stays set.
    if (hi - lo < 10.0)
        return;

    // At 1000 Hz the factor is 4: fiducial 1800 becomes 450, and an onset found at 440 is reported
    // as 1760. Results are therefore multiples of the factor.
    const int factor = rate / BaseRate;
    TVector w;
    if (factor > 1)
        TVector::decimateMean(w, wave, factor);
    else
        w = wave;
    // Far outside the waveform every fiducial finds the same nothing; the
    // clamp keeps the window arithmetic from overflowing.
    const int fd = std::clamp(fiducial / factor, -100, w.count() + 100);
    const int ld = limit / factor;

    const int on = qrsOnsetSearch(w, fd);
    if (on == 0)
        return;
    m_qrsOnset = on * factor;
    const int off = qrsOffsetSearch(w, fd, on);
    m_qrsOffset = off * factor;
    m_pOnset = pOnsetSearch(w, on, ld) * factor;
    if (off != 0)
        m_tOffset = tOffsetSearch(w, off, ld) * factor;
}

// The onset is where the four-sample range before the R falls below a small
// share of the QRS amplitude; the shares are tried from the strictest.
int TBeatDelineator::qrsOnsetSearch(const TVector& w, int fd)
{
    // The range loop leaves five samples free at each end, so 11 is the shortest wave that gives
    // it one position.
    const int n = w.count();
    if (n < 11)
        return 0;
    // Sized from the waveform: any rate and length fits.
    std::vector<double> range(n, 0.0);
    double top = 0.0;
    double bottom = 0.0;
    bool haveAmplitude = false;
    for (int j = 5; j < n - 5; ++j) {
        double lo = w[j - 2];
        double hi = w[j - 2];
        for (int k = j - 1; k <= j + 1; ++k) {
            lo = std::min(lo, w[k]);
            hi = std::max(hi, w[k]);
        }
        range[j] = hi - lo;
        // The amplitude comes only from samples near the fiducial, so a tall wave elsewhere cannot
        // raise the threshold. A fiducial far outside the wave leaves it unset.
        if (j > fd - 60 && j < fd + 60) {
            if (!haveAmplitude || hi > top)
                top = hi;
            if (!haveAmplitude || lo < bottom)
                bottom = lo;
            haveAmplitude = true;
        }
    }
    if (!haveAmplitude)
        return 0;
    const double amplitude = top - bottom;
    // Ranges beyond n - 6 were never computed and still hold 0.0, which would pass as a quiet
    // spot.
    const int from = std::min(fd - 2, n - 6);
    // With an amplitude of 1000 the limits are 10, 20 and 50. Each is tried over the whole stretch
    // back from the R before the next, so a strict match far away wins over a looser one close by.
    for (const double fraction : { 0.01, 0.02, 0.05 }) {
        for (int j = from; j > 5; --j) {
            if (range[j] < fraction * amplitude)
                return j;
        }
    }
    return 0;
}

// The J point: the sample after which the smoothed wave stays nearest its own
// level, against how far it moved in the samples before.
int TBeatDelineator::qrsOffsetSearch(const TVector& w, int fd, int on)
{
    const int n = w.count();
    // The scoring loop reads up to on + 64, so this margin keeps it inside the wave.
    if (on >= n - 75)
        return 0;
    const TVector d = smooth(w, qrsOffsetKernel());
    const int first = std::max(on + 20, fd + 5);
    int best = first;
    double bestScore = 0.0;
    bool haveScore = false;
    for (int i = first; i < on + 50; ++i) {
        double before = 0.0;
        for (int k = i - 10; k < i; ++k)
            before += std::fabs(d[k] - d[i]);
        // Starting at 10 avoids division by zero and damps scores on flat stretches: a movement of
        // 300 before and 20 after scores 300 / 30 = 10.
        double after = 10.0;
        for (int k = i + 1; k <= i + 15; ++k)
            after += std::fabs(d[k] - d[i]);
        const double score = before / after;
        if (!haveScore || score > bestScore) {
            bestScore = score;
            best = i;
            haveScore = true;
        }
    }
    // A fiducial past the waveform would put the default outside it.
    return best < n ? best : 0;
}

int TBeatDelineator::pOnsetSearch(const TVector& w, int on, int ld)
{
    const int n = w.count();
    TVector x(n);
    for (int i = 0; i < n; ++i)
        x[i] = w[i] - w[on];
    const TVector d = smooth(x, pKernel());

    // With on = 100 and ld = 250 the search covers 17 to 89, stopping short of the QRS so that its
    // slope is not taken for the P wave's.
    const int start = std::max(on - ld / 3, 4);
    const auto [maxSlope, minSlope, maxPos, minPos] = steepestSlopes(d, start, on - 10, -1);
    // A P wave needs both a rise and a fall; one alone is rejected.
    if (maxPos < 0 || minPos < 0)
        return 0;
    // A rise before the fall means an upright wave, the reverse an inverted one. Either way the
    // earlier flank is followed backwards until its slope is at most 0.8 of its steepest: from 50,
    // the walk ends at 40 or less.
    if (maxPos < minPos) {
        for (int i = maxPos; i > start; --i) {
            if (!(slope(d, i) > 0.8 * maxSlope))
                return i;
        }
    } else {
        for (int i = minPos; i > start; --i) {
            if (!(-slope(d, i) > 0.8 * -minSlope))
                return i;
        }
    }
    return 0;
}

int TBeatDelineator::tOffsetSearch(const TVector& w, int off, int ld)
{
    const int n = w.count();
    const TVector d = smooth(w, tKernel());
    const int start = std::max(off + 20, 1);
    // Half the search span after the QRS offset, ending early enough to keep clear of the end of
    // the wave.
    const int end = std::min(off + ld / 2, n - 10);
    // Positions start at 1 or later, so 0 can mean none. Unlike the P search, one flank is enough
    // here: the missing one stays at 0 and the other counts as the later.
    const auto [maxSlope, minSlope, maxPos, minPos] = steepestSlopes(d, start, end, 0);
    if (maxSlope == 0.0 && minSlope == 0.0)
        return 0;
    // The mirror of the P search: the later flank is followed forwards, and a slope that never
    // eases before the window ends gives 0.
    if (maxPos < minPos) {
        for (int i = minPos; i < end; ++i) {
            if (!(-slope(d, i) > 0.8 * -minSlope))
                return i;
        }
    } else {
        for (int i = maxPos; i < end; ++i) {
            if (!(slope(d, i) > 0.8 * maxSlope))
                return i;
        }
    }
    return 0;
}
