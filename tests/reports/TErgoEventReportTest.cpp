/*
 * Tests the one-page report of a single ergometry event. The constructor captures the 11 s signal
 * window, the beats, the ST levels and the texts from the study; printAsync() then renders the
 * page on a pool thread from that captured state and returns success as a future. The tests read
 * the captured state directly, or print to a PDF and read its text. The last test also exports the
 * full report, so that both choose the same stage for an event. The settings and the report
 * printer are shared by the process, so they must be set before the step that reads them.
 */
#include "TErgoEventReport.h"

#include "TAverageBeat.h"
#include "TErgoReport.h"
#include "TIirFilterSet.h"
#include "TMemoryBeatList.h"
#include "TOpenedUrls.h"
#include "TPdfTools.h"
#include "TReportEngine.h"
#include "TReportPrinter.h"
#include "TReportStudyKit.h"
#include "TShortRingSignal.h"
#include "TStageStudy.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// R-wave segments of the average lie within [0, length) on every marked channel.
bool insideSignal(const TBeat& beat, int rate, int length)
{
    bool any = false;
    for (int c = 0; c < TBeat::MaxChannels; ++c)
        if (beat.hasMeasurement(c, TBeat::KindR)) {
            any = true;
            // The segment is one second long and starts 0.45 s before the R mark. On an 11 s page
            // at 500 Hz an R at 0.3 s starts below 0, and one at 11 s starts near sample 5275 and
            // ends past 5500; both are outside.
            const double start = std::floor((beat.measurement(c, TBeat::KindR) - 0.45) * rate);
            if (start < 0 || start + rate > length)
                return false;
        }
    // A beat without an R mark on any channel counts as outside.
    return any;
}

} // namespace

TEST(TErgoEventReport, WindowNearTheEndOfTheRecording)
{
    struct Case
    {
        const char* name;
        int seconds;
        double event;
        double start;
    };
    // An 11 s window from 57 s would run past 60 s, so it starts at 60 - 11 = 49. At 8 s the
    // recording is shorter than the window, which then stays at the event.
    const Case cases[] = {
        { "event 3 s before the end of 60 s", 60, 57.0, 49.0 },
        { "event well inside", 60, 30.0, 30.0 },
        { "recording of 8 s", 8, 2.0, 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStageStudy s(c.seconds);
        if (!s.ready())
            GTEST_SKIP() << "the demo recording is not beside the sources";
        s.kit.addEvent(c.event, "Etapa 2");
        // The flags are, in order: average the beats, notch filter, muscle noise filter, baseline
        // filter.
        TErgoEventReport report(s.kit.study, 0, true, false, false, false);
        EXPECT_DOUBLE_EQ(report.eventStart(), c.start);
        const TShortRingSignal* page = report.eventSignal();
        // 11 s at 500 samples a second.
        ASSERT_EQ(page->length(), 5500);
        EXPECT_GE(page->capacity(), 5500);
        EXPECT_EQ(std::string(page->channel(1)->name()), "II");

        // The whole 11 s are kept, equal to the filter's output there; past the
        // end of a short recording they read 0.
        TIirFilterSet filters(s.kit.study->m_ecgFile.get(), s.kit.study->m_beatFile.get());
        // With the filters off, like the report's own, this second set gives the reference for the
        // page's samples.
        filters.build(false, false, false);
        const int first = filters.output()->secondsToSamples(c.start);
        // Samples recorded from the window's start on. For the 8 s recording this is about 6 s of
        // the 11, so the page's tail has no source.
        const int recorded = s.kit.study->m_ecgFile->length() - first;
        int lastSecond = 0;
        for (int i = 5000; i < std::min(5500, recorded); ++i)
            lastSecond += const_cast<TShortRingSignal*>(page)->getSample(1, i) != 0 ? 1 : 0;
        // Shows that the last second holds a real trace when it was recorded; otherwise equal
        // zeros could satisfy the comparison below.
        EXPECT_EQ(lastSecond > 0, recorded >= 5500);
        for (int i : { 0, 2000, 3999, 4100, 5499 }) {
            const int expected
                = i < recorded ? static_cast<int>(filters.output()->getSample(1, first + i)) : 0;
            // One unit of tolerance, as the filter's value is cut to an integer here.
            EXPECT_NEAR(const_cast<TShortRingSignal*>(page)->getSample(1, i), expected, 1) << i;
        }

        // Every beat from 5 s before on is listed; only those whose average
        // segment lies inside the page are averaged.
        auto* beats = const_cast<TMemoryBeatList*>(report.eventBeats());
        int inside = 0;
        double earliest = 1e9;
        for (int b = 0; b < beats->count(); ++b) {
            TBeat beat;
            ASSERT_TRUE(beats->get(b, beat));
            earliest = std::min(earliest, beat.startTime);
            inside += insideSignal(beat, 500, std::min(5500, recorded)) ? 1 : 0;
        }
        // Beat times count from the page's start, so the beats listed from before it are negative.
        EXPECT_LT(earliest, 0.0);
        EXPECT_GT(inside, 0);
        // At least one beat must be rejected, or the count of averaged beats would prove nothing
        // about the selection.
        EXPECT_LT(inside, beats->count());
        EXPECT_EQ(report.eventAverage()->heldBeats(), inside);

        // ST levels 5 s into the page, in mm.
        ASSERT_EQ(report.stValues().size(), 14);
        // For a start at 49 s: 0.001 * 54 + 0.02 = 0.074 mV, or 0.74 mm at 10 mm/mV. The tolerance
        // is a little over one step of 0.01 mm.
        EXPECT_NEAR(
            report.stValues().at(2), (0.001 * std::floor(c.start + 5.0) + 0.02) * 10.0, 0.011);
    }
}

TEST(TErgoEventReport, ValuesLayoutsAndOptions)
{
    TStageStudy s(60);
    if (!s.ready())
        GTEST_SKIP() << "the demo recording is not beside the sources";
    s.kit.addEvent(35.0, "Etapa 2");
    // Beyond the last stage, so this event belongs to none.
    s.kit.addEvent(95.0, "Past the protocol");
    QSettings().setValue("Config/ErgometerWorkloadUnits", "watts");
    struct Case
    {
        const char* layout;
        int pages[3]; // the template pages kept
    };
    for (const char* layout : { "", "6by2", "4by3", "12by1" }) {
        SCOPED_TRACE(layout);
        // The constructor reads the layout from the settings, so it is written before each report
        // is made.
        QSettings().setValue("ReportDialog/EcgGraphicLayout", layout);
        TErgoEventReport report(s.kit.study, 0, false, true, true, false);
        const int expected = QString(layout) == "6by2" ? 1 : QString(layout) == "4by3" ? 2 : 0;
        EXPECT_EQ(report.options().layout, expected);
        EXPECT_EQ(report.engine().pageCount(), 1);
        EXPECT_EQ(report.engine().recordCount, QList<int> { 1 });
    }
    TErgoEventReport report(s.kit.study, 0, false, true, true, false);
    EXPECT_EQ(report.workloadUnits(), "watts");
    EXPECT_EQ(report.options().rhythmLead, "II");
    EXPECT_DOUBLE_EQ(report.options().timeScale, 25.0);
    // No average is built when the first flag is off.
    EXPECT_FALSE(report.eventAverage());
    const QMap<QString, QString>& v = report.values();
    EXPECT_EQ(v.value("demo/patient/lastName"), QString::fromUtf8("Pérez"));
    EXPECT_EQ(v.value("demo/patient/firstName"), QString::fromUtf8("María"));
    EXPECT_EQ(v.value("eventDescription"), "Etapa 2");
    EXPECT_EQ(v.value("studyDateTime"), "18/12/2026");
    EXPECT_EQ(v.value("eventInfo"), "Exercise - 2.7 km/h / 10.0 % - HR: 90 - BP: 130/80");
    EXPECT_EQ(v.value("ecgFilters"), "notch 50hz, muscle noise");
    EXPECT_EQ(v.value("timeScale"), "25");
    EXPECT_EQ(v.value("ampScale"), "10");

    TErgoEventReport outside(s.kit.study, 1, false, false, false, false);
    // value() returns an empty text for an absent key as well, so the presence of the key is
    // checked separately.
    EXPECT_TRUE(outside.values().contains("eventInfo"));
    EXPECT_EQ(outside.values().value("eventInfo"), QString());
    EXPECT_EQ(outside.values().value("ecgFilters"), "none");

    // The study holds two events, so 2 is the first index past the end; a negative index is
    // refused in the same way.
    EXPECT_THROW(TErgoEventReport(s.kit.study, 2, false, false, false, false), std::runtime_error);
    EXPECT_THROW(TErgoEventReport(s.kit.study, -1, false, false, false, false), std::runtime_error);
}

// The page renders on a pool thread while the GUI thread goes on recording
// into the same study: the page shows what the constructor captured.
TEST(TErgoEventReport, PrintsOnAPoolThreadWhileRecordingGoesOn)
{
    TStageStudy s(60);
    if (!s.ready())
        GTEST_SKIP() << "the demo recording is not beside the sources";
    s.kit.addEvent(57.0, "Etapa 2");
    for (const char* layout : { "12by1", "4by3" }) {
        SCOPED_TRACE(layout);
        QSettings().setValue("ReportDialog/EcgGraphicLayout", layout);
        const QString pdf = s.kit.dir.filePath(QStringLiteral("stage-%1.pdf").arg(layout));
        TPdfPrinter printer(pdf);
        auto report = std::make_unique<TErgoEventReport>(s.kit.study, 0, true, false, true, true);
        QFutureWatcher<bool> watcher;
        // Attached before setFuture(), so that it can't miss the signal of a job that ends at
        // once.
        QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
        watcher.setFuture(report->printAsync());
        // Every pass records 0.1 s more and appends a pressure of 150 that must not reach the
        // page. processEvents() lets the watcher's signal arrive; the limit of 400 keeps the
        // recording from growing without end.
        for (int k = 0; k < 400 && !watcher.isFinished(); ++k) {
            s.record(0.1);
            s.kit.trend("sysBPTrend")->append(60.0 + k, 150);
            QCoreApplication::processEvents();
        }
        // The loop can end with the job finished but its signal still queued, or at its limit with
        // the job still running; wait() covers both.
        ASSERT_TRUE(finished.count() > 0 || finished.wait(120000));
        EXPECT_TRUE(watcher.result());
        // The report is destroyed only once the job is over, because the job renders from it.
        report.reset();
        EXPECT_EQ(printer.calls.load(), 1);
        EXPECT_TRUE(printer.onPoolThread.load());
        // The newline keeps the 1 from matching the start of a larger page count.
        EXPECT_TRUE(pdfInfo(pdf).contains(QRegularExpression("Pages:\\s+1\\n")));
        const bool landscape = QString(layout) == "4by3";
        const QString info = pdfInfo(pdf);
        const QRegularExpressionMatch size
            = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(info);
        ASSERT_TRUE(size.hasMatch());
        EXPECT_EQ(size.captured(1).toDouble() > size.captured(2).toDouble(), landscape);
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QString::fromUtf8("Pérez, María - Ergometría")))
            << text.toStdString();
        // Still 140/80 and not the 150 appended during printing, which shows that the values were
        // captured beforehand.
        EXPECT_TRUE(text.contains("Exercise - 4.0 km/h / 12.0 % - HR: 100 - BP: 140/80"));
        // The labels belong to the page and are Spanish, while the filter names go through the
        // translator; none is installed here, so they stay English.
        EXPECT_TRUE(text.contains("25 mm/seg - 10 mm/mV - Filtros: muscle noise, baseline"))
            << text.toStdString();
        if (!qEnvironmentVariableIsEmpty("VX_PREVIEW_DIR"))
            QFile::copy(
                pdf, previewPath(s.kit.dir.path(), QStringLiteral("stage-%1.pdf").arg(layout)));
    }
}

TEST(TErgoEventReport, AFailedPrintIsTheJobsResult)
{
    TStageStudy s(20);
    if (!s.ready())
        GTEST_SKIP() << "the demo recording is not beside the sources";
    s.kit.addEvent(5.0, "Etapa 1");
    // The exception has to end inside the job: the caller sees a false result, just as for a
    // printer that returns false.
    setReportPrinter([](TReportEngine&) -> bool { throw std::runtime_error("printer gone"); });
    TErgoEventReport report(s.kit.study, 0, false, false, false, false);
    QFuture<bool> job = report.printAsync();
    job.waitForFinished();
    EXPECT_FALSE(job.result());
    setReportPrinter([](TReportEngine&) { return false; });
    QFuture<bool> refused = report.printAsync();
    refused.waitForFinished();
    EXPECT_FALSE(refused.result());
    // Takes the replacement printer out again, so that it doesn't serve the tests that follow.
    setReportPrinter({});
}

TEST(TErgoEventReport, SpanishPage)
{
    QTranslator spanish;
    if (!spanish.load(BUILD_ROOT "/app/VelmarixStressECG_es.qm"))
        GTEST_SKIP() << "the Spanish catalogue is not built";
    TStageStudy s(30);
    if (!s.ready())
        GTEST_SKIP() << "the demo recording is not beside the sources";
    s.kit.addEvent(25.0, "Etapa 2");
    QCoreApplication::installTranslator(&spanish);
    QSettings().setValue("ReportDialog/EcgGraphicLayout", "6by2");
    const QString pdf = s.kit.dir.filePath("stage-es.pdf");
    TPdfPrinter printer(pdf);
    TErgoEventReport report(s.kit.study, 0, true, true, false, false);
    // Removed before printing on purpose: the constructor must already have translated the texts,
    // as the page is rendered later and on another thread.
    QCoreApplication::removeTranslator(&spanish);
    QFuture<bool> job = report.printAsync();
    job.waitForFinished();
    ASSERT_TRUE(job.result());
    if (!qEnvironmentVariableIsEmpty("VX_PREVIEW_DIR"))
        QFile::copy(pdf, previewPath(s.kit.dir.path(), "stage-es.pdf"));
    const QString text = pdfText(pdf);
    for (const char* expected :
        { "Ejercicio - 2.7 km/h / 10.0 % - FC: 90 - PA: 130/80", "Filtros: notch 50hz", " lpm" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << text.toStdString();
}

// A stage's own event marks its last 11 s, which begin in the stage before
// when the stage was shorter: its page, live and in the full report, shows
// the stage whose end lies nearest the event's end, also once the stored
// whole seconds have moved the ends earlier. Marks and notes, and an event at
// 0 s, show the stage that holds their position.
TEST(TErgoEventReport, EachEventPrintsItsStageLiveAndInTheFullReport)
{
    // Indexed by stage number. The figures repeat what the loop below stores for that stage: a
    // rate of 80 + 10 * i and a pressure of 120 + 10 * i over 80.
    const char* const lines[] = {
        "Rest - 0.0 km/h / 0.0 % - HR: 80 - BP: 120/80",
        "Exercise - 2.7 km/h / 10.0 % - HR: 90 - BP: 130/80",
        "Exercise - 4.0 km/h / 12.0 % - HR: 100 - BP: 140/80",
        "Exercise - 5.4 km/h / 14.0 % - HR: 110 - BP: 150/80",
    };
    struct Event
    {
        // For a stage's own event the position and the duration are derived below and the values
        // given here are not read.
        int closes; // the stage whose own event it is, at its end; -1: at `position`
        double position;
        double duration;
        int shows; // the stage of its page
    };
    struct Case
    {
        const char* name;
        std::vector<double> stages; // the performed durations, as the engine keeps them
        // Saving drops the fractions of the stage durations but leaves the events where they were,
        // so the stage ends move away from them.
        bool reopened; // saved in whole seconds and read back
        std::vector<Event> events;
    };
    // In the first case the stages end at 20, 50 and 57 s. The event of the last one covers 46 to
    // 57 s and begins in stage 1, but its end picks stage 2. In the reopened case 42.7 s lies 2.7
    // s from the stored end at 40 s and 4.3 s from the one at 47 s, so stage 2 is kept. The midway
    // event ends at 55 s, 5 s from both 50 and 60. The 7 s mark ends at 54 s, nearer to 57, yet
    // shows stage 1, which holds its position.
    const Case cases[] = {
        { "a stage of 7 s", { 20, 30, 7 }, false, { { 2, 0, 0, 2 }, { 1, 0, 0, 1 } } },
        { "6 + 3 s merged into one stage", { 20, 30, 9 }, false, { { 2, 0, 0, 2 } } },
        { "a stage of exactly 5.0 s", { 20, 30, 5.0 }, false, { { 2, 0, 0, 2 } } },
        { "Stop after stages pressed at fractions", { 20.9, 10.9, 10.9, 7.6 }, false,
            { { 0, 0, 0, 0 }, { 1, 0, 0, 1 }, { 2, 0, 0, 2 }, { 3, 0, 0, 3 } } },
        { "the same opened again, 2.7 s earlier before the last stage", { 20.9, 10.9, 10.9, 7.6 },
            true, { { 0, 0, 0, 0 }, { 1, 0, 0, 1 }, { 2, 0, 0, 2 }, { 3, 0, 0, 3 } } },
        // Before merges moved a stage's event, the 3 s added one at the new end.
        { "an earlier build's two events for one merged stage", { 20, 30, 9 }, true,
            { { -1, 45.0, 11.0, 2 }, { -1, 48.0, 11.0, 2 } } },
        { "events at 0 s keep the first stage", { 4, 6, 30 }, false,
            { { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 2, 0, 0, 2 } } },
        { "midway between two ends, the earlier", { 20, 30, 10 }, false,
            { { -1, 44.0, 11.0, 1 } } },
        { "a 7 s mark and an equipment note by their position", { 20, 30, 7 }, false,
            { { -1, 47.0, 7.0, 1 }, { -1, 49.5, 0.0, 1 }, { -1, 51.0, 7.0, 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStageStudy s(60);
        if (!s.ready())
            GTEST_SKIP() << "the demo recording is not beside the sources";
        TProtocol& p = s.kit.protocol(TProtocol::Treadmill);
        const double speeds[] = { 0.0, 2.7, 4.0, 5.4 };
        const double inclines[] = { 0.0, 10.0, 12.0, 14.0 };
        for (size_t i = 0; i < c.stages.size(); ++i) {
            p.addTreadmillStage(
                i == 0 ? TStage::Rest : TStage::Exercise, c.stages[i], speeds[i], inclines[i]);
            s.kit.array("BPMPerStage")->set(int(i), 80 + 10 * int(i));
            s.kit.array("sysBPPerStage")->set(int(i), 120 + 10 * int(i));
            s.kit.array("diaBPPerStage")->set(int(i), 80);
        }
        for (size_t e = 0; e < c.events.size(); ++e) {
            const Event& ev = c.events[e];
            // The stages must all be added by now, since the end is the sum of the durations up to
            // this one.
            const double end = ev.closes >= 0 ? p.stageEndTime(ev.closes) : 0.0;
            TEvent* event = s.kit.study->m_events->add();
            // An end within the first 11 s puts the event at 0, where it shows the first stage
            // whichever stage it closes.
            event->position = ev.closes < 0 ? ev.position : end > 11.0 ? end - 11.0 : 0.0;
            event->duration = ev.closes < 0 ? ev.duration : 11.0;
            event->setText(QStringLiteral("Evento %1").arg(e).toUtf8().constData());
        }
        if (c.reopened) {
            double whole = 0.0;
            for (double d : c.stages)
                whole += std::trunc(d);
            // Saves the study and reads it back. The protocol is then fetched from the study again
            // instead of through p, which refers to the one from before.
            s.kit.reopen();
            const auto* stored = dynamic_cast<const TProtocol*>(s.kit.study->m_protocol.get());
            ASSERT_NE(stored, nullptr);
            // Exact comparison is fine, as sums of whole seconds this small have no rounding
            // error. For 20.9, 10.9, 10.9 and 7.6 the stored total is 47.
            ASSERT_EQ(stored->totalDuration(), whole);
        }

        for (size_t e = 0; e < c.events.size(); ++e) {
            SCOPED_TRACE(e);
            TErgoEventReport page(s.kit.study, int(e), false, false, false, false);
            EXPECT_EQ(page.values().value("eventInfo"), lines[c.events[e].shows]);
        }

        TOpenedUrls opened;
        TErgoReport report(s.kit.study);
        TReportOptions options;
        // Leaves out the trend pages, which this test does not read.
        options.printTrendGraphics = false;
        report.setOptions(options);
        const QString pdf = s.kit.dir.filePath("report.pdf");
        ASSERT_TRUE(report.exportPdf(pdf));
        // A form feed separates the pages in the extracted text.
        QStringList pages = pdfText(pdf).split('\f');
        for (size_t e = 0; e < c.events.size(); ++e) {
            SCOPED_TRACE(e);
            const QString description = QStringLiteral("Evento %1").arg(e);
            int found = 0;
            for (const QString& text : pages) {
                if (!text.contains(description))
                    continue;
                ++found;
                EXPECT_TRUE(text.contains(lines[c.events[e].shows])) << text.toStdString();
            }
            // Exactly one page per event: with none the stage check above would not have run, and
            // two would mean that the event was printed twice.
            EXPECT_EQ(found, 1);
        }
    }
}
