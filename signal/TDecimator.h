#pragma once

#include "TSignal.h"
#include "TSignalFilter.h"

#include <cstdint>
#include <vector>

// Block-mean decimator: one frame, the truncated mean of `factor` source
// frames, per step. A step is taken only while position + factor < length.
// A factor below 1 acts as 1, so process() always advances. Source samples
// are read in runs, a run of frames is appended at once.
class TDecimator : public TSignalFilter
{
public:
    explicit TDecimator(int factor);

    void process() override;
    int factor() const { return m_factor; }

private:
    static constexpr int MaxRun = 256;

    int m_factor;
    std::vector<double> m_input; // the source samples of one channel and run
    std::vector<int16_t> m_shortInput; // the same from a short ring
    std::vector<int16_t> m_output; // MaxRun frames per channel
    int16_t* m_channels[TSignal::MaxChannels];
};
