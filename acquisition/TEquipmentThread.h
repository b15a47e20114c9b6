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
    // Stops the worker and waits for it; the owner's destructor calls it.
    void stopAndWait();

protected:
    // Sleeps ms milliseconds; throws Interrupted as soon as a stop is asked.
    void pause(int ms);
    void throwIfInterrupted();
    void setServing(bool on) { m_serving.store(on); }

private:
    std::atomic<bool> m_serving { true };
};
