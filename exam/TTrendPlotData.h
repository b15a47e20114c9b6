#pragma once

#include "TPlotData.h"

class TResultTrend;

// One result trend as a plot series: x in seconds of the recording. Owned by
// the window (unique_ptr); the study's trend outlives it.
class TTrendPlotData final : public TPlotData
{
public:
    explicit TTrendPlotData(TResultTrend* trend);

    int count() override;
    double x(int i) override;
    double y(int i) override;

private:
    TResultTrend* m_trend; // not owned
};
