#include "TOlmoErgometerThread.h"

#include "TEquipmentPort.h"

#include <cstdio>
#include <stdexcept>

namespace {

// A port failure inside the loop: close, wait, retry.
class PortFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The closing reset must leave even while the thread is being stopped, but
// never hold the owner's destructor for long.
constexpr int finalWriteMs = 200;

} // namespace

TOlmoErgometerThread::TOlmoErgometerThread(
    const std::string& portName, int baud, const Timing& timing)
    : m_portName(portName)
    , m_baud(baud)
    , m_timing(timing)
{
}

TOlmoErgometerThread::~TOlmoErgometerThread()
{
    stopAndWait();
}

void TOlmoErgometerThread::setTargetWorkload(int watts)
{
    std::lock_guard<std::mutex> lock(m_targetLock);
    m_targetWorkload = watts;
}

void TOlmoErgometerThread::openPort()
{
    if (m_handle)
        return;
    try {
        m_handle = std::make_unique<TEquipmentPort>(
            m_portName, m_baud, m_timing.replyTimeoutMs, m_timing.replyTimeoutMs);
    } catch (const std::runtime_error& e) {
        throw PortFailure(e.what());
    }
    m_handle->setCancelCheck([this] { return isInterruptionRequested(); });
}

void TOlmoErgometerThread::closePort()
{
    m_handle.reset();
}

void TOlmoErgometerThread::checkLine()
{
    if (m_handle->isLost())
        throw PortFailure("Port lost");
}

void TOlmoErgometerThread::send(const std::string& command)
{
    const int n = m_handle->write(command.data(), static_cast<int>(command.size()));
    throwIfInterrupted();
    if (n != static_cast<int>(command.size()))
        throw PortFailure("Write failed");
}

void TOlmoErgometerThread::readLine()
{
    // The reply is read to its end and discarded; a silent ergometer ends
    // the line at the read time-out.
    for (;;) {
        char c = 0;
        const int n = m_handle->read(&c, 1);
        throwIfInterrupted();
        if (n < 0)
            throw PortFailure("Read failed");
        if (n == 0 || c == '\n')
            return;
    }
}

void TOlmoErgometerThread::readLines(int count)
{
    for (int i = 0; i < count; ++i)
        readLine();
}

void TOlmoErgometerThread::serve(Request request, int& currentWorkload)
{
    switch (request) {
    case Request::none:
        return;
    case Request::start:
        send("a");
        readLines(1);
        return;
    case Request::stop:
        send("r");
        return;
    case Request::update:
        break;
    }

    int target = 0;
    {
        std::lock_guard<std::mutex> lock(m_targetLock);
        target = m_targetWorkload;
    }
    char number[32];
    std::snprintf(
        number, sizeof number, "%d\n", currentWorkload == 0 ? target : target - currentWorkload);
    if (currentWorkload == 0 && target > 0) {
        send("p");
        readLines(1);
        pause(m_timing.commandGapMs);
        send("d");
        readLines(1);
        pause(m_timing.commandGapMs);
        send(number);
        // From here the ergometer has the load: never apply it twice.
        currentWorkload = target;
        m_valueWritten = true;
        readLines(2);
        pause(m_timing.commandGapMs);
        send("a");
        readLines(1);
    } else if (currentWorkload > 0 && target > 0) {
        send("i");
        readLines(1);
        pause(m_timing.commandGapMs);
        send(number);
        currentWorkload = target;
        m_valueWritten = true;
        readLines(2);
    } else if (currentWorkload > 0 && target == 0) {
        send("e");
        currentWorkload = 0;
        m_valueWritten = true;
        readLines(2);
    }
}

void TOlmoErgometerThread::sendFinalReset()
{
    if (!m_handle)
        return;
    m_handle->setCancelCheck(nullptr);
    m_handle->setTimeouts(0, finalWriteMs);
    m_handle->write("r", 1);
}

void TOlmoErgometerThread::run()
{
    // The flags start cleared in the constructor: clearing them here would
    // drop a request made before the thread got going.
    bool firstOpen = true;
    int currentWorkload = 0;
    int failures = 0; // port failures in a row

    try {
        while (!isInterruptionRequested()) {
            beginPoll();
            Request serving = Request::none;
            try {
                openPort();
                checkLine();
                if (firstOpen) {
                    send("r");
                    for (int i = 0; i < m_timing.resetWaitSteps; ++i) {
                        pause(m_timing.resetWaitStepMs);
                        checkLine();
                    }
                    send("c");
                    readLines(3);
                    firstOpen = false;
                }
                // Each flag is taken before its sequence runs, so a request
                // made meanwhile waits for the next poll instead of being
                // cleared with this one.
                if (m_startRequested.exchange(false))
                    serving = Request::start;
                else if (m_stopRequested.exchange(false))
                    serving = Request::stop;
                else if (m_updateRequested.exchange(false))
                    serving = Request::update;
                m_valueWritten = false;
                serve(serving, currentWorkload);
                serving = Request::none;
                failures = 0;
                pause(m_timing.pollMs);
            } catch (const PortFailure&) {
                closePort();
                // What the ergometer never got is served again once the
                // port is back.
                if (serving == Request::start)
                    m_startRequested.store(true);
                else if (serving == Request::stop)
                    m_stopRequested.store(true);
                else if (serving == Request::update && !m_valueWritten)
                    m_updateRequested.store(true);
                if (++failures > m_timing.retries) {
                    setFailed();
                    break;
                }
                pause(m_timing.retryMs);
            }
        }
    } catch (const Interrupted&) {
    } catch (const std::exception&) {
        setFailed();
    }
    sendFinalReset();
    closePort();
}
