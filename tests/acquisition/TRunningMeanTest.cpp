/*
 * Feeds five values to a running mean, then resets it, checking that each result leaves out the
 * value just added.
 */
#include "TRunningMean.h"

#include <gtest/gtest.h>

TEST(TRunningMean, AveragesTheValuesBeforeTheCurrentOne)
{
    TRunningMean mean;
    const double inputs[] = { 2, 4, 6, 8, 10 };
    // The last is (4 + 6 + 8) / 3: the 2 has dropped out.
    const double results[] = { 0.0, 2.0, 3.0, 4.0, 6.0 }; // at most three values held
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(mean.add(inputs[i]), results[i]);
        EXPECT_DOUBLE_EQ(mean.last(), results[i]);
    }
    mean.reset();
    EXPECT_EQ(mean.count(), 0);
    EXPECT_EQ(mean.last(), 0.0);
    EXPECT_EQ(mean.add(5.0), 0.0);
    EXPECT_EQ(mean.add(1.0), 5.0);
}
