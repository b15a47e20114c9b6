#pragma once

#include "TKernelFilterOf.h"

// TKernelFilter with double output, appended with appendChannelsDouble
// (meant for a TDoubleRingSignal destination; a short ring saturates).
class TDoubleKernelFilter : public TKernelFilterOf<double>
{
public:
    TDoubleKernelFilter(const double* coefficients, int count, int delay)
        : TKernelFilterOf(coefficients, count, delay)
    {
    }
};
