#include "TErgoEventReport.h"
#include "TErgoReport.h"
#include "TOpenedUrls.h"
#include "TPdfTools.h"
#include "TReportStudyKit.h"
#include "TReportValues.h"
#include "TStageStudy.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

// What the stress report, the resting report and the stage page print of
// the study: risk factors, doses, ST levels beside each column, the rhythm lead.

namespace {

// Every word of page 1 as pdftotext reads it, in reading order.
QStringList pageWords(const QString& pdf)
{
    QStringList words;
    const QString html = runTool("pdftotext", { "-bbox", "-f", "1", "-l", "1", pdf, "-" });
    const QRegularExpression word("<word [^>]*>([^<]*)</word>");
    for (auto it = word.globalMatch(html); it.hasNext();)
        words << it.next().captured(1);
    return words;
}

// The ST levels written beside the average beats ("+7.0", "-1.2").
QSet<QString> levelTexts(const QString& pdf)
{
    QSet<QString> levels;
    const QRegularExpression level("^[+-]\\d+\\.\\d$");
    for (const QString& w : pageWords(pdf))
        if (level.match(w).hasMatch())
            levels.insert(w);
    return levels;
}

// Every lead's ST level trend reads t / 10 mV at each whole second t: a
// column that reads it at its own time writes that time in mm.
void levelsThatGrow(TReportStudyKit& kit)
{
    for (int c = 0; c < TDemoRecording::Channels; ++c)
        for (int t = 0; t <= 30; ++t)
            kit.trend("STLevelTrend(" + std::to_string(c) + ")")->append(t, 0.1 * t);
}

} // namespace

TEST(StressReportPaper, RiskFactorsTickedOnlyInTheirOrder)
{
    TReportStudyKit kit("Stress test");
    kit.study->setRiskFactor("Tabaquismo", true, "20/día");
    kit.study->setRiskFactor("Diabetes", false, "tipo 2");
    kit.study->setRiskFactor("Hipertensión", true, "");
    kit.study->setRiskFactor("Dislipemia", true, "LDL alto");
    kit.reopen();
    TReportOptions options;
    QList<TReportEvent> events;
    QMap<QString, QString> measurements;
    const TReportValues values(kit.study, &options, &events, &measurements, "watts");
    QString text;
    ASSERT_TRUE(values.value("patientRiskFactors", 0, text));
    EXPECT_EQ(
        text, QString::fromUtf8("Dislipemia [LDL alto]\nHipertensión\nTabaquismo [20/día]\n"));

    TOpenedUrls opened;
    TErgoReport report(kit.study);
    const QString pdf = kit.dir.filePath("risks.pdf");
    ASSERT_TRUE(report.exportPdf(pdf));
    const QString page = pdfText(pdf);
    const int dislipemia = page.indexOf("Dislipemia [LDL alto]");
    const int hipertension = page.indexOf(QString::fromUtf8("Hipertensión"));
    const int tabaquismo = page.indexOf(QString::fromUtf8("Tabaquismo [20/día]"));
    EXPECT_GE(dislipemia, 0) << page.toStdString();
    EXPECT_GT(hipertension, dislipemia);
    EXPECT_GT(tabaquismo, hipertension);
    EXPECT_FALSE(page.contains("Diabetes"));
    EXPECT_FALSE(page.contains("tipo 2"));
}

// A pharmacological protocol: the table's column reads "Dose" and each stage
// its dose with no decimals; the event line names the dose as it is.
TEST(StressReportPaper, PharmacologicalDoseTexts)
{
    TReportStudyKit kit("Stress test");
    TProtocol& p = kit.protocol(TProtocol::Pharmacologic);
    p.addTreadmillStage(TStage::Rest, 20.0, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 180.0, 0.0, 0.0).setValue("dose", 12.3456789, "");
    p.addTreadmillStage(TStage::Exercise, 180.0, 0.0, 0.0).setValue("dose", 40.0, "");
    for (int s = 0; s < 3; ++s) {
        kit.array("BPMPerStage")->set(s, 80 + 10 * s);
        kit.array("sysBPPerStage")->set(s, 120 + 10 * s);
        kit.array("diaBPPerStage")->set(s, 80);
    }
    kit.addEvent(25.0, "Dosis 2");
    kit.reopen();
    TReportOptions options;
    QList<TReportEvent> events { { 25.0, "Dosis 2" } };
    QMap<QString, QString> measurements;
    const TReportValues values(kit.study, &options, &events, &measurements, "watts");
    struct Case
    {
        const char* name;
        int rec;
        const char* text;
    };
    for (const Case& c : { Case { "stagePropsLabel", 0, "Dose" }, Case { "stage/props", 1, "12" },
             Case { "stage/props", 2, "40" },
             Case { "eventInfo", 0, "Exercise - Dose 12.3457 - HR: 90 - BP: 130/80" } }) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rec));
        QString text;
        EXPECT_TRUE(values.value(c.name, c.rec, text));
        EXPECT_EQ(text, c.text);
    }

    TOpenedUrls opened;
    TErgoReport report(kit.study);
    const QString pdf = kit.dir.filePath("dose.pdf");
    ASSERT_TRUE(report.exportPdf(pdf));
    const QString page = pdfText(pdf);
    EXPECT_TRUE(page.contains("Exercise - Dose 12.3457 - HR: 90 - BP: 130/80"))
        << page.toStdString();
    EXPECT_TRUE(QRegularExpression("Exercise +03:00 +12 ").match(page).hasMatch());
    EXPECT_TRUE(QRegularExpression("Exercise +03:00 +40 ").match(page).hasMatch());

    // The stage page printed during the test says the same of its event.
    TErgoEventReport stage(kit.study, 0, false, false, false, false);
    EXPECT_EQ(stage.values().value("eventInfo"), "Exercise - Dose 12.3457 - HR: 90 - BP: 130/80");
}

// The full report reads each column's ST levels 5 s after that column's own
// start; the stage page reads them once, 5 s after its start, for every column.
TEST(StressReportPaper, StLevelsPerColumnOnTheReportAndOnePerPageOnTheStagePage)
{
    {
        SCOPED_TRACE("full report, 3 by 4 from 2 s: columns at 2, 4.6, 7.2 and 9.8 s");
        TReportStudyKit kit("ECG");
        ASSERT_TRUE(kit.demo.signal) << "demo recording";
        levelsThatGrow(kit);
        kit.reopen();
        TOpenedUrls opened;
        TErgoReport report(kit.study);
        TReportOptions options;
        options.layout = 2;
        options.showAverage = true;
        options.startTime = 2.0;
        report.setOptions(options);
        const QString pdf = kit.dir.filePath("columns.pdf");
        ASSERT_TRUE(report.exportPdf(pdf));
        if (!qEnvironmentVariableIsEmpty("VX_PREVIEW_DIR"))
            QFile::copy(pdf, previewPath(kit.dir.path(), "st-per-column.pdf"));
        // 7, 9.6, 12.2 and 14.8 s read the nearest second's level.
        EXPECT_EQ(levelTexts(pdf), (QSet<QString> { "+7.0", "+10.0", "+12.0", "+15.0" }));
    }
    {
        SCOPED_TRACE("stage page, 3 by 4, event at 2 s");
        TReportStudyKit kit("Stress test");
        ASSERT_TRUE(kit.demo.signal) << "demo recording";
        levelsThatGrow(kit);
        kit.addEvent(2.0, "Etapa 1");
        QSettings().setValue("ReportDialog/EcgGraphicLayout", "4by3");
        const QString pdf = kit.dir.filePath("stage.pdf");
        TPdfPrinter printer(pdf);
        TErgoEventReport report(kit.study, 0, true, false, false, false);
        ASSERT_TRUE(report.printTask());
        if (!qEnvironmentVariableIsEmpty("VX_PREVIEW_DIR"))
            QFile::copy(pdf, previewPath(kit.dir.path(), "st-stage-page.pdf"));
        EXPECT_EQ(levelTexts(pdf), QSet<QString> { "+7.0" });
    }
}

// The stage page's rhythm strip is the lead the report dialog last used:
// its label then stands twice on the 6 by 2 page, once in its column and
// once on the strip.
TEST(StressReportPaper, TheStagePageRhythmLeadComesFromTheSettings)
{
    TStageStudy s(30);
    ASSERT_TRUE(s.ready()) << "demo recording";
    s.kit.addEvent(10.0, "Etapa 1");
    QSettings().setValue("ReportDialog/EcgGraphicLayout", "6by2");
    for (const char* lead : { "", "V2", "aVF" }) {
        SCOPED_TRACE(lead);
        if (*lead)
            QSettings().setValue("ReportDialog/EcgGraphicRhythmLead", lead);
        const QString strip = *lead ? lead : "II";
        const QString pdf = s.kit.dir.filePath("rhythm.pdf");
        TPdfPrinter printer(pdf);
        TErgoEventReport report(s.kit.study, 0, false, false, false, false);
        ASSERT_TRUE(report.printTask());
        const QStringList words = pageWords(pdf);
        for (const char* label : { "II", "V2", "aVF", "V6" })
            EXPECT_EQ(words.count(label), label == strip ? 2 : 1) << label;
    }
}
