#include "TWaveletDelineator.h"

#include <algorithm>
#include <cmath>

namespace {

// The transform of one kernel: the full convolution advanced by half the
// kernel; a rising stretch gives negative values. Reads outside are 0.
class TScale
{
public:
    TScale(const TVector& w, const TVector& kernel)
        : m_values(TVector::convolveAdvanced(w, kernel, kernel.count() / 2))
    {
    }

    double operator()(int i) const { return i >= 0 && i < m_values.count() ? m_values[i] : 0.0; }

    double rms() const
    {
        const int n = m_values.count();
        if (n == 0)
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += m_values[i] * m_values[i];
        return std::sqrt(sum / n);
    }

    // Strictly above, or strictly below, both values d away.
    bool isExtremum(int i, int d) const
    {
        const double v = (*this)(i);
        const double a = (*this)(i - d);
        const double b = (*this)(i + d);
        return (v > a && v > b) || (v < a && v < b);
    }

private:
    TVector m_values;
};

} // namespace

TWaveletDelineator::TWaveletDelineator()
{
    const double hValues[] = { 0.125, 0.375, 0.375, 0.125 };
    const double gValues[] = { -2.0, 2.0 };
    const TVector h(hValues, 4);
    const TVector g(gValues, 2);
    // W(k) = h * up(h) * ... * up^(k-2)(h) * up^(k-1)(g).
    TVector smoothing;
    TVector hk = h;
    TVector gk = g;
    m_kernels[0] = g;
    for (int k = 1; k < Scales; ++k) {
        smoothing = k == 1 ? hk : TVector::convolve(smoothing, hk);
        gk = TVector::upsample2(gk);
        m_kernels[k] = TVector::convolve(smoothing, gk);
        hk = TVector::upsample2(hk);
    }
}

namespace {

bool isQrsExtremum(const TScale& w1, const TScale& w2, int i)
{
    return w2.isExtremum(i, 2) || w1.isExtremum(i, 1);
}

// The largest and the most negative W2 extrema within 0.1 s of the R wave;
// -1 where there is none.
void mainPair(const TScale& w1, const TScale& w2, int fd, double r, int& maxPos, int& minPos)
{
    double maxValue = 0.0;
    double minValue = 0.0;
    maxPos = -1;
    minPos = -1;
    for (int i = static_cast<int>(fd - 0.1 * r); i <= fd + 0.1 * r; ++i) {
        if (!isQrsExtremum(w1, w2, i))
            continue;
        const double v = w2(i);
        if (v > maxValue) {
            maxValue = v;
            maxPos = i;
        } else if (v < minValue) {
            minValue = v;
            minPos = i;
        }
    }
}

// The QRS onset and offset around the main pair, moved out to a Q or S wave
// where W2 shows one.
void qrsBounds(const TScale& w1, const TScale& w2, int maxPos, int minPos, double r, double eps2,
    int& onset, int& offset)
{
    const double t = 0.1 * eps2;
    const double span = 0.05 * r;
    // The extremum walking from `from` by `step` over span samples with the
    // most negative W2 below -t, or the largest above t; -1 when none.
    auto strongest = [&](int from, int step, bool negative) {
        int pos = -1;
        double best = negative ? -t : t;
        for (int i = from; std::abs(i - from) <= span; i += step) {
            if (!isQrsExtremum(w1, w2, i))
                continue;
            const double v = w2(i);
            if (negative ? v < best : v > best) {
                best = v;
                pos = i;
            }
        }
        return pos;
    };

    if (maxPos <= minPos) { // inverted complex
        onset = static_cast<int>(maxPos - 0.02 * r);
        offset = static_cast<int>(minPos + 0.02 * r);
        const int q = strongest(maxPos, -1, true);
        if (q >= 0 && q < maxPos)
            onset = static_cast<int>(q - 0.01 * r);
        const int s = strongest(minPos, 1, false);
        if (s > minPos)
            offset = static_cast<int>(s + 0.01 * r);
        return;
    }
    // upright complex
    onset = static_cast<int>(minPos - 0.02 * r);
    offset = static_cast<int>(maxPos + 0.02 * r);
    const int s = strongest(maxPos, 1, true);
    if (s > maxPos) {
        offset = static_cast<int>(s + 0.01 * r);
        // A deep S: the offset is where W2 has come back half way.
        const double half = 0.5 * w2(s);
        for (int i = s; i < s + span; ++i) {
            if (w2(i) >= half) {
                offset = i;
                break;
            }
        }
    }
    const int q = strongest(minPos, -1, false);
    if (q >= 0 && q < minPos)
        onset = static_cast<int>(q - 0.01 * r);
}

// The P wave on W4, in the window before the QRS onset: its peak at the zero
// crossing between the two largest extrema of opposite sign. Unchanged where
// there is none.
void pWave(
    const TScale& w4, int qrsOnset, int fd, double r, double ld, int& onset, int& peak, int& offset)
{
    const double eps4 = 0.5 * w4.rms();
    const int start
        = std::max({ static_cast<int>(qrsOnset - 0.2 * r), static_cast<int>(fd - 0.4 * ld), 2 });
    const int end = static_cast<int>(qrsOnset - 0.005 * r);
    double pMax = 0.0;
    double pMin = 0.0;
    int a = -1;
    int b = -1;
    for (int i = start; i <= end; ++i) {
        const double v = w4(i);
        if (!(std::fabs(v) > 0.15 * eps4) || !w4.isExtremum(i, 2))
            continue;
        if (v > pMax) {
            pMax = v;
            a = i;
        }
        if (v < pMin) {
            pMin = v;
            b = i;
        }
    }
    if (a < 0 || b < 0)
        return;
    const bool upright = b < a;
    const int from = upright ? a : b;
    const int stop = upright ? b : a;
    for (int j = from; j >= stop; --j) {
        const double v = w4(j);
        if (upright ? v < 0.0 : v > 0.0) {
            // The zero crossing: whichever side of it is nearer zero.
            if (std::fabs(v) >= std::fabs(w4(j + 1)))
                ++j;
            peak = j;
            onset = std::max(static_cast<int>(std::min(a, b) - 0.02 * r), 0);
            offset = static_cast<int>(std::max(a, b) + 0.02 * r);
            if (offset >= qrsOnset)
                offset = qrsOnset - 1;
            return;
        }
    }
}

} // namespace

void TWaveletDelineator::delineate(const TVector& wave, int rate, int fiducial, int limit)
{
    clearPoints();
    if (rate < BaseRate)
        return;
    const int factor = rate / BaseRate;
    TVector reduced;
    if (factor >= 2)
        TVector::decimateMean(reduced, wave, factor);
    const TVector& w = factor >= 2 ? reduced : wave;
    const int n = w.count();
    if (n == 0)
        return;
    // Windows are in seconds of the reduced waveform, so a beat gives the same
    // points at 250, 500 or 1000 Hz.
    const double r = static_cast<double>(rate) / factor;
    const int fd = std::clamp(fiducial / factor, -n, 2 * n);
    const double ld = static_cast<double>(limit / factor);

    const TScale w1(w, m_kernels[0]);
    const TScale w2(w, m_kernels[1]);
    const TScale w4(w, m_kernels[3]);
    int maxPos = -1;
    int minPos = -1;
    mainPair(w1, w2, fd, r, maxPos, minPos);
    if (maxPos >= 0 && minPos >= 0) {
        qrsBounds(w1, w2, maxPos, minPos, r, 1.25 * w2.rms(), m_qrsOnset, m_qrsOffset);
        pWave(w4, m_qrsOnset, fd, r, ld, m_pOnset, m_pPeak, m_pOffset);
    }

    for (int* p : { &m_pOnset, &m_pPeak, &m_pOffset, &m_qrsOnset, &m_fiducial, &m_qPoint, &m_rPoint,
             &m_sPoint, &m_qrsOffset, &m_tOnset, &m_tPeak, &m_tOffset })
        *p *= factor;
}
