#include "TMonitorSignalSource.h"

#include "TEcgAnalyzer.h"
#include "TSaturation.h"
#include "TShortRingSignal.h"

TMonitorSignalSource::TMonitorSignalSource(
    TEcgAnalyzer* analyzer, int resolutionBits, int sampleOffset)
    : m_analyzer(analyzer)
    , m_limit(TSaturation::limitFor(resolutionBits))
    , m_sampleOffset(sampleOffset)
{
}

bool TMonitorSignalSource::findOutOfRange(int channel, int from, int to, int* runStart, int* runEnd)
{
    // The ring that feeds the display filters: the filters' output shares its
    // sample numbers, but their baseline stages take a clipped plateau away.
    // Asked for each time, since a filter rebuild replaces the ring.
    const TSignal* signal = m_analyzer != nullptr ? m_analyzer->displayRing() : nullptr;
    int start = 0;
    int end = 0;
    if (!TSaturation::findRun(
            signal, channel, from + m_sampleOffset, to + m_sampleOffset, m_limit, &start, &end))
        return false;
    *runStart = start - m_sampleOffset;
    *runEnd = end - m_sampleOffset;
    return true;
}
