/*
 * Hands out a lead's ST points and level as the analyzer holds them; without an analyzer the
 * outputs stay untouched, otherwise they are filled even on a false result.
 */
#include "TMonitorAverageBeatSource.h"

#include "TEcgAnalyzer.h"

TMonitorAverageBeatSource::TMonitorAverageBeatSource(TEcgAnalyzer* analyzer)
    : m_analyzer(analyzer)
{
}

bool TMonitorAverageBeatSource::stMeasurement(
    int channel, int* isoPos, int* jPos, int* stPos, double* stLevel)
{
    if (m_analyzer == nullptr)
        return false;
    const TEcgAnalyzer::TStMark mark = m_analyzer->stMark(channel);
    *isoPos = mark.iso;
    *jPos = mark.j;
    *stPos = mark.st;
    *stLevel = m_analyzer->stLevel(channel);
    return mark.iso != 0 && mark.j != 0 && mark.st != 0;
}
