#include "THRAcqDevice.h"

#include "TPtyEcgUnit.h"
#include "TSerialPortList.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using Unit = TPtyEcgUnit;
using Samples = std::vector<int16_t>;

// Limit of waits for what a working device always does: only a failing
// test waits this long.
constexpr int eventMs = 30000;

std::vector<Samples> takeFrames(TAcqDevice& device, int n, int timeoutMs = eventMs)
{
    const int bytes = n * 28;
    std::vector<Samples> frames;
    if (!TPtyPeer::waitUntil([&] { return device.bytesAvailable() >= bytes; }, timeoutMs))
        return frames;
    std::vector<char> raw(static_cast<size_t>(bytes));
    device.read(raw.data(), bytes);
    for (int f = 0; f < n; ++f) {
        Samples s;
        for (int c = 0; c < 14; ++c) {
            const size_t at = static_cast<size_t>((f * 14 + c) * 2);
            s.push_back(static_cast<int16_t>(
                static_cast<uint8_t>(raw[at]) | (static_cast<uint8_t>(raw[at + 1]) << 8)));
        }
        frames.push_back(s);
    }
    return frames;
}

struct Rig
{
    Rig()
        : unit(Unit::Protocol::hr34, 570000)
        , device(unit.portPath().c_str(), 570000)
    {
        unit.setPaced(false);
    }
    bool start()
    {
        device.start();
        return TPtyPeer::waitUntil([&] { return unit.hostStarted(); }, eventMs);
    }
    Unit unit;
    THRAcqDevice device;
};

int16_t floorMean(int a, int b)
{
    return static_cast<int16_t>(std::floor((a + b) / 2.0));
}

} // namespace

TEST(THRAcqDevice, AveragesPairsWithAFloorAt570000Baud)
{
    Rig rig;
    THRAcqDevice& d = rig.device;
    EXPECT_EQ(d.channelCount(), 14);
    EXPECT_STREQ(d.channelName(13), "CR5");
    EXPECT_EQ(d.samplingRate(), 500);
    EXPECT_EQ(d.maximumValue(), 300.0);

    // Frame 0 and frame 1 of each pair, by channel; 3..5 are derived.
    const int pair[2][14] = {
        { 3, -3, 5, 0, 0, 0, 3, -3, -1, 1, 32767, -32768, -32768, 100 },
        { 4, -4, 7, 0, 0, 0, 4, -4, 0, -2, 32767, -32768, 32767, 101 },
    };
    // I, II, III averaged; aVR 0 and 0; aVL -1 and -1 (-3 / 2 truncates);
    // aVF 1 and 1; then 3, -4, -1, -1, 32767, -32768, -1, 100.
    const Samples expected = { 3, -4, 6, 0, -1, 1, 3, -4, -1, -1, 32767, -32768, -1, 100 };
    rig.unit.setGenerator([&](long index) {
        Unit::Frame f;
        for (int ch = 0; ch < 14; ++ch)
            f.lead[ch] = static_cast<int16_t>(pair[index % 2][ch]);
        f.lead[0] = static_cast<int16_t>(pair[index % 2][0]);
        f.statusA = index % 2 ? 0x20 : 0; // LA off on the second: reported, not zeroed
        f.battery = 200;
        return f;
    });
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.unit.refusedCommands(), 0);
    EXPECT_EQ(rig.unit.lineState().baud, 570000);

    // The reader keeps the line's order: had the first frame of the pair
    // made a frame alone, or the pair two, those would come before the
    // frames that follow, which are told apart by their content.
    rig.unit.sendFrames(1);
    rig.unit.sendFrames(1);
    const std::vector<Samples> frames = takeFrames(d, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], expected);
    EXPECT_TRUE(d.isElectrodeOff("LA"));
    EXPECT_FALSE(d.isElectrodeOff("RA"));
    EXPECT_NEAR(d.batteryVoltage(), 2.6, 1e-9);

    // A saturated lead never reports its electrode off on this unit.
    rig.unit.setGenerator([](long) {
        Unit::Frame f;
        f.lead[0] = 32767;
        return f;
    });
    rig.unit.sendFrames(600);
    const std::vector<Samples> saturated = takeFrames(d, 300);
    ASSERT_EQ(saturated.size(), 300u);
    for (const Samples& f : saturated)
        ASSERT_EQ(f[0], 32767);
    EXPECT_FALSE(d.isElectrodeOff(0));
    d.stop();
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return rig.unit.stops() == 2; }, eventMs));
}

TEST(THRAcqDevice, ALostFrameShiftsThePairing)
{
    Rig rig;
    ASSERT_TRUE(rig.start());
    auto frame = [](long k) { return Unit::encode(Unit::Protocol::hr34, Unit::patternFrame(k)); };
    std::string bad = frame(6);
    bad[11] = static_cast<char>(0xC1);
    const std::string stream = frame(50).substr(4) // joined in mid-frame
        + frame(0) + frame(1) + std::string("\x55\xC0\x12", 3) // a marker in garbage: costs frame 2
        + frame(2) + frame(3) + frame(4) + frame(5) + bad + frame(7) + frame(8);
    rig.unit.inject(stream);
    std::vector<Samples> frames = takeFrames(rig.device, 3);
    ASSERT_EQ(frames.size(), 3u);
    // Frame 9 completes the last pair: anything the faults had made would
    // have come out before it.
    rig.unit.inject(frame(9));
    const std::vector<Samples> last = takeFrames(rig.device, 1);
    ASSERT_EQ(last.size(), 1u);
    frames.push_back(last[0]);
    const long pairs[4][2] = { { 0, 1 }, { 3, 4 }, { 5, 7 }, { 8, 9 } };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Unit::Frame a = Unit::patternFrame(pairs[k][0]);
        const Unit::Frame b = Unit::patternFrame(pairs[k][1]);
        EXPECT_EQ(frames[k][0], floorMean(a.lead[0], b.lead[0]));
        EXPECT_EQ(frames[k][7], floorMean(a.lead[7], b.lead[7]));
        EXPECT_EQ(frames[k][13], floorMean(a.lead[13], b.lead[13]));
    }
    rig.device.stop();
}

TEST(THRAcqDevice, StreamsInRealTimeAndKeepsAlive)
{
    Unit unit(Unit::Protocol::hr34, 570000); // paced: 1000 device frames a second
    THRAcqDevice device(unit.portPath().c_str(), 570000);
    device.start();
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return device.bytesAvailable() >= 28 * 100; }, eventMs));
    device.stop();
    EXPECT_EQ(device.bytesAvailable() % 28, 0);
    EXPECT_TRUE(device.isRunning());

    Rig rig;
    ASSERT_TRUE(rig.start());
    rig.unit.sendFrames(59999);
    ASSERT_EQ(takeFrames(rig.device, 29999, 30000).size(), 29999u);
    EXPECT_EQ(rig.unit.keepAlives(), 1);
    rig.unit.sendFrames(1);
    EXPECT_TRUE(TPtyPeer::waitUntil([&] { return rig.unit.keepAlives() == 3; }, eventMs));
    rig.device.stop();
}

TEST(THRAcqDevice, DetectsItsPortOrFails)
{
    TSerialPortEntry e;
    e.portName = "ttyACM7";
    e.description = "VELMARIX_ECG";
    EXPECT_EQ(THRAcqDevice(TFixedSerialPortList({ e })).portName(), "ttyACM7");
    try {
        THRAcqDevice device(TFixedSerialPortList({}));
        ADD_FAILURE() << "found a port";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Device not found");
    }
}
