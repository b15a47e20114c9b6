/*
 * Checks finished reports from the outside: a test fills a study through the kit, hands it with
 * its options to a report, exports a PDF, then reads page count, orientation and text back from
 * that file. The engine's record counts and the report's event list are compared too, where the
 * paper alone would not show which part went wrong. Two tests go below the report, one driving the
 * stage template straight through the engine's signals, the other checking the numbers behind the
 * trend plots. The printer hook, the settings and the installed translator are shared by the whole
 * process, so the tests that replace the hook or install a translator take it out again.
 */
#include "TErgoReport.h"

#include "TOpenedUrls.h"
#include "TPdfTools.h"
#include "TReportEngine.h"
#include "TReportPrinter.h"
#include "TReportStudyKit.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTranslator>
#include <QUrl>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

void stressProtocol(TReportStudyKit& kit, int stages)
{
    TProtocol& p = kit.protocol(TProtocol::Treadmill);
    p.addTreadmillStage(TStage::Rest, 120.0, 0.0, 0.0);
    for (int s = 1; s < stages; ++s)
        p.addTreadmillStage(TStage::Exercise, 180.0, 2.7 + 0.8 * s, 10.0 + 2 * s);
    // Stage 1 gets 90 beats and 125/80, which the event line of the stress report repeats. The ST
    // level is stored in mV and printed in mm at 10 mm/mV, so -0.12 reads "-1.2 mm"; channel 10 is
    // V5.
    for (int s = 0; s < stages; ++s) {
        kit.array("BPMPerStage")->set(s, 80 + 10 * s);
        kit.array("sysBPPerStage")->set(s, 120 + 5 * s);
        kit.array("diaBPPerStage")->set(s, 80);
        kit.array("METSPerStage")->set(s, 1.0 + s);
        kit.array("STLevelPerStage(10)")->set(s, -0.12);
    }
    // One sample a second for 30 s, which all falls inside the 120 s rest stage.
    for (int t = 0; t < 30; ++t) {
        kit.trend("BPMTrend")->append(t, 80 + t);
        kit.trend("METSTrend")->append(t, t / 4.0);
        kit.trend("STLevelTrend(10)")->append(t, -0.01 * t);
    }
    kit.trend("sysBPTrend")->append(5, 130);
    kit.trend("sysBPTrend")->append(20, 160);
    kit.trend("diaBPTrend")->append(5, 80); // one diastolic short
}

} // namespace

TEST(TErgoReport, PagesOfEveryKindOfReport)
{
    // One row of the table: the study and options to build, then what the export must give. The
    // expected counts hold one number for each template page kept. On the stress and tilt main
    // page that number is the rows of the stage table, which share one sheet; on an event page it
    // is the sheets printed. So { S, 1, 3 } makes 1 + 1 + 3 = 5 pages.
    struct Case
    {
        const char* name;
        const char* type;
        int model, layout;
        bool trends;
        int printed, unprinted;
        int pages;
        std::vector<int> counts;
        std::vector<bool> landscape; // per page
    };
    // Stages given to the protocol and, for stress and tilt, the record count expected of the main
    // page.
    const int S = 4;
    // The layout turns a resting report's first page as well as its event pages, but in a stress
    // report only the event pages: the main and trend pages stay upright. Traces only with no
    // event still prints one page.
    const Case cases[] = {
        { "resting, no event", "ECG", 0, 0, true, 0, 0, 1, { 1 }, { false } },
        { "resting, 2 printable and 1 not", "ECG", 0, 0, true, 2, 1, 3, { 1, 2 },
            { false, false, false } },
        { "resting 6 by 2 is landscape", "ECG", 0, 1, true, 1, 0, 2, { 1, 1 }, { true, true } },
        { "resting 3 by 4", "ECG", 0, 2, true, 0, 0, 1, { 1 }, { true } },
        { "traces only, none", "ECG", 1, 0, true, 0, 0, 1, { 1 }, { false } },
        { "traces only 6 by 2, two", "ECG", 1, 1, true, 2, 0, 2, { 2 }, { true, true } },
        { "stress, no event", "Stress test", 0, 0, true, 0, 0, 2, { S, 1 }, { false, false } },
        { "stress, trends off", "Stress test", 0, 0, false, 0, 0, 1, { S }, { false } },
        { "stress, three events in 6 by 2", "Stress test", 0, 1, true, 3, 1, 5, { S, 1, 3 },
            { false, false, true, true, true } },
        { "stress 3 by 4, trends off", "Stress test", 0, 2, false, 1, 0, 2, { S, 1 },
            { false, true } },
        { "tilt, events", "Tilt test", 0, 0, true, 2, 0, 3, { S, 2 }, { false, false, false } },
        { "tilt, none", "Tilt test", 0, 0, true, 0, 0, 1, { S }, { false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReportStudyKit kit(c.type);
        stressProtocol(kit, S);
        // Events go in latest first, at 25, 15 and 5 s, so the order check at the end fails unless
        // the report sorts them.
        for (int i = 0; i < c.printed; ++i)
            kit.addEvent(25.0 - 10.0 * i, "evento");
        // At 3 s a hidden event comes before the printed ones; if it were not filtered out, both
        // the record count and the page count would be one too high.
        for (int i = 0; i < c.unprinted; ++i)
            kit.addEvent(3.0, "oculto", false);
        kit.reopen();
        TOpenedUrls opened;
        TErgoReport report(kit.study);
        TReportOptions options;
        options.model = c.model;
        options.layout = c.layout;
        options.printTrendGraphics = c.trends;
        report.setOptions(options);
        const QString pdf = kit.dir.filePath("report.pdf");
        ASSERT_TRUE(report.exportPdf(pdf));
        EXPECT_EQ(report.engine().recordCount, QList<int>(c.counts.begin(), c.counts.end()));
        EXPECT_EQ(pdfPages(pdf), c.pages);
        for (int p = 0; p < int(c.landscape.size()); ++p)
            EXPECT_EQ(landscapePage(pdf, p + 1), c.landscape[p]) << "page " << p + 1;
        // Keeps a copy to look at when the variable is set; the outcome of the test does not
        // depend on it.
        if (!qEnvironmentVariableIsEmpty("VX_PREVIEW_DIR"))
            QFile::copy(
                pdf, previewPath(kit.dir.path(), QString(c.name).replace(' ', '_') + ".pdf"));
        // Exporting also opens the written file, once. The size is asserted because first() must
        // not be called on an empty list.
        ASSERT_EQ(opened.urls.size(), 1);
        EXPECT_EQ(opened.urls.first().toLocalFile(), pdf);
        // Events by time, the unprinted one left out.
        for (int i = 1; i < report.events().size(); ++i)
            EXPECT_LE(report.events().at(i - 1).time, report.events().at(i).time);
    }
}

TEST(TErgoReport, RestingEcgTexts)
{
    TReportStudyKit kit("ECG", "Muñoz Güell", "Ángela");
    // The intervals come from these marks, in seconds around the beat: PR is -0.032 + 0.2 = 168
    // ms, QRS 0.068 + 0.032 = 100 ms, QT 0.368 + 0.032 = 400 ms. QTc follows Bazett, 400 /
    // sqrt(0.8) = 447 ms. No axis is stored, hence "--°".
    kit.result("measurementChannel")->m_value = 1;
    kit.result("avgRRInterval")->m_value = 0.8;
    kit.result("POnset")->m_value = -0.2;
    kit.result("QRSOnset")->m_value = -0.032;
    kit.result("QRSOffset")->m_value = 0.068;
    kit.result("TOffset")->m_value = 0.368;
    // The single event adds the second page, which "Pág. 2 de 2" relies on.
    kit.addEvent(12.0, "Extrasístole");
    kit.reopen();
    TOpenedUrls opened;
    TErgoReport report(kit.study);
    TReportOptions options;
    options.notchFilter = true;
    options.headerTitle = "Clínica Cardiológica";
    options.signatureName = "Dra. Peña";
    report.setOptions(options);
    const QString pdf = kit.dir.filePath("ecg.pdf");
    ASSERT_TRUE(report.exportPdf(pdf));
    const QString text = pdfText(pdf);
    for (const char* expected : { "Muñoz Güell, Ángela - Estudio ECG", "Int PR: 168 ms.",
             "Int QRS: 100 ms.", "Int QT: 400 ms.", "Int QTc: 447 ms.", "Int RR: 800 ms.",
             "Eje QRS: --°", "Fecha/hora: 18/12/2026 09:30", "Técnico: Núñez", "Ritmo sinusal.",
             "Clínica Cardiológica", "Dra. Peña", "25 mm/seg - 10 mm/mV - Filtros: notch 50hz",
             "Extrasístole", "Pág. 2 de 2" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

// Beside an inverted lead the ST level reads as its trace does: with the
// hexaxial order a stored +0.2 mV of aVR is written -2.0 beside -aVR, while
// aVL keeps its own sign; in the standard order aVR reads +2.0.
TEST(TErgoReport, HexaxialOrderWritesTheInvertedLeadsLevelNegated)
{
    for (const bool hexaxial : { true, false }) {
        SCOPED_TRACE(hexaxial ? "hexaxial" : "standard");
        TReportStudyKit kit("ECG");
        // A constant level from 0 to 30 s gives the same text whichever second the report reads.
        // Channel 3 is aVR and channel 4 aVL.
        for (double t = 0.0; t <= 30.0; t += 1.0) {
            kit.trend("STLevelTrend(3)")->append(t, 0.2);
            kit.trend("STLevelTrend(4)")->append(t, 0.1);
        }
        kit.reopen();
        TOpenedUrls opened;
        TErgoReport report(kit.study);
        TReportOptions options;
        options.showAverage = true;
        options.hexaxialOrder = hexaxial;
        report.setOptions(options);
        const QString pdf = kit.dir.filePath("hexaxial.pdf");
        ASSERT_TRUE(report.exportPdf(pdf));
        if (!qEnvironmentVariableIsEmpty("VX_PREVIEW_DIR"))
            QFile::copy(pdf,
                previewPath(kit.dir.path(), hexaxial ? "ecg_hexaxial.pdf" : "ecg_standard.pdf"));
        // Each lead's label and its level share a line of the page.
        const QString text = pdfText(pdf);
        // Looks for a line that starts with the label, followed by the level alone. Anchoring at
        // the line start keeps "aVR" from matching inside "-aVR", and escaping is needed because
        // "+" and "." have a meaning in the pattern.
        auto shows = [&text](const char* label, const char* level) {
            const QRegularExpression line(
                QString("(^|\\n) *%1 +%2( |\\n)")
                    .arg(QRegularExpression::escape(label), QRegularExpression::escape(level)));
            return line.match(text).hasMatch();
        };
        if (hexaxial) {
            EXPECT_TRUE(shows("-aVR", "-2.0")) << text.toStdString();
            // The opposite sign must be nowhere on the page, so a level printed twice, once in
            // each sign, fails as well.
            EXPECT_FALSE(text.contains("+2.0"));
        } else {
            EXPECT_TRUE(shows("aVR", "+2.0")) << text.toStdString();
            EXPECT_FALSE(text.contains("-2.0"));
        }
        EXPECT_TRUE(shows("aVL", "+1.0"));
        // What the study keeps is aVR's own level.
        EXPECT_DOUBLE_EQ(kit.trend("STLevelTrend(3)")->valueAt(5.0), 0.2);
    }
}

TEST(TErgoReport, StressTexts)
{
    TReportStudyKit kit("Stress test", "Ibáñez", "Ñandú");
    stressProtocol(kit, 4);
    // The decimals are cut, not rounded: 150.7 prints as 150, and against the training maximum of
    // 170 that is 88 %.
    kit.result("maxBPM")->m_value = 150.7;
    kit.study->putProperty("patient/trainingZoneMax", "170");
    // Rest ends at 120 s, so an event at 130 s belongs to the first exercise stage and its line
    // shows that stage's speed, pulse and pressure. With the main and trend pages it makes three
    // pages.
    kit.addEvent(130.0, "Etapa 2");
    kit.reopen();
    {
        TOpenedUrls opened;
        TErgoReport report(kit.study);
        const QString pdf = kit.dir.filePath("stress.pdf");
        ASSERT_TRUE(report.exportPdf(pdf));
        const QString text = pdfText(pdf);
        for (const char* expected :
            { "Ibáñez, Ñandú - Estudio Ergometría 12 derivaciones", "Speed/incline", "Rest",
                "3.5 km/h / 12.0 %", "-1.2 mm", "FC alcanzada max.:", "150 (88% / 0%)", "ST (V5)",
                "Pág. 1 de 3", "Exercise - 3.5 km/h / 12.0 % - HR: 90 - BP: 125/80", "Etapa 2" })
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    }
}

TEST(TErgoReport, TiltTexts)
{
    TReportStudyKit tilt("Tilt test");
    TProtocol& p = tilt.protocol(TProtocol::TiltTest);
    p.addTreadmillStage(TStage::Rest, 600.0, 0.0, 0.0);
    // The 180 s of this stage are what the page writes as "3 min.".
    p.addTreadmillStage(TStage::Exercise, 180.0, 0.0, 0.0);
    tilt.reopen();
    TOpenedUrls opened;
    TErgoReport report(tilt.study);
    const QString pdf = tilt.dir.filePath("tilt.pdf");
    ASSERT_TRUE(report.exportPdf(pdf));
    const QString text = pdfText(pdf);
    EXPECT_EQ(pdfPages(pdf), 1) << "no event: the main page alone";
    for (const char* expected :
        { "Pérez, María - Estudio Tilt Test", "Basal", "3 min.", "Tiempo", "PA (mmHg)" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

TEST(TErgoReport, SecondPrepareChangesNothingAndBadLayoutsFail)
{
    TReportStudyKit kit("Stress test");
    stressProtocol(kit, 3);
    kit.addEvent(10.0, "a");
    kit.addEvent(20.0, "b");
    TErgoReport report(kit.study);
    report.prepare();
    // Copied by value before the second prepare(), which must neither append record counts and
    // events again nor remove further pages.
    const QList<int> counts = report.engine().recordCount;
    const int pages = report.engine().pageCount();
    report.prepare();
    EXPECT_EQ(report.engine().recordCount, counts);
    EXPECT_EQ(report.engine().pageCount(), pages);
    EXPECT_EQ(report.events().size(), 2);

    for (const char* type : { "ECG", "Stress test", "Tilt test" })
        for (int model : { 0, 1 }) {
            SCOPED_TRACE(std::string(type) + " model " + std::to_string(model));
            kit.study->putProperty("studyType", type);
            TErgoReport bad(kit.study);
            TReportOptions options;
            // Layouts 0, 1 and 2 are the ones used above; 5 has no template, whatever the study
            // type or model. The export must then throw and leave no file behind.
            options.layout = 5;
            options.model = model;
            bad.setOptions(options);
            try {
                bad.exportPdf(kit.dir.filePath("bad.pdf"));
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Cannot load report resource file");
            }
            EXPECT_FALSE(QFileInfo::exists(kit.dir.filePath("bad.pdf")));
        }
}

TEST(TErgoReport, PrintGoesThroughTheSeamAndReportsTheOutcome)
{
    TReportStudyKit kit("ECG");
    int calls = 0;
    // What the installed function returns becomes the result of print(): this one refuses, the
    // next passes on the outcome of writing a PDF. Both receive an engine whose pages are already
    // prepared.
    setReportPrinter([&](TReportEngine& engine) {
        ++calls;
        return engine.pageCount() == 1 && false; // no printer
    });
    TErgoReport report(kit.study);
    EXPECT_FALSE(report.print());
    setReportPrinter([&](TReportEngine& engine) {
        ++calls;
        return engine.printToPdf(kit.dir.filePath("printed.pdf"), false);
    });
    EXPECT_TRUE(report.print());
    // The hook outlives the test while the lambda refers to its locals, so it is emptied before
    // they go. The checks before this line are EXPECTs, which do not leave the test early.
    setReportPrinter({});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(pdfPages(kit.dir.filePath("printed.pdf")), 1);
}

TEST(TErgoReport, WorkloadUnitsMatchExactly)
{
    TReportStudyKit kit("Stress test");
    for (const char* setting : { "watts", "Watts", "" }) {
        QSettings().setValue("Config/ErgometerWorkloadUnits", setting);
        TErgoReport report(kit.study);
        // Only the exact lower-case "watts" selects watts; another case or an empty setting falls
        // back to kgm/min. The std::string is there because == on two char pointers would compare
        // addresses.
        EXPECT_EQ(report.workloadUnits(), std::string(setting) == "watts" ? "watts" : "kgm/min")
            << setting;
    }
}

TEST(TErgoReport, FifteenStagesFitTheMainPage)
{
    TReportStudyKit kit("Stress test");
    stressProtocol(kit, 15);
    TOpenedUrls opened;
    TErgoReport report(kit.study);
    TReportOptions options;
    // Without the trend page the count of 1 speaks for the stage table alone. The text of the last
    // row is checked too, since a table cut off at the bottom would still be one page.
    options.printTrendGraphics = false;
    report.setOptions(options);
    const QString pdf = kit.dir.filePath("stages.pdf");
    ASSERT_TRUE(report.exportPdf(pdf));
    EXPECT_EQ(pdfPages(pdf), 1);
    EXPECT_TRUE(pdfText(pdf).contains("13.9 km/h / 38.0 %")); // the fifteenth stage
}

TEST(StageReportTemplate, OnePageOfEachLayout)
{
    // Has to run before the images and the template are read, as their ":/res" paths lead into
    // these resources.
    registerReportResources();
    for (const char* file : { ":/res/logo-velmarix-report.png", ":/res/Grid-50.png",
             ":/res/print.png", ":/res/signature-50.png", ":/res/text-50.png" })
        EXPECT_FALSE(QImage(file).isNull()) << file;
    // The template holds one page for each layout. Each row names the two page indexes to drop,
    // the orientation of the page left and the drawings it must ask for, in order.
    struct Case
    {
        QList<int> removed;
        bool landscape;
        QStringList drawings;
    };
    const Case cases[] = {
        { { 1, 2 }, false, { "ecgGraphic/event/12by1" } },
        { { 0, 2 }, true,
            { "ecgGraphic/event/6by2/1", "ecgGraphic/event/6by2/2", "ecgGraphic/event/rhythm" } },
        { { 0, 1 }, true,
            { "ecgGraphic/event/3by4/1", "ecgGraphic/event/3by4/2", "ecgGraphic/event/3by4/3",
                "ecgGraphic/event/3by4/4", "ecgGraphic/event/rhythm" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawings.first().toStdString());
        TReportEngine engine;
        ASSERT_TRUE(engine.loadTemplate(":/res/stressStageReport1.xml"));
        ASSERT_EQ(engine.pageCount(), 3);
        engine.removePages(c.removed);
        // One record for the one page kept, so a single sheet is printed.
        engine.recordCount << 1;
        QStringList drawn;
        // Nothing is painted here; the names are only noted, to compare what the page asks for and
        // in which order.
        QObject::connect(&engine, &TReportEngine::drawing,
            [&](int&, QString& name, QPainter&, QRect&, int) { drawn << name; });
        // Only the last name gets a value, so "Güemes, " ends with an empty first name, and
        // "Ergometría" must come from the template itself.
        QObject::connect(
            &engine, &TReportEngine::setValue, [&](int&, QString& name, QVariant& value, int) {
                if (name == "demo/patient/lastName")
                    value = QStringLiteral("Güemes");
            });
        QTemporaryDir dir;
        const QString pdf = dir.filePath("stage.pdf");
        ASSERT_TRUE(engine.printToPdf(pdf, false));
        EXPECT_EQ(pdfPages(pdf), 1);
        EXPECT_EQ(landscapePage(pdf, 1), c.landscape);
        drawn.removeAll("brandLogo");
        EXPECT_EQ(drawn, c.drawings);
        EXPECT_TRUE(pdfText(pdf).contains(QString::fromUtf8("Güemes, ")));
        EXPECT_TRUE(pdfText(pdf).contains(QString::fromUtf8("Ergometría")));
    }
}

TEST(TErgoReport, SpanishTextsFromTheCatalogue)
{
    QTranslator spanish;
    if (!spanish.load(BUILD_ROOT "/app/VelmarixStressECG_es.qm"))
        GTEST_SKIP() << "the Spanish catalogue is not built";
    QCoreApplication::installTranslator(&spanish);
    TReportStudyKit kit("Stress test");
    stressProtocol(kit, 3);
    kit.addEvent(130.0, "Etapa 2");
    TOpenedUrls opened;
    TErgoReport report(kit.study);
    TReportOptions options;
    options.lowPassFilter = true;
    report.setOptions(options);
    const QString pdf = kit.dir.filePath("es.pdf");
    // The result is kept and asserted later, so that the translator is removed before a failed
    // assertion can leave the test.
    const bool written = report.exportPdf(pdf);
    QCoreApplication::removeTranslator(&spanish);
    ASSERT_TRUE(written);
    if (!qEnvironmentVariableIsEmpty("VX_PREVIEW_DIR"))
        QFile::copy(pdf, previewPath(kit.dir.path(), "stress_es.pdf"));
    const QString text = pdfText(pdf);
    for (const char* expected : { "Velocidad/pendiente", "Reposo", "Ejercicio - 3.5 km/h",
             "FC: 90 - PA: 125/80", "Filtros: ruido muscular" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

TEST(TrendPlots, MetsRangeAndTiltSeries)
{
    // The top of the axis leaves room above the highest value, 9 for 7.3. With no values it is 1,
    // and a negative value does not pull it below 0.
    EXPECT_EQ(metsPlotTop({ 1.0, 7.3, 4.0 }), 9.0);
    EXPECT_EQ(metsPlotTop({}), 1.0);
    EXPECT_EQ(metsPlotTop({ -3.0 }), 0.0);

    TReportStudyKit kit("Tilt test");
    TProtocol& p = kit.protocol(TProtocol::TiltTest);
    p.addTreadmillStage(TStage::Rest, 600.0, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 180.0, 0.0, 0.0);
    // The plot starts where the 600 s rest ends: 300 and 599 s are dropped, 600 s itself becomes x
    // = 0 and 700 s becomes x = 100, with 60 and 70 beats.
    for (double t : { 300.0, 599.0, 600.0, 700.0 })
        kit.trend("BPMTrend")->append(t, t / 10.0);
    kit.array("sysBPPerStage")->set(0, 120);
    kit.array("sysBPPerStage")->set(1, 100);
    kit.array("diaBPPerStage")->set(0, 80);
    const std::vector<TPlotSeries> s = tiltPlotSeries(*kit.study);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].x, (std::vector<double> { 0.0, 100.0 }));
    EXPECT_EQ(s[0].y, (std::vector<double> { 60.0, 70.0 }));
    // Pressures have one value per stage, placed at the stage's end: rest at 0 s, the exercise
    // stage at 180 s. Diastolic was set for rest only, so its series has a single point.
    EXPECT_EQ(s[1].x, (std::vector<double> { 0.0, 180.0 }));
    EXPECT_EQ(s[1].y, (std::vector<double> { 120.0, 100.0 }));
    EXPECT_EQ(s[2].x, (std::vector<double> { 0.0 }));
}
