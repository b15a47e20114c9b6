#pragma once

#include "TSignal.h"
#include "TSignalFilter.h"

#include <cstdint>
#include <vector>

class TVector;

// Centred FIR low-pass with decimation: output k is the kernel applied around
// input position, then position advances by `factor`. With a symmetric
// odd-length kernel there is no delay. A factor below 2 copies unfiltered.
// Source samples are read in runs, a run of frames is appended at once.
class TFirDecimator : public TSignalFilter
{
public:
    TFirDecimator(const TVector& kernel, int factor);

    void process() override;

private:
    static constexpr int MaxRun = 256;

    int m_factor;
    std::vector<double> m_coefficients;
    int m_half;
    std::vector<double> m_input; // the source samples of one channel and run
    std::vector<int16_t> m_output; // MaxRun frames per channel
    int16_t* m_channels[TSignal::MaxChannels];
};
