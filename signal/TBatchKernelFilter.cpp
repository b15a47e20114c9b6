#include "TBatchKernelFilter.h"

#include "TSampleConversion.h"

#include <algorithm>

TBatchKernelFilter::TBatchKernelFilter(const double* coefficients, int count, int delay)
    : TKernelFilter(coefficients, count, delay)
    , m_count(coefficients && count > 0 ? count : 0)
    , m_delay(delay)
    , m_input(m_count + MaxRun + 8)
    , m_output(TSignal::MaxChannels * MaxRun)
{
    m_reversed.assign(
        coefficients ? coefficients : nullptr, coefficients ? coefficients + m_count : nullptr);
    std::reverse(m_reversed.begin(), m_reversed.end());
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = m_output.data() + c * MaxRun;
}

void TBatchKernelFilter::process()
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
            const double* x = m_input.data();
            if (n > 0)
                m_source->getSamples(c, m_position + 1 + m_delay - n, n - 1 + run, m_input.data());
            int16_t* out = m_channels[c];
            // Eight independent sums keep the multipliers busy; each one still adds
            // its terms in TKernelFilter's order. A last, partial group reads past
            // the run into spare input and keeps only the outputs it owes.
            for (int r = 0; r < run; r += 8) {
                double s[8] = {};
                const double* p = x + r;
                for (int j = 0; j < n; ++j) {
                    const double w = h[j];
                    for (int k = 0; k < 8; ++k)
                        s[k] += w * p[j + k];
                }
                const int kept = std::min(8, run - r);
                for (int k = 0; k < kept; ++k)
                    out[r + k] = clampToInt16(s[k]);
            }
        }
        m_destination->appendChannels(m_channels, run);
        m_position += run;
    }
}
