#pragma once

#include "TFilterKernel.h"

#include <vector>

// FIR over the block window: out[i] = sum h[k] * w(i + delay - k), saturated.
class TFirKernel : public TFilterKernel
{
public:
    TFirKernel(const double* coefficients, int count, int delay);

    void apply(TBlockWindow& window, int16_t* out) override;

private:
    std::vector<double> m_coefficients;
    int m_count;
    int m_delay;
};
