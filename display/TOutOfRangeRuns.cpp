/*
 * Keeps one channel's out-of-range runs current as its window moves forward, and turns them into
 * marked columns. An update drops runs the window has left, then asks the source about new samples
 * and about a last run that may have grown. Marking only reads the runs stored by then, so the
 * update has to come first.
 */
#include "TOutOfRangeRuns.h"

#include "TDisplaySources.h"

#include <algorithm>

void TOutOfRangeRuns::clear()
{
    m_runs.clear();
    m_from = 0;
    m_to = 0;
    m_known = false;
}

void TOutOfRangeRuns::update(TOutOfRangeSource& source, int channel, int from, int to)
{
    if (!m_known || from < m_from || to < m_to) {
        m_runs.clear();
        m_to = from;
        m_known = true;
    }
    m_from = from;
    const auto done = std::find_if(m_runs.begin(), m_runs.end(),
        [from](const std::pair<int, int>& run) { return run.second > from; });
    // Runs are in order, so those ending at or before from form a prefix.
    m_runs.erase(m_runs.begin(), done);
    int start = std::max(m_to, from);
    if (!m_runs.empty() && m_runs.back().second >= m_to) {
        // It ended where the samples did: it may have grown since.
        start = std::max(m_runs.back().first, from);
        m_runs.pop_back();
    }
    while (start < to) {
        int runStart = 0;
        int runEnd = 0;
        if (!source.findOutOfRange(channel, start, to, &runStart, &runEnd))
            break;
        m_runs.emplace_back(runStart, runEnd);
        if (runEnd > to || runEnd + 1 <= start)
            break; // past the end, or a source that does not move on
        start = runEnd + 1;
    }
    m_to = to;
}

void TOutOfRangeRuns::mark(int from, int to, int origin, int windowSamples, int sweepWidth,
    std::vector<char>& marked) const
{
    if (windowSamples <= 0)
        return;
    for (const std::pair<int, int>& run : m_runs) {
        const int start = std::max(run.first, from);
        const int end = std::min(run.second, to);
        if (start >= end)
            continue;
        const int x0 = std::max(0,
            static_cast<int>(static_cast<long long>(start - origin) * sweepWidth / windowSamples));
        const int x1 = std::min(sweepWidth,
            static_cast<int>(static_cast<long long>(end - origin) * sweepWidth / windowSamples));
        // With origin 0, 1000 samples over 500 columns and a run of 100 to 110, x0 is 50 and x1 is
        // 55, so columns 51 to 54 are marked.
        for (int x = x0 + 1; x < x1; ++x)
            marked[x] = 1;
    }
}
