#include "TStTracker.h"

#include "TAverageBeat.h"
#include "TBeat.h"
#include "TResultSet.h"
#include "TShortRingSignal.h"

#include <gtest/gtest.h>
#include <vector>

// An average shorter than the analysis second (here from an 80 Hz signal,
// 80 samples with the R at 36) can end before a late complex's ST point.
// Each lead's R rises by 200 a sample over the 5 samples before its peak and
// falls as fast after: W2 is -800 three samples before the peak and +800
// two after, and without a q or s the QRS offset is that second one + 5, so
// the peak + 7; J = offset + 2 and the ST point = offset + 20. Lead 0 peaks at
// 52: offset 59, J 61, ST point 79, the average's last sample. Lead 1 peaks
// at 53: its ST point would be 80, past the average, so the lead gets no ST
// value for this beat and nothing past the average is read.
TEST(TStTracker, NoStPointPastTheEndOfTheAverage)
{
    const int rate = 80;
    TShortRingSignal signal(256, 1024, 2, rate);
    signal.setResolution(16);
    signal.setRange(-300.0, 300.0);
    // The beat's R at 1.0 s: its segment starts at int(0.55 x 80) = 44.
    const int peaks[] = { 44 + 52, 44 + 53 };
    std::vector<int16_t> channels[2];
    for (int c = 0; c < 2; ++c) {
        channels[c].assign(200, 0);
        for (int k = 1; k <= 5; ++k) {
            channels[c][peaks[c] - 5 + k] = int16_t(200 * k);
            channels[c][peaks[c] + k] = int16_t(1000 - 200 * k);
        }
    }
    int16_t* data[2] = { channels[0].data(), channels[1].data() };
    signal.appendChannels(data, 200);

    TBeat beat(0, &signal);
    beat.startTime = 0.7;
    beat.setGlobalValue(TBeat::GlobalRr, 1.0);
    beat.setGlobalValue(TBeat::GlobalMeanRr, 1.0);
    for (int c = 0; c < 2; ++c) {
        beat.setMeasurement(c, TBeat::KindR, 1.0);
        beat.setMeasurement(c, TBeat::KindQrsPolarity, 1.0);
    }
    TAverageBeat average(&signal, 20.0);
    average.setSingleBeat(beat);
    ASSERT_EQ(average.channelAverage(0).count(), 80);
    ASSERT_EQ(average.preSamples(), 36);

    TStTracker st(&average, 250, 1);
    TResultSet results;
    st.measure(beat, 0.7, results);
    EXPECT_EQ(st.mark(0).j, 61);
    EXPECT_EQ(st.mark(0).st, 79);
    EXPECT_EQ(results.m_STLevelTrend[0]->count(), 1);
    EXPECT_EQ(results.m_STSlopeTrend[0]->count(), 1);
    EXPECT_EQ(st.mark(1).iso, 0);
    EXPECT_EQ(st.mark(1).j, 0);
    EXPECT_EQ(st.mark(1).st, 0);
    EXPECT_EQ(results.m_STLevelTrend[1]->count(), 0);
    EXPECT_EQ(results.m_STSlopeTrend[1]->count(), 0);

    st.closeStage(0, 2, results);
    EXPECT_EQ(results.m_STLevelPerStage[1]->at(0), 0.0);
}
