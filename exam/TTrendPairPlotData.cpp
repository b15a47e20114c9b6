/*
 * Interleaves two trends into one series: with 3 systolic and 4 diastolic points count() gives 6,
 * and points 4 and 5 both read index 2.
 */
#include "TTrendPairPlotData.h"

#include "TResult.h"

#include <algorithm>

TTrendPairPlotData::TTrendPairPlotData(TResultTrend* systolic, TResultTrend* diastolic)
    : m_a(systolic)
    , m_b(diastolic)
{
}

int TTrendPairPlotData::count()
{
    if (m_a == nullptr || m_b == nullptr)
        return 0;
    return 2 * std::min(m_a->count(), m_b->count());
}

double TTrendPairPlotData::x(int i)
{
    return trendOf(i)->x(i / 2);
}

double TTrendPairPlotData::y(int i)
{
    return trendOf(i)->y(i / 2);
}
