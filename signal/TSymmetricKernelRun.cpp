#include "TCpuVariant.h"
#include "TKernelRun.h"
#include "TSampleConversion.h"

#include <cfloat>
#include <cmath>

namespace {

typedef double TOct __attribute__((vector_size(64)));

// a := the eight samples from p on, unaligned.
inline __attribute__((always_inline)) void loadOct(TOct& a, const double* p)
{
    __builtin_memcpy(&a, p, sizeof a);
}

// Sixteen outputs, two vectors of eight, as in sumKernelRun but for a
// symmetric kernel: the two samples a weight meets are added first and
// weighed once, and the multiply and add may fuse. Half the arithmetic, a
// slightly different sum. The vectors a block of eight pairs reads are the
// next block's other half, so each is loaded once; four sums per vector hide
// the adder's latency.
inline __attribute__((always_inline)) void foldedGroup(
    const double* h, int n, const double* p, double* out)
{
    TOct low[4] = {};
    TOct high[4] = {};
    const int pairs = n / 2;
    int j = 0;
    if (pairs >= 8) {
        TOct front[8]; // p + j + s: the low vector's first samples
        TOct back[8]; // p + n - 1 - j - s + 8: the high vector's last
        for (int s = 0; s < 8; ++s) {
            loadOct(front[s], p + s);
            loadOct(back[s], p + n + 7 - s);
        }
        for (; j + 8 <= pairs; j += 8) {
            for (int s = 0; s < 8; ++s) {
                const TOct w = TOct {} + h[j + s];
                TOct nextFront;
                TOct nextBack;
                loadOct(nextFront, p + j + 8 + s);
                loadOct(nextBack, p + n - 1 - j - s);
                low[s % 4] += w * (front[s] + nextBack);
                high[s % 4] += w * (nextFront + back[s]);
                front[s] = nextFront;
                back[s] = nextBack;
            }
        }
    }
    for (; j < pairs; ++j) {
        const TOct w = TOct {} + h[j];
        TOct a, b, c, d;
        loadOct(a, p + j);
        loadOct(b, p + n - 1 - j);
        loadOct(c, p + j + 8);
        loadOct(d, p + n + 7 - j);
        low[0] += w * (a + b);
        high[0] += w * (c + d);
    }
    if (n % 2 != 0) {
        const TOct w = TOct {} + h[pairs];
        TOct a, c;
        loadOct(a, p + pairs);
        loadOct(c, p + pairs + 8);
        low[0] += w * a;
        high[0] += w * c;
    }
    const TOct lows = (low[0] + low[1]) + (low[2] + low[3]);
    const TOct highs = (high[0] + high[1]) + (high[2] + high[3]);
    __builtin_memcpy(out, &lows, sizeof lows);
    __builtin_memcpy(out + 8, &highs, sizeof highs);
}

// TKernelFilterOf's own sum, term by term, never fused.
__attribute__((noinline, optimize("fp-contract=off"))) double orderedSum(
    const double* h, int n, const double* x)
{
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        sum += h[j] * x[j];
    return sum;
}

// Whether every sum within `bound` of s truncates to the same integer.
inline bool truncatesAlike(double s, double bound)
{
    const double a = std::fabs(s);
    const double whole = std::floor(a);
    const double fraction = a - whole;
    // Zero is no step: truncation sends (-1, 1) to 0.
    return 1.0 - fraction > bound && (whole == 0.0 || fraction > bound);
}

inline __attribute__((always_inline)) void sumSymmetric(
    const double* h, int n, const double* x, int16_t* out, int run, double weight)
{
    // Either sum lies within gamma(n + 3) * sum |h[j] x[j]| of the exact one
    // (gamma(k) = k u / (1 - k u), u the unit roundoff): no term meets more
    // than n + 3 roundings on its way. Twice that, doubled for margin, bounds
    // their distance; sum |h[j] x[j]| <= weight * the largest |x|.
    TOct largest = {};
    const int count = n - 1 + run;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        TOct v;
        loadOct(v, x + i);
        const TOct a = v < 0 ? -v : v;
        largest = a > largest ? a : largest; // a NaN is summed in order below
    }
    double most = 0.0;
    for (int lane = 0; lane < 8; ++lane)
        most = largest[lane] > most ? largest[lane] : most;
    for (; i < count; ++i) {
        const double a = std::fabs(x[i]);
        most = a > most ? a : most;
    }
    const double bound = 4.0 * (n + 3) * (DBL_EPSILON / 2.0) * weight * most;
    for (int r = 0; r < run; r += 16) {
        double sums[16];
        foldedGroup(h, n, x + r, sums);
        const int kept = std::min(16, run - r);
        for (int k = 0; k < kept; ++k) {
            const double s = sums[k];
            out[r + k] = truncatesAlike(s, bound) ? clampToInt16(s)
                                                  : clampToInt16(orderedSum(h, n, x + r + k));
        }
    }
}

__attribute__((target("avx512f"))) void sumSymmetricAvx512(
    const double* h, int n, const double* x, int16_t* out, int run, double weight)
{
    noteBuildRan(TCpuVariant::Avx512);
    sumSymmetric(h, n, x, out, run, weight);
}

__attribute__((target("avx2"))) void sumSymmetricAvx2(
    const double* h, int n, const double* x, int16_t* out, int run, double weight)
{
    noteBuildRan(TCpuVariant::Avx2);
    sumSymmetric(h, n, x, out, run, weight);
}

void sumSymmetricPlain(
    const double* h, int n, const double* x, int16_t* out, int run, double weight)
{
    noteBuildRan(TCpuVariant::Plain);
    sumSymmetric(h, n, x, out, run, weight);
}

} // namespace

void sumSymmetricKernelRun(
    const double* h, int n, const double* x, int16_t* out, int run, double weight)
{
    chooseVariant(sumSymmetricAvx512, sumSymmetricAvx2, sumSymmetricPlain)(
        h, n, x, out, run, weight);
}
