/*
 * Exercises staged and ramp protocols. The staged tests ask which stage covers a given second, and
 * insert, copy and remove stages, two of them starting from one three-stage fixture. The remaining
 * tests check unit conversion of stage values and linear interpolation of a ramp. Indexes, names
 * and times outside the expected range are expected to give neutral results, not errors.
 */
#include "TProtocol.h"

#include <gtest/gtest.h>

namespace {

// Durations of 180, 180 and 60 seconds make the stages start at 0, 180 and 360 and the protocol
// end at 420.
TProtocol threeStages()
{
    TProtocol p;
    p.addTreadmillStage(TStage::Rest, 180, 0, 0);
    p.addTreadmillStage(TStage::Exercise, 180, 2.7, 10);
    p.addTreadmillStage(TStage::Recovery, 60, 1, 0);
    return p;
}

} // namespace

TEST(TProtocol, KindAndDefaults)
{
    TProtocol p;
    EXPECT_TRUE(p.isStaged());
    EXPECT_FALSE(p.isRamp());
    EXPECT_EQ(p.type(), TProtocol::Treadmill);
    EXPECT_EQ(p.stageCount(), 0);
    EXPECT_EQ(p.stageAt(0), -1);
    EXPECT_EQ(p.countPhase(TStage::Rest), 0);
    TRampProtocol r;
    EXPECT_TRUE(r.isRamp());
    EXPECT_FALSE(r.isStaged());
}

TEST(TProtocol, StageAtBoundariesBelongToTheLaterStage)
{
    TProtocol p = threeStages();
    // Stages are half-open intervals: 180 already belongs to stage 1, and 420, the end of the last
    // stage, gives -1 as a negative time does.
    const std::pair<double, int> cases[] = {
        { 0, 0 },
        { 179.9, 0 },
        { 180, 1 },
        { 359.99, 1 },
        { 360, 2 },
        { 420, -1 },
        { -1, -1 },
    };
    for (auto c : cases)
        EXPECT_EQ(p.stageAt(c.first), c.second) << "t=" << c.first;
    EXPECT_EQ(p.stageStartTime(2), 360.0);
    EXPECT_EQ(p.stageEndTime(2), 420.0);
    EXPECT_EQ(p.stageStartTime(0), 0.0);
    EXPECT_EQ(p.stageEndTime(3), 0.0);
    EXPECT_EQ(p.stageStartTime(-1), 0.0);
    EXPECT_EQ(p.countPhase(TStage::Exercise), 1);
}

TEST(TProtocol, InsertAndRemoveStages)
{
    TProtocol p;
    TStage& first = p.insertStage(0);
    EXPECT_EQ(first.phase(), TStage::Exercise);
    EXPECT_EQ(first.duration(), 60.0);
    EXPECT_TRUE(first.values().empty());

    p = threeStages();
    p.removeStage(1);
    ASSERT_EQ(p.stageCount(), 2);
    EXPECT_EQ(p.stage(1).phase(), TStage::Recovery);

    // A negative index inserts at the front, and the new stage duplicates the one it pushes back,
    // giving Rest, Rest, Recovery.
    TStage& copy = p.insertStage(-5);
    EXPECT_EQ(p.stageCount(), 3);
    EXPECT_EQ(copy.phase(), TStage::Rest); // copy of the former first stage
    EXPECT_EQ(copy.duration(), 180.0);
    EXPECT_EQ(p.stage(1).phase(), TStage::Rest);
    EXPECT_EQ(p.stage(2).phase(), TStage::Recovery);

    // An index past the end appends an empty stage; the returned reference is the stored element
    // itself.
    TStage& appended = p.insertStage(99);
    EXPECT_EQ(p.stageCount(), 4);
    EXPECT_EQ(&appended, &p.stage(3));
    EXPECT_TRUE(appended.values().empty());

    p.removeStage(-1);
    p.removeStage(p.stageCount());
    EXPECT_EQ(p.stageCount(), 4);

    TProtocol copied = p;
    copied.stage(0).setDuration(1);
    EXPECT_EQ(p.stage(0).duration(), 180.0);
}

TEST(TStage, UnitsConvertWithoutRegardToCaseAndNamesMatchExactly)
{
    TStage s;
    s.setValue("speed", 4.8, "km/h");
    double mph = s.value("speed", "mph");
    EXPECT_DOUBLE_EQ(mph, 4.8 / 1.609344);
    s.setValue("speed", mph, "MPH");
    EXPECT_DOUBLE_EQ(s.value("speed", "km/h"), 4.8);

    s.setValue("workload", 100, "watts");
    EXPECT_DOUBLE_EQ(s.value("workload", "KGM/MIN"), 600.0);
    EXPECT_EQ(s.value("Workload", "watts"), 0.0);
    s.setValue("workload", 600, "kgm/min");
    EXPECT_DOUBLE_EQ(s.value("workload", "watts"), 100.0);

    EXPECT_EQ(s.value("incline", "%"), 0.0);
    // A value name without conversion rules comes back unchanged, whatever unit is asked for.
    s.setValue("dose", 20, "mph");
    EXPECT_EQ(s.value("dose", "kgm/min"), 20.0);
    EXPECT_EQ(convertToUnit("speed", 10, "furlongs"), 10.0);
}

TEST(TRampProtocol, LinearAndUnclampedAndSafeAtZeroDuration)
{
    TRampProtocol r;
    r.m_duration = 10;
    r.m_startSpeed = 2.7;
    r.m_endSpeed = 8.0;
    r.m_startIncline = 0;
    r.m_endIncline = 10;
    double speed = 0, incline = 0;
    // The ramp's duration is in minutes but the time is in seconds: 300 s is half of 10 min, so
    // speed is 2.7 + 0.5 * 5.3 = 5.35. At 900 s the factor is 1.5, giving 10.65, beyond the end
    // speed.
    r.valuesAt(300, speed, incline);
    EXPECT_NEAR(speed, 5.35, 1e-12);
    EXPECT_NEAR(incline, 5.0, 1e-12);
    r.valuesAt(900, speed, incline);
    EXPECT_NEAR(speed, 10.65, 1e-12);

    TRampProtocol copy(r);
    // A zero duration must yield the start values instead of a division by zero.
    copy.m_duration = 0;
    copy.valuesAt(900, speed, incline);
    EXPECT_EQ(speed, 2.7);
    EXPECT_EQ(incline, 0.0);
}
