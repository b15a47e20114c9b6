/*
 * Averages the stored values before storing the new one: adding 3, 6, 9, 12 returns 0, 3, 4.5, 6.
 */
#include "TRunningMean.h"

double TRunningMean::add(double v)
{
    double sum = 0.0;
    for (int i = 0; i < m_count; ++i)
        sum += m_values[i];
    m_last = m_count > 0 ? sum / m_count : 0.0;
    m_values[m_writeIndex] = v;
    m_writeIndex = (m_writeIndex + 1) % capacity;
    if (m_count < capacity)
        ++m_count;
    return m_last;
}

void TRunningMean::reset()
{
    *this = TRunningMean();
}
