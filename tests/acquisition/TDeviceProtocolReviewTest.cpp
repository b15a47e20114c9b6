#include "TEcgAcqDevice.h"
#include "THRAcqDevice.h"
#include "TPtyEcgUnit.h"
#include "TSerialPort.h"
#include "TTtyInputBaud.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Unit = TPtyEcgUnit;

// One byte the host wrote and when the unit saw it.
struct HostByte
{
    char byte;
    double seconds;
};

std::vector<HostByte> hostBytes(const TPtyPeer& peer)
{
    std::vector<HostByte> bytes;
    for (const TPtyPeer::Entry& e : peer.transcript())
        if (e.fromHost)
            for (char c : e.bytes)
                bytes.push_back({ c, e.seconds });
    return bytes;
}

std::string text(const std::vector<HostByte>& bytes)
{
    std::string s;
    for (const HostByte& b : bytes)
        s += b.byte;
    return s;
}

} // namespace

// A port that carried the second protocol at 570000 baud and is then opened
// at 230400 (the first protocol, a Bluetooth probe) must receive at 230400
// too, not keep the old input rate.
TEST(TDeviceProtocolReview, ReopenedPortReceivesAtItsNewRate)
{
    TPtyPeer peer;
    peer.start();
    const int rates[][2] = { { 570000, 230400 }, { 230400, 570000 }, { 570000, 9600 } };
    for (const auto& r : rates) {
        SCOPED_TRACE(std::to_string(r[0]) + " then " + std::to_string(r[1]));
        {
            TSerialPort first(peer.portPath().c_str(), r[0]);
        }
        {
            TSerialPort second(peer.portPath().c_str(), r[1]);
        }
        EXPECT_EQ(peer.lineState().baud, r[1]);
        EXPECT_EQ(ttyInputBaud(peer.portPath()), r[1]);
    }
    peer.stop();
}

// Both readers drive the unit with the same command bytes: start, 100 ms,
// start, keep-alive; and on stop: stop, 100 ms, stop; nothing else.
TEST(TDeviceProtocolReview, ReadersSendTheStartAndStopSequences)
{
    struct Case
    {
        const char* name;
        Unit::Protocol protocol;
        int baud;
    };
    const Case cases[]
        = { { "ecg", Unit::Protocol::ecg40, 230400 }, { "hr", Unit::Protocol::hr34, 570000 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit(c.protocol, c.baud);
        unit.setPaced(false);
        std::unique_ptr<TAcqDevice> device;
        if (c.protocol == Unit::Protocol::ecg40)
            device = std::make_unique<TEcgAcqDevice>(unit.portPath().c_str(), c.baud, -1);
        else
            device = std::make_unique<THRAcqDevice>(unit.portPath().c_str(), c.baud);
        device->start();
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return unit.hostStarted(); }, 3000));
        unit.sendFrames(10);
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return device->bytesAvailable() > 0; }, 3000));
        device->stop();
        ASSERT_TRUE(TPtyPeer::waitUntil([&] { return unit.stops() == 2; }, 2000));

        const std::vector<HostByte> sent = hostBytes(unit);
        ASSERT_EQ(text(sent), std::string("\x01\x01\x09\x02\x02", 5));
        EXPECT_EQ(unit.refusedCommands(), 0);
        const double startGap = sent[1].seconds - sent[0].seconds;
        const double stopGap = sent[4].seconds - sent[3].seconds;
        EXPECT_GT(startGap, 0.05);
        EXPECT_LT(startGap, 1.0);
        EXPECT_GT(stopGap, 0.05);
        EXPECT_LT(stopGap, 1.0);
        EXPECT_TRUE(device->isRunning());
    }
}
