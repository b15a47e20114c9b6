/*
 * Answers neighbour, time and validity queries on a beat store using only the count and get that a
 * concrete list supplies. The time searches are binary and rely on beats lying in ascending start
 * time. The validity walks step from beat to beat through the index that get writes into the
 * result.
 */
#include "TBeatList.h"

#include "TBeat.h"

TBeatList::TBeatList(TSignal* signal)
    : m_signal(signal)
{
}

TBeatList::~TBeatList() = default;

TSignal* TBeatList::signal() const
{
    return m_signal;
}

bool TBeatList::getNext(int index, TBeat& out)
{
    return get(index + 1, out);
}

bool TBeatList::getPrevious(int index, TBeat& out)
{
    return get(index - 1, out);
}

bool TBeatList::getFirst(TBeat& out)
{
    return get(0, out);
}

bool TBeatList::getLast(TBeat& out)
{
    // On an empty list this asks for index -1, which get refuses.
    return get(count() - 1, out);
}

// Needs beats that do not overlap, since each probe discards one whole side. A t in a gap between
// beats ends with lo past hi and gives false.
bool TBeatList::findAt(double t, TBeat& out)
{
    int lo = 0;
    int hi = count() - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (!get(mid, out))
            return false;
        if (out.startTime > t)
            hi = mid - 1;
        else if (t >= out.startTime + out.duration)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

bool TBeatList::findFirstAfter(double t, TBeat& out)
{
    int lo = 0;
    int hi = count() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (!get(mid, out))
            return false;
        if (out.startTime > t)
            hi = mid;
        else
            lo = mid + 1;
    }
    // An empty list leaves hi at -1 and fails here. Otherwise one candidate remains, which may
    // still start at or before t when no later beat exists, hence the final comparison.
    if (lo != hi || !get(lo, out))
        return false;
    return out.startTime > t;
}

bool TBeatList::findLastBefore(double t, TBeat& out)
{
    int lo = 0;
    int hi = count() - 1;
    while (lo < hi) {
        // Rounds up because lo = mid keeps the probe: with lo 3 and hi 4, rounding down would
        // probe 3 forever.
        const int mid = lo + (hi - lo + 1) / 2;
        if (!get(mid, out))
            return false;
        if (out.startTime >= t)
            hi = mid - 1;
        else
            lo = mid;
    }
    if (lo != hi || !get(lo, out))
        return false;
    return t > out.startTime;
}

bool TBeatList::getFirstValid(TBeat& out)
{
    if (!getFirst(out))
        return false;
    return out.valid || getNextValid(out.index, out);
}

bool TBeatList::getLastValid(TBeat& out)
{
    if (!getLast(out))
        return false;
    return out.valid || getPreviousValid(out.index, out);
}

bool TBeatList::getNextValid(int index, TBeat& out)
{
    if (!getNext(index, out))
        return false;
    // Steps on from the index of the beat just read, so a run of invalid beats is crossed one get
    // at a time until the list ends.
    while (!out.valid)
        if (!getNext(out.index, out))
            return false;
    return true;
}

bool TBeatList::getPreviousValid(int index, TBeat& out)
{
    if (!getPrevious(index, out))
        return false;
    while (!out.valid)
        if (!getPrevious(out.index, out))
            return false;
    return true;
}
