/*
 * Averages by rescanning a zero-filled ring before storing the new interval, so empty slots and
 * non-positive intervals do not pull the mean down.
 */
#include "TRrAverage.h"

#include "TError.h"

TRrAverage::TRrAverage(int size)
    : m_size(size)
{
    if (size < 1)
        throw TError("RR average needs at least one slot");
    m_values = std::make_unique<double[]>(size); // zeroed
}

double TRrAverage::add(double rr)
{
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < m_size; ++i) {
        if (m_values[i] > 0.0) {
            sum += m_values[i];
            ++count;
        }
    }
    // With size 2, adding 0.8, 1.0 and 0.6 returns 0, 0.8 and 0.9, and the 0.6 takes the slot of
    // the 0.8.
    m_values[m_next] = rr;
    m_next = (m_next + 1) % m_size;
    m_mean = count >= 1 ? sum / count : 0.0;
    return m_mean;
}

void TRrAverage::reset()
{
    for (int i = 0; i < m_size; ++i)
        m_values[i] = 0.0;
    m_next = 0;
    m_mean = 0.0;
}

int TRrAverage::positiveCount() const
{
    int count = 0;
    for (int i = 0; i < m_size; ++i) {
        if (m_values[i] > 0.0)
            ++count;
    }
    return count;
}
