#include "TEquipmentPort.h"

#include "TPosixSerialPort.h"
#include "TPtyPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int openDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

std::string openError(const std::string& name)
{
    try {
        TEquipmentPort port(name, 4800, 100, 100);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "opened";
}

} // namespace

TEST(TEquipmentPort, NamesWhyAPortDoesNotOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    TPtyPeer busy;
    busy.start();
    TPosixSerialPort holder(busy.portPath(), TSerialSettings());

    struct Case
    {
        const char* name;
        std::string port;
        const char* error;
    };
    const Case cases[] = {
        { "missing device", dir.filePath("ttyNone").toStdString(), "Port not found" },
        { "missing folder", dir.filePath("none/ttyS0").toStdString(), "Port not found" },
        { "empty name", "", "Invalid port" },
        { "a folder", dir.path().toStdString(), "Invalid port" },
        { "a plain file", dir.filePath("plain").toStdString(), "Invalid port" },
        { "held by another opener", busy.portPath(), "Port already in use" },
    };
    const int before = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openError(c.port), c.error);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(TEquipmentPort, SetsUpTheLineAndFailsOnAHangUp)
{
    TPtyPeer peer;
    peer.setHandler([](TPtyPeer& p, const std::string& bytes) { p.send(bytes); });
    peer.start();
    TEquipmentPort port(peer.portPath(), 4800, 300, 300);
    const TPtyPeer::LineState line = peer.lineState();
    ASSERT_TRUE(line.valid);
    EXPECT_EQ(line.baud, 4800);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_FALSE(line.parity);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_FALSE(line.rtsCts);
    EXPECT_FALSE(line.xonXoff);
    EXPECT_TRUE(line.raw);

    EXPECT_EQ(port.write("hello", 5), 5);
    char buffer[8] = {};
    EXPECT_EQ(port.read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // Silence ends at the read deadline with what came.
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(port.read(buffer, 1), 0);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(290));

    peer.unplug();
    EXPECT_EQ(port.write("x", 1), -1);
    EXPECT_EQ(port.read(buffer, 1), -1);
}

TEST(TEquipmentPort, CancelEndsAWaitingRead)
{
    TPtyPeer peer;
    peer.start();
    // A read that ends at the cancel takes milliseconds; one that sits out
    // its deadline takes twice the bound, which no loaded machine comes near.
    const int deadlineMs = 10000;
    TEquipmentPort port(peer.portPath(), 9600, deadlineMs, deadlineMs);
    // The read asks its check between the slices of its wait: once it has
    // asked twice, it is waiting, and the other thread raises the flag.
    std::atomic<bool> cancel { false };
    std::atomic<int> asked { 0 };
    port.setCancelCheck([&] {
        ++asked;
        return cancel.load();
    });
    const Clock::time_point t0 = Clock::now();
    std::thread raiser([&] {
        TPtyPeer::waitUntil([&] { return asked.load() >= 2; }, 30000);
        cancel.store(true);
    });
    char c;
    EXPECT_EQ(port.read(&c, 1), 0);
    raiser.join();
    EXPECT_TRUE(port.wasCancelled());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(deadlineMs / 2));
    EXPECT_EQ(port.write("x", 1), 0); // still cancelled: nothing goes out
    EXPECT_TRUE(port.wasCancelled());
}

// An unplugged USB adapter hangs its line up and takes its node away; either
// alone is a lost line, while a line that only stays quiet is not.
TEST(TEquipmentPort, TellsALostLineFromAQuietOne)
{
    struct Case
    {
        const char* name;
        std::function<bool(TPtyPeer&)> lose; // false: the system does not allow it here
        bool lost;
    };
    const Case cases[] = {
        { "quiet", [](TPtyPeer&) { return true; }, false },
        { "unplugged", [](TPtyPeer& p) { return p.unplug(), true; }, true },
        { "node removed, line up", [](TPtyPeer& p) { return ::unlink(p.portPath().c_str()) == 0; },
            true },
        { "node now another line", [](TPtyPeer& p) { return p.replug(), true; }, true },
        { "hung up, node there", [](TPtyPeer& p) { return p.hangUp(); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPtyPeer peer;
        peer.start();
        TEquipmentPort port(peer.portPath(), 9600, 50, 50);
        EXPECT_FALSE(port.isLost());
        if (!c.lose(peer)) {
            std::cout << "skipped: " << c.name << " needs CAP_SYS_ADMIN\n";
            continue;
        }
        EXPECT_EQ(port.isLost(), c.lost);
        char byte = 0;
        EXPECT_EQ(port.read(&byte, 1), c.lost ? -1 : 0);
        EXPECT_EQ(port.write("x", 1), c.lost ? -1 : 1);
        EXPECT_EQ(port.isLost(), c.lost) << "a lost line stays lost";
    }
}
