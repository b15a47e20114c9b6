#pragma once

#include "TEcgFrame.h"

#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class TByteFifo;
class TSerialPort;

// What the readers of both ECG unit protocols share: opening the port and
// the start sequence, stop bytes on interruption, keep-alives, and the state
// other threads query (failure, error text, battery, electrodes), all kept in
// atomics because the reader writes them while the driver's and the GUI
// thread read them.
class TSerialAcqThread : public QThread
{
    Q_OBJECT

public:
    TSerialAcqThread(TByteFifo* fifo, std::string portName, int baud, int keepAliveFrames);
    ~TSerialAcqThread() override; // stops a running reader

    // True until the reader has failed, also before the first start.
    virtual bool isOk() const { return !m_failed.load(std::memory_order_acquire); }
    virtual int statusCode() const { return 0; }

    // Called by the device before each start, while the reader is not running,
    // so a restart never sees the failure of the run before.
    void clearFailure()
    {
        m_openFailed.store(false, std::memory_order_relaxed);
        m_failed.store(false, std::memory_order_release);
    }
    // The last run failed because the port did not open (the unit is gone,
    // or came back under another name).
    bool openFailed() const { return !isOk() && m_openFailed.load(std::memory_order_relaxed); }
    // The reason the reader failed; "" while it has not. Read on the thread
    // that starts the device (the driver's).
    std::string errorMessage() const;
    double batteryVoltage() const { return m_battery.load(std::memory_order_relaxed); }
    // "LA", "LL", "RA", "V1".."V6"; false for other names and before a frame.
    bool isElectrodeOff(const char* electrode) const;
    const std::string& portName() const { return m_portName; }
    // Only while the reader is not running.
    void setPortName(std::string portName) { m_portName = std::move(portName); }
    int baud() const { return m_baud; }

protected:
    enum class FrameResult { frame, mismatch, failed };

    void run() override;
    // Reset per-run state (counters, pairing) before the port opens.
    virtual void beginRun() { }
    // Reads one device frame byte by byte and delivers it; mismatch when a
    // marker is wrong (the bytes so far are dropped), failed when a read did
    // not return exactly one byte.
    virtual FrameResult readFrame(TSerialPort& port) = 0;

    bool readByte(TSerialPort& port, uint8_t& byte);
    bool readBytes(TSerialPort& port, uint8_t* bytes, int count);
    // Battery and electrode states of a decoded frame.
    void publishStatus(const TEcgFrame& frame);
    // Little-endian samples of the channels selected by mask, in channel order.
    void pushSamples(const int16_t* samples, int mask);

    TByteFifo* m_fifo; // not owned

private:
    void fail(const char* message);

    std::string m_portName;
    int m_baud;
    int m_keepAliveFrames;
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_openFailed { false };
    std::string m_errorMessage; // written before m_failed is raised (release)
    std::atomic<double> m_battery { 0.0 };
    // Created up front and never resized, so readers need no lock.
    std::array<std::atomic<bool>, TEcgFrame::electrodeCount> m_electrodes {};
};
