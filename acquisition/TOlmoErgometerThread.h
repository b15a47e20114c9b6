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
    // A failed port is tried again `retries` times, `retryMs` apart, before
    // the worker gives up: from the loss to the failure one poll and the
    // retries (600 ms), so the monitor's next one-second tick shows it.
    int retries = 2;
    int retryMs = 200;
    int replyTimeoutMs = 2000; // per read call, and per write
};

// Worker of the OLMO ergometer: polls the requests left by the GUI thread and
// speaks the ergometer's one-letter commands at 9600 baud. A port failure (a
// port that does not open, a write or read error, or a lost line, which each
// poll looks for) closes the port, which is tried again a few times; when
// those fail too the worker ends and the driver answers false. A silent
// ergometer is no failure: its replies are never read for meaning.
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
    void checkLine();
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
