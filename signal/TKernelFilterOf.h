#pragma once

#include "TSampleConversion.h"
#include "TSignal.h"
#include "TSignalFilter.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

// Causal FIR with its delay compensated: output sample `position` is
// sum h[m] * x[position + delay - m], so with delay = count / 2 and a
// symmetric kernel it is centred on input `position`. Runs while
// position < length - delay, one output frame per input frame. int16 output
// saturates; double output is appended with appendChannelsDouble.
template <class Sample> class TKernelFilterOf : public TSignalFilter
{
    static_assert(std::is_same_v<Sample, int16_t> || std::is_same_v<Sample, double>);

public:
    TKernelFilterOf(const double* coefficients, int count, int delay)
        : m_coefficients(coefficients && count > 0 ? coefficients : nullptr,
            coefficients && count > 0 ? coefficients + count : nullptr)
        , m_count(static_cast<int>(m_coefficients.size()))
        , m_delay(delay)
        , m_scratch(std::max(1, m_count))
    {
        for (int c = 0; c < TSignal::MaxChannels; ++c)
            m_channels[c] = &m_frame[c];
    }

    void process() override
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
                // x[j] is input position + 1 + delay - n + j, so h[n - 1 - j] weighs it.
                m_source->getSamples(c, m_position + 1 + m_delay - n, n, x);
                double sum = 0.0;
                for (int j = 0; j < n; ++j)
                    sum += h[n - 1 - j] * x[j];
                if constexpr (std::is_same_v<Sample, int16_t>)
                    m_frame[c] = clampToInt16(sum);
                else
                    m_frame[c] = sum;
            }
            if constexpr (std::is_same_v<Sample, int16_t>)
                m_destination->appendChannels(m_channels, 1);
            else
                m_destination->appendChannelsDouble(m_channels, 1);
            m_position += 1;
        }
    }

private:
    std::vector<double> m_coefficients;
    int m_count;
    int m_delay;
    std::vector<double> m_scratch;
    Sample m_frame[TSignal::MaxChannels] = {};
    Sample* m_channels[TSignal::MaxChannels];
};
