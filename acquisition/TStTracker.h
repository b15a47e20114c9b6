#pragma once

#include "TRunningMean.h"

#include <memory>

class TAverageBeat;
class TBeat;
class TResultSet;
class TWaveletDelineator;

// The ST level and slope of every lead, measured on the average beat after
// each beat: smoothed into the study's trends and averaged over the stage
// under way.
class TStTracker
{
public:
    static constexpr int MaxLeads = 16;

    // Isoelectric, J and ST points of a lead's last measurement, as sample
    // indexes into its average beat at the raw rate; all 0 when not measured.
    struct TMark
    {
        int iso = 0;
        int j = 0;
        int st = 0;
    };

    // The average beat is borrowed; it runs at analysisRate times factor.
    TStTracker(TAverageBeat* averageBeat, int analysisRate, int factor);
    ~TStTracker();
    TStTracker(const TStTracker&) = delete;
    TStTracker& operator=(const TStTracker&) = delete;

    void reset(); // a new recording
    void measure(const TBeat& beat, double t, TResultSet& results);
    // Writes the stage means into a closed stage, then starts the next.
    void closeStage(int stage, int leads, TResultSet& results);

    double level(int lead) const;
    double stageLevel(int lead) const;
    double stageSlope(int lead) const;
    TMark mark(int lead) const;

private:
    static bool validLead(int lead) { return lead >= 0 && lead < MaxLeads; }
    void clearStage();

    TAverageBeat* m_averageBeat; // not owned
    int m_analysisRate;
    int m_factor;
    std::unique_ptr<TWaveletDelineator> m_delineator;
    TRunningMean m_levelMeans[MaxLeads];
    TRunningMean m_slopeMeans[MaxLeads];
    double m_stageLevel[MaxLeads] = {};
    double m_stageSlope[MaxLeads] = {};
    int m_beatsInStage[MaxLeads] = {}; // per lead: a lead's ST may be skipped for a beat
    TMark m_marks[MaxLeads];
};
