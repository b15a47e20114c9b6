/*
 * Wraps one serial device for the equipment workers, turning open failures into a few fixed texts
 * and keeping transfers bounded and cancellable. A read is one call with the current deadline,
 * while a write is cut into slices with the cancel check between them. Both hand their time limits
 * to the serial layer before each call, so changed timeouts apply from the next transfer on.
 */
#include "TEquipmentPort.h"

#include "TPosixSerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Writes go out in slices this long so a cancel is seen between them.
constexpr int writeSliceMs = 20;

int msUntil(Clock::time_point t)
{
    // Whole milliseconds, rounded down: 0.9 ms left counts as 0, which ends a write.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// The serial layer reports every open failure with one text; the equipment
// drivers tell the user why, in the terms of the Windows errors they were
// written for (not found, invalid name, access denied).
const char* openFailureText(const std::string& portName)
{
    if (portName.empty() || portName.find('\0') != std::string::npos)
        return "Invalid port";
    const std::string path = TPosixSerialPort::devicePath(portName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "Port not found";
        if (errno == ENAMETOOLONG || errno == ELOOP)
            return "Invalid port";
        return "Connect failed";
    }
    if (!S_ISCHR(st.st_mode))
        return "Invalid port";
    // This probe runs after the real open has failed, to learn the reason from errno; non-blocking
    // mode keeps it from waiting for a carrier on the line.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY || errno == EACCES || errno == EPERM)
            return "Port already in use";
        if (errno == ENOENT || errno == ENXIO || errno == ENODEV)
            return "Port not found";
        return "Connect failed";
    }
    // Opening worked this time, so a lock held through another descriptor is the last cause looked
    // for. Closing drops the lock if the probe itself got it.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked ? "Port already in use" : "Connect failed";
}

TSerialSettings lineSettings(int baud, int readTimeoutMs, int writeTimeoutMs)
{
    TSerialSettings s;
    s.baud = baud;
    s.dataBits = 8;
    s.parity = 'N';
    s.stopBits = 1;
    s.rtsCtsFlow = false;
    s.xonXoffFlow = false;
    // DTR and RTS stay up, as a port comes up when opened.
    s.assertDtr = true;
    s.assertRts = true;
    s.readTotalMs = readTimeoutMs;
    s.readIntervalMs = 0;
    s.writeTotalMs = writeTimeoutMs;
    return s;
}

} // namespace

TEquipmentPort::TEquipmentPort(
    const std::string& portName, int baud, int readTimeoutMs, int writeTimeoutMs)
    : m_baud(baud)
    , m_readTimeoutMs(std::max(0, readTimeoutMs))
    , m_writeTimeoutMs(std::max(0, writeTimeoutMs))
{
    if (portName.empty() || portName.find('\0') != std::string::npos)
        throw std::runtime_error("Invalid port");
    // Only a terminal device is a port; a plain file would open and fail later.
    struct stat st;
    // A failing stat passes here, so a missing device is left to the open below and its text comes
    // from openFailureText.
    if (::stat(TPosixSerialPort::devicePath(portName).c_str(), &st) == 0 && !S_ISCHR(st.st_mode))
        throw std::runtime_error("Invalid port");
    try {
        m_port = std::make_unique<TPosixSerialPort>(
            portName, lineSettings(baud, m_readTimeoutMs, m_writeTimeoutMs));
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // These three texts reach the caller unchanged; any other runtime_error is replaced by
        // what the probe finds.
        if (text == "GetCommState failed" || text == "SetCommState failed"
            || text == "PurgeComm failed")
            throw;
        throw std::runtime_error(openFailureText(portName));
    }
}

TEquipmentPort::~TEquipmentPort() = default;

void TEquipmentPort::setCancelCheck(std::function<bool()> check)
{
    // Kept here for the loop in write, and passed on because read relies on the port to notice a
    // cancel.
    m_cancelCheck = std::move(check);
    m_port->setCancelCheck(m_cancelCheck);
}

void TEquipmentPort::setTimeouts(int readTimeoutMs, int writeTimeoutMs)
{
    m_readTimeoutMs = std::max(0, readTimeoutMs);
    m_writeTimeoutMs = std::max(0, writeTimeoutMs);
}

int TEquipmentPort::read(char* buffer, int count)
{
    m_cancelled = false;
    m_port->setTimeouts(m_readTimeoutMs, 0, m_writeTimeoutMs);
    const int n = m_port->read(buffer, count);
    m_cancelled = m_port->wasCancelled();
    return n;
}

int TEquipmentPort::write(const char* data, int count)
{
    m_cancelled = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_writeTimeoutMs);
    int done = 0;
    while (done < count) {
        if (m_cancelCheck && m_cancelCheck()) {
            m_cancelled = true;
            break;
        }
        // With 50 ms allowed and a line that accepts nothing, the slices are 20, 20 and about 10
        // ms. A write timeout of 0 sends nothing and returns 0.
        const int slice = std::min(writeSliceMs, msUntil(deadline));
        if (slice <= 0)
            break;
        m_port->setTimeouts(m_readTimeoutMs, 0, slice);
        const int n = m_port->write(data + done, count - done);
        // Bytes already sent are reported instead of the error, so a short count can also mean a
        // failed line.
        if (n < 0)
            return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

bool TEquipmentPort::purge()
{
    return m_port->purge();
}

bool TEquipmentPort::isLost()
{
    return m_port->isLost();
}
