#pragma once

#include "TKernelFilterOf.h"

#include <vector>

// TKernelFilter with double output, appended with appendChannelsDouble
// (meant for a TDoubleRingSignal destination; a short ring saturates).
// It computes in runs as TBatchKernelFilter does: one read of the source per
// channel and run, each output summed in TKernelFilterOf's order, so the
// values are the same to the last bit. A run of frames is appended at once.
class TDoubleKernelFilter : public TKernelFilterOf<double>
{
public:
    TDoubleKernelFilter(const double* coefficients, int count, int delay);

    void process() override;

private:
    static constexpr int MaxRun = 256;

    std::vector<double> m_reversed; // h[n - 1 - j] at j
    int m_count;
    int m_delay;
    std::vector<double> m_input; // count - 1 + MaxRun samples of one channel, and spare
    std::vector<double> m_output; // MaxRun samples per channel
    double* m_channels[TSignal::MaxChannels];
};
