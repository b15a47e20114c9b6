/*
 * Checks the named registry of results and the containers behind it. The set is walked with a
 * cursor it keeps itself, firstName restarting it and nextName advancing it until null, and is
 * searched by exact name. Arrays read as zero outside their bounds, while trends keep points
 * ordered by time and answer with the nearest one.
 */
#include "TResultSet.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(TResultSet, RegistryNamesKindsAndOrder)
{
    TResultSet set;
    std::vector<std::string> names;
    for (const char* n = set.firstName(); n; n = set.nextName())
        names.push_back(n);
    ASSERT_EQ(names.size(), 95u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    auto pos
        = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // Names sort by character, not by number: '1' comes before '2', so (10) precedes (2), and
    // capitals precede small letters.
    EXPECT_LT(pos("STLevelPerStage(10)"), pos("STLevelPerStage(2)"));
    EXPECT_LT(pos("BPMPerStage"), pos("DPPerStage"));
    EXPECT_LT(pos("DPPerStage"), pos("maxBPM"));
    EXPECT_EQ(set.nextName(), nullptr);

    EXPECT_EQ(set.find("STLevelTrend(16)"), nullptr);
    EXPECT_EQ(set.find("maxbpm"), nullptr);
    EXPECT_EQ(set.find("maxBPM"), set.m_maxBPM);
    EXPECT_EQ(set.find("STSlopePerStage(15)"), set.m_STSlopePerStage[15]);
    // These two results start at values other than zero, which a reader has to keep when nothing
    // was measured.
    EXPECT_EQ(set.find("measurementChannel")->m_value, -1.0);
    EXPECT_EQ(set.find("QRSAxis")->m_value, -999.0);
    EXPECT_EQ(set.find("pacemakerPulses")->m_type, TResult::Array);
    EXPECT_EQ(set.find("STLevelTrend(3)")->m_type, TResult::Trend);
    EXPECT_EQ(set.find("maxVO2")->m_type, TResult::Value);
}

TEST(TResultArray, ReadsOutsideAsZeroAndMaxStartsAtZero)
{
    TResultArray a;
    EXPECT_EQ(a.maxValue(), 0.0);
    // The maximum is searched from 0, so an array of negatives still reports 0.
    a.m_values = { -3.0, -1.0 };
    EXPECT_EQ(a.maxValue(), 0.0);
    EXPECT_EQ(a.at(-1), 0.0);
    EXPECT_EQ(a.at(2), 0.0);
    // Writing past the end grows the array to index + 1 entries and fills the gap with zeros.
    a.set(4, 7.5);
    EXPECT_EQ(a.m_values.size(), 5u);
    EXPECT_EQ(a.at(3), 0.0);
    EXPECT_EQ(a.maxValue(), 7.5);
}

TEST(TResultTrend, ValueAtNearestWithTieToEarlier)
{
    TResultTrend t;
    EXPECT_EQ(t.valueAt(3.0), 0.0);
    t.append(0, 1);
    t.append(10, 2);
    t.append(20, 3);
    // With points at 0, 10 and 20, time 5.0 is equally far from two of them and takes the earlier;
    // times outside the range take the end point.
    const std::pair<double, double> cases[] = {
        { 4.9, 1 },
        { 5.0, 1 },
        { 5.1, 2 },
        { -7, 1 },
        { 99, 3 },
        { 15.0, 2 },
        { 15.01, 3 },
        { 20, 3 },
    };
    for (auto c : cases)
        EXPECT_EQ(t.valueAt(c.first), c.second) << "t=" << c.first;
}

TEST(TResultTrend, InsertKeepsTimesAscending)
{
    TResultTrend t;
    t.append(0, 1);
    t.append(10, 2);
    t.append(20, 3);
    t.insert(15, 9);
    t.insert(10, 8); // equal time goes after the existing point
    t.insert(-5, 7);
    const double xs[] = { -5, 0, 10, 10, 15, 20 };
    const double ys[] = { 7, 1, 2, 8, 9, 3 };
    ASSERT_EQ(t.count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.x(i), xs[i]);
        EXPECT_EQ(t.y(i), ys[i]);
    }
    t.setY(0, 4);
    EXPECT_EQ(t.y(0), 4);
    t.clear();
    EXPECT_EQ(t.count(), 0);
}
