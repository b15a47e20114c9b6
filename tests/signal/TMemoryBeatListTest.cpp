/*
 * These tests check a bounded in-memory beat list and the searches it offers through TBeatList.
 * Beats built by one helper are appended, then read back by index, by time or by validity. Each
 * list is built on a signal that also goes into its beats, so the signal is declared first and
 * outlives them. Searches report success by their return value and hand the beat over through a
 * reference.
 */
#include "TMemoryBeatList.h"

#include "TBeat.h"
#include "TError.h"
#include "TShortRingSignal.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The R mark lies 0.2 after the start, so a beat at 3.0 carries 3.2 and a test can tell that its
// measurements moved along with it.
TBeat beatAt(TSignal* signal, double start, double duration = 0.5, int status = 0)
{
    TBeat beat(0, signal);
    beat.startTime = start;
    beat.duration = duration;
    beat.status = status;
    beat.setMeasurement(0, TBeat::KindR, start + 0.2);
    return beat;
}

} // namespace

TEST(TMemoryBeatList, RingKeepsTheNewestBeats)
{
    TShortRingSignal signal(16, 64, 14, 500);
    TMemoryBeatList list(&signal, 3);
    EXPECT_EQ(list.recordSize(), 1176);
    EXPECT_EQ(list.signal(), &signal);
    std::vector<int> indexes;
    for (int i = 1; i <= 5; ++i)
        indexes.push_back(list.append(beatAt(&signal, i)));
    // append returns the index the beat got. From the fourth beat on, the oldest is dropped and
    // the rest move down, so the newest stays at index 2.
    EXPECT_EQ(indexes, (std::vector<int> { 0, 1, 2, 2, 2 }));
    EXPECT_EQ(list.count(), 3);
    TBeat beat;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(list.get(i, beat));
        // Indexes are positions in the kept window: starts 1 and 2 are gone, so index 0 is now the
        // beat at 3.0.
        EXPECT_EQ(beat.index, i);
        EXPECT_DOUBLE_EQ(beat.startTime, 3.0 + i);
        EXPECT_DOUBLE_EQ(beat.measurement(0, TBeat::KindR), 3.2 + i);
    }
    EXPECT_FALSE(list.get(3, beat));
    EXPECT_FALSE(list.get(-1, beat));
    ASSERT_TRUE(list.getLast(beat));
    EXPECT_DOUBLE_EQ(beat.startTime, 5.0);

    // The live store is never edited.
    list.markDeleted(0);
    ASSERT_TRUE(list.getFirst(beat));
    EXPECT_TRUE(beat.valid);
}

TEST(TMemoryBeatList, RefusesEmptyCapacity)
{
    TShortRingSignal signal(16, 64, 1, 500);
    for (int capacity : { 0, -1 }) {
        try {
            TMemoryBeatList list(&signal, capacity);
            // FAIL returns from the test, so -1 is not tried if capacity 0 is accepted.
            FAIL() << capacity;
        } catch (const TError& e) {
            EXPECT_STREQ(e.what(), "Invalid beat list capacity");
        }
    }
}

TEST(TBeatList, SearchesByTime)
{
    TShortRingSignal signal(16, 64, 1, 500);
    TMemoryBeatList empty(&signal, 4);
    TBeat beat;
    EXPECT_FALSE(empty.findAt(1.0, beat));
    EXPECT_FALSE(empty.findFirstAfter(1.0, beat));
    EXPECT_FALSE(empty.findLastBefore(1.0, beat));
    EXPECT_FALSE(empty.getFirstValid(beat));

    TMemoryBeatList list(&signal, 10);
    for (double t : { 1.0, 2.0, 3.0 })
        list.append(beatAt(&signal, t));
    struct Case
    {
        const char* name;
        bool (TBeatList::*search)(double, TBeat&);
        double t;
        double foundStart; // < 0: nothing found
    };
    // Both neighbour searches are strict: a beat starting exactly at t is passed over. A window
    // includes its start but not its end, so the beat at 3.0 with duration 0.5 is found at 3.0 and
    // not at 3.5.
    const Case cases[] = {
        { "first after 2.0", &TBeatList::findFirstAfter, 2.0, 3.0 },
        { "first after 3.0", &TBeatList::findFirstAfter, 3.0, -1 },
        { "first after 0.0", &TBeatList::findFirstAfter, 0.0, 1.0 },
        { "last before 2.0", &TBeatList::findLastBefore, 2.0, 1.0 },
        { "last before 1.0", &TBeatList::findLastBefore, 1.0, -1 },
        { "last before 9.0", &TBeatList::findLastBefore, 9.0, 3.0 },
        { "inside the second window", &TBeatList::findAt, 2.25, 2.0 },
        { "at a window start", &TBeatList::findAt, 3.0, 3.0 },
        { "between two windows", &TBeatList::findAt, 2.75, -1 },
        { "after the last window", &TBeatList::findAt, 3.5, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool found = (list.*c.search)(c.t, beat);
        EXPECT_EQ(found, c.foundStart >= 0);
        // The start is compared only after a hit, since beat is shared by the cases and may still
        // hold an earlier result.
        if (found && c.foundStart >= 0) {
            EXPECT_DOUBLE_EQ(beat.startTime, c.foundStart);
        }
    }
}

TEST(TBeatList, ValidWalksSkipExcludedBeats)
{
    TShortRingSignal signal(16, 64, 1, 500);
    TMemoryBeatList list(&signal, 10);
    // Status -1 excludes a beat, which leaves 1 and 4 valid, with excluded beats at both ends and
    // between them.
    const int statuses[] = { -1, 0, -1, -1, 0, -1 };
    for (int i = 0; i < 6; ++i)
        list.append(beatAt(&signal, i, 0.5, statuses[i]));
    TBeat beat;
    ASSERT_TRUE(list.getFirstValid(beat));
    EXPECT_EQ(beat.index, 1);
    ASSERT_TRUE(list.getNextValid(1, beat));
    EXPECT_EQ(beat.index, 4);
    EXPECT_FALSE(list.getNextValid(4, beat)) << "only excluded beats follow";
    ASSERT_TRUE(list.getLastValid(beat));
    EXPECT_EQ(beat.index, 4);
    ASSERT_TRUE(list.getPreviousValid(4, beat));
    EXPECT_EQ(beat.index, 1);
    EXPECT_FALSE(list.getPreviousValid(1, beat));

    // A list holding nothing but excluded beats must answer like an empty one.
    TMemoryBeatList excluded(&signal, 2);
    excluded.append(beatAt(&signal, 1.0, 0.5, -1));
    EXPECT_FALSE(excluded.getFirstValid(beat));
    EXPECT_FALSE(excluded.getLastValid(beat));
}
