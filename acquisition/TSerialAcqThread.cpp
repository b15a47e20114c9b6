/*
 * Runs a serial device's stream in a worker thread: opens the port, starts streaming and calls
 * readFrame until interrupted or a read fails, with keep-alives in between. Samples leave through
 * the FIFO, while battery, electrode and failure states are atomics that other threads can query.
 */
#include "TSerialAcqThread.h"

#include "TByteFifo.h"
#include "TSerialPort.h"

#include <cstring>
#include <memory>
#include <stdexcept>

TSerialAcqThread::TSerialAcqThread(
    TByteFifo* fifo, std::string portName, int baud, int keepAliveFrames)
    : m_fifo(fifo)
    , m_portName(std::move(portName))
    , m_baud(baud)
    , m_keepAliveFrames(keepAliveFrames)
{
    for (std::atomic<bool>& e : m_electrodes)
        e.store(false);
}

TSerialAcqThread::~TSerialAcqThread()
{
    requestInterruption();
    wait();
}

// The acquire load pairs with the release store in fail, so whoever sees the flag also sees the
// finished message.
std::string TSerialAcqThread::errorMessage() const
{
    if (!m_failed.load(std::memory_order_acquire))
        return std::string();
    return m_errorMessage;
}

// A null or unknown name gives false, the same answer as an attached electrode.
bool TSerialAcqThread::isElectrodeOff(const char* electrode) const
{
    if (!electrode)
        return false;
    for (int i = 0; i < TEcgFrame::electrodeCount; ++i)
        if (std::strcmp(electrode, TEcgFrame::electrodeNames[i]) == 0)
            return m_electrodes[i].load(std::memory_order_relaxed);
    return false;
}

// The text must be written before the flag, or a reader could see a half-written message.
void TSerialAcqThread::fail(const char* message)
{
    m_errorMessage = message;
    m_failed.store(true, std::memory_order_release);
}

// A time-out counts as failure just like an error: anything but exactly one byte gives false.
bool TSerialAcqThread::readByte(TSerialPort& port, uint8_t& byte)
{
    char c;
    if (port.read(&c, 1) != 1)
        return false;
    byte = static_cast<uint8_t>(c);
    return true;
}

bool TSerialAcqThread::readBytes(TSerialPort& port, uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        if (!readByte(port, bytes[i]))
            return false;
    return true;
}

void TSerialAcqThread::publishStatus(const TEcgFrame& frame)
{
    m_battery.store(frame.battery * TEcgFrame::voltsPerBatteryStep, std::memory_order_relaxed);
    for (int i = 0; i < TEcgFrame::electrodeCount; ++i)
        m_electrodes[i].store(frame.off[i], std::memory_order_relaxed);
}

// Bit ch of the mask selects channel ch. Samples go out low byte first whatever the host's order:
// 258 becomes 02 01, and -2 becomes FE FF.
void TSerialAcqThread::pushSamples(const int16_t* samples, int mask)
{
    char out[2 * TEcgFrame::channels];
    int n = 0;
    for (int ch = 0; ch < TEcgFrame::channels; ++ch) {
        if (!(mask & (1 << ch)))
            continue;
        const uint16_t v = static_cast<uint16_t>(samples[ch]);
        out[n++] = static_cast<char>(v & 0xFF);
        out[n++] = static_cast<char>(v >> 8);
    }
    m_fifo->write(out, n);
}

void TSerialAcqThread::run()
{
    beginRun();
    std::unique_ptr<TSerialPort> port;
    try {
        port = std::make_unique<TSerialPort>(m_portName.c_str(), m_baud);
    } catch (const std::runtime_error& e) {
        m_openFailed.store(true, std::memory_order_relaxed); // raised with m_failed below
        fail(e.what()); // the port layer's fixed texts
        return;
    } catch (...) {
        fail("Unexpected error");
        return;
    }
    try {
        // stop() must be able to end a read that waits on a silent line
        // without that counting as a read error.
        port->setCancelCheck([this] { return isInterruptionRequested(); });
        port->startStreaming();
        msleep(100);
        port->startStreaming();
        port->sendKeepAlive();
        int countdown = m_keepAliveFrames;
        for (;;) {
            // The only exit that sends the stop commands, so an interrupted read must come back
            // here.
            if (isInterruptionRequested()) {
                port->stopStreaming();
                msleep(100);
                port->stopStreaming();
                return;
            }
            const FrameResult r = readFrame(*port);
            if (r == FrameResult::mismatch)
                continue;
            if (r == FrameResult::failed) {
                // A cancelled read also looks like a failed one; going round again stops the
                // stream instead of reporting an error.
                if (isInterruptionRequested())
                    continue;
                fail("Device read error");
                return;
            }
            // Mismatched frames do not count. With m_keepAliveFrames at 100, a pair of keep-alives
            // follows every 100th good frame.
            if (--countdown <= 0) {
                port->sendKeepAlive();
                msleep(5);
                port->sendKeepAlive();
                countdown = m_keepAliveFrames;
            }
        }
    } catch (...) {
        fail("Unexpected error");
    }
}
