#include "TKernelRun.h"

#include "TCpuVariant.h"

namespace {

typedef double TOct __attribute__((vector_size(64)));

// Lanes outputs summed side by side, eight to a vector (two AVX2 registers,
// one AVX-512 register); each lane still adds its terms in TKernelFilterOf's
// order, so the results are the same to the last bit: multiplies and adds stay
// apart (this file is built without contraction into fused multiply-adds).
// Several independent sums hide the adder's latency; fewer are for the short
// tail of a run. A group reads past the run into spare input and keeps only
// the outputs it owes.
template <int Vectors, class Out>
inline __attribute__((always_inline)) void sumGroup(
    const double* h, int n, const double* p, Out* out, int kept)
{
    TOct sums[Vectors];
    for (int v = 0; v < Vectors; ++v)
        sums[v] = TOct {};
    for (int j = 0; j < n; ++j) {
        const TOct w = TOct {} + h[j];
        for (int v = 0; v < Vectors; ++v) {
            TOct a;
            __builtin_memcpy(&a, p + j + 8 * v, sizeof a); // unaligned loads
            sums[v] += w * a;
        }
    }
    for (int v = 0; v < Vectors; ++v) {
        for (int lane = 0; lane < 8; ++lane) {
            const int k = 8 * v + lane;
            if (k >= kept)
                return;
            if constexpr (std::is_same_v<Out, int16_t>)
                out[k] = clampToInt16(sums[v][lane]);
            else
                out[k] = sums[v][lane];
        }
    }
}

template <class Out>
inline __attribute__((always_inline)) void sumRun(
    const double* h, int n, const double* x, Out* out, int run)
{
    int r = 0;
    while (r < run) {
        const int left = run - r;
        if (left > 24) {
            sumGroup<4>(h, n, x + r, out + r, std::min(32, left));
            r += 32;
        } else if (left > 16) {
            sumGroup<3>(h, n, x + r, out + r, left);
            r += 24;
        } else if (left > 8) {
            sumGroup<2>(h, n, x + r, out + r, left);
            r += 16;
        } else {
            sumGroup<1>(h, n, x + r, out + r, left);
            r += 8;
        }
    }
}

template <class Out>
__attribute__((target("avx512f"))) void sumRunAvx512(
    const double* h, int n, const double* x, Out* out, int run)
{
    noteBuildRan(TCpuVariant::Avx512);
    sumRun(h, n, x, out, run);
}

template <class Out>
__attribute__((target("avx2"))) void sumRunAvx2(
    const double* h, int n, const double* x, Out* out, int run)
{
    noteBuildRan(TCpuVariant::Avx2);
    sumRun(h, n, x, out, run);
}

template <class Out> void sumRunPlain(const double* h, int n, const double* x, Out* out, int run)
{
    noteBuildRan(TCpuVariant::Plain);
    sumRun(h, n, x, out, run);
}

} // namespace

void sumKernelRun(const double* h, int n, const double* x, double* out, int run)
{
    chooseVariant(sumRunAvx512<double>, sumRunAvx2<double>, sumRunPlain<double>)(h, n, x, out, run);
}

void sumKernelRun(const double* h, int n, const double* x, int16_t* out, int run)
{
    chooseVariant(sumRunAvx512<int16_t>, sumRunAvx2<int16_t>, sumRunPlain<int16_t>)(
        h, n, x, out, run);
}
