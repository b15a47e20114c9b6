/*
 * Drives an ECG unit with one-byte commands over a TPosixSerialPort: a request is a single written
 * byte, and replies and the data stream come back through read(). The constructor fixes the line
 * settings; cancellation and time-outs are handed on to the wrapped port.
 */
#include "TSerialPort.h"

namespace {

constexpr int identifyReplyMax = 7;

} // namespace

TSerialSettings TSerialPort::lineSettings(int baud)
{
    TSerialSettings s;
    s.baud = baud;
    s.dataBits = 8;
    s.parity = 'N';
    s.stopBits = 1;
    s.rtsCtsFlow = false;
    s.xonXoffFlow = false;
    s.assertDtr = false;
    s.assertRts = false;
    s.readTotalMs = readTimeoutMs;
    s.readIntervalMs = readIntervalMs;
    s.writeTotalMs = writeTimeoutMs;
    return s;
}

TSerialPort::TSerialPort(const char* portName, int baud)
    : m_port(std::make_unique<TPosixSerialPort>(portName ? portName : "", lineSettings(baud)))
{
}

TSerialPort::~TSerialPort() = default;

bool TSerialPort::sendByte(char byte)
{
    return m_port->write(&byte, 1) == 1;
}

std::string TSerialPort::identify()
{
    if (!sendByte(identifyCommand))
        return std::string();
    char reply[identifyReplyMax];
    const int n = m_port->read(reply, identifyReplyMax);
    if (n <= 0)
        return std::string();
    return std::string(reply, static_cast<size_t>(n));
}

// Unlike sendByte(), zero bytes written still counts as success here; only a negative result is a
// failure.
bool TSerialPort::sendKeepAlive()
{
    return m_port->write(&keepAliveCommand, 1) >= 0;
}

int TSerialPort::read(char* buffer, int count)
{
    return m_port->read(buffer, count);
}

bool TSerialPort::startStreaming()
{
    // The purge has to come before the start byte: done after it, the first bytes of the new
    // stream could be thrown away.
    m_port->purge();
    return sendByte(startCommand);
}

bool TSerialPort::stopStreaming()
{
    return sendByte(stopCommand);
}

void TSerialPort::setCancelCheck(std::function<bool()> check)
{
    m_port->setCancelCheck(std::move(check));
}

void TSerialPort::setTimeouts(int readTotalMs, int readIntervalMs, int writeTotalMs)
{
    m_port->setTimeouts(readTotalMs, readIntervalMs, writeTotalMs);
}
