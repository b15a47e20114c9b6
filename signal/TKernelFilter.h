#pragma once

#include "TKernelFilterOf.h"

#include <cstdint>

// The int16 kernel filter (the live chain's FIR stages), saturating its output.
class TKernelFilter : public TKernelFilterOf<int16_t>
{
public:
    TKernelFilter(const double* coefficients, int count, int delay)
        : TKernelFilterOf(coefficients, count, delay)
    {
    }
};
