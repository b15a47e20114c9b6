/*
 * Measures ST level and slope per lead on the average beat. measure() delineates each lead's
 * average, places three points from the P and QRS limits, smooths both values, and feeds them to
 * the results and the stage means. closeStage() writes those means out and clears them, while the
 * smoothing carries on across stages until reset().
 */
#include "TStTracker.h"

#include "TAverageBeat.h"
#include "TBeat.h"
#include "TResultSet.h"
#include "TSignal.h"
#include "TVector.h"
#include "TWaveletDelineator.h"

#include <algorithm>
#include <utility>

TStTracker::TStTracker(TAverageBeat* averageBeat, int analysisRate, int factor)
    : m_averageBeat(averageBeat)
    , m_analysisRate(analysisRate)
    , m_factor(factor)
    , m_delineator(std::make_unique<TWaveletDelineator>())
{
}

TStTracker::~TStTracker() = default;

void TStTracker::reset()
{
    clearStage();
    for (int i = 0; i < MaxLeads; ++i) {
        m_marks[i] = TMark();
        // A new recording must not inherit the last one's smoothing.
        m_levelMeans[i].reset();
        m_slopeMeans[i].reset();
    }
}

void TStTracker::clearStage()
{
    for (int i = 0; i < MaxLeads; ++i) {
        m_stageLevel[i] = 0.0;
        m_stageSlope[i] = 0.0;
        m_beatsInStage[i] = 0;
    }
}

void TStTracker::closeStage(int stage, int leads, TResultSet& results)
{
    for (int i = 0; i < std::min(leads, MaxLeads); ++i)
        results.setStageSt(stage, i, m_stageLevel[i], m_stageSlope[i]);
    clearStage();
}

void TStTracker::measure(const TBeat& beat, double t, TResultSet& results)
{
    const int f = m_factor;
    const int rate = m_analysisRate;
    const int leads = beat.signal ? std::min(beat.signal->channelCount(), MaxLeads) : 0;
    const double u = beat.signal ? beat.signal->unitsPerLsb() : 0.0;
    const bool haveBeats = m_averageBeat->beatCount() > 0;
    for (int i = 0; i < leads; ++i) {
        // Cleared first, so a lead skipped below reports no marks, while its smoothed values and
        // stage means stay as they were.
        m_marks[i] = TMark();
        if (!haveBeats)
            continue;
        TVector w = m_averageBeat->channelAverage(i);
        if (w.count() == 0)
            continue;
        if (f > 1) {
            TVector reduced;
            TVector::decimateMean(reduced, w, f);
            w = std::move(reduced);
        }
        // The delineator works at the analysis rate, so the pre-trigger length is divided by the
        // factor and the RR interval in seconds is multiplied by the rate.
        m_delineator->delineate(w, rate, m_averageBeat->preSamples() / f,
            static_cast<int>(rate * beat.globalValue(TBeat::GlobalRr)));
        const int on = m_delineator->qrsOnset();
        const int off = m_delineator->qrsOffset();
        if (on == 0 || off == 0)
            continue;
        const int pOff = m_delineator->pOffset();
        // Midway between P end and QRS onset: 40 and 50 give 45. Without a P wave it is 2.5
        // samples before the onset, so 50 gives 47.
        const int iso = pOff != 0 ? (pOff + on) / 2 : static_cast<int>(on - 2.5);
        const int j = static_cast<int>(off + 2.5);
        const int st = off + 20;
        // A delineation near either end of the average leaves no ST segment.
        if (iso < 0 || st >= w.count() || j >= st)
            continue;
        m_marks[i] = { iso * f, j * f, st * f };
        const double level = (w[j] - w[iso]) * u;
        // Rise per second from J to ST. With off at 80, j is 82 and st is 100, so the difference
        // is divided by 18 samples and multiplied by the rate.
        const double slope = (w[st] - w[j]) * u * rate / (st - j);

        // The stage mean runs over the beats measured in this lead only.
        const int n = m_beatsInStage[i]++;
        const double l = m_levelMeans[i].add(level);
        const double s = m_slopeMeans[i].add(slope);
        results.addSt(i, t, l, s);
        // Running mean of the smoothed values: a mean of 1.0 over 3 beats and a new 2.0 give (3 *
        // 1.0 + 2.0) / 4 = 1.25.
        m_stageLevel[i] = (n * m_stageLevel[i] + l) / (n + 1);
        m_stageSlope[i] = (n * m_stageSlope[i] + s) / (n + 1);
    }
}

double TStTracker::level(int lead) const
{
    return validLead(lead) ? m_levelMeans[lead].last() : 0.0;
}

double TStTracker::stageLevel(int lead) const
{
    return validLead(lead) ? m_stageLevel[lead] : 0.0;
}

double TStTracker::stageSlope(int lead) const
{
    return validLead(lead) ? m_stageSlope[lead] : 0.0;
}

TStTracker::TMark TStTracker::mark(int lead) const
{
    return validLead(lead) ? m_marks[lead] : TMark();
}
