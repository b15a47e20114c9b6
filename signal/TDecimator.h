#pragma once

#include "TSignal.h"
#include "TSignalFilter.h"

#include <cstdint>

// Block-mean decimator: one frame, the truncated mean of `factor` source
// frames, per step. A step is taken only while position + factor < length.
// A factor below 1 acts as 1, so process() always advances.
class TDecimator : public TSignalFilter
{
public:
    explicit TDecimator(int factor);

    void process() override;
    int factor() const { return m_factor; }

private:
    int m_factor;
    int16_t m_frame[TSignal::MaxChannels] = {};
    int16_t* m_channels[TSignal::MaxChannels];
};
