#pragma once

#include "TEquipmentThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class TEquipmentPort;

// The ergometer's timings; tests shorten them where timing is not the point.
struct TOlmoErgometerTiming
{
    int resetWaitSteps = 14; // after "r" on the first connection
    int resetWaitStepMs = 500;
    int pollMs = 200;
    int commandGapMs = 200; // between the commands of one workload sequence
    int retryMs = 2000; // after a port failure
    int replyTimeoutMs = 2000; // per read call, and per write
};

// Worker of the OLMO ergometer: polls the requests left by the GUI thread and
// speaks the ergometer's one-letter commands at 9600 baud. Port failures
// (including a write or read error, i.e. an unplug) close the port and are
// retried forever; the worker ends only when asked to.
class TOlmoErgometerThread : public TEquipmentThread
{
    Q_OBJECT

public:
    static constexpr int defaultBaud = 9600;

    using Timing = TOlmoErgometerTiming;

    TOlmoErgometerThread(
        const std::string& portName, int baud = defaultBaud, const Timing& timing = Timing());
    ~TOlmoErgometerThread() override;

    // Thread-safe; each is served at a later poll, none is lost while the
    // worker is busy with an earlier one.
    void requestStart() { m_startRequested.store(true); }
    void requestStop() { m_stopRequested.store(true); }
    void requestUpdate() { m_updateRequested.store(true); }
    void setTargetWorkload(int watts);

protected:
    void run() override;

private:
    enum class Request { none, start, stop, update };

    void openPort();
    void closePort();
    void send(const std::string& command);
    void readLine();
    void readLines(int count);
    void serve(Request request, int& currentWorkload);
    void sendFinalReset();

    std::unique_ptr<TEquipmentPort> m_handle; // null while closed
    const std::string m_portName;
    const int m_baud;
    const Timing m_timing;
    std::atomic<bool> m_startRequested { false };
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_updateRequested { false };
    std::mutex m_targetLock;
    int m_targetWorkload = 0; // guarded by m_targetLock
    bool m_valueWritten = false; // worker only: the running update has reached the ergometer
};
