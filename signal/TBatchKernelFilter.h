#pragma once

#include "TKernelFilter.h"

#include <cstdint>
#include <vector>

// A TKernelFilter that computes its output in runs: one read of the source per
// channel and run, and several outputs summed side by side. Each output is
// summed in the same order as TKernelFilter's, so the samples are identical; the
// live chain's long stages (up to 1501 taps on 14 channels) need the speed.
// A run of frames is appended at once.
class TBatchKernelFilter : public TKernelFilter
{
public:
    TBatchKernelFilter(const double* coefficients, int count, int delay);

    void process() override;

private:
    static constexpr int MaxRun = 256;

    std::vector<double> m_reversed; // h[n - 1 - j] at j
    int m_count;
    int m_delay;
    std::vector<double> m_input; // count - 1 + MaxRun samples of one channel, and spare
    std::vector<int16_t> m_output; // MaxRun samples per channel
    int16_t* m_channels[TSignal::MaxChannels];
};
