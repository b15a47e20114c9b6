/*
 * Low-passes and thins a signal in runs of up to 256 output frames. process() works out how many
 * outputs the source can already support, reads one stretch per channel that covers them, filters
 * it into that channel's part of m_output and appends the run. m_position carries over between
 * calls, so the next call goes on where the last one stopped.
 */
#include "TFirDecimator.h"

#include "TSampleConversion.h"
#include "TVector.h"

#include <algorithm>

TFirDecimator::TFirDecimator(const TVector& kernel, int factor)
    : m_factor(factor)
    , m_coefficients(kernel.values(), kernel.values() + kernel.count())
    , m_half(kernel.count() / 2)
    , m_output(TSignal::MaxChannels * MaxRun)
{
    // Room for the longest read: the outputs of a full run lie `step` apart and the last one still
    // needs n samples. Factor 4 with 61 coefficients gives 255 * 4 + 61 = 1081.
    const int step = std::max(1, m_factor);
    const int n = std::max(1, static_cast<int>(m_coefficients.size()));
    m_input.resize(static_cast<size_t>(MaxRun - 1) * step + n);
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = m_output.data() + c * MaxRun;
}

void TFirDecimator::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = std::min(m_source->channelCount(), int(TSignal::MaxChannels));
    // Centred: the kernel needs `half` samples beyond the output position.
    const int limit = length - m_half - m_factor;
    const int step = m_factor < 2 ? 1 : m_factor;
    const int n = m_factor < 2 ? 1 : static_cast<int>(m_coefficients.size());
    while (m_position < limit) {
        // Counts the outputs left below limit, rounding up: limit 10, position 0 and step 4 give 9
        // / 4 + 1 = 3, at 0, 4 and 8.
        const long steps = (static_cast<long>(limit) - 1 - m_position) / step + 1;
        const int run = static_cast<int>(std::min<long>(MaxRun, steps));
        for (int c = 0; c < channels; ++c) {
            int16_t* out = m_channels[c];
            if (m_factor < 2) {
                m_source->getSamples(c, m_position, run, m_input.data());
                for (int f = 0; f < run; ++f)
                    out[f] = clampToInt16(clampToInt(m_input[f]));
                continue;
            }
            // x[i] is source position + half - (n - 1) + i; output f weighs
            // position + f * step + half - k by coefficient k, k in order.
            const int count = (run - 1) * step + n;
            m_source->getSamples(c, m_position + m_half - (n - 1), count, m_input.data());
            const double* h = m_coefficients.data();
            for (int f = 0; f < run; ++f) {
                // The newest sample output f needs; the kernel walks back from here.
                const double* x = m_input.data() + f * step + n - 1;
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += h[k] * clampToInt(x[-k]); // whole samples, as getSample gives them
                out[f] = clampToInt16(sum);
            }
        }
        m_destination->appendChannels(m_channels, run);
        m_position += run * step;
    }
}
