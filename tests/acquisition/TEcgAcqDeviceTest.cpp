/*
 * Runs a TEcgAcqDevice against a simulated unit on a serial port path and checks the decoded
 * samples, electrode flags, commands and failures that come out. A test scripts the unit with
 * setGenerator, sendFrames or inject, the device's reader queues the decoded channels, and
 * takeFrames turns the queued bytes back into one row per frame. The reader works apart from the
 * test thread, so a test waits for an event or takes the frames it sent before it trusts a counter
 * or flag. The detection tests feed fixed or changing port lists to TUsbPortDetector, alone and
 * through the device's detecting constructor.
 */
#include "TEcgAcqDevice.h"

#include "TPtyEcgUnit.h"
#include "TSerialPort.h"
#include "TSerialPortList.h"
#include "TUsbPortDetector.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Unit = TPtyEcgUnit;
using Samples = std::vector<int16_t>;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Counts the entries of /proc/self/fd. QDir::System is needed because serial ports, pipes and
// sockets are not regular files and would otherwise be left out. Only the difference between two
// counts means anything.
int openDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// A reader that ends a read it was asked to stop, or that fails on a
// hang-up, is done in milliseconds; one that waits for the 10 s read
// time-out instead takes at least twice this. The margin is for a loaded
// machine, whose delays are never seconds.
constexpr double promptSeconds = TSerialPort::readTimeoutMs / 2000.0;

// Limit of waits for what a working device always does: only a failing
// test waits this long.
constexpr int eventMs = 30000;

// Waits for n whole frames in the device's queue and takes exactly those.
std::vector<Samples> takeFrames(TAcqDevice& device, int n, int timeoutMs = eventMs)
{
    const int width = device.channelCount();
    // Two bytes per sample: five frames of the three tilt channels are 5 * 3 * 2 = 30 bytes.
    const int bytes = n * width * 2;
    std::vector<Samples> frames;
    // On a time-out the queue stays untouched and the result is empty, so callers check the size
    // before they index a frame.
    if (!TPtyPeer::waitUntil([&] { return device.bytesAvailable() >= bytes; }, timeoutMs))
        return frames;
    std::vector<char> raw(static_cast<size_t>(bytes));
    device.read(raw.data(), bytes);
    for (int f = 0; f < n; ++f) {
        Samples s;
        for (int c = 0; c < width; ++c) {
            const size_t at = static_cast<size_t>((f * width + c) * 2);
            // The low byte comes first. Without the uint8_t casts a low byte such as 0x80 would be
            // sign-extended to 0xFF80, and the OR would overwrite the high byte.
            s.push_back(static_cast<int16_t>(
                static_cast<uint8_t>(raw[at]) | (static_cast<uint8_t>(raw[at + 1]) << 8)));
        }
        frames.push_back(s);
    }
    return frames;
}

// An unpaced unit and a started device on it.
struct Rig
{
    // The mask has one bit per channel in the fourteen-channel order; -1 sets them all and so
    // delivers every channel.
    explicit Rig(int mask = -1)
        : unit(Unit::Protocol::ecg40, 230400)
    {
        // Unpaced, the unit sends no frames of its own accord, so a test knows exactly how many
        // have gone out.
        unit.setPaced(false);
        device = std::make_unique<TEcgAcqDevice>(unit.portPath().c_str(), 230400, mask);
    }
    bool start()
    {
        device->start();
        // device->start() does not wait for the unit, so frames are sent only after this has
        // returned true.
        return TPtyPeer::waitUntil([&] { return unit.hostStarted(); }, eventMs);
    }
    // Declared before the device, so it is built first, when the device needs its port path, and
    // destroyed last, after the device has let go of the port.
    Unit unit;
    std::unique_ptr<TEcgAcqDevice> device;
};

} // namespace

// Covers the whole path once with every channel selected: the fixed properties, the arithmetic of
// the derived leads, the battery and an orderly stop.
TEST(TEcgAcqDevice, DeliversFourteenChannelsWithClampedDerivedLeads)
{
    Rig rig;
    TEcgAcqDevice& d = *rig.device;
    ASSERT_EQ(d.channelCount(), 14);
    const char* names[] = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5",
        "V6", "CM5", "CR5" };
    for (int i = 0; i < 14; ++i)
        EXPECT_STREQ(d.channelName(i), names[i]);
    EXPECT_EQ(d.samplingRate(), 500);
    EXPECT_EQ(d.bytesPerSample(), 2);
    EXPECT_EQ(d.resolutionBits(), 16);
    EXPECT_EQ(d.maximumValue(), 450.0);
    EXPECT_EQ(d.minimumValue(), -450.0);
    d.setRange(300.0);
    EXPECT_EQ(d.minimumValue(), -300.0);
    // isRunning() tells that the reader has not failed, not that it is streaming: it is true here
    // and again after stop(), and turns false only in the tests where a port cannot be opened or
    // is lost.
    EXPECT_TRUE(d.isRunning()); // before the first start too
    EXPECT_EQ(d.batteryVoltage(), 0.0);

    // I, II, III and the expected aVR, aVL, aVF (truncating, then clamped).
    struct Case
    {
        int i, ii, iii, avr, avl, avf;
    };
    // The expected values follow aVR = -(I + II) / 2, aVL = (I - III) / 2 and aVF = (II + III) /
    // 2. In the second row these are -3.5, 1 and 2.5, which truncate toward zero to -3, 1 and 2.
    // In the last row aVR would be +32768, one more than 16 bits hold, and is clamped to 32767.
    const Case cases[] = {
        { 1000, 2000, 1000, -1500, 0, 1500 }, { 3, 4, 1, -3, 1, 2 }, { -3, -4, -1, 3, -1, -2 },
        { 32767, 32767, 0, -32767, 16383, 16383 }, { 32767, 0, -32768, -16383, 32767, -16384 },
        { 0, -32768, -32768, 16384, 16384, -32768 },
        { -32768, -32768, 0, 32767, -16384, -16384 }, // -(-32768) must not wrap
    };
    const int n = static_cast<int>(std::size(cases));
    rig.unit.setGenerator([&](long index) {
        Unit::Frame f;
        const Case& c = cases[index % n];
        f.lead[0] = static_cast<int16_t>(c.i);
        f.lead[1] = static_cast<int16_t>(c.ii);
        f.lead[2] = static_cast<int16_t>(c.iii);
        // Leads 3 to 5 are not set, because the device must compute them itself. The others encode
        // channel and frame, so a swapped channel or a shifted frame shows: channel 7 of frame 2
        // is 702.
        for (int ch = 6; ch < 14; ++ch)
            f.lead[ch] = static_cast<int16_t>(ch * 100 + index);
        f.battery = 200;
        return f;
    });
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.unit.refusedCommands(), 0); // 230400, raw, 8N1 as the unit wants
    rig.unit.sendFrames(n);
    const std::vector<Samples> frames = takeFrames(d, n);
    ASSERT_EQ(static_cast<int>(frames.size()), n);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        const Samples expected = { int16_t(c.i), int16_t(c.ii), int16_t(c.iii), int16_t(c.avr),
            int16_t(c.avl), int16_t(c.avf), int16_t(600 + k), int16_t(700 + k), int16_t(800 + k),
            int16_t(900 + k), int16_t(1000 + k), int16_t(1100 + k), int16_t(1200 + k),
            int16_t(1300 + k) };
        EXPECT_EQ(frames[k], expected);
    }
    // The battery byte scales by 0.013, so 200 reads as 2.6. It was 0.0 before the first frame.
    EXPECT_NEAR(d.batteryVoltage(), 2.6, 1e-9);

    const Clock::time_point t0 = Clock::now();
    d.stop();
    EXPECT_LT(secondsSince(t0), promptSeconds);
    // The unit may see the two stop bytes some time after stop() has returned, hence the wait.
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return rig.unit.stops() == 2; }, eventMs));
    EXPECT_TRUE(d.isRunning());
    EXPECT_STREQ(d.errorString(), "");
}

// 0x482 is 0x002 + 0x080 + 0x400, that is bits 1, 7 and 10: II, V2 and V5. Channel numbers of the
// device then count the selected leads only, from 0 to 2.
TEST(TEcgAcqDevice, TiltMaskDeliversIIV2V5)
{
    Rig rig(0x482);
    ASSERT_EQ(rig.device->channelCount(), 3);
    EXPECT_STREQ(rig.device->channelName(0), "II");
    EXPECT_STREQ(rig.device->channelName(1), "V2");
    EXPECT_STREQ(rig.device->channelName(2), "V5");
    ASSERT_TRUE(rig.start());
    rig.unit.sendFrames(5);
    std::vector<Samples> frames = takeFrames(*rig.device, 5);
    ASSERT_EQ(frames.size(), 5u);
    // The reader keeps the line's order, so once a sixth frame is out,
    // anything more the first five had made would have come before it.
    rig.unit.sendFrames(1);
    const std::vector<Samples> next = takeFrames(*rig.device, 1);
    ASSERT_EQ(next.size(), 1u);
    frames.push_back(next[0]);
    for (long k = 0; k < 6; ++k) {
        const Unit::Frame f = Unit::patternFrame(k);
        EXPECT_EQ(frames[k], (Samples { f.lead[1], f.lead[7], f.lead[10] })) << k;
    }
    rig.device->stop();
}

// Sets one status bit at a time and checks both effects: the electrode is reported by name, and
// the leads that depend on it are delivered as zero while the rest stay live.
TEST(TEcgAcqDevice, ElectrodeBitsReportAndZeroTheirLeads)
{
    struct Case
    {
        const char* name;
        uint8_t a, b, c, d;
        const char* electrode; // nullptr: none off
        std::set<int> zeroed;
    };
    const std::set<int> limbLA = { 0, 2, 3, 4, 5 }, limbLL = { 1, 2, 3, 4, 5 },
                        limbRA = { 0, 1, 3, 4, 5 };
    // The last row sets every bit that the rows above leave out, for example 0x9F = 0xFF - 0x20 -
    // 0x40 in the second byte, and must report nothing.
    const Case cases[] = {
        { "LA", 0x20, 0, 0, 0, "LA", limbLA },
        { "LL bit 6", 0x40, 0, 0, 0, "LL", limbLL },
        { "LL bit 7", 0x80, 0, 0, 0, "LL", limbLL },
        { "RA bit 5", 0, 0x20, 0, 0, "RA", limbRA },
        { "RA bit 6", 0, 0x40, 0, 0, "RA", limbRA },
        { "V1", 0, 0, 0x10, 0, "V1", { 6 } },
        { "V2", 0, 0, 0x20, 0, "V2", { 7 } },
        { "V3", 0, 0, 0x40, 0, "V3", { 8 } },
        { "V4", 0, 0, 0x80, 0, "V4", { 9 } },
        { "V5", 0x10, 0, 0, 0, "V5", { 10 } },
        { "V6", 0, 0, 0, 0x10, "V6", { 11 } },
        { "unused bits", 0x0F, 0x9F, 0x0F, 0xEF, nullptr, {} },
    };
    const char* electrodes[] = { "LA", "LL", "RA", "V1", "V2", "V3", "V4", "V5", "V6" };
    Rig rig;
    EXPECT_FALSE(rig.device->isElectrodeOff("LA")); // before the first frame
    ASSERT_TRUE(rig.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit::Frame f;
        f.statusA = c.a;
        f.statusB = c.b;
        f.statusC = c.c;
        f.statusD = c.d;
        for (int ch = 0; ch < 14; ++ch)
            f.lead[ch] = static_cast<int16_t>(100 + 10 * ch);
        // The frame is captured by value, since the unit keeps the generator while f belongs to
        // this pass of the loop.
        rig.unit.setGenerator([f](long) { return f; });
        rig.unit.sendFrames(1);
        const std::vector<Samples> frames = takeFrames(*rig.device, 1);
        ASSERT_EQ(frames.size(), 1u);
        // I 100, II 110, III 120 give aVR -105, aVL -10, aVF 115.
        const Samples live
            = { 100, 110, 120, -105, -10, 115, 160, 170, 180, 190, 200, 210, 220, 230 };
        for (int ch = 0; ch < 14; ++ch)
            EXPECT_EQ(frames[0][ch], c.zeroed.count(ch) ? 0 : live[ch]) << "channel " << ch;
        // Checks all nine names, not just the expected one. That also proves that the flag of the
        // previous case was cleared by this single frame.
        for (const char* e : electrodes)
            EXPECT_EQ(rig.device->isElectrodeOff(e), c.electrode && std::string(e) == c.electrode)
                << e;
    }
    EXPECT_FALSE(rig.device->isElectrodeOff("XX"));
    EXPECT_FALSE(rig.device->isElectrodeOff(static_cast<const char*>(nullptr)));
    rig.device->stop();
}

// Besides the status bits, a lead that stays outside +-32000 for 250 frames in a row, half a
// second at 500 Hz, counts as off. The numeric isElectrodeOff takes the fourteen-channel number
// whatever the mask: by selection, index 0 would be II, which is not pinned here.
TEST(TEcgAcqDevice, SaturationCountsByChannelOrderNotSelection)
{
    Rig rig(0x482); // I and CR5 are not even delivered
    rig.unit.setGenerator([](long index) {
        Unit::Frame f;
        // Frames 0 to 249 are pinned, exactly the 250 that are needed; frame 250 is the first
        // normal one.
        const bool pinned = index < 250;
        f.lead[0] = pinned ? 32767 : 100; // I
        f.lead[13] = pinned ? -32001 : 0; // CR5
        f.lead[6] = 32000; // V1: on the limit is not outside it
        return f;
    });
    ASSERT_TRUE(rig.start());
    rig.unit.sendFrames(249);
    // Taking the frames proves that the reader has processed all 249, so the flag below is still
    // false for the right reason.
    ASSERT_EQ(takeFrames(*rig.device, 249).size(), 249u);
    EXPECT_FALSE(rig.device->isElectrodeOff(0));
    rig.unit.sendFrames(1);
    ASSERT_EQ(takeFrames(*rig.device, 1).size(), 1u);
    EXPECT_TRUE(rig.device->isElectrodeOff(0));
    EXPECT_TRUE(rig.device->isElectrodeOff(13));
    EXPECT_FALSE(rig.device->isElectrodeOff(6));
    EXPECT_FALSE(rig.device->isElectrodeOff(1));
    // Numbers past either end of the channel range give false.
    EXPECT_FALSE(rig.device->isElectrodeOff(14));
    EXPECT_FALSE(rig.device->isElectrodeOff(-1));
    // One sample within the limit ends the run and clears the flag at once.
    rig.unit.sendFrames(1);
    ASSERT_EQ(takeFrames(*rig.device, 1).size(), 1u);
    EXPECT_FALSE(rig.device->isElectrodeOff(0));
    EXPECT_FALSE(rig.device->isElectrodeOff(13));
    rig.device->stop();
}

// Feeds a damaged byte stream and checks that each fault costs one frame and that the frame after
// it is decoded again.
TEST(TEcgAcqDevice, ResynchronisesOnTheMarkers)
{
    Rig rig;
    ASSERT_TRUE(rig.start());
    auto frame = [](long k) { return Unit::encode(Unit::Protocol::ecg40, Unit::patternFrame(k)); };
    std::string badSecond = frame(3);
    badSecond[12] = 0x07; // 02 marker wrong
    std::string badThird = frame(6);
    badThird[25] = static_cast<char>(0xC1); // C0 after 03 wrong
    // Cutting five bytes off a frame puts the reader's first byte in the middle of one, as when it
    // joins a unit that is already streaming. That remainder must not come out as a frame.
    const std::string stream = frame(99).substr(5) // joined in mid-frame
        + frame(0) + frame(1)
        + std::string(
            "\xAA\x01\xC0\x55\x01\x02\xC0", 7) // garbage holding a marker: swallows frame 2
        + frame(2) + badSecond + frame(4) + frame(5) + badThird + frame(7);
    rig.unit.inject(stream);
    std::vector<Samples> frames = takeFrames(*rig.device, 5);
    ASSERT_EQ(frames.size(), 5u);
    // A last good frame shows the faults were all read: anything they had
    // made would have come out before it.
    rig.unit.inject(frame(8));
    const std::vector<Samples> last = takeFrames(*rig.device, 1);
    ASSERT_EQ(last.size(), 1u);
    frames.push_back(last[0]);
    const long expected[] = { 0, 1, 4, 5, 7, 8 };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(frames[k][0], Unit::patternFrame(expected[k]).lead[0]) << k;
    rig.device->stop();
}

// The start sequence has one keep-alive, and the 30000th frame, a minute of signal at 500 Hz,
// brings two more: 1 + 2 = 3.
TEST(TEcgAcqDevice, SendsAKeepAlivePairEvery30000Frames)
{
    Rig rig(0x2); // one channel keeps the queue small
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.unit.keepAlives(), 1);
    rig.unit.sendFrames(29999);
    // The first 29999 counts frames, while 30000 is the time limit in milliseconds. With one
    // channel the queue has to hold 59998 bytes here; with all fourteen it would be 839972.
    ASSERT_EQ(takeFrames(*rig.device, 29999, 30000).size(), 29999u);
    EXPECT_EQ(rig.unit.keepAlives(), 1);
    rig.unit.sendFrames(1);
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return rig.unit.keepAlives() == 3; }, eventMs));
    rig.device->stop();
}

// start() does not report a port that cannot be opened; the failure shows afterwards in
// isRunning() and errorString().
TEST(TEcgAcqDevice, RefusedPortFailsTheReaderWithoutLeaking)
{
    Unit unit(Unit::Protocol::ecg40, 230400);
    TSerialPort holder(unit.portPath().c_str(), 230400);
    // Counted after the unit and the holder have opened theirs, so that those descriptors are in
    // both counts.
    const int before = openDescriptors();
    struct Case
    {
        const char* name;
        std::string port;
    };
    const Case cases[] = { { "busy", unit.portPath() }, { "missing", "ttyVXmissing7" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each pass, so its destructor has run before the descriptors are counted
        // again.
        TEcgAcqDevice device(c.port.c_str(), 230400, -1);
        device.start();
        EXPECT_TRUE(TPtyPeer::waitUntil([&] { return !device.isRunning(); }, eventMs));
        EXPECT_STREQ(device.errorString(), "No se pudo abrir el puerto (CreateFile)");
        device.stop();
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Failure and recovery on one device object: a lost line must end the reader quickly, and stop()
// followed by start() must bring it back with the old error cleared.
TEST(TEcgAcqDevice, UnplugFailsAtOnceAndARestartReconnects)
{
    Unit unit(Unit::Protocol::ecg40, 230400); // paced: real-time frames
    TEcgAcqDevice device(unit.portPath().c_str(), 230400, -1);
    device.start();
    // A frame is 14 * 2 = 28 bytes, so this waits for 50 frames, a tenth of a second at 500 Hz.
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return device.bytesAvailable() >= 28 * 50; }, eventMs));
    unit.unplug();
    const Clock::time_point t0 = Clock::now();
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !device.isRunning(); }, eventMs));
    EXPECT_LT(secondsSince(t0), promptSeconds); // not the 10 s read time-out
    EXPECT_STREQ(device.errorString(), "Device read error");

    // What the acquisition driver does with a reader that failed.
    device.stop();
    unit.replug();
    // The unit's count runs on across an unplug, and a start sequence has two start bytes; hence
    // the + 2 below.
    const int startsBefore = unit.starts();
    device.start();
    EXPECT_TRUE(device.isRunning());
    EXPECT_STREQ(device.errorString(), "");
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return unit.starts() >= startsBefore + 2; }, eventMs));
    // This test never empties the queue, so only growth beyond the present level proves that new
    // frames arrive.
    const int queued = device.bytesAvailable();
    EXPECT_TRUE(
        TPtyPeer::waitUntil([&] { return device.bytesAvailable() >= queued + 28 * 50; }, eventMs));
    EXPECT_TRUE(device.isRunning());
    device.stop();
}

// No frame is ever sent here, so the reader has nothing to wake it but the stop itself. A stop on
// request is not a failure and leaves no error.
TEST(TEcgAcqDevice, StopEndsAReadOnASilentLine)
{
    Rig rig;
    ASSERT_TRUE(rig.start());
    // Nothing shows that the reader has gone back to its read after the
    // keep-alive; the pause makes that likely, and a stop that comes sooner
    // must be as prompt.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point t0 = Clock::now();
    rig.device->stop();
    EXPECT_LT(secondsSince(t0), promptSeconds);
    EXPECT_TRUE(rig.device->isRunning());
    EXPECT_STREQ(rig.device->errorString(), "");
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return rig.unit.stops() == 2; }, eventMs));
}

TEST(TEcgAcqDevice, UnitRefusesAWrongLineRate)
{
    Unit unit(Unit::Protocol::ecg40, 230400);
    TEcgAcqDevice device(unit.portPath().c_str(), 115200, -1);
    device.start();
    // Three refusals are the whole start sequence: start, start and keep-alive. None of them may
    // count as a start.
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return unit.refusedCommands() >= 3; }, eventMs));
    EXPECT_FALSE(unit.isStreaming());
    EXPECT_EQ(unit.starts(), 0);
    device.stop();
}

// A description that begins with the right name decides first, and the vendor and product ids only
// when none does. Ports of other equipment are passed over for the ids but not for the
// description.
TEST(TUsbPortDetector, PicksTheUnitByDescriptionThenIds)
{
    // An id of -1 marks the entry as having none.
    auto entry = [](std::string name, std::string description, int vid = -1, int pid = -1) {
        TSerialPortEntry e;
        e.portName = std::move(name);
        e.description = std::move(description);
        e.hasVendorId = vid >= 0;
        e.vendorId = vid;
        e.hasProductId = pid >= 0;
        e.productId = pid;
        return e;
    };
    struct Case
    {
        const char* name;
        std::vector<TSerialPortEntry> ports;
        const char* expected; // nullptr: not found
        std::vector<std::string> equipment = {}; // ports of the treadmill and ergometer
    };
    // 1240 and 223 are 0x04D8 and 0x00DF, so 0x00DE in the ids row is a near miss in the product
    // id. Of two ports that match equally well the first in the list wins. An equipment port is
    // recognised with or without /dev/ on either side.
    const Case cases[] = {
        { "description, any case and underscores",
            { entry("ttyS0", "Generic modem"), entry("ttyUSB4", "velmarix_ecg amplifier"),
                entry("ttyUSB5", "VELMARIX ECG") },
            "ttyUSB4" },
        { "ergometer unit", { entry("ttyACM0", "Velmarix Ergo 2") }, "ttyACM0" },
        { "description wins over ids",
            { entry("ttyACM1", "", 0x04D8, 0x00DF), entry("ttyACM2", "VELMARIX ECG") }, "ttyACM2" },
        { "ids", { entry("ttyACM1", "CDC", 0x04D8, 0x00DE), entry("ttyACM3", "CDC", 1240, 223) },
            "ttyACM3" },
        { "ids, not on the treadmill's port",
            { entry("ttyACM1", "CDC", 1240, 223), entry("ttyACM3", "CDC", 1240, 223) }, "ttyACM3",
            { "/dev/ttyACM1" } },
        { "ids, only on the equipment's ports",
            { entry("/dev/ttyACM1", "CDC", 1240, 223), entry("ttyACM3", "CDC", 1240, 223) },
            nullptr, { "ttyACM1", "/dev/ttyACM3" } },
        { "description, even on an equipment port", { entry("ttyACM0", "VELMARIX ECG") }, "ttyACM0",
            { "ttyACM0" } },
        { "prefix only", { entry("ttyS1", "My Velmarix ECG") }, nullptr },
        { "nothing", {}, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFixedSerialPortList list(c.ports);
        if (c.expected) {
            EXPECT_EQ(TUsbPortDetector::findPort(list, c.equipment), c.expected);
            // The constructor is not given c.equipment, so it can be compared only where that list
            // is empty.
            if (c.equipment.empty()) {
                EXPECT_EQ(TEcgAcqDevice(-1, list).portName(), c.expected);
            }
        } else {
            try {
                TUsbPortDetector::findPort(list, c.equipment);
                // Reached only if findPort returned instead of throwing.
                ADD_FAILURE() << "found a port";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Device not found");
            }
        }
    }
}

TEST(TUsbPortDetector, DetectionLeavesTheConfiguredEquipmentPortsAlone)
{
    QTemporaryDir dir;
    // Must come before any QSettings below is made, so that the test writes to the temporary
    // directory and not to the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    {
        // The inner scope ends the object, and its destructor writes the values out before the
        // detector reads them.
        QSettings settings;
        settings.setValue("Config/TreadmillPort", "ttyACM0");
        settings.setValue("Config/ErgometerPort", "/dev/ttyACM1");
    }
    EXPECT_EQ(TUsbPortDetector::equipmentPorts(),
        (std::vector<std::string> { "ttyACM0", "/dev/ttyACM1" }));
    auto unit = [](std::string name) {
        TSerialPortEntry e;
        e.portName = std::move(name);
        e.hasVendorId = e.hasProductId = true;
        e.vendorId = TUsbPortDetector::vendorId;
        e.productId = TUsbPortDetector::productId;
        return e;
    };
    // All three ports carry the right ids. The first two are the configured equipment, the second
    // spelt with /dev/ in the settings only, so ttyACM2 is left.
    const TFixedSerialPortList list({ unit("ttyACM0"), unit("ttyACM1"), unit("ttyACM2") });
    EXPECT_EQ(TEcgAcqDevice(-1, list).portName(), "ttyACM2");
}

namespace {

// The system's port list as it changes while units come and go.
class TChangingPortList : public TSerialPortList
{
public:
    // Returns a copy made under the lock, so a caller can go through it while set() replaces the
    // entries.
    std::vector<TSerialPortEntry> ports() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    void set(const std::string& portName, const std::string& description)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        TSerialPortEntry e;
        e.portName = portName;
        e.description = description;
        // Replaces the whole list: setting the new name also makes the old one disappear, as when
        // a unit is moved to another port.
        m_entries = { e };
    }

private:
    // Mutable so that the const ports() can lock it.
    mutable std::mutex m_mutex;
    std::vector<TSerialPortEntry> m_entries;
};

} // namespace

// A device that found its port by detection must not stay tied to that name. It tries the old name
// once, for a unit that comes back in the same place, and detects again only after that attempt
// has failed.
TEST(TEcgAcqDevice, DetectedUnitPluggedBackUnderAnotherNameIsFoundAgain)
{
    QTemporaryDir dir;
    const std::string first = dir.filePath("ttyACM0").toStdString();
    const std::string second = dir.filePath("ttyACM1").toStdString();
    // Declared before the device, which consults it again at a later start and so needs it alive.
    TChangingPortList ports;
    Unit before(Unit::Protocol::ecg40, 230400, first);
    ports.set(first, "VELMARIX ECG");
    TEcgAcqDevice device(-1, ports);
    EXPECT_EQ(device.portName(), first);
    device.start();
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return device.bytesAvailable() >= 28 * 50; }, eventMs));

    before.unplug();
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !device.isRunning(); }, eventMs));
    Unit after(Unit::Protocol::ecg40, 230400, second);
    // Set before the first restart, so the failure below shows that this restart really used the
    // old name although the new one was already listed.
    ports.set(second, "VELMARIX ECG");

    // What the acquisition driver does with a reader that failed: the first
    // restart reopens the old name and fails, the next looks for the unit.
    device.stop();
    device.start();
    // The failure has to be seen before the next stop(), since it is what makes the following
    // start look for the unit again.
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return !device.isRunning(); }, eventMs));
    EXPECT_STREQ(device.errorString(), "No se pudo abrir el puerto (CreateFile)");
    EXPECT_EQ(device.portName(), first);
    device.stop();
    device.start();
    // Checked without a wait: the new name must be known by the time start() returns.
    EXPECT_EQ(device.portName(), second);
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return after.starts() >= 2; }, eventMs));
    const int queued = device.bytesAvailable();
    EXPECT_TRUE(
        TPtyPeer::waitUntil([&] { return device.bytesAvailable() >= queued + 28 * 50; }, eventMs));
    EXPECT_TRUE(device.isRunning());
    device.stop();
}
