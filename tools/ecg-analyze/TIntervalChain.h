#pragma once

// The analysis chain with the examination engine's average-beat path on top:
// each beat's fiducial times are refined on the raw samples and the beat goes
// into a 20 s average beat over the input low-pass, as the engine does. The
// averages can be captured once at a chosen time (where a reference was
// annotated) and are read at the end.

#include "TAnalysisChain.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TChannel.h"
#include "TInputFilter.h"
#include "TShortRingSignal.h"
#include "TVector.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// What the average held at one moment, with the beats it was made of.
struct TAverageSnapshot
{
    bool taken = false;
    double time = 0.0; // s, when it was captured
    int rate = 0;
    int preSamples = 0;
    int referenceChannel = 0;
    int beatCount = 0;
    double meanRR = 0.0;
    std::vector<TVector> averages; // per channel
    std::vector<double> rTimes; // R times (reference channel) of the averaged beats
};

class TIntervalChain : public TAnalysisChain
{
public:
    static constexpr double Window = 20.0; // s, as the engine

    // snapshotTime < 0: no capture before the end.
    TIntervalChain(int channelCount, int samplingRate, double fullScale,
        const std::vector<std::string>& channelNames, double snapshotTime);

    void feedFrames(const int16_t* frames, int frameCount);

    void onBeat(TBeatDetector* detector, TBeat& beat) override;

    const TAverageSnapshot& snapshot() const { return m_snapshot; }

    TAverageSnapshot capture();

private:
    // The engine's fiducial refinement: each set point moves to the first
    // nearby extremum of the smoothed raw samples.
    void refine(TBeat& beat);

    int m_channelCount;
    std::unique_ptr<TShortRingSignal> m_raw;
    std::unique_ptr<TInputFilter> m_input;
    std::unique_ptr<TAverageBeat> m_average;
    std::deque<TBeat> m_window;
    double m_snapshotTime;
    TAverageSnapshot m_snapshot;
};
