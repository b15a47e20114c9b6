/*
 * Drives the report dialog as a user would, through its buttons, boxes and setters, and checks
 * what comes out: a PDF, or the bytes that arrive at a strip printer's peer. Choices that leave no
 * text are compared with a report built directly with the same option, and also with one that
 * lacks it, so that an option ignored on both sides does not pass. The stress test's choices are
 * looked up in the PDF's text. For the strip printer, port and destination are put in place before
 * the dialog is built. The last test slows the printer down to click during a print.
 */
#include "ESCPPrinter.h"
#include "ReportDialog.h"
#include "TECGStripReport.h"
#include "TErgoReport.h"
#include "TOpenedUrls.h"
#include "TPdfTools.h"
#include "TQueuedClick.h"
#include "TReportDialogFixture.h"
#include "TReportPrinter.h"
#include "TReportStudyKit.h"
#include "TStripPrinterPeer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTransform>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// What the report dialog's choices put on paper: each is compared with the
// paper of a report built directly with that option, or read from the text.

namespace {

// Every page of a PDF, rasterised; empty when it has none.
std::vector<QImage> pages(const QString& pdf)
{
    std::vector<QImage> images;
    // Pages are numbered from 1, so the last one is included.
    for (int p = 1; p <= pdfPages(pdf); ++p)
        images.push_back(pdfGreyPage(pdf, p, 60));
    return images;
}

// The image rows a strip printer received, band headers and commands left out.
std::vector<QByteArray> receivedRows(const QByteArray& sent)
{
    std::vector<QByteArray> rows;
    // Skips 2 bytes at the start and leaves out 3 at the end. Each band then has a header of 8
    // bytes with the row width in bytes at offset 4 and the number of rows at offset 6, low byte
    // first: 44 and 1 make 44 + 256 = 300. The casts matter because a char may be signed, and a
    // byte above 127 would otherwise spoil the sum.
    for (int at = 2; at + 8 <= sent.size() - 3;) {
        const int width = quint8(sent.at(at + 4)) | quint8(sent.at(at + 5)) << 8;
        const int count = quint8(sent.at(at + 6)) | quint8(sent.at(at + 7)) << 8;
        at += 8;
        // A band cut short yields only its complete rows, so a broken transfer shows up as a
        // difference in the comparison.
        for (int r = 0; r < count && at + width <= sent.size(); ++r, at += width)
            rows.push_back(sent.mid(at, width));
    }
    return rows;
}

// The rows of a strip image as the printer takes it: turned a quarter.
std::vector<QByteArray> imageRows(const QImage& strip)
{
    const QImage turned = strip.transformed(QTransform().rotate(90));
    std::vector<QByteArray> rows;
    // Eight pixels are taken as one byte, and only width / 8 bytes a row are used, since QImage
    // pads its scan lines to 32 bits and the printer gets no padding. QByteArray copies the bytes,
    // so the rows outlive the turned image.
    for (int y = 0; y < turned.height(); ++y)
        rows.emplace_back(
            reinterpret_cast<const char*>(turned.constScanLine(y)), turned.width() / 8);
    return rows;
}

class ReportDialogChoices : public TReportDialogFixture
{
protected:
    // The pages of a report of the study built directly with these options.
    static std::vector<QImage> direct(TReportStudyKit& k, const TReportOptions& options)
    {
        // Goes past the dialog, so that its result can serve as the reference. Each call writes
        // the same direct.pdf again; the pages are turned into images before the next call
        // replaces it.
        TErgoReport report(k.study);
        report.setOptions(options);
        const QString pdf = k.dir.filePath("direct.pdf");
        EXPECT_TRUE(report.exportPdf(pdf));
        return pages(pdf);
    }

    TOpenedUrls urls;
};

} // namespace

// A resting ECG: choices that show in no text of the page.
TEST_F(ReportDialogChoices, ChoicesWithoutATextGiveThePageOfTheirOption)
{
    using Options = std::function<void(TReportOptions&)>;
    // The dialog is set by choose; base and option rebuild the same state on plain options. They
    // are kept apart because the rhythm lead is compared within layout 1: the page without the
    // option must differ by the lead alone, not by the layout.
    struct Case
    {
        const char* name;
        std::function<void(ReportDialog&)> choose;
        Options base; // what else the dialog was set to
        Options option;
    };
    const Case cases[] = {
        { "start time the review showed", [](ReportDialog& d) { d.setStartTime(6.0); },
            [](TReportOptions&) {}, [](TReportOptions& o) { o.startTime = 6.0; } },
        { "rhythm lead",
            [](ReportDialog& d) {
                field<QRadioButton>(d, "rbtLayout6by2")->setChecked(true);
                field<QComboBox>(d, "cboRhythmLead")->setCurrentText("V2");
            },
            [](TReportOptions& o) { o.layout = 1; },
            [](TReportOptions& o) { o.rhythmLead = "V2"; } },
        { "average beats",
            [](ReportDialog& d) { field<QCheckBox>(d, "chkShowAverage")->setChecked(true); },
            [](TReportOptions&) {}, [](TReportOptions& o) { o.showAverage = true; } },
        { "traces only",
            [](ReportDialog& d) {
                field<QRadioButton>(d, "rbtECGModelTracesOnly")->setChecked(true);
            },
            [](TReportOptions&) {}, [](TReportOptions& o) { o.model = 1; } },
    };
    auto k = kit("ECG", 30);
    // The pages without the option, rendered once a layout: the three cases that leave the layout
    // alone share one set.
    QMap<int, std::vector<QImage>> plain; // by layout
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Choices kept from an earlier dialog would add to the one under test.
        QSettings().clear();
        {
            ReportDialog dialog(nullptr, k->study);
            c.choose(dialog);
            create(dialog);
        }
        const std::vector<QImage> printed = pages(reportFile(*k));
        // Two empty lists would compare as equal, so a report without pages has to fail here.
        ASSERT_FALSE(printed.empty());
        TReportOptions without;
        c.base(without);
        TReportOptions with = without;
        c.option(with);
        const std::vector<QImage> expected = direct(*k, with);
        // Stops the test before the loop could index past the shorter list.
        ASSERT_EQ(printed.size(), expected.size());
        for (size_t p = 0; p < printed.size(); ++p)
            EXPECT_TRUE(printed[p] == expected[p]) << "page " << p + 1;
        if (!plain.contains(without.layout))
            plain.insert(without.layout, direct(*k, without));
        // Without this check the comparison above would also hold for an option that changes
        // nothing on the page.
        EXPECT_FALSE(plain.value(without.layout) == expected) << "the option shows on the page";
    }
}

// A stress test: choices that the page writes out, once each way.
TEST_F(ReportDialogChoices, StressChoicesReachTheMainPage)
{
    auto k = kit("Stress test", 30);
    // A reference into the study, so the stages added here become the ones it performed.
    TProtocol& performed = k->protocol(TProtocol::Treadmill);
    performed.m_name = "Plan H";
    performed.addTreadmillStage(TStage::Rest, 120.0, 0.0, 0.0);
    performed.addTreadmillStage(TStage::Exercise, 180.0, 2.7, 10.0);
    performed.addTreadmillStage(TStage::Exercise, 180.0, 4.0, 12.0);
    // A copy, so the longer stages leave the study alone: 180 s performed reads 03:00 and 240 s
    // planned 04:00. Only the two exercise stages differ, which makes these texts tell the two
    // sources apart.
    TProtocol planned = performed;
    planned.stage(1).setDuration(240.0);
    planned.stage(2).setDuration(240.0);
    // Saved under the name that the performed protocol carries.
    k->store->saveProtocol("Plan H", planned);
    for (int s = 0; s < 3; ++s) {
        // In mm at 10 mm/mV these read -2.5 and -1.2. The two leads get different levels so that
        // the text shows which one was printed.
        k->array("STLevelPerStage(7)")->set(s, -0.25); // V2
        k->array("STLevelPerStage(10)")->set(s, -0.12); // V5
    }
    // Runs after the changes to protocol and arrays, so that the dialog works on the study as
    // reopened; performed is not used beyond this point.
    k->reopen();
    struct Case
    {
        const char* name;
        const char* stLead;
        bool trends, planned;
        const char* license;
        int pages;
        // The second list holds what the opposite choice would print, so a page that showed both
        // would fail.
        QStringList shown, notShown;
    };
    const Case cases[] = {
        { "ST lead V2, no trend page, planned durations, header and signature", "V2", false, true,
            "MN 48213", 1,
            { "ST (V2)", "-2.5 mm", "04:00", "Centro Cardio Sur", "Av. Siempre Viva 742",
                "Dra. Ruiz", "MN 48213" },
            { "-1.2 mm", "03:00" } },
        { "ST lead V5, trend page, durations performed", "V5", true, false, "", 2,
            { "ST (V5)", "-1.2 mm", "03:00" }, { "-2.5 mm", "04:00", "MN 48213" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The settings are not cleared between these cases, so each one sets every choice, the
            // empty license included: the number entered in the first case must be gone in the
            // second.
            ReportDialog dialog(nullptr, k->study);
            dialog.setSTLead(c.stLead);
            field<QCheckBox>(dialog, "chkPrintTrendGraphics")->setChecked(c.trends);
            field<QCheckBox>(dialog, "chkShowExpectedStageDuration")->setChecked(c.planned);
            field<QLineEdit>(dialog, "txtHeaderTitle")->setText("Centro Cardio Sur");
            field<QPlainTextEdit>(dialog, "txtHeaderInfo")
                ->setPlainText("Av. Siempre Viva 742\nTel. 555");
            field<QLineEdit>(dialog, "txtSignatureName")->setText("Dra. Ruiz");
            field<QLineEdit>(dialog, "txtSignatureLicense")->setText(c.license);
            create(dialog);
        }
        const QString pdf = reportFile(*k);
        // The trend page is the second one; without it the report has a single page.
        EXPECT_EQ(pdfPages(pdf), c.pages);
        const QString text = pdfText(pdf);
        for (const QString& t : c.shown)
            EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
        for (const QString& t : c.notShown)
            EXPECT_FALSE(text.contains(t)) << t.toStdString();
    }
}

// The strip printer receives the strip of a report set directly to the
// choice of each button, box and setter.
TEST_F(ReportDialogChoices, StripChoicesReachThePrinter)
{
    auto k = kit("ECG", 30);
    ASSERT_TRUE(k->demo.signal) << "demo recording";
    using Choice = std::function<void(ReportDialog&)>;
    // Makes a choice that presses the named button. The pointer is kept by value, which holds
    // because the names are string literals and live as long as the program.
    auto click = [](const char* button) {
        return [button](ReportDialog& d) {
            QTest::mouseClick(field<QPushButton>(d, button), Qt::LeftButton);
        };
    };
    struct Case
    {
        const char* name;
        Choice choose;
        std::function<void(TECGStripReport&)> option;
    };
    const Case cases[] = {
        { "defaults", [](ReportDialog&) {}, [](TECGStripReport&) {} },
        { "notch filter", click("btnFilterNotch"),
            [](TECGStripReport& s) { s.notchFilter = true; } },
        { "muscle noise filter", click("btnFilterLowpass"),
            [](TECGStripReport& s) { s.lowPassFilter = true; } },
        { "baseline filter", click("btnFilterBaseline"),
            [](TECGStripReport& s) { s.baselineFilter = true; } },
        { "12.5 mm/s", click("btnSpeed12"), [](TECGStripReport& s) { s.timeScale = 12.5; } },
        { "50 mm/s", click("btnSpeed50"), [](TECGStripReport& s) { s.timeScale = 50.0; } },
        { "5 mm/mV", click("btnAmp5"), [](TECGStripReport& s) { s.ampScale = 5.0; } },
        { "20 mm/mV", click("btnAmp20"), [](TECGStripReport& s) { s.ampScale = 20.0; } },
        { "rhythm lead",
            [](ReportDialog& d) { field<QComboBox>(d, "cboRhythmLead")->setCurrentText("V5"); },
            [](TECGStripReport& s) { s.rhythmLead = "V5"; } },
        { "start time", [](ReportDialog& d) { d.setStartTime(4.0); },
            [](TECGStripReport& s) { s.startTime = 4.0; } },
    };
    // The strip with default options, the yardstick for whether a choice shows at all.
    const std::vector<QByteArray> plain = imageRows(TECGStripReport(k->study).render());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer for each case, so that its bytes come from one print only.
        TStripPrinterPeer peer;
        ASSERT_TRUE(peer.isOpen());
        // Holds a reference to this turn's peer and is therefore set anew in each turn.
        ReportDialog::setPortLister([&] { return QStringList { peer.portName() }; });
        // Clearing comes first, since it would also wipe the destination and port stored next.
        // Both must be in place when the dialog is built.
        QSettings().clear();
        QSettings().setValue("ReportDialog/PrintDestination", "stripPrinter");
        QSettings().setValue("ReportDialog/PrinterName", peer.portName());
        TMessageCatcher messages;
        {
            ReportDialog dialog(nullptr, k->study);
            dialog.show();
            c.choose(dialog);
            create(dialog);
        }
        EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
        // The length of one whole strip, 5 bytes of which lie outside the bands. The wait is
        // needed because the bytes come through a port and may still be under way when the dialog
        // is gone.
        ASSERT_TRUE(peer.waitForBytes(175205));
        TECGStripReport strip(k->study);
        c.option(strip);
        const std::vector<QByteArray> expected = imageRows(strip.render());
        EXPECT_TRUE(receivedRows(peer.bytes()) == expected);
        // Turned into a QString because comparing two char pointers would compare addresses. The
        // default case is left out, as it equals the plain strip by design.
        if (QString(c.name) != "defaults") {
            EXPECT_FALSE(expected == plain) << "the choice shows on the strip";
        }
    }
}

// While the strip printer pauses between bands the dialog keeps repainting,
// but a click waits: a Create clicked then starts no second print, a category
// clicked then opens no page, until the print has ended.
TEST_F(ReportDialogChoices, AClickDuringAPauseWaitsForThePrintToEnd)
{
    auto k = kit("ECG", 30);
    TStripPrinterPeer peer;
    ASSERT_TRUE(peer.isOpen());
    ReportDialog::setPortLister([&] { return QStringList { peer.portName() }; });
    QSettings().setValue("ReportDialog/PrintDestination", "stripPrinter");
    QSettings().setValue("ReportDialog/PrinterName", peer.portName());
    // A default for the printer class as a whole, so it has to be set before the print starts and
    // is put back further down.
    ESCPPrinter::setDefaultTiming(110, 110, 1000); // two event rounds a pause
    TMessageCatcher messages;
    ReportDialog dialog(nullptr, k->study);
    dialog.show();
    auto* list = field<QListWidget>(dialog, "listCategory");
    auto* stack = field<QStackedWidget>(dialog, "pages");
    auto* createButton = field<QPushButton>(dialog, "btnCreate");
    auto* bar = field<QProgressBar>(dialog, "barReport");
    // The test tells a click on the third category by the row leaving 0, so it has to begin there.
    ASSERT_EQ(list->currentRow(), 0);
    // Worked out beforehand, so that the timer only has to queue the click.
    const QRect row = list->visualItemRect(list->item(2));

    int rounds = 0; // event rounds seen while the print runs
    bool clicked = false;
    bool movedDuringPrint = false;
    QTimer during;
    during.setInterval(5);
    // The first tick that finds progress queues both clicks, Create before the category, and later
    // ticks only watch. The flag is set before the assertions, because a failed one leaves just
    // this lambda, and the next tick would queue the clicks again.
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!clicked && bar->value() > 0) { // a band is out: the printer pauses
            clicked = true;
            ASSERT_TRUE(queueClick(createButton));
            ASSERT_TRUE(queueClick(list->viewport(), row.center()));
            return;
        }
        if (clicked) {
            ++rounds;
            // Once true it stays true, so a page that opened and closed again during the print is
            // still noticed.
            movedDuringPrint |= list->currentRow() != 0 || stack->currentIndex() != 0;
        }
    });
    during.start();
    // Returns only when the print has ended, as the dialog prints while handling the click. The
    // timer fires in between because the pauses let events through.
    QTest::mouseClick(createButton, Qt::LeftButton);
    during.stop();
    ASSERT_TRUE(clicked);
    // If no events had run, the clicks would have had no chance to act and the next check would
    // prove nothing.
    EXPECT_GT(rounds, 10) << "events ran in the pauses";
    EXPECT_FALSE(movedDuringPrint) << "the category click waited";
    EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
    ASSERT_TRUE(peer.waitForBytes(175205));
    // Waiting for the bytes sets only a minimum; the exact size rules out the start of a second
    // strip.
    EXPECT_EQ(peer.bytes().size(), 175205) << "one strip, nothing started meanwhile";

    // Afterwards the clicks are delivered, in their order: the waiting Create
    // prints a second strip (unpaced now), then the row is the user's.
    ESCPPrinter::setDefaultTiming(0, 0, 1000);
    // qWaitFor runs the event loop, which delivers the held clicks. Create came first, so the row
    // changes only after the second print.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->currentRow() == 2; }, 5000));
    // Both strips together are 350410 bytes.
    EXPECT_TRUE(peer.waitForBytes(2 * 175205)) << peer.bytes().size();
    // Lets events that are still queued run while the dialog and the peer exist.
    QCoreApplication::processEvents();
}
