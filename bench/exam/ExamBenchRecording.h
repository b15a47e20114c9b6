#pragma once

#include "ExamBenchClock.h"
#include "TEcgAnalyzer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtGlobal>

// The recording's length: VX_BENCH_SECONDS, 60 s by default.
inline double benchSeconds()
{
    return qEnvironmentVariableIsSet("VX_BENCH_SECONDS")
        ? qEnvironmentVariable("VX_BENCH_SECONDS").toDouble()
        : 60.0;
}

// Shows a monitor window full HD with the block clock listening and presses
// Start, as the technician does.
template <class Window> void startMonitor(Window& window, TBlockClock& clock)
{
    window.resize(1920, 1080);
    window.show();
    window.analyzer()->addListener(&clock);
    window.template findChild<QPushButton*>("btnStart")->click();
}

struct TRealTimeRun
{
    double elapsed = 0.0; // wall seconds
    double cpu = 0.0; // the whole process's CPU seconds
};

// Lets a real event loop run the started monitor for `seconds`: it sleeps
// between blocks as the program does.
inline TRealTimeRun runInRealTime(double seconds)
{
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
    loop.exec();
    TRealTimeRun run;
    run.cpu = processCpuSeconds() - cpuBefore;
    run.elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    return run;
}

// The run's figures as counters: the block clock's, the mean block length
// over the recorded seconds and the process's CPU share.
template <class State>
void setRealTimeCounters(
    State& state, const TBlockClock& clock, const TRealTimeRun& run, double recordedSeconds)
{
    state.SetIterationTime(run.elapsed);
    setBlockCounters(state, clock);
    state.counters["block_length_ms"] = clock.costs.empty()
        ? 0.0
        : recordedSeconds * 1000.0 / static_cast<double>(clock.costs.size());
    state.counters["process_cpu_percent"] = run.elapsed > 0.0 ? 100.0 * run.cpu / run.elapsed : 0.0;
}
