#pragma once

#include <QObject>

#include <functional>

class QTimer;

// Runs a monitor window's one-second status. While data blocks arrive it
// runs after one of them, once a second by its clock; only when none come
// does its own timer wake the event loop, once a second: a wake-up of its
// own between two blocks makes the next one dearer.
class TStatusTick : public QObject
{
public:
    // `clock` gives milliseconds, steadily rising; by default a monotonic clock.
    TStatusTick(
        QObject* parent, std::function<void()> run, std::function<long long()> clock = nullptr);

    // A data block came. The status it may bring runs from the event loop,
    // after the block's own handling, never inside it.
    void onData();

    // Stops both ways, as stopping its timer ("statusTimer") does.
    void stop();

    static constexpr int kPeriodMs = 1000;
    // Waited for after a block's status: longer than a block, so that while
    // blocks flow the next status comes with one of them.
    static constexpr int kFallbackMs = 1500;

private:
    void runNow();

    std::function<void()> m_run;
    std::function<long long()> m_clock;
    QTimer* m_timer;
    long long m_lastRun = 0;
    bool m_queued = false;
    bool m_blocksSinceTimer = false; // since the timer was last set
};
