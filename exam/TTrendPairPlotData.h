#pragma once

#include "TPlotData.h"

class TResultTrend;

// Blood pressures as (diastolic, systolic) pairs of points, which the plot's
// bar style draws as one bar a measurement. Owned by the window (unique_ptr);
// the study's trends outlive it.
class TTrendPairPlotData final : public TPlotData
{
public:
    TTrendPairPlotData(TResultTrend* systolic, TResultTrend* diastolic);

    // Twice the shorter trend: a point without its partner would pair with the next one.
    int count() override;
    double x(int i) override; // even i: diastolic i/2; odd i: systolic i/2
    double y(int i) override;

private:
    const TResultTrend* trendOf(int i) const { return i % 2 == 0 ? m_b : m_a; }

    TResultTrend* m_a; // systolic, not owned
    TResultTrend* m_b; // diastolic, not owned
};
