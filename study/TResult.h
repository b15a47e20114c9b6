#pragma once

#include <cstddef>
#include <vector>

// A named numeric result of a study. The kind numbers are stored in documents.
class TResult
{
public:
    enum Kind { Value = 0, Array = 1, Trend = 4 };

    explicit TResult(double initial = 0.0, int type = Value)
        : m_type(type)
        , m_value(initial)
    {
    }
    virtual ~TResult() = default;

    int m_type;
    double m_value;
};

// One value per performed stage (index 0 = first performed stage).
class TResultArray : public TResult
{
public:
    TResultArray()
        : TResult(0.0, Array)
    {
    }

    double at(int stage) const; // 0.0 outside the stored stages
    double maxValue() const; // starts from 0.0
    void set(int stage, double value); // grows with 0.0 as needed; negative ignored

    std::vector<double> m_values;
};

// (time, value) points, times in seconds from the start of recording.
class TResultTrend : public TResult
{
public:
    TResultTrend()
        : TResult(0.0, Trend)
    {
    }
    ~TResultTrend() override = default;

    virtual void clear();
    virtual void append(double time, double value);
    // After the last point whose time is not greater than time.
    virtual void insert(double time, double value);
    virtual int count() const { return static_cast<int>(m_x.size()); }
    virtual double x(int i) const { return m_x[static_cast<std::size_t>(i)]; }
    virtual double y(int i) const { return m_y[static_cast<std::size_t>(i)]; }
    virtual void setY(int i, double value) { m_y[static_cast<std::size_t>(i)] = value; }
    // Value of the nearest point in time; a tie goes to the earlier point.
    virtual double valueAt(double t) const;

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
};
