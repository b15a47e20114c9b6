#pragma once

#include <string>

class TSignal;

// One channel of a signal: its name, the per-column envelope the ECG displays
// draw, a mean and an out-of-range search. Created and owned by its signal.
class TChannel
{
public:
    TChannel(int index, TSignal* owner);
    virtual ~TChannel();

    // Minimum and maximum per display bin, written at [offset, offset + bins).
    // At most about 16 samples are read per bin, so any span costs the same.
    // With wrap, a window running past the newest sample continues one window earlier.
    virtual void getEnvelope(
        int start, int count, int* minOut, int* maxOut, int offset, int bins, bool wrap);
    // Bins firstBin to lastBin of that envelope alone, the same values, at
    // [firstBin, lastBin] of the outputs: a live sweep redoes only what new
    // samples reach, reading nothing before the bin ahead of firstBin.
    void getEnvelopeBins(int start, int count, int* minOut, int* maxOut, int bins, bool wrap,
        int firstBin, int lastBin);

    int index() const { return m_index; }
    TSignal* owner() const { return m_owner; }
    const char* name() const { return m_name.c_str(); }
    void setName(const char* name) { m_name = name ? name : ""; }

    // Integer mean over [start, start + count), truncated toward zero; 0 for count <= 0.
    int mean(int start, int count) const;
    // First run of samples outside [low, high] in [start, end); runEnd is end
    // when the run lasts to the end. False, outputs untouched, when none.
    bool findOutOfRange(int start, int end, int low, int high, int* runStart, int* runEnd) const;

private:
    int m_index;
    TSignal* m_owner; // not owned
    std::string m_name;
};
