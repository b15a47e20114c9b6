#pragma once

#include "TKernelFilter.h"
#include "TKernelRun.h"

#include <cstdint>

// A TKernelFilter that computes its output in runs, with TKernelFilter's
// samples to the last bit.
class TBatchKernelFilter : public TKernelRunFilterOf<TKernelFilter, int16_t>
{
public:
    using TKernelRunFilterOf::TKernelRunFilterOf;
};
