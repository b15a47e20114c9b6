#pragma once

#include <utility>
#include <vector>

// Rational-rate resampling by polyphase windowed-sinc interpolation. Output
// sample m lies at input time m x inRate / outRate exactly, so no delay is
// added; the pass band ends at 0.45 of the lower of the two rates.
class TResampler
{
public:
    TResampler(int inRate, int outRate); // throws std::runtime_error on a rate <= 0

    std::vector<double> resample(const std::vector<double>& in) const;
    // Outputs [from, from + count) of resample(in), the same values, into out;
    // a long recording then needs no whole output at once.
    void resample(const std::vector<double>& in, long from, long count, double* out) const;
    // The same from part of inputLength values: in holds inputs from inputFrom
    // on, at least those that inputSpan() names.
    void resample(const double* in, long inputFrom, long inputLength, long from, long count,
        double* out) const;
    // The inputs [first, second) that outputs [from, from + count) read.
    std::pair<long, long> inputSpan(long inputLength, long from, long count) const;
    long outputLength(long inputLength) const;

private:
    long m_up = 1; // L
    long m_down = 1; // M
    int m_half = 0; // taps each side of the interpolation point
    std::vector<std::vector<double>> m_phases; // L filters of 2 x m_half taps
    int m_width = 0; // inputs four consecutive outputs read
    std::vector<double> m_tables; // per output phase, four outputs' taps side by side
};
