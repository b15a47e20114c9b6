#include "TSerialPort.h"

#include "TPtyPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Reads below run under the 10 s deadline of the devices. One that ends
// early (a gap, a hang-up, a cancel) is done in milliseconds; one that waits
// for the deadline instead takes at least twice this. Lower bounds on a wait
// need no margin: a loaded machine only makes waits longer.
constexpr int deadlineMs = TSerialPort::readTimeoutMs;
constexpr double earlySeconds = deadlineMs / 2000.0;

int openDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

std::string openError(const std::string& name, int baud = 230400)
{
    try {
        TSerialPort port(name.c_str(), baud);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "opened";
}

// A peer that answers the identify command like an acquisition unit.
struct IdentifyingPeer : TPtyPeer
{
    explicit IdentifyingPeer(std::string reply)
    {
        setHandler([reply](TPtyPeer& peer, const std::string& bytes) {
            if (bytes.find(TSerialPort::identifyCommand) != std::string::npos)
                peer.send(reply);
        });
        start();
    }
    ~IdentifyingPeer() override { stop(); }
};

} // namespace

TEST(TSerialPort, AppliesTheDeviceLineSettings)
{
    const TSerialSettings s = TSerialPort::lineSettings(230400);
    EXPECT_EQ(s.readTotalMs, 10000);
    EXPECT_EQ(s.writeTotalMs, 3000);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.parity, 'N');
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_FALSE(s.rtsCtsFlow);
    EXPECT_FALSE(s.assertDtr);
    EXPECT_FALSE(s.assertRts);

    // 570000 has no Bnnn constant and goes through termios2.
    for (int baud : { 230400, 570000, 9600, 250000 }) {
        SCOPED_TRACE(baud);
        TPtyPeer peer;
        peer.start();
        TSerialPort port(peer.portPath().c_str(), baud);
        EXPECT_EQ(port.settings().readTotalMs, 10000);
        const TPtyPeer::LineState line = peer.lineState();
        ASSERT_TRUE(line.valid);
        EXPECT_EQ(line.baud, baud);
        EXPECT_EQ(line.dataBits, 8);
        EXPECT_FALSE(line.parity);
        EXPECT_EQ(line.stopBits, 1);
        EXPECT_FALSE(line.rtsCts);
        EXPECT_FALSE(line.xonXoff);
        EXPECT_TRUE(line.raw);
        peer.stop();
    }
}

TEST(TSerialPort, BareNamesLiveUnderDev)
{
    EXPECT_EQ(TPosixSerialPort::devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(
        TPosixSerialPort::devicePath("rfcomm12345"), "/dev/rfcomm12345"); // no 8-character cut
    EXPECT_EQ(TPosixSerialPort::devicePath("/tmp/x/ttyVX0"), "/tmp/x/ttyVX0");
}

TEST(TSerialPort, FailsOpeningWithTheFixedTextsAndLeaksNothing)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain-file");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    TPtyPeer peer;
    peer.start();
    TPtyPeer busyPeer;
    busyPeer.start();
    TSerialPort holder(busyPeer.portPath().c_str(), 230400);

    struct Case
    {
        const char* name;
        std::string port;
        int baud;
        const char* message;
    };
    const Case cases[] = {
        { "missing port", "ttyVXmissing0", 230400, "No se pudo abrir el puerto (CreateFile)" },
        { "missing path", dir.filePath("nothing").toStdString(), 230400,
            "No se pudo abrir el puerto (CreateFile)" },
        { "not a tty", plain.toStdString(), 230400, "GetCommState failed" },
        { "busy port", busyPeer.portPath(), 230400, "No se pudo abrir el puerto (CreateFile)" },
        { "impossible rate", peer.portPath(), -5, "SetCommState failed" },
    };
    const int before = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openError(c.port, c.baud), c.message);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(TSerialPort, ExclusiveOpenEndsWithThePort)
{
    TPtyPeer peer;
    peer.start();
    {
        TSerialPort first(peer.portPath().c_str(), 230400);
        EXPECT_EQ(openError(peer.portPath()), "No se pudo abrir el puerto (CreateFile)");
    }
    EXPECT_EQ(openError(peer.portPath()), "opened");
}

TEST(TSerialPort, ReadEndsAtCountDeadlineOrGap)
{
    TPtyPeer peer;
    peer.start();
    TSerialPort port(peer.portPath().c_str(), 230400);
    char buffer[16];

    // Silent line: nothing before the (scaled) total deadline, and the
    // deadline set, not the default, ends the read.
    port.setTimeouts(150, 0, 100);
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(port.read(buffer, 10), 0);
    EXPECT_GE(secondsSince(t0), 0.14);
    EXPECT_LT(secondsSince(t0), earlySeconds);

    // Fewer bytes than asked: without an interval time-out the read waits for
    // the deadline, with one it ends at the gap.
    peer.send("abc");
    t0 = Clock::now();
    EXPECT_EQ(port.read(buffer, 10), 3);
    EXPECT_GE(secondsSince(t0), 0.14);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    port.setTimeouts(deadlineMs, 30, 100);
    peer.send("defg");
    t0 = Clock::now();
    EXPECT_EQ(port.read(buffer, 10), 4);
    EXPECT_LT(secondsSince(t0), earlySeconds);

    // Exactly the count: returns at once, the rest stays for the next read.
    peer.send("0123456789");
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return peer.hostInputQueued() == 10; }, 30000));
    EXPECT_EQ(port.read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(port.read(buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
}

TEST(TSerialPort, IdentifyAnswersQuicklyOrEmpty)
{
    {
        IdentifyingPeer peer(" ECG1 ");
        TSerialPort port(peer.portPath().c_str(), 230400);
        const Clock::time_point t0 = Clock::now();
        EXPECT_EQ(port.identify(), " ECG1 ");
        EXPECT_LT(secondsSince(t0), earlySeconds); // default time-outs: the gap ends it
        EXPECT_EQ(peer.receivedBytes(), std::string(1, TSerialPort::identifyCommand));
        const std::vector<TPtyPeer::Entry> log = peer.transcript();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_TRUE(log[0].fromHost);
        EXPECT_EQ(log[0].bytes, "\x0B");
        EXPECT_FALSE(log[1].fromHost);
        EXPECT_EQ(log[1].bytes, " ECG1 ");
        EXPECT_LE(log[0].seconds, log[1].seconds);
    }
    {
        IdentifyingPeer peer("VELMARIX-ECG-LONG"); // one read takes at most 7 bytes
        TSerialPort port(peer.portPath().c_str(), 230400);
        EXPECT_EQ(port.identify(), "VELMARI");
    }
    {
        TPtyPeer silent;
        silent.start();
        TSerialPort port(silent.portPath().c_str(), 230400);
        port.setTimeouts(200, 100, 100);
        EXPECT_EQ(port.identify(), "");
    }
}

TEST(TSerialPort, StartStreamingPurgesOldInput)
{
    TPtyPeer peer;
    peer.start();
    TSerialPort port(peer.portPath().c_str(), 230400);
    port.setTimeouts(150, 0, 1000);
    peer.send("stale bytes");
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return peer.hostInputQueued() == 11; }, 30000));
    char first;
    ASSERT_EQ(port.read(&first, 1), 1); // the rest sits in our own buffer now

    EXPECT_TRUE(port.startStreaming());
    char buffer[16];
    EXPECT_EQ(port.read(buffer, 16), 0);
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return peer.receivedBytes() == "\x01"; }, 30000));
    EXPECT_TRUE(port.stopStreaming());
    EXPECT_TRUE(port.sendKeepAlive());
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return peer.receivedBytes() == "\x01\x02\x09"; }, 30000));
}

TEST(TSerialPort, HangUpFailsABlockedReadAtOnce)
{
    TPtyPeer peer;
    peer.start();
    TSerialPort port(peer.portPath().c_str(), 230400);
    // Nothing shows that the read below has started to wait (a cancel check
    // would, but it changes how the read waits); a hang-up that comes first
    // must fail the read just the same.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.unplug();
    });
    char buffer[4];
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(port.read(buffer, 4), -1);
    EXPECT_LT(secondsSince(t0), earlySeconds); // not the 10 s deadline
    unplug.join();
    EXPECT_EQ(port.read(buffer, 1), -1);
    EXPECT_FALSE(port.stopStreaming());
}

TEST(TSerialPort, CancelEndsABlockedReadWithoutFailing)
{
    TPtyPeer peer;
    peer.start();
    TSerialPort port(peer.portPath().c_str(), 230400);
    // The read asks its check between the slices of its wait: once it has
    // asked twice, it is waiting, and the other thread raises the flag.
    std::atomic<bool> cancel { false };
    std::atomic<int> asked { 0 };
    port.setCancelCheck([&] {
        ++asked;
        return cancel.load();
    });
    std::thread stopper([&] {
        TPtyPeer::waitUntil([&] { return asked.load() >= 2; }, 30000);
        cancel.store(true);
    });
    char buffer[4];
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(port.read(buffer, 4), 0);
    EXPECT_TRUE(port.wasCancelled());
    EXPECT_LT(secondsSince(t0), earlySeconds);
    stopper.join();
    EXPECT_TRUE(port.stopStreaming()); // the line is still fine
}

TEST(TSerialPort, WriteGivesUpAtItsDeadline)
{
    TPtyPeer peer;
    peer.start();
    peer.setReadPaused(true);
    // Longer than the 3 s default, so that the wait itself shows which
    // deadline was kept: a lower bound, which no load can break.
    TSerialSettings settings = TSerialPort::lineSettings(230400);
    settings.writeTotalMs = TSerialPort::writeTimeoutMs + 1000;
    TPosixSerialPort port(peer.portPath(), settings);
    const std::string big(1 << 20, 'x');
    const Clock::time_point t0 = Clock::now();
    const int written = port.write(big.data(), static_cast<int>(big.size()));
    EXPECT_GE(secondsSince(t0), settings.writeTotalMs / 1000.0 - 0.01);
    EXPECT_LT(secondsSince(t0), settings.writeTotalMs / 1000.0 + earlySeconds); // it gives up
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(big.size()));
}
