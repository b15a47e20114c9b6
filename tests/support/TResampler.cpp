#include "TResampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

} // namespace

TResampler::TResampler(int inRate, int outRate)
{
    if (inRate <= 0 || outRate <= 0)
        throw std::runtime_error("resampling needs positive rates");
    const long g = std::gcd(static_cast<long>(inRate), static_cast<long>(outRate));
    m_up = outRate / g;
    m_down = inRate / g;
    if (m_up == m_down) {
        m_up = m_down = 1;
        return;
    }

    // Cutoff in cycles per input sample; when decimating it falls with the
    // output rate. 16 zero crossings each side, Kaiser window (beta 8).
    const double ratio = std::min(1.0, static_cast<double>(m_up) / m_down);
    const double fc = 0.45 * ratio;
    m_half = static_cast<int>(std::ceil(8.0 / fc));
    const double beta = 8.0;
    const double i0Beta = besselI0(beta);
    m_phases.assign(m_up, std::vector<double>(2 * m_half));
    for (long p = 0; p < m_up; ++p) {
        // Output time t = n0 + frac with frac = p / L; tap j reads input n0 - m_half + 1 + j.
        const double frac = static_cast<double>(p) / m_up;
        double sum = 0.0;
        for (int j = 0; j < 2 * m_half; ++j) {
            const double tau = frac - (j - m_half + 1); // distance to that input sample
            const double x = 2.0 * fc * tau;
            const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double r = tau / (m_half + 1);
            const double w
                = std::fabs(r) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - r * r)) / i0Beta;
            m_phases[p][j] = sinc * w;
            sum += m_phases[p][j];
        }
        for (double& h : m_phases[p])
            h /= sum; // unit gain at DC in every phase
    }

    // Where four consecutive outputs start and which phases they use depends
    // only on m mod L: L tables, built once for every block resampled.
    if (m_up > 4096)
        return;
    const int taps = 2 * m_half;
    m_width = taps + static_cast<int>((3 * m_down) / m_up) + 1;
    auto base = [&](long m) { return (m * m_down) / m_up - m_half + 1; };
    m_tables.assign(static_cast<size_t>(m_up) * m_width * 4, 0.0);
    for (long g = 0; g < m_up; ++g) {
        double* table = m_tables.data() + g * m_width * 4;
        for (int r = 0; r < 4; ++r) {
            const long shift = base(g + r) - base(g);
            const std::vector<double>& h = m_phases[((g + r) * m_down) % m_up];
            for (int j = 0; j < taps; ++j)
                table[(shift + j) * 4 + r] = h[j];
        }
    }
}

long TResampler::outputLength(long inputLength) const
{
    return inputLength <= 0 ? 0 : ((inputLength - 1) * m_up) / m_down + 1;
}

namespace {

typedef double TQuad __attribute__((vector_size(32)));

// 4 x Vectors consecutive outputs, vectors of four, summed side by side.
// Lane r of vector q weighs input x[q] + j with coefs[q][4 j + r]: its own
// taps moved by how far its inputs start past the first lane's, zeros
// elsewhere. Each lane adds its real terms in tap order; a zero term adds
// +-0.0 to a sum that is never -0.0 (it starts at +0.0), so it changes
// nothing, and the values are those of the one-output loop. Eight vectors
// hide the adder's latency; four are for what is left.
template <int Vectors>
inline __attribute__((always_inline)) void sumVectors(
    const double* const* coefs, int width, const double* const* x, double* out)
{
    TQuad acc[Vectors];
    for (int q = 0; q < Vectors; ++q)
        acc[q] = TQuad {};
    for (int j = 0; j < width; ++j) {
        for (int q = 0; q < Vectors; ++q) {
            TQuad h;
            __builtin_memcpy(&h, coefs[q] + 4 * j, sizeof h);
            acc[q] += h * (TQuad {} + x[q][j]);
        }
    }
    __builtin_memcpy(out, acc, sizeof acc);
}

__attribute__((target_clones("avx2", "default"))) void sumSixteen(
    const double* const* coefs, int width, const double* const* x, double* out)
{
    sumVectors<4>(coefs, width, x, out);
}

__attribute__((target_clones("avx2", "default"))) void sumThirtyTwo(
    const double* const* coefs, int width, const double* const* x, double* out)
{
    sumVectors<8>(coefs, width, x, out);
}

} // namespace

std::vector<double> TResampler::resample(const std::vector<double>& in) const
{
    if (m_phases.empty())
        return in;
    std::vector<double> out(outputLength(static_cast<long>(in.size())));
    resample(in, 0, static_cast<long>(out.size()), out.data());
    return out;
}

void TResampler::resample(const std::vector<double>& in, long from, long count, double* out) const
{
    resample(in.data(), 0, static_cast<long>(in.size()), from, count, out);
}

std::pair<long, long> TResampler::inputSpan(long inputLength, long from, long count) const
{
    const long n = std::max(0L, inputLength);
    const long end = std::min(from + std::max(0L, count), outputLength(n));
    if (from < 0 || from >= end)
        return { 0, 0 };
    if (m_phases.empty())
        return { from, end };
    // Every read below lies within the first output's base and the last's base plus the width.
    auto base = [&](long m) { return (m * m_down) / m_up - m_half + 1; };
    const long width = std::max(m_width, 2 * m_half);
    return { std::max(0L, base(from)), std::min(n, base(end - 1) + width) };
}

void TResampler::resample(const double* window, long inputFrom, long inputLength, long from,
    long count, double* out) const
{
    const long n = std::max(0L, inputLength);
    const long end = std::min(from + std::max(0L, count), outputLength(n));
    if (from < 0 || from >= end)
        return;
    // Input k is at window[k - inputFrom].
    auto in = [&](long k) { return window + (k - inputFrom); };
    if (m_phases.empty()) {
        std::copy(in(from), in(end), out);
        return;
    }
    const int taps = 2 * m_half;
    // Output m reads inputs from m * M / L - half + 1 on; at the edges some fall outside.
    auto base = [&](long m) { return (m * m_down) / m_up - m_half + 1; };
    auto single = [&](long m) {
        const long first = base(m);
        const std::vector<double>& h = m_phases[(m * m_down) % m_up];
        double acc = 0.0;
        for (int j = 0; j < taps; ++j) {
            const long k = first + j;
            if (k >= 0 && k < n)
                acc += h[j] * *in(k);
        }
        out[m - from] = acc;
    };
    long m = from;
    for (; m < end && base(m) < 0; ++m)
        single(m);

    // Inside, sixteen outputs at a time. A zero term would not be harmless
    // against an infinite or NaN input, so a stretch that reads one keeps to
    // the one-output loop.
    const int width = m_width;
    const bool vectors = !m_tables.empty() && m < end && base(m) + width <= n
        && std::all_of(in(base(m)), in(std::min(n, base(end - 1) + width)),
            [](double v) { return std::isfinite(v); });
    if (vectors) {
        for (; m + 32 <= end && base(m + 28) + width <= n; m += 32) {
            const double* coefs[8];
            const double* x[8];
            for (int q = 0; q < 8; ++q) {
                coefs[q] = m_tables.data() + ((m + 4 * q) % m_up) * width * 4;
                x[q] = in(base(m + 4 * q));
            }
            sumThirtyTwo(coefs, width, x, out + (m - from));
        }
        for (; m + 16 <= end && base(m + 12) + width <= n; m += 16) {
            const double* coefs[4];
            const double* x[4];
            for (int q = 0; q < 4; ++q) {
                coefs[q] = m_tables.data() + ((m + 4 * q) % m_up) * width * 4;
                x[q] = in(base(m + 4 * q));
            }
            sumSixteen(coefs, width, x, out + (m - from));
        }
    }
    for (; m < end; ++m)
        single(m);
}
