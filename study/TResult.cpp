/*
 * Stores results by stage number and as a trend over time. The trend keeps times and values in two
 * vectors whose equal positions belong together, so each change touches both. Looking up a value
 * halves the range by time and therefore needs ascending times: insert keeps that order, while
 * append leaves it to the caller.
 */
#include "TResult.h"

#include <algorithm>

double TResultArray::at(int stage) const
{
    if (stage < 0 || stage >= static_cast<int>(m_values.size()))
        return 0.0;
    return m_values[static_cast<size_t>(stage)];
}

double TResultArray::maxValue() const
{
    // Starting from 0 means an empty or all-negative array gives 0.
    double best = 0.0;
    for (double v : m_values)
        best = std::max(best, v);
    return best;
}

void TResultArray::set(int stage, double value)
{
    if (stage < 0)
        return;
    // Fills the gap with zeros: setting stage 3 in an empty array makes four entries.
    if (stage >= static_cast<int>(m_values.size()))
        m_values.resize(static_cast<size_t>(stage) + 1, 0.0);
    m_values[static_cast<size_t>(stage)] = value;
}

void TResultTrend::clear()
{
    m_x.clear();
    m_y.clear();
}

void TResultTrend::append(double time, double value)
{
    m_x.push_back(time);
    m_y.push_back(value);
}

void TResultTrend::insert(double time, double value)
{
    // Scan from the end: the usual insert is near the newest point.
    size_t i = m_x.size();
    // The strict comparison puts a sample after those of equal time.
    while (i > 0 && m_x[i - 1] > time)
        --i;
    m_x.insert(m_x.begin() + static_cast<std::ptrdiff_t>(i), time);
    m_y.insert(m_y.begin() + static_cast<std::ptrdiff_t>(i), value);
}

double TResultTrend::valueAt(double t) const
{
    int n = count();
    if (n == 0)
        return 0.0;
    if (t <= m_x[0])
        return m_y[0];
    if (t >= m_x[static_cast<size_t>(n - 1)])
        return m_y[static_cast<size_t>(n - 1)];
    int lo = 0;
    int hi = n - 1;
    // Keeps t between the times at lo and hi until they are neighbours.
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (t >= m_x[static_cast<size_t>(mid)])
            lo = mid;
        else
            hi = mid;
    }
    // The nearer sample wins, without interpolation; a tie takes the earlier, so 15 between 10 and
    // 20 gives the value at 10.
    if (m_x[static_cast<size_t>(hi)] - t >= t - m_x[static_cast<size_t>(lo)])
        return m_y[static_cast<size_t>(lo)];
    return m_y[static_cast<size_t>(hi)];
}
