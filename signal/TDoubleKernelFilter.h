#pragma once

#include "TSignal.h"
#include "TSignalFilter.h"

#include <vector>

// TKernelFilter with double output, appended with appendChannelsDouble
// (meant for a TDoubleRingSignal destination; a short ring saturates).
class TDoubleKernelFilter : public TSignalFilter
{
public:
    TDoubleKernelFilter(const double* coefficients, int count, int delay);

    void process() override;

private:
    std::vector<double> m_coefficients;
    int m_count;
    int m_delay;
    std::vector<double> m_scratch;
    double m_frame[TSignal::MaxChannels] = {};
    double* m_channels[TSignal::MaxChannels];
};
