#include "TDoubleKernelFilter.h"

#include <algorithm>

TDoubleKernelFilter::TDoubleKernelFilter(const double* coefficients, int count, int delay)
    : m_coefficients(coefficients && count > 0 ? coefficients : nullptr,
        coefficients && count > 0 ? coefficients + count : nullptr)
    , m_count(static_cast<int>(m_coefficients.size()))
    , m_delay(delay)
    , m_scratch(std::max(1, m_count))
{
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = &m_frame[c];
}

void TDoubleKernelFilter::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = m_source->channelCount();
    const int n = m_count;
    const double* h = m_coefficients.data();
    double* x = m_scratch.data();
    while (m_position < length - m_delay) {
        for (int c = 0; c < channels; ++c) {
            m_source->getSamples(c, m_position + 1 + m_delay - n, n, x);
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += h[n - 1 - j] * x[j];
            m_frame[c] = sum;
        }
        m_destination->appendChannelsDouble(m_channels, 1);
        m_position += 1;
    }
}
