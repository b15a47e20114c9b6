#include "TRestingMeasurements.h"

#include "TVector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A flat wave with a QRS of net deflection net between samples 250 and 300.
TVector qrsWave(double net)
{
    TVector x(500);
    for (int i = 0; i < 500; ++i)
        x[i] = 3.0; // the level at the onset is the reference, not zero
    for (int i = 260; i < 290; ++i)
        x[i] = 3.0 + net * std::sin(M_PI * (i - 260) / 30.0);
    return x;
}

} // namespace

TEST(TRestingMeasurements, FrontalAxisFromLeadsIAndIII)
{
    const struct
    {
        double netI, netIII, axis;
    } cases[] = {
        { 5.0, 5.0, 60.0 }, // equal deflections
        { 2.0, -1.0, 0.0 },
        { 0.0, 4.0, 90.0 },
        { -3.0, 0.0, -150.0 },
        { 0.0, -4.0, -90.0 },
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(TRestingMeasurements::axisFromNet(c.netI, c.netIII), c.axis, 1e-9)
            << c.netI << " " << c.netIII;
        EXPECT_NEAR(TRestingMeasurements::qrsAxis(qrsWave(c.netI), qrsWave(c.netIII), 250, 312),
            c.axis, 0.5)
            << c.netI << " " << c.netIII;
    }
}

TEST(TRestingMeasurements, NetDeflectionIsMeasuredFromTheOnsetOverOnToOffMinusOne)
{
    TVector x(10);
    const double values[] = { 9, 1, 2, 7, -3, 4, 100, 0, 0, 0 };
    for (int i = 0; i < 10; ++i)
        x[i] = values[i];
    // Samples 1..5: s = 1, max 7, min -3; sample 6 lies outside.
    EXPECT_DOUBLE_EQ(TRestingMeasurements::netDeflection(x, 1, 6), 7.0 + -3.0 - 2.0);
}

TEST(TRestingMeasurements, RefusesOrClampsWhatAStoredStudyMayHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double stored;
        int channel;
    } channels[] = { { -1.0, -1 }, { 0.0, 0 }, { 2.7, 2 }, { 11.0, 11 }, { 12.0, -1 },
        { 1e300, -1 }, { nan, -1 }, { inf, -1 }, { -inf, -1 } };
    for (const auto& c : channels)
        EXPECT_EQ(TRestingMeasurements::storedChannel(c.stored, 12), c.channel) << c.stored;

    const struct
    {
        double stored, cursor;
    } positions[] = { { 0.0, 0.0 }, { -0.05, 0.40 }, { 0.1, 0.55 }, { 50.0, 1.0 }, { -50.0, 0.0 },
        { nan, 0.0 }, { inf, 0.0 } };
    for (const auto& p : positions)
        EXPECT_NEAR(TRestingMeasurements::cursorPosition(p.stored, 0.45, 1.0), p.cursor, 1e-12)
            << p.stored;

    // A cursor at the segment start stays unset; one on the fiducial point reads back as unset.
    EXPECT_EQ(TRestingMeasurements::storedPosition(0.0, 0.45), 0.0);
    EXPECT_NEAR(TRestingMeasurements::storedPosition(0.40, 0.45), -0.05, 1e-12);

    // Sample indexes: 0.5 s and 0.625 s at 500/s are 250 and 312; kept inside the segment.
    EXPECT_EQ(TRestingMeasurements::sampleIndex(0.5, 500, 500), 250);
    EXPECT_EQ(TRestingMeasurements::sampleIndex(0.625, 500, 500), 312);
    EXPECT_EQ(TRestingMeasurements::sampleIndex(0.0, 500, 500), 0);
    EXPECT_EQ(TRestingMeasurements::sampleIndex(7.0, 500, 500), 500);
    EXPECT_EQ(TRestingMeasurements::sampleIndex(nan, 500, 500), 0);

    // An axis over indexes beyond the waves reads only inside them; bad spans give none.
    EXPECT_NEAR(TRestingMeasurements::qrsAxis(qrsWave(5), qrsWave(5), 250, 100000), 60.0, 0.5);
    EXPECT_EQ(TRestingMeasurements::qrsAxis(qrsWave(5), qrsWave(5), 0, 300), -999.0);
    EXPECT_EQ(TRestingMeasurements::qrsAxis(qrsWave(5), qrsWave(5), 300, 300), -999.0);
    EXPECT_EQ(TRestingMeasurements::qrsAxis(qrsWave(5), TVector(0), 250, 300), -999.0);
}
