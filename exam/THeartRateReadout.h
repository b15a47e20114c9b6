#pragma once

class TEcgAnalyzer;

// The heart rate a monitor shows at a recording time. The detector hands a
// beat over only once later complexes exist, so the newest beat is always a
// little old; past its bound it no longer stands for the rhythm, and the
// monitor shows no rate until a beat after that bound comes.
class THeartRateReadout
{
public:
    enum class Shown {
        Keep, // no rate can be told: the label keeps its text
        Rate,
        None, // "---": no beat for too long
    };
    struct TReading
    {
        Shown shown = Shown::Keep;
        int bpm = 0;
    };

    // int(60 / meanRr) beats per minute from a mean RR in seconds; 0 when the
    // mean RR is not positive, or so small that the rate would not fit an int.
    static int heartRateOf(double meanRr);

    // The hand-over's own delay beyond the RR intervals it waits for.
    static constexpr double kHandOver = 1.0;
    static constexpr double kStale = 3.0;

    // Recording time after which a beat at beatTime with that mean RR is stale.
    static double bound(double beatTime, double meanRr)
    {
        return beatTime + 3.0 * meanRr + kHandOver + kStale;
    }

    // The newest beat's own time and mean RR (seconds, 0 when not known),
    // both on the recording's time axis like now.
    TReading read(double beatTime, double meanRr, double now);
    // The engine's newest beat at the recording time now.
    TReading read(const TEcgAnalyzer& engine, double now);

private:
    double m_knownRr = 0.0; // the newest positive mean RR seen
    bool m_stale = false;
    double m_staleBound = 0.0; // the bound that was passed when the dashes came
};
