#pragma once

#include "TPosixSerialPort.h"

#include <functional>
#include <memory>
#include <string>

// The command port of the ECG acquisition units: 8N1, raw, no flow control,
// DTR and RTS off, 10 s read and 3 s write time-outs, purged when opened.
// One thread at a time uses a port (a device reader or a Bluetooth probe).
class TSerialPort
{
public:
    static constexpr int readTimeoutMs = 10000;
    static constexpr int writeTimeoutMs = 3000;
    // An inter-byte gap this long ends a read that already has bytes, so a
    // short identification reply returns without waiting for the deadline.
    static constexpr int readIntervalMs = 100;

    static constexpr char startCommand = 0x01;
    static constexpr char stopCommand = 0x02;
    static constexpr char keepAliveCommand = 0x09;
    static constexpr char identifyCommand = 0x0B;

    // Throws std::runtime_error with the serial layer's fixed texts, e.g.
    // "No se pudo abrir el puerto (CreateFile)"; no descriptor stays open.
    TSerialPort(const char* portName, int baud);
    virtual ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    static TSerialSettings lineSettings(int baud);

    // Sends 0x0B and returns the reply (one read of up to 7 bytes); "" when
    // the write or the read failed or nothing came.
    std::string identify();
    bool sendKeepAlive();
    // One read call; bytes read (fewer after the time-out) or -1 on failure.
    int read(char* buffer, int count);
    // Purges both directions, then sends 0x01.
    bool startStreaming();
    bool stopStreaming();

    // Lets a reader thread's stop end a blocked read (see TPosixSerialPort).
    void setCancelCheck(std::function<bool()> check);
    bool wasCancelled() const { return m_port->wasCancelled(); }
    // Shorter time-outs for tests; the defaults above are what devices get.
    void setTimeouts(int readTotalMs, int readIntervalMs, int writeTotalMs);
    const TSerialSettings& settings() const { return m_port->settings(); }

private:
    bool sendByte(char byte);

    std::unique_ptr<TPosixSerialPort> m_port;
};
