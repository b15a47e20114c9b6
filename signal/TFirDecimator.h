#pragma once

#include "TSignal.h"
#include "TSignalFilter.h"

#include <cstdint>
#include <vector>

class TVector;

// Centred FIR low-pass with decimation: output k is the kernel applied around
// input position, then position advances by `factor`. With a symmetric
// odd-length kernel there is no delay. A factor below 2 copies unfiltered.
class TFirDecimator : public TSignalFilter
{
public:
    TFirDecimator(const TVector& kernel, int factor);

    void process() override;

private:
    int m_factor;
    std::vector<double> m_coefficients;
    int m_half;
    int16_t m_frame[TSignal::MaxChannels] = {};
    int16_t* m_channels[TSignal::MaxChannels];
};
