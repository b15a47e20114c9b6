#pragma once

class TBeat;
class TBeatDetector;

// Told of every beat a detector appends to its list, excluded beats
// included, synchronously inside TBeatDetector::update and after the append.
class TBeatListener
{
public:
    virtual ~TBeatListener() = default;
    virtual void onBeat(TBeatDetector* detector, TBeat& beat) = 0;
};
