#include "TDecimator.h"

#include "TSampleConversion.h"
#include "TShortRingSignal.h"

#include <algorithm>

TDecimator::TDecimator(int factor)
    : m_factor(std::max(1, factor))
    , m_input(std::max(MaxRun * std::min(m_factor, 16), m_factor))
    , m_output(TSignal::MaxChannels * MaxRun)
{
    for (int c = 0; c < TSignal::MaxChannels; ++c)
        m_channels[c] = m_output.data() + c * MaxRun;
}

namespace {

// The truncated mean of each `factor` int16 samples. The double sum of whole
// samples is exact and its quotient lies at least 1 / factor from the next
// whole number unless it is one, so C++'s truncating integer division gives
// the very values of the double path.
template <int Factor> void meanRun(const int16_t* x, int run, int16_t* out)
{
    for (int f = 0; f < run; ++f) {
        int sum = 0;
        for (int k = 0; k < Factor; ++k)
            sum += x[f * Factor + k];
        out[f] = static_cast<int16_t>(sum / Factor);
    }
}

void meanRun(const int16_t* x, int run, int factor, int16_t* out)
{
    if (factor == 2)
        return meanRun<2>(x, run, out);
    if (factor == 4)
        return meanRun<4>(x, run, out);
    for (int f = 0; f < run; ++f, x += factor) {
        long long sum = 0;
        for (int k = 0; k < factor; ++k)
            sum += x[k];
        out[f] = static_cast<int16_t>(sum / factor);
    }
}

} // namespace

void TDecimator::process()
{
    if (!m_source || !m_destination)
        return;
    const int length = m_source->length();
    const int channels = m_source->channelCount();
    const int capacity = static_cast<int>(m_input.size()) / m_factor;
    const TShortRingSignal* shorts = dynamic_cast<const TShortRingSignal*>(m_source);
    if (shorts && m_shortInput.size() < m_input.size())
        m_shortInput.resize(m_input.size());
    while (m_position < length - m_factor) {
        const long steps = (static_cast<long>(length) - 1 - m_factor - m_position) / m_factor + 1;
        const int run = static_cast<int>(std::min<long>(std::min(MaxRun, capacity), steps));
        for (int c = 0; c < channels; ++c) {
            if (shorts) {
                // Straight from the ring, without a pass through doubles.
                int16_t* x = m_shortInput.data();
                shorts->forEachStretch(
                    c, m_position, run * m_factor, [x](int at, const int16_t* values, int n) {
                        if (values)
                            std::copy(values, values + n, x + at);
                        else
                            std::fill(x + at, x + at + n, int16_t(0));
                    });
                meanRun(x, run, m_factor, m_channels[c]);
                continue;
            }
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
