#include "TResampler.h"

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
}

long TResampler::outputLength(long inputLength) const
{
    return inputLength <= 0 ? 0 : ((inputLength - 1) * m_up) / m_down + 1;
}

std::vector<double> TResampler::resample(const std::vector<double>& in) const
{
    if (m_phases.empty())
        return in;
    const long n = static_cast<long>(in.size());
    const long taps = 2 * m_half;
    std::vector<double> out(outputLength(n));
    const long count = static_cast<long>(out.size());
    // Output m reads inputs from m * M / L - half + 1 on; at the edges some fall outside.
    auto base = [&](long m) { return (m * m_down) / m_up - m_half + 1; };
    auto edge = [&](long m) {
        const long first = base(m);
        const std::vector<double>& h = m_phases[(m * m_down) % m_up];
        double acc = 0.0;
        for (int j = 0; j < taps; ++j) {
            const long k = first + j;
            if (k >= 0 && k < n)
                acc += h[j] * in[k];
        }
        out[m] = acc;
    };
    long m = 0;
    for (; m < count && base(m) < 0; ++m)
        edge(m);
    // Inside, four outputs at a time: four independent sums, each still adding
    // its taps in order, so the values are the same to the last bit.
    for (; m + 4 <= count && base(m + 3) + taps <= n; m += 4) {
        const double* x[4];
        const double* h[4];
        for (int r = 0; r < 4; ++r) {
            x[r] = in.data() + base(m + r);
            h[r] = m_phases[((m + r) * m_down) % m_up].data();
        }
        double acc[4] = {};
        for (int j = 0; j < taps; ++j) {
            for (int r = 0; r < 4; ++r)
                acc[r] += h[r][j] * x[r][j];
        }
        for (int r = 0; r < 4; ++r)
            out[m + r] = acc[r];
    }
    for (; m < count; ++m)
        edge(m);
    return out;
}
