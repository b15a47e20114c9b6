/*
 * Passes the browsers' search for saturated runs to TSaturation with one bound, computed at
 * construction; a null signal makes it -1, so every search returns false.
 */
#include "TReviewSignalSource.h"

#include "TSaturation.h"
#include "TSignal.h"

TReviewSignalSource::TReviewSignalSource(TSignal* signal)
    : m_signal(signal)
    , m_clamp(signal != nullptr ? TSaturation::limitFor(signal->resolution()) : -1)
{
}

bool TReviewSignalSource::findOutOfRange(int channel, int from, int to, int* runStart, int* runEnd)
{
    return TSaturation::findRun(m_signal, channel, from, to, m_clamp, runStart, runEnd);
}
