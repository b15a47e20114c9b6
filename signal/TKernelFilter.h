#pragma once

#include "TSignal.h"
#include "TSignalFilter.h"

#include <cstdint>
#include <vector>

// Causal FIR with its delay compensated: output sample `position` is
// sum h[m] * x[position + delay - m], so with delay = count / 2 and a
// symmetric kernel it is centred on input `position`. Runs while
// position < length - delay, one output frame per input frame.
class TKernelFilter : public TSignalFilter
{
public:
    TKernelFilter(const double* coefficients, int count, int delay);

    void process() override;

private:
    std::vector<double> m_coefficients;
    int m_count;
    int m_delay;
    std::vector<double> m_scratch;
    int16_t m_frame[TSignal::MaxChannels] = {};
    int16_t* m_channels[TSignal::MaxChannels];
};
