#pragma once

// Smoothing of one lead's ST values: each result is the mean of the up to
// `capacity` values added before the current one (not including it), so a
// single outlier beat shows only in the following beats' means.
class TRunningMean
{
public:
    static constexpr int capacity = 3;

    double add(double v);
    void reset();

    double last() const { return m_last; }
    int count() const { return m_count; }

private:
    double m_values[capacity] = {};
    double m_last = 0.0;
    int m_writeIndex = 0;
    int m_count = 0;
};
