#include "TDecimator.h"

#include "TSampleConversion.h"

#include <algorithm>

TDecimator::TDecimator(int factor)
    : m_factor(std::max(1, factor))
    , m_input(std::max(MaxRun * std::min(m_factor, 16), m_factor))
    , m_output(TSignal::MaxChannels * MaxRun)
{
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = m_output.data() + c * MaxRun;
}

void TDecimator::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = m_source->channelCount();
    const int capacity = static_cast<int>(m_input.size()) / m_factor;
    while (m_position < length - m_factor) {
        const long steps = (static_cast<long>(length) - 1 - m_factor - m_position) / m_factor + 1;
        const int run = static_cast<int>(std::min<long>(std::min(MaxRun, capacity), steps));
        for (int c = 0; c < channels; ++c) {
            m_source->getSamples(c, m_position, run * m_factor, m_input.data());
            const double* x = m_input.data();
            int16_t* out = m_channels[c];
            for (int f = 0; f < run; ++f, x += m_factor) {
                // Whole samples, as getSample gives them, summed in order.
                double sum = 0.0;
                for (int k = 0; k < m_factor; ++k)
                    sum += clampToInt(x[k]);
                out[f] = clampToInt16(sum / m_factor);
            }
        }
        m_destination->appendChannels(m_channels, run);
        m_position += run * m_factor;
    }
}
