/*
 * Adapts one trend to the plot interface; without a trend count() is 0, leaving nothing to read.
 */
#include "TTrendPlotData.h"

#include "TResult.h"

TTrendPlotData::TTrendPlotData(TResultTrend* trend)
    : m_trend(trend)
{
}

int TTrendPlotData::count()
{
    return m_trend != nullptr ? m_trend->count() : 0;
}

double TTrendPlotData::x(int i)
{
    return m_trend->x(i);
}

double TTrendPlotData::y(int i)
{
    return m_trend->y(i);
}
