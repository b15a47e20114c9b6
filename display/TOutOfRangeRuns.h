#pragma once

#include <utility>
#include <vector>

class TOutOfRangeSource;

// The out-of-range runs a live sweep shows for one channel, kept from block to
// block: the source is asked only about samples it has not been asked about,
// and again about a run that reached the newest sample, which may go on. The
// window only moves forward; once samples exist, their runs stay as they are.
class TOutOfRangeRuns
{
public:
    void clear();
    // Makes the runs within [from, to) known. A window that moved back is
    // asked again from the start.
    void update(TOutOfRangeSource& source, int channel, int from, int to);
    // Marks the columns strictly inside each run within [from, to), as the
    // display marks a run it has just been given: column 0 is sample origin.
    void mark(int from, int to, int origin, int windowSamples, int sweepWidth,
        std::vector<char>& marked) const;

private:
    std::vector<std::pair<int, int>> m_runs; // [start, end), in order
    int m_from = 0;
    int m_to = 0;
    bool m_known = false;
};
