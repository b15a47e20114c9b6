/*
 * Checks how TEcgAcqDevice probes one Bluetooth port and scans a list of them, with TPtyEcgUnit
 * objects answering in place of real units. The units' reply, delay and silence are set before the
 * probe, and their counters are read after it to see who was asked. Elapsed time is checked too,
 * since a needless wait for the read time-out would still give the right result.
 */
#include "TEcgAcqDevice.h"
#include "TPtyEcgUnit.h"
#include "TSerialPort.h"
#include "TSerialPortList.h"

#include <QTemporaryDir>

#include <chrono>
#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using Unit = TPtyEcgUnit;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A probe that is answered takes milliseconds; one that waits for the read
// time-out takes twice this, a margin no loaded machine comes near.
constexpr double answeredSeconds = TSerialPort::readTimeoutMs / 2000.0;

TSerialPortEntry entry(const std::string& name, const std::string& description)
{
    TSerialPortEntry e;
    e.portName = name;
    e.description = description;
    return e;
}

} // namespace

// The accepted replies hold "ecg" or "ergo" in any letter case with other characters around them;
// "e c g" fails because the letters must be adjacent. A port that does not exist must give false,
// not an exception.
TEST(TBluetoothScan, ProbeAcceptsEcgOrErgoReplies)
{
    struct Case
    {
        const char* reply;
        bool accepted;
    };
    const Case cases[] = {
        { "  ECG  ", true },
        { "ergo", true },
        { "\tErGo1\r", true },
        { "VX-ecg2", true },
        { "OK 1.0", false },
        { "e c g", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A new unit for each case starts the counters afresh, so exactly one identify request per
        // probe can be expected.
        Unit unit(Unit::Protocol::ecg40, 230400);
        unit.setIdentifyReply(c.reply);
        const Clock::time_point t0 = Clock::now();
        EXPECT_EQ(TEcgAcqDevice::probeBluetoothPort(unit.portPath()), c.accepted);
        EXPECT_LT(secondsSince(t0), answeredSeconds); // no waiting for the read time-out
        EXPECT_EQ(unit.identifies(), 1);
        EXPECT_EQ(unit.refusedCommands(), 0);
    }
    EXPECT_FALSE(TEcgAcqDevice::probeBluetoothPort("ttyVXmissing3"));
}

// Of seven listed ports only two may be returned: the others are silent, held open, answering with
// a foreign text, or not Bluetooth.
TEST(TBluetoothScan, FindsTheAnsweringPortsInNameOrder)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    Unit first(Unit::Protocol::ecg40, 230400, d + "rfcomm0"); // listed without a description
    first.setIdentifyDelay(300); // answers last, still listed first
    Unit silent(Unit::Protocol::ecg40, 230400, d + "rfcomm1");
    silent.setSilent(true);
    Unit mute(Unit::Protocol::ecg40, 230400, d + "rfcomm5");
    mute.setSilent(true);
    Unit busy(Unit::Protocol::ecg40, 230400, d + "rfcomm2");
    // Keeps the port open until the test ends, so the scan meets it in use; the unit must then see
    // no identify request.
    TSerialPort holder(busy.portPath().c_str(), 230400);
    Unit ergo(Unit::Protocol::ecg40, 230400, d + "ttyBT3");
    ergo.setIdentifyReply(" ERGO1\r");
    Unit stranger(Unit::Protocol::ecg40, 230400, d + "ttyBT4");
    stranger.setIdentifyReply("OK 1.0");
    Unit usb(Unit::Protocol::ecg40, 230400, d + "ttyUSB9");

    // rfcomm0 is listed last and also answers late, so its first place in the result can come
    // neither from the list order nor from the order of the answers. The rfcomm entries have no
    // description, which leaves only the name to recognise them by.
    const TFixedSerialPortList ports({
        entry(d + "ttyUSB9", "USB Serial"),
        entry(d + "ttyBT4", "bluetooth link"),
        entry(d + "ttyBT3", "Standard Serial over Bluetooth link (COM9)"),
        entry(d + "rfcomm2", ""),
        entry(d + "rfcomm5", ""),
        entry(d + "rfcomm1", ""),
        entry(d + "rfcomm0", ""),
    });
    const Clock::time_point t0 = Clock::now();
    const std::list<std::string> found = TEcgAcqDevice::scanBluetoothPorts(ports);
    const double took = secondsSince(t0);
    EXPECT_EQ(found, (std::list<std::string> { d + "rfcomm0", d + "ttyBT3" }));
    // The two silent units cost one read time-out together; probes queued
    // one after another would cost two.
    EXPECT_LT(took, 1.5 * TSerialPort::readTimeoutMs / 1000.0);
    EXPECT_EQ(silent.identifies(), 0);
    EXPECT_EQ(mute.identifies(), 0);
    // Asked once and left out because of its reply, unlike the USB port, which must not be asked
    // at all.
    EXPECT_EQ(stranger.identifies(), 1);
    EXPECT_EQ(usb.identifies(), 0); // not a Bluetooth port
    EXPECT_EQ(busy.identifies(), 0);
}

// Near misses of the name rule: "rfcommX" has no number and "myrfcomm0" does not start with
// rfcomm.
TEST(TBluetoothScan, NoCandidateGivesNothingAtOnce)
{
    const TFixedSerialPortList ports(
        { entry("ttyS0", "Serial"), entry("rfcommX", ""), entry("myrfcomm0", "") });
    const Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(TEcgAcqDevice::scanBluetoothPorts(ports).empty());
    EXPECT_LT(secondsSince(t0), answeredSeconds);
}
