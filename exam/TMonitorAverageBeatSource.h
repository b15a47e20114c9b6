#pragma once

#include "TDisplaySources.h"

class TEcgAnalyzer;

// The engine's ST points and level of a lead, for the live displays' average
// beat panel. Owned by the monitor window (unique_ptr); the engine outlives it.
class TMonitorAverageBeatSource final : public TStMeasureSource
{
public:
    explicit TMonitorAverageBeatSource(TEcgAnalyzer* analyzer);

    // True only when the isoelectric, J and ST points are all known (non-zero).
    bool stMeasurement(int channel, int* isoPos, int* jPos, int* stPos, double* stLevel) override;

private:
    TEcgAnalyzer* m_analyzer; // not owned
};
