/*
 * Plays the device end of a serial line on a pseudo-terminal: code under test opens the slave by
 * its path, while a background thread drains the master into a byte buffer. Tests poll that buffer
 * under a mutex. The fault settings are fixed before the thread starts, and the master descriptor
 * is atomic because both the thread and the destructor may close it.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// A thermal printer on a pseudo-terminal: records every byte the program
// sends, and can stop reading (a stalled printer) or hang up (unplugged)
// once it has taken a given number of bytes.
class TStripPrinterPeer
{
public:
    enum class Fault { None, Stall, Close };

    explicit TStripPrinterPeer(Fault fault = Fault::None, int faultAfter = 0)
        : m_fault(fault)
        , m_faultAfter(faultAfter)
    {
        // If openpty fails, the port name stays empty and no thread starts, so isOpen() returns
        // false and the destructor has nothing to join or close.
        char name[128] = {};
        int master = -1;
        if (openpty(&master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        m_master = master;
        termios tio {};
        // Raw mode keeps the terminal layer from echoing or rewriting bytes, such as turning a
        // line feed into CR LF; binary printer data must arrive unchanged.
        tcgetattr(m_slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_slave, TCSANOW, &tio);
        m_portName = QString::fromLocal8Bit(name);
        m_reader = std::thread([this] { readLoop(); });
    }

    ~TStripPrinterPeer()
    {
        // The reader is joined before the master closes, so it cannot poll a descriptor number
        // that has been reused.
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }

    bool isOpen() const { return !m_portName.isEmpty(); }
    QString portName() const { return m_portName; } // the slave's path, /dev/pts/N

    QByteArray bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

    // Until count bytes arrived or the time is up (generous: a loaded machine).
    bool waitForBytes(int count, int timeoutMs = 20000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (bytes().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return bytes().size() >= count;
    }

private:
    void readLoop()
    {
        char buffer[4096];
        while (!m_stop) {
            if (m_fault != Fault::None && bytes().size() >= m_faultAfter) {
                if (m_fault == Fault::Close)
                    closeMaster();
                return; // a stalled printer takes nothing more
            }
            pollfd p { m_master.load(), POLLIN, 0 };
            // The 20 ms limit bounds how long the destructor waits for the loop to see m_stop.
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            int want = static_cast<int>(sizeof buffer);
            // Never reads past the fault point: with m_faultAfter 5000, a full first read of 4096
            // leaves at most 904 for the next.
            if (m_fault != Fault::None)
                want = std::min(want, m_faultAfter - static_cast<int>(bytes().size()));
            const ssize_t n = ::read(m_master, buffer, static_cast<size_t>(want));
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes.append(buffer, static_cast<int>(n));
            }
        }
    }

    void closeMaster()
    {
        // The exchange hands the descriptor to one caller only, so it is closed once.
        const int fd = m_master.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    Fault m_fault;
    int m_faultAfter;
    std::atomic<int> m_master { -1 };
    // Held open for the peer's whole life, so the master sees no hang-up when the program closes
    // its own end.
    int m_slave = -1;
    QString m_portName;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    QByteArray m_bytes;
    std::thread m_reader;
};
