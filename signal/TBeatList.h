#pragma once

class TBeat;
class TSignal;

// An index-addressed store of beats in ascending start time (the order they
// were appended), with searches by time and walks over the valid beats.
// Implemented in memory (TMemoryBeatList) and by the study's beat file.
class TBeatList
{
public:
    explicit TBeatList(TSignal* signal); // not owned
    TBeatList(const TBeatList&) = delete;
    TBeatList& operator=(const TBeatList&) = delete;
    virtual ~TBeatList();

    virtual TSignal* signal() const;
    virtual int count() const = 0;
    // False outside 0..count-1; else `out` is reset and filled, with index set.
    virtual bool get(int index, TBeat& out) = 0;
    virtual bool getNext(int index, TBeat& out);
    virtual bool getPrevious(int index, TBeat& out);
    virtual bool getFirst(TBeat& out);
    virtual bool getLast(TBeat& out);
    virtual int append(const TBeat& beat) = 0; // the index given to the beat
    virtual void update(const TBeat& beat) = 0; // rewrites the beat at beat.index
    virtual void markDeleted(int index) = 0; // status -1
    virtual void unmarkDeleted(int index) = 0; // status 0

    // Binary searches, one get per probe. `out` is unspecified after false.
    bool findAt(double t, TBeat& out); // startTime <= t < startTime + duration
    bool findFirstAfter(double t, TBeat& out); // first with startTime > t
    bool findLastBefore(double t, TBeat& out); // last with startTime < t
    bool getFirstValid(TBeat& out);
    bool getLastValid(TBeat& out);
    bool getNextValid(int index, TBeat& out);
    bool getPreviousValid(int index, TBeat& out);

protected:
    TSignal* m_signal;
};
