/*
 * Pins how a beat tells set values from unset ones, how it answers bad indexes, and what a time
 * shift touches. Unset values read as -1.0, so the has... queries, not the numbers, say whether
 * something was stored.
 */
#include "TBeat.h"

#include "TShortRingSignal.h"

#include <gtest/gtest.h>

TEST(TBeat, InitialStateAndBadArguments)
{
    TShortRingSignal signal(16, 64, 3, 500);
    TBeat beat(7, &signal);
    EXPECT_EQ(beat.index, 7);
    EXPECT_TRUE(beat.valid);
    EXPECT_EQ(beat.status, 0);
    for (int k = 0; k < TBeat::GlobalCount; ++k) {
        EXPECT_EQ(beat.globalValue(k), -1.0);
        EXPECT_FALSE(beat.hasGlobalValue(k));
    }
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < TBeat::KindCount; ++k) {
            EXPECT_EQ(beat.measurement(c, k), -1.0);
            EXPECT_FALSE(beat.hasMeasurement(c, k));
        }
    // An index out of range reads as 0.0, which keeps it apart from the -1.0 of a valid but unset
    // slot.
    EXPECT_EQ(beat.globalValue(4), 0.0);
    EXPECT_EQ(beat.globalValue(-1), 0.0);
    EXPECT_EQ(beat.measurement(0, 12), 0.0);
    EXPECT_EQ(beat.measurement(3, 0), 0.0); // past the signal's channels

    beat.setMeasurement(3, TBeat::KindR, 1.0);
    beat.setMeasurement(0, 12, 1.0);
    beat.setGlobalValue(4, 1.0);
    EXPECT_FALSE(beat.hasMeasurement(3, TBeat::KindR));

    // Without a signal the beat has no channel to store into, so the set is dropped and the read
    // gives the out-of-range 0.0.
    TBeat orphan;
    orphan.setMeasurement(0, TBeat::KindR, 2.0);
    EXPECT_FALSE(orphan.hasMeasurement(0, TBeat::KindR));
    EXPECT_EQ(orphan.measurement(0, TBeat::KindR), 0.0);
}

TEST(TBeat, ShiftTimeMovesOnlySetTimes)
{
    TShortRingSignal signal(16, 64, 2, 500);
    TBeat beat(0, &signal);
    beat.startTime = 10.0;
    beat.duration = 0.8;
    beat.setMeasurement(0, TBeat::KindR, 10.3);
    beat.setMeasurement(1, TBeat::KindQ, 10.25);
    beat.setMeasurement(0, TBeat::KindQrsWidth, 0.09);
    beat.setGlobalValue(TBeat::GlobalRr, 0.75);
    beat.shiftTime(-10.0);

    EXPECT_DOUBLE_EQ(beat.startTime, 0.0);
    EXPECT_DOUBLE_EQ(beat.duration, 0.8);
    EXPECT_TRUE(beat.hasGlobalValue(TBeat::GlobalBeatTime));
    // The beat time moves although it was never set: -1.0 - 10.0 = -11.0, and it counts as set
    // afterwards.
    EXPECT_DOUBLE_EQ(beat.globalValue(TBeat::GlobalBeatTime), -11.0);
    EXPECT_DOUBLE_EQ(beat.globalValue(TBeat::GlobalRr), 0.75);
    // 10.3 has no exact binary form, so the difference misses 0.3 by a rounding error and needs a
    // tolerance.
    EXPECT_NEAR(beat.measurement(0, TBeat::KindR), 0.3, 1e-12);
    EXPECT_NEAR(beat.measurement(1, TBeat::KindQ), 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(beat.measurement(0, TBeat::KindQrsWidth), 0.09);
    EXPECT_FALSE(beat.hasMeasurement(0, TBeat::KindS));
    EXPECT_EQ(beat.measurement(0, TBeat::KindS), -1.0);
}
