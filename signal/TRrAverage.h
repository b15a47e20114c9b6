#pragma once

#include <memory>

// Running mean of the last `size` RR intervals. add returns the mean of the
// positive values held before the new one, never including it.
class TRrAverage
{
public:
    explicit TRrAverage(int size); // TError for size < 1

    double add(double rr);
    // All slots 0.0, next slot 0, mean 0.0.
    void reset();

    int size() const { return m_size; }
    double mean() const { return m_mean; }
    double value(int slot) const { return m_values[slot]; }
    int positiveCount() const; // slots holding a value above 0.0

private:
    std::unique_ptr<double[]> m_values;
    double m_mean = 0.0;
    int m_size;
    int m_next = 0;
};
