#include "TKernelRun.h"

namespace {

typedef double TQuad __attribute__((vector_size(32)));

// Eight outputs summed side by side, in two four-wide vectors; each lane still
// adds its terms in TKernelFilterOf's order, so the results are the same to the
// last bit (no fused multiply-add: neither clone has one). A last, partial group
// reads past the run into spare input and keeps only the outputs it owes.
template <class Out>
inline __attribute__((always_inline)) void sumRun(
    const double* h, int n, const double* x, Out* out, int run)
{
    for (int r = 0; r < run; r += 8) {
        TQuad low = {};
        TQuad high = {};
        const double* p = x + r;
        for (int j = 0; j < n; ++j) {
            const TQuad w = TQuad {} + h[j];
            TQuad a, b;
            __builtin_memcpy(&a, p + j, sizeof a); // unaligned loads
            __builtin_memcpy(&b, p + j + 4, sizeof b);
            low += w * a;
            high += w * b;
        }
        const int kept = std::min(8, run - r);
        for (int k = 0; k < kept; ++k) {
            const double sum = k < 4 ? low[k] : high[k - 4];
            if constexpr (std::is_same_v<Out, int16_t>)
                out[r + k] = clampToInt16(sum);
            else
                out[r + k] = sum;
        }
    }
}

} // namespace

__attribute__((target_clones("avx2", "default"))) void sumKernelRun(
    const double* h, int n, const double* x, double* out, int run)
{
    sumRun(h, n, x, out, run);
}

__attribute__((target_clones("avx2", "default"))) void sumKernelRun(
    const double* h, int n, const double* x, int16_t* out, int run)
{
    sumRun(h, n, x, out, run);
}
