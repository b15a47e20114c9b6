#pragma once

#include <QThread>

#include <atomic>
#include <stdexcept>

// What the treadmill and ergometer workers share: waits that end as soon as
// the owner asks the thread to stop, and the "still serving" state that the
// drivers' operations answer with.
class TEquipmentThread : public QThread
{
    Q_OBJECT

public:
    // Thrown inside a worker's run when a wait or a port call saw the stop
    // request; run catches it and takes its ending path.
    class Interrupted : public std::exception
    {
    public:
        const char* what() const noexcept override { return "interrupted"; }
    };

    // False once the worker has ended (or is ending) on a failure.
    bool isServing() const { return m_serving.load(); }
    // The worker's own clock: polls begun so far, and the poll at which it
    // stopped serving (0 while it serves). How soon a loss was seen is
    // counted in these, whatever the machine's load.
    int polls() const { return m_polls.load(); }
    int failedAtPoll() const { return m_failedAtPoll.load(); }
    // Stops the worker and waits for it; the owner's destructor calls it.
    void stopAndWait();

protected:
    // Sleeps ms milliseconds; throws Interrupted as soon as a stop is asked.
    void pause(int ms);
    void throwIfInterrupted();
    void beginPoll() { m_polls.fetch_add(1); }
    void setFailed();

private:
    std::atomic<bool> m_serving { true };
    std::atomic<int> m_polls { 0 };
    std::atomic<int> m_failedAtPoll { 0 };
};
