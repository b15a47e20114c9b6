/*
 * Checks the text that rates a heart rate as a percentage of the study's maximal and submaximal
 * training limits, in English and in Spanish.
 */
#include "TTrainingZone.h"

#include "TStudy.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

TEST(TTrainingZone, RatesTheHeartRateAgainstBothLimits)
{
    struct Case
    {
        const char* name;
        const char* max; // nullptr: the study has no such property
        const char* sub;
        int bpm;
        const char* text;
    };
    // Percentages are cut, not rounded: 81 x 100 / 170 = 47.6 gives 47. A missing, zero or
    // unreadable limit counts as 0 and yields 0% instead of a division by zero. In the last row
    // 2013265920 x 100 no longer fits in 32 bits, so the product needs a wider type.
    const Case cases[] = {
        { "both limits, percentages cut", "170", "150", 81, "47% max 170<br/>54% sub 150" },
        { "no limits", nullptr, nullptr, 120, "0% max 0<br/>0% sub 0" },
        { "a zero and a word", "0", "abc", 120, "0% max 0<br/>0% sub 0" },
        { "leading digits count", "160 bpm", "14x", 140, "87% max 160<br/>1000% sub 14" },
        { "a rate past the limit", "100", "1", 2013265920,
            "2013265920% max 100<br/>201326592000% sub 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStudy study;
        if (c.max != nullptr)
            study.putProperty("patient/trainingZoneMax", c.max);
        if (c.sub != nullptr)
            study.putProperty("patient/trainingZoneSubMax", c.sub);
        EXPECT_EQ(TTrainingZone::text(study, c.bpm).toStdString(), c.text);
    }
}

TEST(TTrainingZone, ReadsSpanishWithTheCatalogue)
{
    QTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QStringLiteral(BUILD_ROOT "/app/VelmarixStressECG_es.qm")));
    QCoreApplication::installTranslator(&catalogue);
    TStudy study;
    study.putProperty("patient/trainingZoneMax", "170");
    study.putProperty("patient/trainingZoneSubMax", "145");
    const QString text = TTrainingZone::text(study, 120);
    // Removed before the comparison, because an installed translator affects the whole application
    // and would turn later tests Spanish.
    QCoreApplication::removeTranslator(&catalogue);
    EXPECT_EQ(text, QString::fromUtf8("70% máx 170<br/>82% submáx 145"));
}
