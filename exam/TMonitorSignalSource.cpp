#include "TMonitorSignalSource.h"

#include "TEcgAnalyzer.h"
#include "TSaturation.h"

TMonitorSignalSource::TMonitorSignalSource(
    TEcgAnalyzer* analyzer, int resolutionBits, int sampleOffset)
    : m_analyzer(analyzer)
    , m_limit(TSaturation::limitFor(resolutionBits))
    , m_sampleOffset(sampleOffset)
{
}

bool TMonitorSignalSource::findOutOfRange(int channel, int from, int to, int* runStart, int* runEnd)
{
    // Asked for the display signal each time: a filter rebuild replaces it.
    const TSignal* signal = m_analyzer != nullptr ? m_analyzer->displaySignal() : nullptr;
    int start = 0;
    int end = 0;
    if (!TSaturation::findRun(
            signal, channel, from + m_sampleOffset, to + m_sampleOffset, m_limit, &start, &end))
        return false;
    *runStart = start - m_sampleOffset;
    *runEnd = end - m_sampleOffset;
    return true;
}
