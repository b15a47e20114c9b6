#pragma once

#include "TMonitorListener.h"

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <vector>

inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Notes the GUI thread's CPU time from one block to the next: the block's
// processing, the repaints it asked for and whatever the event loop ran in
// between (timers, the window's one-second tick). Registered after the
// window's own listener, so each block's refresh falls before its mark.
// Blocks in which a beat was found (detection, the average-beat panels
// redrawn) are also kept apart from the others.
class TBlockClock final : public TMonitorListener
{
public:
    void onData() override
    {
        const double now = threadCpuSeconds();
        if (m_last > 0.0) {
            costs.push_back(now - m_last);
            (m_beat ? beatCosts : plainCosts).push_back(now - m_last);
        }
        m_last = now;
        m_beat = false;
    }
    void onBeat(const TBeat&) override { m_beat = true; }
    void onRecordingStarted() override { }
    void onStageResults() override { }
    void onFinished() override { }
    void onError(const char*) override { }

    std::vector<double> costs;
    std::vector<double> beatCosts;
    std::vector<double> plainCosts;

private:
    double m_last = 0.0;
    bool m_beat = false;
};

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

// The block clock's figures as benchmark counters, in milliseconds.
template <class State> void setBlockCounters(State& state, const TBlockClock& clock)
{
    state.counters["block_median_ms"] = percentile(clock.costs, 0.5) * 1000.0;
    state.counters["block_p95_ms"] = percentile(clock.costs, 0.95) * 1000.0;
    state.counters["blocks"] = static_cast<double>(clock.costs.size());
    state.counters["beat_blocks"] = static_cast<double>(clock.beatCosts.size());
    state.counters["beat_block_median_ms"] = percentile(clock.beatCosts, 0.5) * 1000.0;
    state.counters["other_block_p95_ms"] = percentile(clock.plainCosts, 0.95) * 1000.0;
}
