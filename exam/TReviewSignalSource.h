#pragma once

#include "TDisplaySources.h"

class TSignal;

// Saturated runs of the study's sample file, for the review browsers. The
// review window owns it (unique_ptr); the sample file must outlive it.
class TReviewSignalSource final : public TOutOfRangeSource
{
public:
    explicit TReviewSignalSource(TSignal* signal); // the bound from the file's resolution

    bool findOutOfRange(int channel, int from, int to, int* runStart, int* runEnd) override;
    int clamp() const { return m_clamp; }

private:
    TSignal* m_signal; // not owned
    int m_clamp;
};
