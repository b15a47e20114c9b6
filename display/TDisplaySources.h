#pragma once

// Out-of-range (saturated) runs of a signal channel, asked by the trace
// widgets. Implemented by the windows; never owned or deleted by a widget.
class TOutOfRangeSource
{
public:
    // The first run within [from, to): runStart its first sample, runEnd the
    // first in-range sample after it, or to. False, outputs untouched, when none.
    virtual bool findOutOfRange(int channel, int from, int to, int* runStart, int* runEnd) = 0;

protected:
    ~TOutOfRangeSource() = default;
};

// ST measurement points of a channel's current average beat, as sample
// indexes into that average, and the ST level in millivolts.
class TStMeasureSource
{
public:
    virtual bool stMeasurement(int channel, int* isoPos, int* jPos, int* stPos, double* stLevel)
        = 0;

protected:
    ~TStMeasureSource() = default;
};
