#pragma once

#include "TKernelFilterOf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

// Sums `run` outputs of a kernel side by side: out[r] = sum h[j] * x[r + j]
// over j < n, where h is the kernel reversed (h[n - 1 - j] at j) and x holds
// n - 1 + run samples and KernelRunSpare more (read, their sums dropped). Each output adds its
// terms in TKernelFilterOf's order, so the sums are the same to the last bit; int16 output
// saturates.
constexpr int KernelRunSpare = 32;
void sumKernelRun(const double* h, int n, const double* x, double* out, int run);
void sumKernelRun(const double* h, int n, const double* x, int16_t* out, int run);
// The same int16 outputs for a symmetric kernel (h[j] == h[n - 1 - j]), with
// about half the arithmetic: the two samples a weight meets are added first.
// That sum may differ from the ordered one in its last bits, so an output
// whose sum lies within their possible distance of an integer, where
// truncation could tell them apart, is summed again in order. weight is the
// sum of |h[j]|.
void sumSymmetricKernelRun(
    const double* h, int n, const double* x, int16_t* out, int run, double weight);

// A kernel filter on Base (a TKernelFilterOf<Sample>) that computes its output
// in runs: one read of the source per channel and run, and a run of frames
// appended at once. The live chain's long stages (up to 1501 taps on 14
// channels) need the speed; int16 output saturates as Base's does.
template <class Base, class Sample> class TKernelRunFilterOf : public Base
{
    static_assert(std::is_base_of_v<TKernelFilterOf<Sample>, Base>);

public:
    TKernelRunFilterOf(const double* coefficients, int count, int delay)
        : Base(coefficients, count, delay)
        , m_count(coefficients && count > 0 ? count : 0)
        , m_delay(delay)
        , m_input(m_count + MaxRun + KernelRunSpare)
        , m_output(TSignal::MaxChannels * MaxRun)
    {
        if (m_count > 0)
            m_reversed.assign(coefficients, coefficients + m_count);
        std::reverse(m_reversed.begin(), m_reversed.end());
        // The live chain's long stages are all symmetric.
        if (std::is_same_v<Sample, int16_t> && m_count >= MinFolded
            && std::equal(m_reversed.begin(), m_reversed.end(), m_reversed.rbegin())) {
            m_weight = 0.0;
            for (double h : m_reversed)
                m_weight += std::fabs(h);
        }
        for (int c = 0; c < TSignal::MaxChannels; ++c)
            m_channels[c] = m_output.data() + c * MaxRun;
    }

    void process() override
    {
        TSignal* source = this->m_source;
        TSignal* destination = this->m_destination;
        if (!source || !destination)
            return;
        const int length = source->length();
        const int channels = std::min(source->channelCount(), int(TSignal::MaxChannels));
        const int n = m_count;
        while (this->m_position < length - m_delay) {
            const int position = this->m_position;
            const int run = std::min(MaxRun, length - m_delay - position);
            for (int c = 0; c < channels; ++c) {
                // x[r + j] is input position + r + 1 + delay - n + j, weighed by h[n - 1 - j].
                if (n > 0)
                    source->getSamples(c, position + 1 + m_delay - n, n - 1 + run, m_input.data());
                if constexpr (std::is_same_v<Sample, int16_t>) {
                    if (m_weight > 0.0) {
                        sumSymmetricKernelRun(
                            m_reversed.data(), n, m_input.data(), m_channels[c], run, m_weight);
                        continue;
                    }
                }
                sumKernelRun(m_reversed.data(), n, m_input.data(), m_channels[c], run);
            }
            if constexpr (std::is_same_v<Sample, int16_t>)
                destination->appendChannels(m_channels, run);
            else
                destination->appendChannelsDouble(m_channels, run);
            this->m_position += run;
        }
    }

private:
    static constexpr int MaxRun = 256;
    static constexpr int MinFolded = 64; // shorter kernels gain too little

    std::vector<double> m_reversed; // h[n - 1 - j] at j
    int m_count;
    int m_delay;
    double m_weight = 0.0; // sum of |h| where the folded sum is used
    std::vector<double> m_input; // count - 1 + MaxRun samples of one channel, and spare
    std::vector<Sample> m_output; // MaxRun samples per channel
    Sample* m_channels[TSignal::MaxChannels];
};
