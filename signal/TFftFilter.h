#pragma once

#include "TSignal.h"
#include "TSignalFilter.h"

#include <cstdint>
#include <memory>

// Baseline removal in the frequency domain: a 1024-sample window slides over
// the source in steps of 64; bins 0, +-1 and +-2 of its spectrum are cleared and
// only the 64 samples in the window's middle (entries 480..543) are kept, so
// each output sample comes from a window centred on it. Output sample j is the
// filtered source sample startPosition + j; it trails the input by 480 to 543
// samples. The destination must have the source's channel count.
class TFftFilter : public TSignalFilter
{
public:
    static constexpr int WindowLength = 1024;
    static constexpr int OutputRun = 64;
    static constexpr int OutputStart = 480;
    static constexpr int WindowStep = 64;

    TFftFilter();
    ~TFftFilter() override;

    void process() override;

    // In-place 1024-point transforms without scaling, natural order in and out;
    // any other n is ignored.
    static void forwardFft(double* real, double* imag, int n);
    static void inverseFft(double* real, double* imag, int n);

    int fill() const { return m_fill; }

private:
    void filterWindow(int channels);

    // real and imaginary parts of each channel's window, WindowLength each.
    std::unique_ptr<double[]> m_real;
    std::unique_ptr<double[]> m_imag;
    int m_fill = OutputStart;
    std::unique_ptr<int16_t[]> m_output; // OutputRun samples per channel
    int16_t* m_outputs[TSignal::MaxChannels];
};
