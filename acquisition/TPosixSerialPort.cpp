/*
 * Opens a tty as an exclusive raw line and moves bytes through it with non-blocking calls that
 * wait in poll against steady-clock deadlines. The constructor opens, locks, configures and purges
 * in that order. Reads are served first from m_inBuffer, which is refilled in chunks, so what one
 * call leaves over goes to the next. A hang-up or hard read error latches m_broken, which also
 * shortens the close and refuses later writes.
 */
#include "TPosixSerialPort.h"

#include "TSerialBaud.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Longest single poll while a cancel check is set, so a cancel is noticed within about 20 ms even
// on a silent line.
constexpr int cancelSliceMs = 20;
constexpr int readChunk = 4096;
constexpr int closeDrainMs = 300;

const char* const openFailed = "No se pudo abrir el puerto (CreateFile)";

// Clamps a passed deadline to 0, since a negative time-out would make poll wait forever. Fractions
// are cut off: 0.7 ms left gives 0, which the callers take as expired.
int msUntil(Clock::time_point t)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// B0 stands for "not in the table" and sends configure to TSerialBaud::apply. It must not be set
// as a speed, because termios takes B0 as a request to hang up.
speed_t standardSpeed(int baud)
{
    struct Rate
    {
        int baud;
        speed_t code;
    };
    static const Rate rates[] = {
        { 1200, B1200 },
        { 2400, B2400 },
        { 4800, B4800 },
        { 9600, B9600 },
        { 19200, B19200 },
        { 38400, B38400 },
        { 57600, B57600 },
        { 115200, B115200 },
        { 230400, B230400 },
        { 460800, B460800 },
        { 500000, B500000 },
        { 576000, B576000 },
        { 921600, B921600 },
        { 1000000, B1000000 },
        { 1152000, B1152000 },
        { 1500000, B1500000 },
        { 2000000, B2000000 },
        { 3000000, B3000000 },
        { 4000000, B4000000 },
    };
    for (const Rate& r : rates)
        if (r.baud == baud)
            return r.code;
    return B0;
}

} // namespace

// A name with a slash is used as it stands, so a relative one is resolved against the working
// directory.
std::string TPosixSerialPort::devicePath(const std::string& portName)
{
    if (portName.find('/') != std::string::npos)
        return portName;
    return "/dev/" + portName;
}

TPosixSerialPort::TPosixSerialPort(const std::string& portName, const TSerialSettings& settings)
    : m_path(devicePath(portName))
    , m_settings(settings)
{
    // Non-blocking open: a modem line without carrier or an unconnected
    // Bluetooth link must not hold the caller.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error(openFailed);
    struct stat st;
    // Taken from the open descriptor, not from the path, so it names the device really opened;
    // isLost compares the path against it later.
    if (::fstat(m_fd, &st) == 0)
        m_device = static_cast<unsigned long>(st.st_rdev);
    // TIOCEXCL (set in configure) does not stop root; the advisory lock does,
    // for every opener that goes through this class.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        throw std::runtime_error(openFailed);
    }
    try {
        configure();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the descriptor and its
        // lock must be released here.
        closeFd();
        throw;
    }
}

TPosixSerialPort::~TPosixSerialPort()
{
    closeFd();
}

void TPosixSerialPort::closeFd()
{
    if (m_fd < 0)
        return;
    // Let the last commands (the stop bytes) leave, but for a bounded time:
    // what a stuck line still holds is discarded so close never waits on it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(closeDrainMs);
    int queued = 0;
    // Looks every 2 ms until the output queue is empty. At 9600 baud and 10 bits a byte, 300 ms
    // carries about 288 bytes; a longer queue is cut off below. A broken line skips the wait.
    while (
        !m_broken && ::ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline)
        ::usleep(2000);
    if (m_broken || queued > 0)
        ::tcflush(m_fd, TCOFLUSH);
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
}

// Starts from the tty's current attributes and purges last, so bytes that arrived under the
// earlier settings are not read as data.
void TPosixSerialPort::configure()
{
    struct termios tio;
    if (::tcgetattr(m_fd, &tio) != 0)
        throw std::runtime_error("GetCommState failed");
    if (::ioctl(m_fd, TIOCEXCL) != 0)
        throw std::runtime_error(openFailed);

    ::cfmakeraw(&tio);
    // cfmakeraw leaves flags such as IXOFF, CSTOPB and CRTSCTS alone, so what an earlier user set
    // must be cleared before our settings go in. Without INPCK, parity errors on input are not
    // checked for.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // With HUPCL cleared, the last close does not lower the modem lines.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (m_settings.dataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    // Any other value, not only 8, gives eight data bits.
    default:
        tio.c_cflag |= CS8;
        break;
    }
    // Odd parity needs both flags: PARENB turns parity on and PARODD picks odd. Any other letter
    // means no parity.
    if (m_settings.parity == 'E' || m_settings.parity == 'O') {
        tio.c_cflag |= PARENB;
        if (m_settings.parity == 'O')
            tio.c_cflag |= PARODD;
    }
    if (m_settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (m_settings.rtsCtsFlow)
        tio.c_cflag |= CRTSCTS;
    if (m_settings.xonXoffFlow)
        tio.c_iflag |= IXON | IXOFF;
    // VMIN 1 makes an empty non-blocking read EAGAIN, so 0 always means hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    const speed_t code = standardSpeed(m_settings.baud);
    // A tty keeps its settings between opens: an input rate left by an
    // earlier termios2 rate would survive cfsetispeed. Cleared, input follows
    // the output rate.
    tio.c_cflag &= ~CIBAUD;
    if (code != B0) {
        ::cfsetispeed(&tio, code);
        ::cfsetospeed(&tio, code);
    }
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        throw std::runtime_error("SetCommState failed");
    // Must follow tcsetattr, which would write its own speed bits over the special rate.
    if (code == B0 && !TSerialBaud::apply(m_fd, m_settings.baud))
        throw std::runtime_error("SetCommState failed");

    // Modem lines only where the line has them (a pseudo-terminal has none).
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ::ioctl(m_fd, m_settings.assertDtr ? TIOCMBIS : TIOCMBIC, &dtr);
    // Under RTS/CTS flow control the driver moves RTS itself, so assertRts is ignored.
    if (!m_settings.rtsCtsFlow)
        ::ioctl(m_fd, m_settings.assertRts ? TIOCMBIS : TIOCMBIC, &rts);

    if (!purge())
        throw std::runtime_error("PurgeComm failed");
}

// Negative values become 0. With a read total of 0, read hands out only bytes already in
// m_inBuffer; with a write total of 0, write stops as soon as the driver's queue is full.
void TPosixSerialPort::setTimeouts(int readTotalMs, int readIntervalMs, int writeTotalMs)
{
    m_settings.readTotalMs = std::max(0, readTotalMs);
    m_settings.readIntervalMs = std::max(0, readIntervalMs);
    m_settings.writeTotalMs = std::max(0, writeTotalMs);
}

// Both stores must go together: bytes left in m_inBuffer would reach the next read as if they had
// come after the purge.
bool TPosixSerialPort::purge()
{
    m_inBuffer.clear();
    m_inPos = 0;
    return m_fd >= 0 && ::tcflush(m_fd, TCIOFLUSH) == 0;
}

bool TPosixSerialPort::isLost()
{
    if (m_fd < 0)
        return true;
    if (m_broken)
        return true;
    // Hang-up and error are reported whatever events are asked for.
    struct pollfd pfd = { m_fd, 0, 0 };
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        m_broken = true;
        return true;
    }
    // Only a node that is gone or now another device counts: a query that
    // fails for another reason says nothing about the line.
    struct stat st;
    if (::stat(m_path.c_str(), &st) != 0)
        m_broken = errno == ENOENT || errno == ENOTDIR;
    else
        m_broken = !S_ISCHR(st.st_mode) || static_cast<unsigned long>(st.st_rdev) != m_device;
    return m_broken;
}

// With 10 bytes held, a request for 4 moves m_inPos to 4; a second request for 8 gets the
// remaining 6 and empties the buffer.
int TPosixSerialPort::takeBuffered(char* buffer, int count)
{
    const size_t n = std::min(static_cast<size_t>(count), m_inBuffer.size() - m_inPos);
    if (n > 0) {
        std::memcpy(buffer, m_inBuffer.data() + m_inPos, n);
        m_inPos += n;
        if (m_inPos == m_inBuffer.size()) {
            m_inBuffer.clear();
            m_inPos = 0;
        }
    }
    return static_cast<int>(n);
}

int TPosixSerialPort::read(char* buffer, int count)
{
    m_cancelled = false;
    if (m_fd < 0 || !buffer || count < 0)
        return -1;
    int got = takeBuffered(buffer, count);
    if (got == count)
        return got;
    if (m_broken)
        return got > 0 ? got : -1;

    // Fixed once for the whole call, so bytes trickling in do not extend it.
    const Clock::time_point deadline
        = Clock::now() + std::chrono::milliseconds(m_settings.readTotalMs);
    Clock::time_point lastByte = Clock::now();
    char chunk[readChunk];
    while (got < count) {
        if (m_cancelCheck && m_cancelCheck()) {
            m_cancelled = true;
            break;
        }
        int waitMs = msUntil(deadline);
        // The interval counts only after a first byte, buffered ones included. With 500 ms total
        // and 50 ms interval, a lone byte at 100 ms ends the read at about 150 ms, one at 480 ms
        // at 500 ms.
        if (got > 0 && m_settings.readIntervalMs > 0)
            waitMs = std::min(
                waitMs, msUntil(lastByte + std::chrono::milliseconds(m_settings.readIntervalMs)));
        if (waitMs <= 0)
            break;
        if (m_cancelCheck)
            waitMs = std::min(waitMs, cancelSliceMs);

        struct pollfd pfd = { m_fd, POLLIN, 0 };
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_broken = true;
            break;
        }
        // This may be just the end of a cancel slice; the top of the loop decides whether a
        // deadline has passed.
        if (ready == 0)
            continue;
        // Tested before the hang-up flags, so bytes received before the line dropped are still
        // delivered.
        if (pfd.revents & POLLIN) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                // Overwrites nothing unread: the loop goes on only while got is below count, which
                // means takeBuffered has emptied the buffer.
                m_inBuffer.assign(chunk, chunk + n);
                m_inPos = 0;
                got += takeBuffered(buffer + got, count - got);
                lastByte = Clock::now();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            m_broken = true; // 0 is end of file: the other end has gone
            break;
        }
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            m_broken = true;
            break;
        }
    }
    // Bytes that came before the failure are returned first; the next read then reports -1 through
    // m_broken.
    if (m_broken && got == 0)
        return -1;
    return got;
}

// Counts bytes the driver accepted, which may not have left the line yet. At the deadline the
// count may be short, even 0, without being an error.
int TPosixSerialPort::write(const char* data, int count)
{
    if (m_fd < 0 || !data || count < 0 || m_broken)
        return -1;
    const Clock::time_point deadline
        = Clock::now() + std::chrono::milliseconds(m_settings.writeTotalMs);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return done > 0 ? done : -1;
        // Reached when the driver's queue is full; poll then waits for room instead of spinning on
        // write.
        const int waitMs = msUntil(deadline);
        if (waitMs <= 0)
            break;
        struct pollfd pfd = { m_fd, POLLOUT, 0 };
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            return done > 0 ? done : -1;
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(pfd.revents & POLLOUT))
            return done > 0 ? done : -1;
    }
    return done;
}
