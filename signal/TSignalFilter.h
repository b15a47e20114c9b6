#pragma once

class TSignal;

// A streaming filter: each process() consumes the source samples that arrived
// since the last call and appends its output frame by frame to the
// destination. Source and destination are borrowed and must outlive the
// filter's use; process() does nothing until both are set.
class TSignalFilter
{
public:
    TSignalFilter() = default;
    TSignalFilter(const TSignalFilter&) = delete;
    TSignalFilter& operator=(const TSignalFilter&) = delete;
    virtual ~TSignalFilter();

    // Restarts at startPosition (in source samples); nothing else carries over.
    virtual void setSource(TSignal* source, int startPosition);
    virtual void process() = 0;

    void setDestination(TSignal* destination) { m_destination = destination; }
    TSignal* source() const { return m_source; }
    TSignal* destination() const { return m_destination; }
    int position() const { return m_position; } // next source sample to consume

protected:
    TSignal* m_source = nullptr;
    TSignal* m_destination = nullptr;
    int m_position = 0;
};
