#pragma once

#include "TKernelRun.h"

// TKernelFilter with double output, appended with appendChannelsDouble
// (meant for a TDoubleRingSignal destination; a short ring saturates). It
// computes in runs as TBatchKernelFilter does, with TKernelFilterOf's values
// to the last bit.
class TDoubleKernelFilter : public TKernelRunFilterOf<TKernelFilterOf<double>, double>
{
public:
    using TKernelRunFilterOf::TKernelRunFilterOf;
};
