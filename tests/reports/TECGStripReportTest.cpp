/*
 * Renders the ECG strip to a one-bit image and checks it by counting dots, as the picture carries
 * no text to read back. Time turns into distance at 8 dots per mm: at 25 mm/s one second is 200
 * dots, and the traces begin at x = 500, right of the text column. Synthetic studies from
 * pulseStudy() put one pulse per channel at a chosen second, and pulseX() finds where it was
 * drawn. The intervals and the scale line are compared as values, and the heart rate by comparing
 * whole images.
 */
#include "TECGStripReport.h"

#include "TBeatFile.h"
#include "TPulseStudy.h"
#include "TReportFont.h"
#include "TReportStudyKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QTranslator>

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Counts the set dots in a rectangle: in a Format_Mono image pixelIndex() is 0 or 1, with 1 for
// ink. QRect's right() and bottom() are inclusive, hence the <= in both loops.
int inkIn(const QImage& image, const QRect& r)
{
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ink += image.pixelIndex(x, y);
    return ink;
}

// The x of the tallest stroke inside a block, away from the border lines and
// lead labels: where the block's pulse was drawn.
int pulseX(const QImage& image, const QRect& block)
{
    int best = -1;
    int bestInk = 50; // a flat trace crosses a column in a few dots
    // The first 60 dots of a block are passed over, so a pulse less than 0.3 s into a column at 25
    // mm/s would go unseen. Of equally tall columns the leftmost wins, and -1 means that none rose
    // above 50 dots.
    for (int x = block.left() + 60; x <= block.right() - 5; ++x) {
        const int ink = inkIn(image, QRect(x, block.top(), 1, block.height()));
        if (ink > bestInk) {
            bestInk = ink;
            best = x;
        }
    }
    return best;
}

// The result must already exist under this name, as the pointer from find() is used unchecked.
void setResult(TStudy* study, const char* name, double value)
{
    study->m_results->find(name)->m_value = value;
}

} // namespace

TEST(TECGStripReportTest, IntervalsFollowTheFullReportsRules)
{
    struct Case
    {
        const char* name;
        // Seconds relative to one common origin; 0 stands for a value that was not measured.
        double pOnset, tOffset, rr;
        std::map<QString, QString> expected;
    };
    // The complete case with QRS from -0.05 to 0.05: PR = -0.05 + 0.2 = 150 ms, QT = 0.35 + 0.05 =
    // 400 ms, and QTc = 400 / sqrt(0.8) = 447 ms. Each further case zeroes one input and loses
    // just the intervals that depend on it.
    const Case cases[] = {
        { "complete", -0.2, 0.35, 0.8,
            { { "PR", "150" }, { "QRS", "100" }, { "QT", "400" }, { "QTc", "447" },
                { "RR", "800" } } },
        { "no P onset: no PR, the rest stays", 0.0, 0.35, 0.8,
            { { "QRS", "100" }, { "QT", "400" }, { "QTc", "447" }, { "RR", "800" } } },
        { "no T offset: no QT nor QTc", -0.2, 0.0, 0.8,
            { { "PR", "150" }, { "QRS", "100" }, { "RR", "800" } } },
        { "no mean RR: no QTc nor RR", -0.2, 0.35, 0.0,
            { { "PR", "150" }, { "QRS", "100" }, { "QT", "400" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReportStudyKit kit("ECG", "Pérez", "María", 2);
        setResult(kit.study, "POnset", c.pOnset);
        setResult(kit.study, "QRSOnset", -0.05);
        setResult(kit.study, "QRSOffset", 0.05);
        setResult(kit.study, "TOffset", c.tOffset);
        setResult(kit.study, "avgRRInterval", c.rr);
        TECGStripReport strip(kit.study);
        const std::map<QString, QString> got = strip.measurements().toStdMap();
        // Whole maps are compared, so an interval that should have been left out fails the test as
        // a wrong number does.
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TECGStripReportTest, ScaleLineNamesSpeedAmplitudeAndFilters)
{
    TReportStudyKit kit("ECG", "Pérez", "María", 2);
    TECGStripReport strip(kit.study);
    EXPECT_EQ(strip.scaleLine(), "25 mm/sec - 10 mm/mV - Filters: none");
    strip.notchFilter = true;
    strip.baselineFilter = true;
    strip.timeScale = 12.5;
    strip.ampScale = 20.0;
    EXPECT_EQ(strip.scaleLine(), "12.5 mm/sec - 20 mm/mV - Filters: notch 50hz, baseline fix");
    strip.lowPassFilter = true;
    strip.timeScale = 50.0;
    strip.ampScale = 5.0;
    // The low-pass filter was switched on last but is named between the other two: the order of
    // the names is fixed, not that of switching.
    EXPECT_EQ(
        strip.scaleLine(), "50 mm/sec - 5 mm/mV - Filters: notch 50hz, muscle noise, baseline fix");
}

TEST(TECGStripReportTest, FourColumnsAreConsecutiveInTimeWithARhythmStrip)
{
    TReportStudyKit kit("ECG", "Pérez", "María", 2);
    // Column k's leads pulse 1 s into the column's own 2.5 s.
    TStudy* study
        = pulseStudy(*kit.store, 14, [](int c) { return c < 12 ? 2.5 * (c / 3) + 1.0 : 0.0; });
    TECGStripReport strip(study);
    const QImage image = strip.render();
    // 2500 dots are 312.5 mm: 500 for the text and 2000 for 10 s of traces, which makes four
    // columns of 2.5 s.
    ASSERT_EQ(image.size(), QSize(2500, 560));
    EXPECT_EQ(image.format(), QImage::Format_Mono);
    EXPECT_EQ(image.dotsPerMeterX(), 8000);
    EXPECT_EQ(image.dotsPerMeterY(), 8000);
    for (int col = 0; col < 4; ++col) {
        SCOPED_TRACE(col);
        const QRect block(500 + 500 * col, 0, 500, 420);
        EXPECT_NEAR(pulseX(image, block) - block.left(), 200, 4) << "1 s at 25 mm/s";
    }
    const QRect rhythm(500, 420, 2000, 120); // above the scale line
    EXPECT_NEAR(pulseX(image, rhythm), 700, 4) << "lead II, 1 s into the strip";

    // V5 is channel 10, in the fourth group of three: 2.5 * 3 + 1 = 8.5 s, or 1700 dots.
    strip.rhythmLead = "V5"; // pulses at 8.5 s
    EXPECT_NEAR(pulseX(strip.render(), rhythm), 500 + 1700, 8);
    strip.rhythmLead = "X9"; // not recorded: channel 1
    // Channel 1 is lead II, the lead of the first render, so the two images must be identical.
    EXPECT_EQ(strip.render(), image);

    strip.rhythmLead = "II";
    strip.timeScale = 50.0;
    // At 50 mm/s a second takes 400 dots and a column lasts 1.25 s. The pulse at 1 s lies 0.5 s
    // after the start, again at 200 dots. Column 2 runs from 1.75 s to 3 s, while its leads pulse
    // at 3.5 s.
    strip.startTime = 0.5;
    const QImage fast = strip.render();
    EXPECT_NEAR(pulseX(fast, QRect(500, 0, 500, 420)) - 500, 200, 4) << "0.5 s at 50 mm/s";
    EXPECT_EQ(pulseX(fast, QRect(1000, 0, 500, 420)), -1) << "column 2 from 1.75 s: no pulse";
}

TEST(TECGStripReportTest, FewerChannelsGiveTwoColumnsOrTextOnly)
{
    TReportStudyKit kit("ECG", "Pérez", "María", 2);
    {
        SCOPED_TRACE("8 channels: two 5 s columns and channel 6 along the bottom");
        // Channels 3 to 5 pulse at 6 s, which is 1 s into the second column. Channel 6 pulses at 3
        // s, 600 dots along the bottom. Channel 7 pulses at 11 s, after the 10 s of the strip, so
        // it can't be mistaken for channel 6.
        TStudy* study = pulseStudy(*kit.store, 8, [](int c) {
            return c < 3 ? 1.0 : c < 6 ? 6.0 : c == 6 ? 3.0 : 11.0;
        });
        const QImage image = TECGStripReport(study).render();
        EXPECT_NEAR(pulseX(image, QRect(500, 0, 1000, 420)), 700, 4);
        EXPECT_NEAR(pulseX(image, QRect(1500, 0, 1000, 420)), 1700, 4);
        EXPECT_NEAR(pulseX(image, QRect(500, 420, 2000, 120)), 1100, 4);
    }
    {
        SCOPED_TRACE("6 channels: texts only");
        TStudy* study = pulseStudy(*kit.store, 6, [](int) { return 1.0; });
        const QImage image = TECGStripReport(study).render();
        // The trace area has to be fully blank, not just without pulses; the scale line below it
        // is still written.
        EXPECT_EQ(inkIn(image, QRect(500, 0, 2000, 520)), 0);
        EXPECT_GT(inkIn(image, QRect(5, 0, 490, 200)), 500) << "text column";
        EXPECT_GT(inkIn(image, QRect(505, 530, 600, 30)), 100) << "scale line";
    }
}

TEST(TECGStripReportTest, RealRestingStudyStrip)
{
    TReportStudyKit kit("ECG");
    ASSERT_TRUE(kit.demo.signal) << "demo recording";
    for (const char* language : { "en", "es" }) {
        QTranslator translator;
        if (QString(language) == "es") {
            ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
            QCoreApplication::installTranslator(&translator);
        }
        setResult(kit.study, "POnset", -0.16);
        setResult(kit.study, "QRSOnset", -0.04);
        setResult(kit.study, "QRSOffset", 0.05);
        setResult(kit.study, "TOffset", 0.36);
        setResult(kit.study, "avgRRInterval", 0.82);
        TECGStripReport strip(kit.study);
        strip.notchFilter = true;
        const QImage image = strip.render();
        // Taken out again before the checks, so that a language doesn't carry over to the next
        // pass. For "en" nothing was installed and the call has no effect.
        QCoreApplication::removeTranslator(&translator);
        // Ink in every block; the margins left and right of the text stay blank.
        for (const QRect& block : { QRect(520, 0, 480, 420), QRect(1020, 0, 480, 420),
                 QRect(1520, 0, 480, 420), QRect(2020, 0, 480, 420), QRect(520, 420, 1980, 110) })
            EXPECT_GT(inkIn(image, block), 1000);
        EXPECT_EQ(inkIn(image, QRect(0, 0, 3, 560)), 0);
        // A translated text too wide for its column would put ink in this band, just left of the
        // traces.
        EXPECT_EQ(inkIn(image, QRect(496, 0, 3, 560)), 0);
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QString("%1/strip-%2.png").arg(folder, language));
        }
    }
}

namespace {

// Filled by position in the tests, so the order of the fields matters: { 0.6, false } is an
// invalid beat with a mean RR of 0.6 s.
struct TStripBeat
{
    double meanRr;
    bool valid = true;
    double rr = 0.6; // the beat's own interval, which the rate does not read
};

// A flat 14-lead study whose beat file holds these beats one second apart;
// its strip differs only where the rate is written.
QImage stripWithBeats(TStudyStorage& store, const std::vector<TStripBeat>& beats)
{
    TStudy* study = pulseStudy(store, 14, [](int) { return 1.0; });
    for (size_t i = 0; i < beats.size(); ++i) {
        TBeat beat(0, study->m_ecgFile.get());
        beat.startTime = 1.0 + double(i);
        beat.duration = 0.6;
        // Status 0 makes the beat valid and -1 invalid.
        beat.status = beats[i].valid ? 0 : -1;
        beat.setGlobalValue(TBeat::GlobalBeatTime, beat.startTime + 0.3);
        beat.setGlobalValue(TBeat::GlobalRr, beats[i].rr);
        beat.setGlobalValue(TBeat::GlobalMeanRr, beats[i].meanRr);
        study->m_beatFile->append(beat);
    }
    return TECGStripReport(study).render();
}

} // namespace

// The rate is 60 over the mean RR of the last beat, or of the last valid one
// before it, truncated; without such a beat, or when its mean RR is still 0,
// no rate is written.
TEST(TECGStripReportTest, RateFromTheLastValidBeat)
{
    TReportStudyKit kit("ECG", "Pérez", "María", 2);
    using Beats = std::vector<TStripBeat>;
    const QImage none = stripWithBeats(*kit.store, {});
    const QImage at75 = stripWithBeats(*kit.store, { { 0.8 } });
    // Without this check the comparisons below would also hold for a strip that never writes a
    // rate.
    ASSERT_FALSE(none == at75) << "a rate is written";
    struct Case
    {
        const char* name;
        Beats beats;
        Beats same; // a strip that must read the same
    };
    // The values are chosen so that a wrong rule reads differently: 0.5 s gives 120, 0.6 s gives
    // 100 and 0.8 s gives 75. Rounding would turn 60 / 0.7 into 86, while 60 / 0.7058 = 85.01
    // stays 85. In the last case the valid beat without a mean RR ends the search; the 0.8 before
    // it is not used.
    const Case cases[] = {
        { "the last beat's", { { 0.5 }, { 0.8 } }, { { 0.8 } } },
        { "an invalid last beat: the valid one before", { { 0.5 }, { 0.8 }, { 0.6, false } },
            { { 0.8 } } },
        { "the mean RR, not the beat's own", { { 0.8, true, 0.5 } }, { { 0.8, true, 1.0 } } },
        { "60 / 0.7 = 85.7 reads 85", { { 0.7 } }, { { 0.7058 } } },
        { "no valid beat", { { 0.8, false } }, {} },
        { "the last valid beat has no mean RR yet", { { 0.8 }, { 0.0 } }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(stripWithBeats(*kit.store, c.beats) == stripWithBeats(*kit.store, c.same));
    }
}

// A long conclusion wraps inside its box below "Conclusion:", from the box's
// top, and never reaches the traces.
TEST(TECGStripReportTest, ConclusionWrapsInsideItsBox)
{
    TReportStudyKit kit("ECG", "Pérez", "María", 2);
    TStudy* study = pulseStudy(*kit.store, 14, [](int) { return 1.0; });
    study->putProperty("conclusion",
        "Ritmo sinusal a 75 lpm. Eje normal. Sin alteraciones agudas de la repolarización. "
        "Se recomienda control clínico en seis meses y ergometría si aparecen síntomas.");
    const QImage image = TECGStripReport(study).render();
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + "/strip-conclusion.png");
    }
    // Font metrics depend on the resolution of the paint device, so this small image takes the
    // strip's own, and h becomes the line height in its dots.
    QImage probe(10, 10, QImage::Format_Mono);
    probe.setDotsPerMeterX(TECGStripReport::DotsPerMeter);
    probe.setDotsPerMeterY(TECGStripReport::DotsPerMeter);
    const int h = QFontMetrics(TReportFont::font(8), &probe).height();
    // The box starts nine text lines and 15 dots down the text column.
    const int top = 9 * h + 15;
    auto inkRows = [&](int from, int to) { return inkIn(image, QRect(5, from, 490, to - from)); };
    EXPECT_GT(inkRows(top, top + h), 100) << "the first line at the top of the box";
    EXPECT_GT(inkRows(top + 2 * h, top + 3 * h), 100) << "a third line";
    EXPECT_EQ(inkIn(image, QRect(495, 0, 4, 560)), 0) << "nothing reaches the traces";
}
