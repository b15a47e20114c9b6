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
class TBlockClock final : public TMonitorListener
{
public:
    void onData() override
    {
        const double now = threadCpuSeconds();
        if (m_last > 0.0)
            costs.push_back(now - m_last);
        m_last = now;
    }
    void onBeat(const TBeat&) override { }
    void onRecordingStarted() override { }
    void onStageResults() override { }
    void onFinished() override { }
    void onError(const char*) override { }

    std::vector<double> costs;

private:
    double m_last = 0.0;
};

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}
