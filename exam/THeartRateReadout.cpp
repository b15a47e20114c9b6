#include "THeartRateReadout.h"

#include "TBeat.h"
#include "TEcgAnalyzer.h"
#include "TMemoryBeatList.h"
#include "TShortRingSignal.h"

#include <limits>

int THeartRateReadout::heartRateOf(double meanRr)
{
    if (!(meanRr > 0.0))
        return 0;
    const double bpm = 60.0 / meanRr;
    // Converting a value past an int's range is undefined.
    if (!(bpm < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
        return 0;
    return static_cast<int>(bpm);
}

THeartRateReadout::TReading THeartRateReadout::read(double beatTime, double meanRr, double now)
{
    TReading reading;
    if (meanRr > 0.0)
        m_knownRr = meanRr;
    // Without a mean RR there is no rate to show, and none yet (the first
    // beats) or none any more (an irregular run) to judge the beat's age by:
    // the last one known stands in.
    if (m_knownRr <= 0.0)
        return reading;
    const double until = bound(beatTime, m_knownRr);
    // A beat handed over late, from before the bound that brought the
    // dashes, tells of the time before the pause, not of now.
    if (now > until || (m_stale && beatTime <= m_staleBound)) {
        if (!m_stale) {
            m_stale = true;
            m_staleBound = until;
        }
        reading.shown = Shown::None;
        return reading;
    }
    m_stale = false;
    const int bpm = heartRateOf(meanRr);
    if (bpm <= 0)
        return reading;
    reading.shown = Shown::Rate;
    reading.bpm = bpm;
    return reading;
}

THeartRateReadout::TReading THeartRateReadout::read(const TEcgAnalyzer& engine, double now)
{
    TBeat last;
    if (!engine.beats()->getLast(last))
        return TReading();
    // The engine's beats lie on the acquisition's time axis, which runs
    // ahead of the recording's by the time acquired before Start.
    const double recordStart = engine.rawRing()->sampleToSeconds(engine.recordStart());
    return read(last.globalValue(TBeat::GlobalBeatTime) - recordStart,
        last.globalValue(TBeat::GlobalMeanRr), now);
}
