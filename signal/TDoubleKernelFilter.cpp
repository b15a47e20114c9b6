#include "TDoubleKernelFilter.h"

#include <algorithm>

namespace {

typedef double TQuad __attribute__((vector_size(32)));

// Eight outputs side by side, each lane adding its terms in TKernelFilterOf's
// order (no fused multiply-add in either clone), so the sums are the same to
// the last bit. A last, partial group reads spare input and keeps what it owes.
__attribute__((target_clones("avx2", "default"))) void sumRun(
    const double* h, int n, const double* x, double* out, int run)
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
        for (int k = 0; k < kept; ++k)
            out[r + k] = k < 4 ? low[k] : high[k - 4];
    }
}

} // namespace

TDoubleKernelFilter::TDoubleKernelFilter(const double* coefficients, int count, int delay)
    : TKernelFilterOf(coefficients, count, delay)
    , m_count(coefficients && count > 0 ? count : 0)
    , m_delay(delay)
    , m_input(m_count + MaxRun + 8)
    , m_output(TSignal::MaxChannels * MaxRun)
{
    if (m_count > 0)
        m_reversed.assign(coefficients, coefficients + m_count);
    std::reverse(m_reversed.begin(), m_reversed.end());
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = m_output.data() + c * MaxRun;
}

void TDoubleKernelFilter::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = std::min(m_source->channelCount(), int(TSignal::MaxChannels));
    const int n = m_count;
    const double* h = m_reversed.data();
    while (m_position < length - m_delay) {
        const int run = std::min(MaxRun, length - m_delay - m_position);
        for (int c = 0; c < channels; ++c) {
            // x[r + j] is input position + r + 1 + delay - n + j, weighed by h[n - 1 - j].
            if (n > 0)
                m_source->getSamples(c, m_position + 1 + m_delay - n, n - 1 + run, m_input.data());
            sumRun(h, n, m_input.data(), m_channels[c], run);
        }
        m_destination->appendChannelsDouble(m_channels, run);
        m_position += run;
    }
}
