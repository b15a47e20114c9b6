#pragma once

// One series of (x, y) points for the trend plot, in ascending x order.
// Implemented by the windows; the plot never owns or deletes it.
class TPlotData
{
public:
    virtual int count() = 0;
    virtual double x(int i) = 0;
    virtual double y(int i) = 0;

protected:
    ~TPlotData() = default;
};
