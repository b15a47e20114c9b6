#pragma once

#include <functional>
#include <memory>
#include <string>

class TPosixSerialPort;

// The serial line of a treadmill or ergometer: 8N1 raw at the given rate with
// total read and write deadlines, purged when opened. Reads and writes end
// early once the cancel check holds, so a worker being stopped never sits out
// a device time-out.
class TEquipmentPort
{
public:
    // Throws std::runtime_error: "Port not found", "Invalid port", "Port
    // already in use", "Connect failed", "GetCommState failed", "SetCommState
    // failed" or "PurgeComm failed". No descriptor stays open after a throw.
    TEquipmentPort(const std::string& portName, int baud, int readTimeoutMs, int writeTimeoutMs);
    ~TEquipmentPort();
    TEquipmentPort(const TEquipmentPort&) = delete;
    TEquipmentPort& operator=(const TEquipmentPort&) = delete;

    // Up to count bytes within the read deadline: the count read (fewer after
    // the deadline or a cancel), or -1 when the line failed before any byte
    // (hang-up, I/O error).
    int read(char* buffer, int count);
    // Bytes written within the write deadline (fewer after it or a cancel),
    // or -1 when the line failed before any byte.
    int write(const char* data, int count);
    bool purge();
    // True once the line is gone: hung up, failed, or its device node removed
    // or replaced (the machine unplugged). Checks without waiting.
    bool isLost();

    void setCancelCheck(std::function<bool()> check);
    bool wasCancelled() const { return m_cancelled; }
    void setTimeouts(int readTimeoutMs, int writeTimeoutMs);
    int baud() const { return m_baud; }

private:
    std::unique_ptr<TPosixSerialPort> m_port;
    std::function<bool()> m_cancelCheck;
    int m_baud;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    bool m_cancelled = false;
};
