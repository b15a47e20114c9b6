#pragma once

#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>

class TAcqDevice;

// Worker of TQtAcqDriver: polls the device, cuts its byte stream into blocks
// of whole frames (100 ms to 5 s each) and posts them to the GUI thread.
// Every signal carries the run it belongs to, so that the driver can drop
// what a stopped run left in the event queue. Only the run tag (set before
// start), the reset flag and the interruption request cross threads.
class TQtAcqDriverThread : public QThread
{
    Q_OBJECT

public:
    explicit TQtAcqDriverThread(TAcqDevice* device); // not owned

    // Called before start: tags the run's posts and drops a reset request
    // left from before (clearing it in the worker would lose a request made
    // right after start).
    void beginRun(int run)
    {
        m_run = run;
        m_resetRequested.store(false);
    }
    void requestReset() { m_resetRequested.store(true); }

    // A device whose reader keeps failing is restarted at most this often.
    static constexpr int restartIntervalMs = 1000;

signals:
    void data(QVector<char> dataBlock, int run);
    void pacemaker(int sampleOffset, int run);
    // The run ended with a failure; text is what the user is shown.
    void error(QString text, int run);
    // The device's reader failed and was restarted; text is its error.
    void deviceRestarted(QString text, int run);

protected:
    void run() override;

private:
    void poll();
    void stopDevice() noexcept;

    TAcqDevice* m_device;
    int m_run = 0; // written only while the thread is not running
    std::atomic<bool> m_resetRequested { false };
};
