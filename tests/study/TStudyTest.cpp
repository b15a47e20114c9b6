/*
 * Covers the study in memory: the plain info record, the property and risk factor stores,
 * ownership of the attached protocol and echo scoring, and the segment table used for scoring.
 * Lookups of unknown names give an empty string, false or 0, and the tests check that they leave
 * existing data untouched.
 */
#include "TStudy.h"

#include "TEchoScoring.h"
#include "TStudyInfo.h"

#include <gtest/gtest.h>

TEST(TStudyInfo, CopiesAreIndependentAndNumbersStartAtZero)
{
    TStudyInfo fresh;
    EXPECT_EQ(fresh.id, 0);
    EXPECT_EQ(fresh.samplingRate, 0);
    EXPECT_EQ(fresh.channelCount, 0);
    EXPECT_EQ(fresh.resolution, 0);
    EXPECT_EQ(fresh.gain, 0.0);
    EXPECT_TRUE(fresh.riskFactors.empty());

    TStudyInfo info;
    info.id = 7;
    info.lastName = "Pérez";
    info.riskFactors = { { "Diabetes", true, "tipo 2" }, { "Angor", false, "" } };
    TStudyInfo copy = info;
    // Changes a nested element as well as a plain field, so a copy that shared its list of risk
    // factors would be noticed.
    copy.riskFactors[0].comment = "changed";
    copy.lastName = "Other";
    EXPECT_EQ(info.riskFactors[0].comment, "tipo 2");
    EXPECT_EQ(info.lastName, "Pérez");
    ASSERT_EQ(copy.riskFactors.size(), 2u);
    EXPECT_EQ(copy.riskFactors[1].name, "Angor");

    // Assigning through a reference makes source and target the same object; the list must not be
    // emptied before it is copied.
    TStudyInfo& self = info;
    info = self;
    EXPECT_EQ(info.riskFactors.size(), 2u);
    EXPECT_EQ(info.id, 7);
}

TEST(TStudy, NewStudyIsEmpty)
{
    TStudy study;
    EXPECT_EQ(study.m_id, 0);
    EXPECT_STREQ(study.property("patient/lastName"), "");
    EXPECT_EQ(study.studyDateTime(), "00000000000000");
    EXPECT_EQ(study.recordingDateTime(), "00000000000000");
    EXPECT_TRUE(study.riskFactorNames().empty());
    // A new study already has results and events, so callers can fill them directly, but protocol
    // and echo scoring stay null until assigned.
    EXPECT_NE(study.m_results, nullptr);
    EXPECT_NE(study.m_events, nullptr);
    EXPECT_EQ(study.m_protocol, nullptr);
    EXPECT_EQ(study.m_echoScoring, nullptr);
}

TEST(TStudy, PropertiesAndRiskFactors)
{
    TStudy study;
    study.putProperty("status", "report");
    study.setProperty("status", "");
    study.putProperty("patient/age", "54");
    EXPECT_STREQ(study.property("status"), "");
    EXPECT_STREQ(study.property("patient/age"), "54");

    std::string comment = "untouched";
    // For a factor that was not set, the output string is left alone, so the return value alone
    // cannot tell "unknown" from "absent".
    EXPECT_FALSE(study.riskFactor("Gota", comment));
    EXPECT_EQ(comment, "untouched");

    study.setRiskFactor("Obesidad", true, nullptr);
    study.setRiskFactor("Diabetes", true, "tipo 2");
    study.setRiskFactor("Angor", true, "x");
    // Setting a factor again replaces both flag and comment. The name stays listed although the
    // flag is now false.
    study.setRiskFactor("Angor", false, "estable");
    EXPECT_TRUE(study.riskFactor("Obesidad", comment));
    EXPECT_EQ(comment, "");
    EXPECT_FALSE(study.riskFactor("Angor", comment));
    EXPECT_EQ(comment, "estable");
    EXPECT_EQ(
        study.riskFactorNames(), (std::vector<std::string> { "Angor", "Diabetes", "Obesidad" }));
}

TEST(TStudy, OwnsProtocolAndEchoScoring)
{
    // Counts its living instances in the caller's variable. The count returns to 0 only if the
    // study destroys the protocol and this derived destructor runs.
    struct TCountedProtocol : TProtocol
    {
        explicit TCountedProtocol(int& live)
            : m_live(live)
        {
            ++m_live;
        }
        ~TCountedProtocol() override { --m_live; }
        int& m_live;
    };
    int live = 0;
    {
        TStudy study;
        study.m_protocol = std::make_unique<TCountedProtocol>(live);
        // A plain record: only the leak checker of the sanitizer build sees
        // an echo scoring the study fails to release.
        study.m_echoScoring = std::make_unique<TEchoScoring>();
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
}

TEST(TEchoScoring, SegmentTable)
{
    // Segments are numbered 1 to 16, leaving 0 to mean "no such segment" in both directions of the
    // lookup.
    EXPECT_STREQ(segmentName(0), "");
    EXPECT_STREQ(segmentName(17), "");
    EXPECT_STREQ(segmentName(-1), "");
    EXPECT_STREQ(segmentName(1), "BasalAnteroSeptum");
    EXPECT_STREQ(segmentName(16), "ApicalAnterior");
    EXPECT_EQ(segmentIndex("BasalSeptum"), 3);
    EXPECT_EQ(segmentIndex("basalseptum"), 0);
    EXPECT_EQ(segmentIndex(""), 0);
    EXPECT_EQ(segmentIndex("BasalSeptum "), 0);
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(segmentIndex(segmentName(i)), i);
}

TEST(TEchoScoring, SetScoreIgnoresUnknownSegmentsAndStages)
{
    TEchoScoring scoring;
    // The 17 entries let a segment number index the array directly, with slot 0 unused.
    EXPECT_EQ(scoring.scoreRest.size(), 17u);
    // The return value is the segment number that was scored; 0 means that nothing was stored, for
    // an unknown segment or for a stage outside 0 to 2.
    EXPECT_EQ(scoring.setScore(1, "MidLateral", 3), 12);
    EXPECT_EQ(scoring.scorePeak[12], 3);
    EXPECT_EQ(scoring.setScore(0, "Nowhere", 4), 0);
    EXPECT_EQ(scoring.setScore(3, "MidLateral", 4), 0);
    EXPECT_EQ(scoring.setScore(-1, "MidLateral", 4), 0);
    // The peak scores are left out because segment 12 rightly holds the 3 stored above.
    for (const auto* v : { &scoring.scoreRest, &scoring.scorePost })
        for (int s : *v)
            EXPECT_EQ(s, 0);
}
