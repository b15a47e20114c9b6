#pragma once

#include "TDisplaySources.h"

class TEcgAnalyzer;

// Saturated runs of the samples behind the live displays (the engine's display
// ring, before any display filter), in the displays' sample numbers. The
// monitor window owns it (unique_ptr) and clears it from the displays, or
// outlives them, before deleting it; the engine must outlive it.
class TMonitorSignalSource final : public TOutOfRangeSource
{
public:
    // resolutionBits: those of the study's sample file.
    TMonitorSignalSource(TEcgAnalyzer* analyzer, int resolutionBits, int sampleOffset = 0);

    bool findOutOfRange(int channel, int from, int to, int* runStart, int* runEnd) override;
    int limit() const { return m_limit; }

private:
    TEcgAnalyzer* m_analyzer; // not owned
    int m_limit;
    int m_sampleOffset;
};
