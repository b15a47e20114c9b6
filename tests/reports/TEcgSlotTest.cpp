/*
 * Checks ecgSlot(), which turns the name of a template's ECG slot into what to draw there: the
 * channels of its rows, the second it starts at and its switches. Each case gives a name, a
 * recording size and options, and lists the whole expected answer. The events are the same
 * throughout, at 2 s and 55 s.
 */
#include "TEcgSlot.h"

#include "TPaperTestKit.h"

#include <gtest/gtest.h>

TEST(TEcgSlot, RowsStartAndSwitchesOfEveryLayout)
{
    using Rows = std::vector<int>;
    const Rows standard12 { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    // The limb leads in the order aVL, I, -aVR, II, aVF, III, as channel numbers. It goes with an
    // inverted aVR, so a case with these rows also expects `inverted`.
    const Rows hexaxial12 { 4, 0, 3, 1, 5, 2, 6, 7, 8, 9, 10, 11 };
    struct Case
    {
        const char* name;
        int channels;
        double seconds;
        double timeScale;
        bool hexaxial;
        QString rhythm;
        // Index into the events for the "event/" slots. An index past the list falls back to the
        // start time of the options, as 9 does here.
        int recNo;
        Rows rows;
        double start;
        bool ruler, calibration, inverted, known;
    };
    // An event window lasts 11 s and is pulled back to fit: 55 s in a 60 s recording starts at 49.
    // A recording of 8 s can't hold the window, and the event's time stays as it is. Later columns
    // start after the paper before them: 135 mm for 6by2, so 4 + 5.4 = 9.4 s at 25 mm/s and 6.7 s
    // at 50, and 65 mm per column for 3by4, so 4 + 3 * 2.6 = 11.8 s for the fourth. With 3
    // channels the hexaxial option has no effect.
    const Case cases[] = {
        { "12by1", 12, 60, 25, false, "II", 0, standard12, 4.0, true, true, false, true },
        { "event/12by1", 12, 60, 25, false, "II", 0, standard12, 2.0, true, true, false, true },
        { "event/12by1", 12, 60, 25, false, "II", 1, standard12, 49.0, true, true, false, true },
        { "event/12by1", 12, 8, 25, false, "II", 1, standard12, 55.0, true, true, false, true },
        { "event/12by1", 12, 60, 25, false, "II", 9, standard12, 4.0, true, true, false, true },
        { "12by1", 14, 60, 25, true, "II", 0, hexaxial12, 4.0, true, true, true, true },
        { "3by1", 14, 60, 25, false, "II", 0, standard12, 4.0, true, true, false, true },
        { "12by1", 3, 60, 25, true, "II", 0, { 0, 1, 2 }, 4.0, true, true, false, true },
        { "rhythm", 12, 60, 25, false, "V5", 0, { 10 }, 4.0, true, true, false, true },
        { "rhythm", 12, 60, 25, false, "X9", 0, { 1 }, 4.0, true, true, false, true },
        { "6by2/1", 12, 60, 25, true, "II", 0, { 4, 0, 3, 1, 5, 2 }, 4.0, false, false, true,
            true },
        { "6by2/2", 12, 60, 25, false, "II", 0, { 6, 7, 8, 9, 10, 11 }, 9.4, false, true, false,
            true },
        { "6by2/2", 12, 60, 50, false, "II", 0, { 6, 7, 8, 9, 10, 11 }, 6.7, false, true, false,
            true },
        { "3by4/1", 12, 60, 25, false, "II", 0, { 0, 1, 2 }, 4.0, false, false, false, true },
        { "3by4/2", 12, 60, 25, true, "II", 0, { 1, 5, 2 }, 6.6, false, false, true, true },
        { "3by4/3", 12, 60, 25, false, "II", 0, { 6, 7, 8 }, 9.2, false, false, false, true },
        { "3by4/4", 12, 60, 25, false, "II", 0, { 9, 10, 11 }, 11.8, false, true, false, true },
        { "3by4/4", 12, 60, 50, false, "II", 0, { 9, 10, 11 }, 7.9, false, true, false, true },
        { "5by5", 12, 60, 25, false, "II", 0, {}, 4.0, false, false, false, false },
        // Fewer channels than the layout: the missing ones keep their rows.
        { "12by1", 8, 60, 25, false, "II", 0, { 0, 1, 2, 3, 4, 5, 6, 7 }, 4.0, true, true, false,
            true },
        { "6by2/2", 8, 60, 25, false, "II", 0, { 6, 7, 8, 9, 10, 11 }, 9.4, false, true, false,
            true },
        { "3by4/3", 8, 60, 25, false, "II", 0, { 6, 7, 8 }, 9.2, false, false, false, true },
        { "3by4/4", 8, 60, 25, false, "II", 0, { 9, 10, 11 }, 11.8, false, true, false, true },
        { "6by2/1", 3, 60, 25, true, "II", 0, { 0, 1, 2, 3, 4, 5 }, 4.0, false, false, false,
            true },
        { "rhythm", 1, 60, 25, false, "V5", 0, { 1 }, 4.0, true, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(c.channels) + " rec "
            + std::to_string(c.recNo) + " scale " + std::to_string(c.timeScale));
        auto ecg = paperSignal(c.channels, 100, int(c.seconds * 100), [](int, int) { return 0; });
        TReportOptions options;
        options.startTime = 4.0;
        options.timeScale = c.timeScale;
        options.hexaxialOrder = c.hexaxial;
        options.rhythmLead = c.rhythm;
        const QList<TReportEvent> events { { 2.0, "a" }, { 55.0, "b" } };
        const TEcgSlot slot = ecgSlot(c.name, c.recNo, options, events, *ecg);
        EXPECT_EQ(slot.known, c.known);
        EXPECT_EQ(slot.rows, c.rows);
        EXPECT_NEAR(slot.start, c.start, 1e-9);
        // An unknown name promises nothing about these two switches; its rows, start and inversion
        // are still checked.
        if (c.known) {
            EXPECT_EQ(slot.rrRuler, c.ruler);
            EXPECT_EQ(slot.calibration, c.calibration);
        }
        EXPECT_EQ(slot.invertAvr, c.inverted);
    }
}
