/*
 * Services one end of a pseudo-terminal from a single thread, with the symlink as the host's fixed
 * way in. run() repeats the same pass: finish queued tasks, call onTick() if due, write pending
 * output, then sleep in poll() until the next tick, host bytes or a wake. Other threads leave work
 * under m_mutex and write to the wake pipe. While the thread runs, the descriptors are opened,
 * closed and queried only there, through call(), so they need no lock. Virtual hooks and the
 * handler run with m_mutex free, which lets them call send().
 */
#include "TPtyPeer.h"

#include "TSerialBaud.h"

#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

TPtyPeer::TPtyPeer(const std::string& linkPath)
    : m_born(std::chrono::steady_clock::now())
{
    m_linkPath = linkPath;
    if (m_linkPath.empty()) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            throw std::runtime_error("no temporary folder for the pty link");
        m_linkPath = m_dir->filePath("ttyVX0").toStdString();
    }
    // Non-blocking at both ends: run() drains the pipe until a read fails, and wake() must not
    // stall its caller when the pipe is full.
    if (::pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    openPty();
}

TPtyPeer::~TPtyPeer()
{
    // The thread has to be joined before its descriptors and the pipe it polls are closed.
    stop();
    closePty();
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    ::unlink(m_linkPath.c_str());
}

void TPtyPeer::openPty()
{
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // The peer keeps its own slave descriptor open, so the master sees no hang-up when the host
    // closes the port, and the line settings stay readable.
    m_slaveName = name;
    // Start from settings the host must change: 9600 7E2, canonical, echo.
    struct termios tio;
    if (::tcgetattr(m_slave, &tio) == 0) {
        tio.c_lflag |= ICANON | ECHO | ISIG;
        tio.c_oflag |= OPOST;
        tio.c_iflag |= ICRNL;
        tio.c_cflag &= ~CSIZE;
        tio.c_cflag |= CS7 | PARENB | CSTOPB;
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    // Swap the link atomically so a reconnecting host never sees it missing.
    const std::string tmp = m_linkPath + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(m_slaveName.c_str(), tmp.c_str()) != 0
        || ::rename(tmp.c_str(), m_linkPath.c_str()) != 0)
        throw std::runtime_error("cannot link the pty");
    // Set last, so isPlugged() turns true only once the link leads to the new terminal.
    m_plugged.store(true);
}

void TPtyPeer::closePty()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // Resetting to -1 makes a second call harmless, as when the destructor follows unplug(), and
    // tells the other methods that no line exists.
    m_master = -1;
    m_slave = -1;
    m_plugged.store(false);
}

void TPtyPeer::start()
{
    if (m_thread.joinable())
        return;
    // Cleared so that a stopped peer can be started again.
    m_stop.store(false);
    m_thread = std::thread([this] { run(); });
}

void TPtyPeer::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true);
    wake();
    m_thread.join();
}

void TPtyPeer::wake()
{
    const char c = 0;
    // A failed write on a full pipe loses nothing, since the bytes already there will wake the
    // thread.
    [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
}

void TPtyPeer::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

void TPtyPeer::send(const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_out += bytes;
    }
    wake();
}

size_t TPtyPeer::pendingOutput() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out.size();
}

void TPtyPeer::call(const std::function<void()>& f)
{
    // On the peer thread f runs at once, because waiting there for the queue would deadlock;
    // without a thread the caller runs it.
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id()) {
        f();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // Ticket and queue position are taken under one lock, so they agree. Tasks run in order: with
    // two queued and none run, the next gets ticket 3 and waits until m_tasksRun reaches 3.
    const unsigned long ticket = ++m_tasksQueued;
    m_tasks.push_back(f);
    lock.unlock();
    wake();
    lock.lock();
    m_taskDone.wait(lock, [&] { return m_tasksRun >= ticket || m_stop.load(); });
}

void TPtyPeer::unplug()
{
    call([this] {
        closePty();
        // The freed pty number may go to another test's peer: a reconnecting
        // host must find nothing rather than somebody else's line.
        ::unlink(m_linkPath.c_str());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_out.clear();
        }
        // Called after the lock is released, since an override may use send() or pendingOutput(),
        // which take it.
        onUnplug();
    });
}

void TPtyPeer::replug()
{
    call([this] {
        // Closing here too lets replug() work on a line that is still plugged; onUnplug() is not
        // called in that case.
        closePty();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_out.clear(); // nothing from before the unplug reaches the new line
        }
        openPty();
    });
}

bool TPtyPeer::hangUp()
{
    bool done = false;
    call([&] { done = m_slave >= 0 && ::ioctl(m_slave, TIOCVHANGUP) == 0; });
    return done;
}

void TPtyPeer::setReadPaused(bool on)
{
    m_readPaused.store(on);
    // A poll() already under way still has the old event mask; waking it makes run() build a new
    // one.
    wake();
}

int TPtyPeer::hostInputQueued()
{
    // Stays -1 when the line is unplugged, which tells that apart from an empty queue's 0.
    int queued = -1;
    call([&] {
        if (m_slave >= 0 && ::ioctl(m_slave, FIONREAD, &queued) != 0)
            queued = -1;
    });
    return queued;
}

TPtyPeer::LineState TPtyPeer::lineState()
{
    LineState s;
    call([&] { s = readLineState(); });
    return s;
}

TPtyPeer::LineState TPtyPeer::readLineState() const
{
    LineState s;
    const int fd = m_slave;
    struct termios tio;
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return s;
    // Set only after the settings were read; an unplugged line returns the defaults with valid
    // false.
    s.valid = true;
    s.baud = TSerialBaud::read(fd);
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    s.parity = (tio.c_cflag & PARENB) != 0;
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    s.rtsCts = (tio.c_cflag & CRTSCTS) != 0;
    s.xonXoff = (tio.c_iflag & (IXON | IXOFF)) != 0;
    // Every listed flag must be off. A line fresh from openPty() has ICANON and OPOST set, so raw
    // stays false until the host clears them.
    s.raw = !(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN))
        && !(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT)) && !(tio.c_oflag & OPOST);
    return s;
}

std::vector<TPtyPeer::Entry> TPtyPeer::transcript() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transcript;
}

std::string TPtyPeer::receivedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

double TPtyPeer::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_born).count();
}

bool TPtyPeer::waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so even a time-out of 0 tests it once.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void TPtyPeer::onBytes(const std::string& bytes)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so the call below runs unlocked: the handler may call send() or setHandler(), and
        // replacing it does not destroy the one running.
        handler = m_handler;
    }
    if (handler)
        handler(*this, bytes);
}

void TPtyPeer::flushOutput()
{
    if (m_master < 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_out.empty()) {
        const ssize_t n = ::write(m_master, m_out.data(), m_out.size());
        if (n <= 0)
            break; // full: poll for POLLOUT
        // Only what the terminal accepted is recorded and removed: if 6 of 10 bytes fit, one entry
        // holds those 6 and the other 4 wait for POLLOUT.
        if (m_recordSent.load())
            m_transcript.push_back({ seconds(), false, m_out.substr(0, static_cast<size_t>(n)) });
        m_out.erase(0, static_cast<size_t>(n));
    }
}

void TPtyPeer::run()
{
    auto nextTick = std::chrono::steady_clock::now();
    char buffer[4096];
    while (!m_stop.load()) {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_tasks.empty())
                    break;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Run without the lock, because tasks such as unplug() take m_mutex themselves.
            task();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_tasksRun;
            }
            m_taskDone.notify_all();
        }

        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            onTick();
            // Counted from now, not from the missed time, so a late pass gives one tick and no
            // burst of overdue ones.
            nextTick = now + std::chrono::milliseconds(tickMs());
        }
        flushOutput();

        struct pollfd fds[2] = { { m_wakePipe[0], POLLIN, 0 },
            { m_master, static_cast<short>(m_readPaused.load() ? 0 : POLLIN), 0 } };
        if (pendingOutput() > 0)
            fds[1].events |= POLLOUT;
        const int waitMs = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count()));
        // With the line unplugged only the wake pipe is polled, so ticks and tasks go on.
        const int ready = ::poll(fds, m_master >= 0 ? 2 : 1, waitMs);
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            while (::read(m_wakePipe[0], buffer, sizeof buffer) > 0) { }
        if (m_master >= 0 && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                const std::string bytes(buffer, static_cast<size_t>(n));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_transcript.push_back({ seconds(), true, bytes });
                    m_received += bytes;
                }
                onBytes(bytes);
            }
        }
    }
    // Holding the lock ensures that a caller in call() is either already waiting, and gets the
    // notification, or will still see m_stop.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taskDone.notify_all();
}
