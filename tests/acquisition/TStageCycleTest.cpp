#include "TStageCycle.h"

#include "TBeat.h"
#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TStudy.h"

#include <gtest/gtest.h>

// A stage closed with its reading, then a stage too short to stand alone,
// without a reading of its own, goes into it: whether the engine closes a
// planned 3 s stage or Next is pressed and its prompt cancelled, the first
// stage keeps its reading and its double product.
TEST(TStageCycle, AShortStageWithoutAReadingLeavesTheStageItGoesInto)
{
    struct Case
    {
        const char* name;
        double secondStage; // planned seconds
        double closedAt; // recording seconds when the short stage closes
    };
    const Case cases[] = {
        { "a planned 3 s stage closed at its end", 3.0, 15.0 },
        { "Next 3.9 s into a stage, its prompt cancelled", 20.0, 15.9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStudy study;
        TProtocol planned;
        planned.setType(TProtocol::Treadmill);
        planned.addTreadmillStage(TStage::Rest, 12.0, 0.0, 0.0);
        planned.addTreadmillStage(TStage::Exercise, c.secondStage, 2.7, 10.0);
        planned.addTreadmillStage(TStage::Exercise, 20.0, 4.0, 12.0);
        TProtocol performed;
        TStageCycle cycle(&study, &planned);
        cycle.reset();
        TBeat beat;
        beat.setGlobalValue(TBeat::GlobalMeanRr, 0.6);
        beat.startTime = 2.0;
        cycle.addBeat(beat); // 100 bpm
        cycle.setBloodPressure(performed, 130, 85, 10.5);
        ASSERT_EQ(cycle.closeStage(performed, 12.0), 0);
        cycle.enter(1, 12.0);
        const TResultSet& r = *study.m_results;
        ASSERT_EQ(r.m_sysBPPerStage->at(0), 130);
        ASSERT_EQ(r.m_DPPerStage->at(0), 100 * 130);

        EXPECT_EQ(cycle.closeStage(performed, c.closedAt), -1);
        cycle.enter(2, c.closedAt);
        ASSERT_EQ(performed.stageCount(), 1);
        EXPECT_DOUBLE_EQ(performed.stage(0).duration(), c.closedAt);
        EXPECT_EQ(r.m_sysBPPerStage->at(0), 130);
        EXPECT_EQ(r.m_diaBPPerStage->at(0), 85);
        EXPECT_EQ(r.m_DPPerStage->at(0), 100 * 130);
        EXPECT_EQ(cycle.systolic(), 0);

        // Nor does a later stage's close find anything held for it.
        ASSERT_EQ(cycle.closeStage(performed, c.closedAt + 20.0), 1);
        EXPECT_EQ(r.m_sysBPPerStage->at(1), 0);
        EXPECT_EQ(r.m_sysBPPerStage->at(0), 130);
    }
}
