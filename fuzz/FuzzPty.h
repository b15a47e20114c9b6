#pragma once

// The far end of a serial line for the device-protocol harnesses: a
// pseudo-terminal whose slave the code under test opens as its port; each
// input is written into the master side before the code reads it.
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fuzz {

class Pty
{
public:
    // The line discipline buffers about 4 kB; inputs are cut to fit.
    static constexpr size_t MaxBytes = 2048;

    Pty()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slaveName = name;
    }
    ~Pty()
    {
        ::close(m_slave);
        ::close(m_master);
    }

    const std::string& slaveName() const { return m_slaveName; }

    // Returns once the slave side holds the bytes (the line discipline moves
    // them over asynchronously), so short read time-outs see all of them.
    void send(const uint8_t* data, size_t size)
    {
        size = size < MaxBytes ? size : MaxBytes;
        size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::write(m_master, data + sent, size - sent);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        for (int spin = 0; spin < 10000; ++spin) {
            int queued = 0;
            if (::ioctl(m_slave, FIONREAD, &queued) != 0 || static_cast<size_t>(queued) >= sent)
                return;
            ::usleep(10);
        }
    }
    // What the code under test wrote, dropped.
    void drain()
    {
        char buffer[512];
        while (::read(m_master, buffer, sizeof buffer) > 0) { }
    }

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the line never hangs up between inputs
    std::string m_slaveName;
};

} // namespace fuzz
