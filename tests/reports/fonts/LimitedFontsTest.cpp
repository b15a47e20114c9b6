/*
 * Renders reports to PDF files and to recording paint devices while the system has a limited font
 * set, then checks which font families were really used. PDFs are examined from outside, through
 * the font names and the text that the PDF tools read back; painted pages are examined through the
 * font of each recorded text operation. The first test checks the ground for the others: the
 * substitution is in force and the report family still loads. One test also prints on a pool
 * thread while the GUI thread draws text, so both use fonts at the same time.
 */
#include "LimitedFontsMain.h"
#include "PlotGraphic.h"
#include "SignalGraphic.h"
#include "TECGStripReport.h"
#include "TErgoEventReport.h"
#include "TErgoReport.h"
#include "TLimitedFonts.h"
#include "TOpenedUrls.h"
#include "TPaperTestKit.h"
#include "TPdfTools.h"
#include "TRecordingDevice.h"
#include "TReportFont.h"
#include "TStageStudy.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QPainter>
#include <QtConcurrent>

#include <gtest/gtest.h>

// Every report on a machine whose fontconfig substitutes a TeX maths face for
// any family it lacks (see TLimitedFonts.h): the pages must name only the
// report family and read with their spaces.

namespace {

// Gives the study three stages with their results and thirty trend points, so that the report has
// tables and curves to print. The values follow from the index: at t = 29 the heart rate is 109,
// the METS 7.25 and the ST level -0.29.
void stressResults(TReportStudyKit& kit, int type)
{
    TProtocol& p = kit.protocol(type);
    p.addTreadmillStage(TStage::Rest, 10.0, 0.0, 0.0);
    p.addTreadmillStage(TStage::Exercise, 10.0, 2.7, 10.0);
    p.addTreadmillStage(TStage::Exercise, 10.0, 4.0, 12.0);
    for (int s = 0; s < 3; ++s) {
        kit.array("BPMPerStage")->set(s, 80 + 10 * s);
        kit.array("sysBPPerStage")->set(s, 120 + 10 * s);
        kit.array("diaBPPerStage")->set(s, 80);
        kit.array("METSPerStage")->set(s, 1.0 + s);
    }
    for (int t = 0; t < 30; ++t) {
        kit.trend("BPMTrend")->append(t, 80 + t);
        kit.trend("METSTrend")->append(t, t / 4.0);
        kit.trend("STLevelTrend(1)")->append(t, -0.01 * t);
    }
    kit.trend("sysBPTrend")->append(5, 130);
    kit.trend("diaBPTrend")->append(5, 80);
}

// The fonts of a PDF that are not the report family's (pdffonts writes a
// family's faces as "LiberationSans", "LiberationSans-Bold").
QStringList foreignFonts(const QString& pdf)
{
    // A PDF without fonts also gives an empty list, so an empty result alone does not prove that
    // text was drawn.
    QStringList foreign;
    const QString face = TReportFont::family().remove(' ');
    // An embedded subset carries a tag before a plus sign, as in "ABCDEF+LiberationSans-Bold";
    // section() takes what follows the last plus, or the whole name if there is none. The prefix
    // match then accepts each face of the family.
    for (const QString& name : pdfFontNames(pdf))
        if (!name.section('+', -1).startsWith(face))
            foreign << name;
    return foreign;
}

// Copies the PDF to the folder named by the environment variable, for a person to look at; without
// the variable it does nothing. Failures are ignored, so they do not affect the test result.
void keepForLooking(const QString& pdf, const QString& name)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(folder + "/" + name);
    QFile::copy(pdf, folder + "/" + name);
}

} // namespace

TEST(LimitedFontSet, AnyOtherFamilyBecomesTheMathsFaceButTheReportFamilyLoads)
{
    // Uses the answer saved at start-up, before the report family was loaded. It is an assertion
    // because the checks below mean little if the missing family was not replaced.
    ASSERT_EQ(substituteAtStartUp(), limitedfonts::SymbolFamily)
        << "the set does not reproduce the machine it stands for";
    ASSERT_TRUE(TReportFont::load())
        << "the family's package is missing: bash tools/install-deps.sh";
    // QFontInfo reports the family actually matched, where QFont would only repeat the one
    // requested.
    EXPECT_EQ(QFontInfo(TReportFont::font(9)).family(), TReportFont::family());
    EXPECT_EQ(QFontInfo(TReportFont::font(12, true)).family(), TReportFont::family());
    // The font is both built and resolved on the pool thread, as happens when a page is printed in
    // the background; result() waits for it.
    const QString onPool
        = QtConcurrent::run([] { return QFontInfo(TReportFont::font(8)).family(); }).result();
    EXPECT_EQ(onPool, TReportFont::family());
}

TEST(LimitedFontSet, FullReportsNameOnlyTheReportFamily)
{
    TOpenedUrls noViewer;
    struct Case
    {
        const char* name;
        const char* type;
        int model, layout;
        QStringList texts; // as pdftotext reads them, spaces included
    };
    const Case cases[] = {
        { "resting-12x1", "ECG", 0, 0,
            { "Fecha/hora:", "Int PR: -- ms.", "Conclusiones", "Ritmo sinusal.",
                "25 mm/seg - 10 mm/mV - Filtros: none" } },
        { "resting-6x2", "ECG", 0, 1, { "Pérez, María - Estudio ECG", "Edad: 54" } },
        { "resting-3x4", "ECG", 0, 2, { "Pérez, María - Estudio ECG", "Técnico: Núñez" } },
        { "resting-traces", "ECG", 1, 0, { "Pérez, María - ECG" } },
        { "stress", "Stress test", 0, 0,
            { "Doble producto max.:", "Conclusiones", "Pág. 1 de 3", "Pérez, María - ",
                "Etapa 2" } },
        { "tilt", "Tilt test", 0, 0, { "Pérez, María - Estudio Tilt Test", "Síncope" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReportStudyKit kit(c.type, "Pérez", "María", 30);
        ASSERT_TRUE(kit.demo.signal) << "the demo recording";
        // The ECG cases have no protocol, so only the stress and tilt cases get stages, trends and
        // an event. The event's label is among the texts expected in the PDF.
        if (QString(c.type) != "ECG") {
            stressResults(
                kit, QString(c.type) == "Tilt test" ? TProtocol::TiltTest : TProtocol::Treadmill);
            kit.addEvent(12.0, QString(c.type) == "Tilt test" ? "Síncope" : "Etapa 2");
        }
        TReportOptions options;
        options.model = c.model;
        options.layout = c.layout;
        options.stLeadName = "II";
        options.showAverage = true;
        TErgoReport report(kit.study);
        report.setOptions(options);
        const QString pdf = kit.dir.filePath("report.pdf");
        ASSERT_TRUE(report.exportPdf(pdf));
        // Needed beside the next check, which a PDF with no fonts at all would pass.
        EXPECT_FALSE(pdfFontNames(pdf).isEmpty());
        EXPECT_EQ(foreignFonts(pdf), QStringList()) << runTool("pdffonts", { pdf }).toStdString();
        const QString text = pdfText(pdf);
        for (const QString& expected : c.texts)
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                                 << text.toStdString();
        keepForLooking(pdf, QString("limited-%1.pdf").arg(c.name));
    }
}

TEST(LimitedFontSet, StagePageOnAPoolThreadWhileTheScreenPaints)
{
    TStageStudy s(60);
    ASSERT_TRUE(s.ready()) << "the demo recording";
    s.kit.addEvent(57.0, "Etapa 2");
    for (const char* layout : { "12by1", "4by3" }) {
        SCOPED_TRACE(layout);
        // Stored before the report is built, since none of the constructor arguments below names a
        // layout.
        QSettings().setValue("ReportDialog/EcgGraphicLayout", layout);
        const QString pdf = s.kit.dir.filePath(QStringLiteral("stage-%1.pdf").arg(layout));
        // The print hook captures this object, so it must outlive the job. It is declared before
        // the report and the watcher, and the loop below ends only once the job has finished.
        TPdfPrinter printer(pdf);
        TErgoEventReport report(s.kit.study, 0, true, false, true, true);
        QFutureWatcher<bool> watcher;
        watcher.setFuture(report.printAsync());
        // Meanwhile the GUI thread draws texts as the monitor does, in the
        // desktop's font and in the report family.
        QImage screen(400, 100, QImage::Format_RGB32);
        int frames = 0;
        while (!watcher.isFinished()) {
            screen.fill(Qt::black);
            QPainter painter(&screen);
            painter.setPen(Qt::green);
            painter.drawText(10, 30, QString("HR %1 bpm").arg(frames));
            painter.setFont(TReportFont::font(10, true));
            painter.drawText(10, 60, "II V5");
            painter.end();
            ++frames;
            // Delivers the events queued for this thread, the watcher's notifications among them,
            // which would otherwise wait until the loop ended.
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(watcher.result());
        // Shows that the page was really rendered off the GUI thread; the frame count then shows
        // that this thread painted as well.
        EXPECT_TRUE(printer.onPoolThread.load());
        EXPECT_GT(frames, 0);
        EXPECT_EQ(foreignFonts(pdf), QStringList()) << runTool("pdffonts", { pdf }).toStdString();
        const QString text = pdfText(pdf);
        // The exercise line belongs to the third stage, index 2 in TStageStudy: heart rate 80 + 10
        // * 2 = 100, systolic 120 + 10 * 2 = 140 and diastolic 80, at 4.0 km/h and 12.0 %.
        for (const char* expected : { "Pérez, María - Ergometría", "18/12/2026", "Etapa 2",
                 "Exercise - 4.0 km/h / 12.0 % - HR: 100 - BP: 140/80",
                 "25 mm/seg - 10 mm/mV - Filtros: muscle noise, baseline" })
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                    << text.toStdString();
        keepForLooking(pdf, QString("limited-stage-%1.pdf").arg(layout));
    }
}

TEST(LimitedFontSet, PaperPaintersDrawInTheReportFamily)
{
    TReportStudyKit kit("ECG", "Pérez", "María", 12);
    ASSERT_TRUE(kit.demo.signal) << "the demo recording";
    // Eight dots per millimetre make 8 * 25.4 = 203.2 dots per inch, which agrees with the 203
    // passed here. The page below is A4 in the same terms: 210 mm at 300 dpi is 2480 dots.
    TRecordingDevice strip(
        TECGStripReport::Width, TECGStripReport::Height, TECGStripReport::Width / 8, 203);
    {
        // The inner block ends the painter before the device's recorded operations are read.
        TECGStripReport report(kit.study);
        QPainter painter(&strip);
        report.paint(painter);
    }
    TRecordingDevice page(2480, 3508, 210, 300);
    {
        QPainter painter(&page);
        SignalGraphic ecg;
        // Plain pointers into the study; the kit is declared first and so outlives the drawing.
        ecg.signal = kit.study->m_ecgFile.get();
        ecg.beats = kit.study->m_beatFile.get();
        ecg.heartRateText = "HR %1 bpm";
        ecg.setChannels({ 0, 1, 2 });
        ecg.draw(painter, QRect(0, 0, 2400, 1200));
        PlotGraphic plot;
        plot.setData({ 0, 10, 20 }, { 80, 120, 100 });
        plot.setXRange(0, 30);
        plot.setYRange(50, 200);
        plot.setXFormat("mm:ss");
        plot.showXLabels = true;
        // Starts at 1300, below the ECG's 1200 rows, on the same page: the texts of both drawings
        // end up in one list.
        plot.draw(&painter, QRect(0, 1300, 2400, 600));
    }
    for (const TRecordingDevice* device : { &strip, &page }) {
        const std::vector<TPaintOp> texts = device->ofKind(TPaintOp::Text);
        // Keeps the loop below from passing on a device that recorded hardly any text.
        EXPECT_GT(texts.size(), 5u);
        for (const TPaintOp& op : texts)
            EXPECT_EQ(QFontInfo(op.font).family(), TReportFont::family()) << op.text.toStdString();
    }
}
