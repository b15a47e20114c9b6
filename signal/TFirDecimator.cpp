#include "TFirDecimator.h"

#include "TSampleConversion.h"
#include "TVector.h"

TFirDecimator::TFirDecimator(const TVector& kernel, int factor)
    : m_factor(factor)
    , m_coefficients(kernel.values(), kernel.values() + kernel.count())
    , m_half(kernel.count() / 2)
{
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = &m_frame[c];
}

void TFirDecimator::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = m_source->channelCount();
    // Centred: the kernel needs `half` samples beyond the output position.
    const int limit = length - m_half - m_factor;
    if (m_factor < 2) {
        while (m_position < limit) {
            for (int c = 0; c < channels; ++c)
                m_frame[c] = clampToInt16(m_source->getSample(c, m_position));
            m_destination->appendChannels(m_channels, 1);
            m_position += 1;
        }
        return;
    }
    const int n = static_cast<int>(m_coefficients.size());
    while (m_position < limit) {
        for (int c = 0; c < channels; ++c) {
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += m_coefficients[k] * m_source->getSample(c, m_position + m_half - k);
            m_frame[c] = clampToInt16(sum);
        }
        m_destination->appendChannels(m_channels, 1);
        m_position += m_factor;
    }
}
