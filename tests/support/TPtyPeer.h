#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QTemporaryDir;

// The far end of a serial line, simulated on the master side of a
// pseudo-terminal in a thread of its own. The host opens portPath(), a
// symlink to the slave that stays valid across unplug()/replug(), so a device
// under test can reconnect to "the same port" after a simulated USB unplug.
//
// Subclasses (or a scripted handler) react to the host's bytes in onBytes and
// produce timed output in onTick; both run on the peer thread, where send()
// only queues. Everything the host wrote and, unless switched off, what the
// peer sent is kept in a timestamped transcript.
class TPtyPeer
{
public:
    struct Entry
    {
        double seconds; // since the peer was built
        bool fromHost;
        std::string bytes;
    };

    // How the host has set up the line, read from the slave side.
    struct LineState
    {
        bool valid = false;
        int baud = 0;
        int dataBits = 0;
        bool parity = false;
        int stopBits = 0;
        bool rtsCts = false;
        bool xonXoff = false;
        bool raw = false; // no canonical mode, echo, signals, CR/NL mapping or output processing
    };

    using Handler = std::function<void(TPtyPeer& peer, const std::string& bytes)>;

    // linkPath: where the host finds the port; "" for a private temporary folder.
    explicit TPtyPeer(const std::string& linkPath = std::string());
    virtual ~TPtyPeer();
    TPtyPeer(const TPtyPeer&) = delete;
    TPtyPeer& operator=(const TPtyPeer&) = delete;

    const std::string& portPath() const { return m_linkPath; }

    // Starts the peer thread; subclasses call it at the end of their constructor
    // and stop() first thing in their destructor.
    void start();
    void stop();

    // Replaces onBytes' default, which passes the bytes to this handler.
    void setHandler(Handler handler);
    // Queues bytes for the host; thread-safe.
    void send(const std::string& bytes);
    // Runs f on the peer thread and waits for it.
    void call(const std::function<void()>& f);

    // Closes the master and the peer's slave descriptor: the host sees a hang-up.
    void unplug();
    // A fresh pseudo-terminal behind the same portPath().
    void replug();
    // Hangs the line up while its node stays (a dropped modem line): the host
    // sees only the hang-up. False where the system does not allow it (it
    // needs CAP_SYS_ADMIN).
    bool hangUp();
    bool isPlugged() const { return m_plugged.load(); }

    LineState lineState();
    std::vector<Entry> transcript() const;
    std::string receivedBytes() const;
    void setRecordSent(bool on) { m_recordSent.store(on); }
    // While paused the peer leaves the host's bytes unread, so the host's
    // writes back up (write time-out tests).
    void setReadPaused(bool on);
    // Bytes the host has not read yet (the slave's input queue).
    int hostInputQueued();
    double seconds() const;

    // Polls pred every 2 ms; true if it held before the time-out.
    static bool waitUntil(const std::function<bool()>& pred, int timeoutMs);

protected:
    // Host bytes as they arrive (peer thread).
    virtual void onBytes(const std::string& bytes);
    // Called about every tickMs() (peer thread); for paced output.
    virtual void onTick() { }
    // The line has just been unplugged (peer thread).
    virtual void onUnplug() { }
    virtual int tickMs() const { return 2; }
    // Bytes waiting to go out; a subclass pacing its output can hold back.
    size_t pendingOutput() const;
    // lineState() for code already on the peer thread.
    LineState readLineState() const;

private:
    void openPty();
    void closePty();
    void run();
    void flushOutput();
    void wake();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_linkPath;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slaveName;
    int m_wakePipe[2] = { -1, -1 };
    std::atomic<bool> m_plugged { false };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_recordSent { true };
    std::atomic<bool> m_readPaused { false };
    std::thread m_thread;
    std::chrono::steady_clock::time_point m_born;

    mutable std::mutex m_mutex; // guards everything below
    std::string m_out;
    std::deque<std::function<void()>> m_tasks;
    std::vector<Entry> m_transcript;
    std::string m_received;
    Handler m_handler;
    std::condition_variable m_taskDone;
    unsigned long m_tasksQueued = 0;
    unsigned long m_tasksRun = 0;
};
