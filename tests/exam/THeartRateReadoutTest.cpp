/*
 * Feeds a heart rate readout with made-up status ticks and checks whether it shows a rate, shows
 * none or keeps its label. A beat counts for 3 mean RR + 4 s from its own time, and once that has
 * run out only a beat later than the bound restores the rate. The readout remembers earlier ticks,
 * so the steps of a case depend on their order. The conversion from mean RR to whole beats per
 * minute is tested separately.
 */
#include "THeartRateReadout.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using Shown = THeartRateReadout::Shown;

// One status tick. The times are seconds of recording, a meanRr of 0 means none is known, and bpm
// is 0 unless a rate is shown.
struct Step
{
    double beatTime; // the newest beat's own time
    double meanRr;
    double now;
    Shown shown;
    int bpm;
};

} // namespace

// Each case runs its steps, in order, through one readout: the status ticks of
// one recording, each with the newest beat handed over by then.
TEST(THeartRateReadout, ShowsARateOnlyWhileTheNewestBeatStandsForTheRhythm)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // 120 bpm: a beat stands for 3 x 0.5 + 1 + 3 = 5.5 s of recording.
    const Case cases[] = {
        { "fresh, then past its bound, by the beat's own time",
            { { 10.0, 0.5, 12.0, Shown::Rate, 120 }, { 10.0, 0.5, 15.5, Shown::Rate, 120 },
                { 10.0, 0.5, 15.6, Shown::None, 0 } } },
        { "a late beat from before the bound never brings the rate back",
            { { 10.0, 0.5, 16.0, Shown::None, 0 }, { 11.0, 0.5, 16.2, Shown::None, 0 },
                { 15.4, 0.5, 17.0, Shown::None, 0 } } },
        { "the first beat after the bound does",
            { { 10.0, 0.5, 16.0, Shown::None, 0 }, { 15.6, 0.6, 18.0, Shown::Rate, 100 },
                { 15.6, 0.6, 19.0, Shown::Rate, 100 } } },
        { "a beat handed over stale is no rate",
            { { 10.0, 0.5, 12.0, Shown::Rate, 120 }, { 10.5, 0.5, 16.5, Shown::None, 0 } } },
        { "no mean RR yet: the label keeps its text, however old the beat",
            { { 1.0, 0.0, 2.0, Shown::Keep, 0 }, { 1.0, 0.0, 30.0, Shown::Keep, 0 } } },
        { "the mean RR lost in an irregular run: the last one known judges the age",
            { { 10.0, 1.0, 12.0, Shown::Rate, 60 }, { 12.0, 0.0, 14.0, Shown::Keep, 0 },
                { 12.0, 0.0, 19.0, Shown::Keep, 0 }, { 12.0, 0.0, 19.1, Shown::None, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new readout for each case, since the last known mean RR and an expired bound carry
        // over between reads. In the late-beat case the bound is 10 + 5.5 = 15.5 s, so the beat at
        // 15.4 s is refused although it is only 1.6 s old at 17 s.
        THeartRateReadout readout;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.now);
            const THeartRateReadout::TReading r = readout.read(s.beatTime, s.meanRr, s.now);
            EXPECT_EQ(r.shown, s.shown);
            EXPECT_EQ(r.bpm, s.bpm);
        }
    }
}

TEST(THeartRateReadout, RateOfAMeanRr)
{
    struct Case
    {
        const char* name;
        double meanRr;
        int bpm;
    };
    // The result is 60 / meanRr cut to an int, or 0 when there is no usable value: 60 / 0.7355 =
    // 81.58 gives 81. 60 x 2^25 is 2013265920, just under the int limit of 2147483647, and
    // doubling it passes that limit.
    const Case cases[] = {
        { "no mean RR", 0.0, 0 },
        { "negative", -0.5, 0 },
        { "not a number", std::nan(""), 0 },
        { "120 bpm", 0.5, 120 },
        { "81.58 is cut, not rounded", 0.7355, 81 },
        { "60 bpm", 1.0, 60 },
        { "below one beat a minute", 61.0, 0 },
        { "infinite", std::numeric_limits<double>::infinity(), 0 },
        { "60 x 2^25, exact, fits an int", std::ldexp(1.0, -25), 2013265920 },
        { "60 x 2^26 is past an int", std::ldexp(1.0, -26), 0 },
        { "6e13 bpm", 1e-12, 0 },
        { "an infinite rate", std::numeric_limits<double>::denorm_min(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(THeartRateReadout::heartRateOf(c.meanRr), c.bpm);
    }
}
