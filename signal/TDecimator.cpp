#include "TDecimator.h"

#include "TSampleConversion.h"

#include <algorithm>

TDecimator::TDecimator(int factor)
    : m_factor(std::max(1, factor))
{
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = &m_frame[c];
}

void TDecimator::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = m_source->channelCount();
    while (m_position < length - m_factor) {
        for (int c = 0; c < channels; ++c) {
            double sum = 0.0;
            for (int k = 0; k < m_factor; ++k)
                sum += m_source->getSample(c, m_position + k);
            m_frame[c] = clampToInt16(sum / m_factor);
        }
        m_destination->appendChannels(m_channels, 1);
        m_position += m_factor;
    }
}
