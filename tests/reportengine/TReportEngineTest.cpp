/*
 * Prints small templates through the report engine and judges the result by the PDF itself: its
 * page count, the text of each page and pixels of rendered pages. A fixture gives each test its
 * own folder, engine and answers; a test loads a template, sets the record counts, prints, and
 * then reads the file. Signals of the engine supply values, draw into slots and report progress,
 * and some tests connect their own handlers before printing. Expected numbers follow from 1108
 * usable units on a portrait page and four units to the millimetre.
 */
#include "TReportEngine.h"

#include "Chart.h"
#include "ReportTestSupport.h"
#include "TReportFile.h"
#include "TTmpfs.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPolygonF>
#include <QPrinter>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace reporttest;

namespace {

// Each record shows "rec N" with N from 1.
const QString kRecord = band("MasterData", 100, label("rec [n]"));

// The engine counts records from 0, the printed text from 1. Other names get an empty text.
QString recordAnswer(const QString& name, int recNo, int)
{
    return name == "n" ? QString::number(recNo + 1) : QString();
}

// Counts the printed records by their text, page by page. Without a readable PDF the page count is
// -1, the loop does not run and the list is empty, which fails a comparison with real counts.
QList<int> recordsPerPage(const QString& pdf)
{
    QList<int> counts;
    const int pages = pdfPages(pdf);
    const QRegularExpression re("rec \\d+");
    for (int p = 1; p <= pages; ++p) {
        int n = 0;
        auto it = re.globalMatch(pdfText(pdf, p));
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        counts.append(n);
    }
    return counts;
}

class ReportRender : public ::testing::Test
{
protected:
    // Returns whether the PDF was written, so it also serves tests that expect a failure. The load
    // is checked with EXPECT, because ASSERT cannot be used in a function that returns a value.
    bool render(const QString& xml, const QList<int>& counts)
    {
        EXPECT_TRUE(engine.loadTemplateText(xml));
        engine.recordCount = counts;
        return engine.printToPdf(pdf, false);
    }

    // The order of these members matters: the path is built from the folder and the answers
    // connect to the engine, so each must come after what it uses.
    QTemporaryDir dir;
    QString pdf = dir.filePath("out.pdf");
    TReportEngine engine;
    TAnswers answers { engine, recordAnswer };
};

} // namespace

TEST_F(ReportRender, BreaksPagesWhereTheRecordsNoLongerFit)
{
    // Each case prints 12 records of 100 units. With a header of 20, ten records reach 1020 and
    // leave 88, too little for another. With a footer of 8, eleven records and the footer make
    // exactly 1108, which still fits.
    struct Case
    {
        const char* name;
        QString bands;
        QList<int> perPage;
    };
    const Case cases[] = {
        { "records only: 11 fit in 1108 units", kRecord, { 11, 1 } },
        { "a master header takes 20 units",
            band("MasterHeader", 20, label("HEAD", 0, 0, 700, 20)) + kRecord, { 10, 2 } },
        { "page and master footer are reserved",
            kRecord + band("PageFooter", 30) + band("MasterFooter", 10), { 10, 2 } },
        // 1000 + 100 > 1108 - 20: the footer's room is kept on every page.
        { "a master footer alone is reserved", kRecord + band("MasterFooter", 20), { 10, 2 } },
        { "a master footer of 8 leaves room for 11", kRecord + band("MasterFooter", 8), { 11, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(render(reports(page(c.bands)), { 12 }));
        EXPECT_EQ(recordsPerPage(pdf), c.perPage);
    }
    // The master header of the second case is repeated on the next page.
    ASSERT_TRUE(render(reports(page(cases[1].bands)), { 12 }));
    EXPECT_TRUE(pdfText(pdf, 2).contains("HEAD"));
}

// The master footer breaks the page itself when the bands above it leave it
// too little room; nothing before it tests for that.
TEST_F(ReportRender, AMasterFooterThatNoLongerFitsStartsANewPage)
{
    struct Case
    {
        int title;
        int pages;
        int footerPage;
    };
    // 1108 usable units, a footer of 20: it fits while its top is at 1088 or above.
    for (const Case& c : { Case { 1088, 1, 1 }, Case { 1089, 2, 2 }, Case { 700, 1, 1 } }) {
        SCOPED_TRACE(c.title);
        const QString bands = band("ReportTitle", c.title, label("TITLE"))
            + band("MasterFooter", 20, label("FOOT", 0, 0, 700, 20));
        // With no records at all, the title and the master footer are still printed.
        ASSERT_TRUE(render(reports(page(bands)), { 0 }));
        ASSERT_EQ(pdfPages(pdf), c.pages);
        EXPECT_TRUE(pdfText(pdf, c.footerPage).contains("FOOT"));
        EXPECT_TRUE(pdfText(pdf, 1).contains("TITLE"));
        // The title case that breaks must move the footer, not print it on both pages.
        if (c.footerPage == 2) {
            EXPECT_FALSE(pdfText(pdf, 1).contains("FOOT"));
        }
    }
}

// The first call, 0 of 0, comes before the total is known. After that there is one call for each
// page with the final total: 25 records at 11 a page make 3 pages.
TEST_F(ReportRender, ReportsProgressAndOverlaysOfEveryPage)
{
    QList<QPair<int, int>> progress;
    QList<int> overlays;
    QObject::connect(&engine, &TReportEngine::progress, [&](int page, int total) {
        progress.append({ page, total });
    });
    QObject::connect(&engine, &TReportEngine::pageOverlay,
        [&](QPainter&, QRect&, int page) { overlays.append(page); });

    ASSERT_TRUE(render(reports(page(kRecord)), { 25 }));
    EXPECT_EQ(progress, (QList<QPair<int, int>> { { 0, 0 }, { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    EXPECT_EQ(overlays, (QList<int> { 1, 2, 3 }));
    EXPECT_EQ(pdfPages(pdf), 3);

    // The handlers stay connected, so the lists must be emptied before the second print. The new
    // run must start again at 0 of 0 and know nothing of the three pages before.
    progress.clear();
    overlays.clear();
    ASSERT_TRUE(render(reports(page(kRecord)), { 2 }));
    EXPECT_EQ(progress, (QList<QPair<int, int>> { { 0, 0 }, { 1, 1 } }));
    EXPECT_EQ(overlays, QList<int> { 1 });
}

// Page 1 already shows the total of 2, so the engine has to know the page count before it writes
// the first footer.
TEST_F(ReportRender, PageTagsShowThePhysicalPageAndTotal)
{
    const QString footer = band("PageFooter", 40, label("Pág. <Page> de <TotalPages>"));
    ASSERT_TRUE(render(reports(page(kRecord + footer)), { 12 }));
    EXPECT_TRUE(pdfText(pdf, 1).contains(QString::fromUtf8("Pág. 1 de 2")));
    EXPECT_TRUE(pdfText(pdf, 2).contains(QString::fromUtf8("Pág. 2 de 2")));
}

TEST_F(ReportRender, RemovesPagesByTheirFormerIndexes)
{
    QString pages;
    for (const char* name : { "page A", "page B", "page C" })
        pages += page(band("ReportTitle", 50, label(name)));
    // A comment under the root is no report page.
    ASSERT_TRUE(
        engine.loadTemplateText(QStringLiteral("<Reports><!-- note -->%1</Reports>").arg(pages)));
    EXPECT_EQ(engine.pageCount(), 3);
    // Both indexes refer to the pages as loaded: 2 is page C and 0 is page A. If 0 were removed
    // first and the rest renumbered, index 2 would no longer exist.
    engine.removePages({ 2, 0 });
    ASSERT_EQ(engine.pageCount(), 1);
    ASSERT_TRUE(engine.printToPdf(pdf, false));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("page B"));
    EXPECT_FALSE(text.contains("page A"));
    EXPECT_FALSE(text.contains("page C"));
}

// After six records 508 units are left. The summary of 300 would fit, but half the rest is only
// 254, so it moves to page 2.
TEST_F(ReportRender, ASummaryTallerThanHalfTheRestStartsANewPage)
{
    const QString bands = kRecord + band("ReportSummary", 300, label("SUMMARY"));
    ASSERT_TRUE(render(reports(page(bands)), { 6 })); // 600 + 300 would fit once, not twice
    ASSERT_EQ(pdfPages(pdf), 2);
    EXPECT_TRUE(pdfText(pdf, 2).contains("SUMMARY"));
    EXPECT_FALSE(pdfText(pdf, 1).contains("SUMMARY"));
}

// The whole report is laid out and the overlay handler called for all five pages, but only pages 2
// and 3 reach the file. What a handler draws for a skipped page must not end up on a printed one.
TEST_F(ReportRender, PrintRangeGivesOnlyThosePagesButReportsAll)
{
    ASSERT_TRUE(engine.loadTemplateText(reports(page(kRecord))));
    engine.recordCount = { 55 }; // 11 a page, five pages
    QList<int> overlays;
    QList<QPair<int, int>> progress;
    QObject::connect(
        &engine, &TReportEngine::pageOverlay, [&](QPainter& painter, QRect& bounds, int page) {
            overlays.append(page);
            // Gives each page a text of its own, so that the PDF shows which overlay landed where.
            painter.drawText(QRect(0, bounds.height() - 600, 8000, 500), Qt::AlignLeft,
                QStringLiteral("overlay %1").arg(page));
        });
    QObject::connect(&engine, &TReportEngine::progress, [&](int page, int total) {
        progress.append({ page, total });
    });

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    ASSERT_TRUE(engine.printPreview(&printer));
    printer.setOutputFileName(QString()); // closes the file

    EXPECT_EQ(overlays, (QList<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(progress.last(), qMakePair(5, 5));
    ASSERT_EQ(pdfPages(pdf), 2);
    const QString first = pdfText(pdf, 1), second = pdfText(pdf, 2);
    // Page 2 holds records 12 to 22 and page 3 records 23 to 33, so the first and last of each
    // mark the limits.
    EXPECT_TRUE(first.contains("rec 12") && first.contains("rec 22"));
    EXPECT_FALSE(first.contains("rec 11 ") || first.contains("rec 23"));
    EXPECT_TRUE(second.contains("rec 23") && second.contains("rec 33"));
    EXPECT_FALSE(second.contains("rec 34"));
    EXPECT_TRUE(first.contains("overlay 2"));
    EXPECT_TRUE(second.contains("overlay 3"));
    for (const char* other : { "overlay 1", "overlay 4", "overlay 5" })
        EXPECT_FALSE((first + second).contains(other)) << other;
}

// Both orientations go into one PDF, so the paper has to be turned between two report pages. In
// points, 210 x 297 mm is 595.28 x 841.89.
TEST_F(ReportRender, EachReportPageKeepsItsOrientation)
{
    const QString xml = reports(page(band("ReportTitle", 50, label("portrait")))
        + page(band("ReportTitle", 50, label("landscape")), true));
    ASSERT_TRUE(render(xml, {}));
    ASSERT_EQ(pdfPages(pdf), 2);
    auto size = [&](int p) {
        // The size line reads "841.89 x 595.28 pts (A4)": split at the blanks, part 0 is the width
        // and part 2 the height.
        const QStringList parts = pdfPageSize(pdf, p).split(' ');
        return parts.size() >= 3 ? QSizeF(parts.at(0).toDouble(), parts.at(2).toDouble())
                                 : QSizeF();
    };
    EXPECT_NEAR(size(1).width(), 595.28, 0.3);
    EXPECT_NEAR(size(1).height(), 841.89, 0.3);
    EXPECT_NEAR(size(2).width(), 841.89, 0.3);
    EXPECT_NEAR(size(2).height(), 595.28, 0.3);
    EXPECT_TRUE(pdfText(pdf, 2).contains("landscape"));
}

// Landscape templates give 1188 x 840 units; any non-zero orientation marks them.
TEST_F(ReportRender, ALandscapePageIsLandscapeAndUndistorted)
{
    for (const char* orientation : { "1", "2" }) {
        SCOPED_TRACE(orientation);
        const QString circle
            = field("type=\"circle\" left=\"100\" top=\"100\" width=\"401\" height=\"400\" "
                    "borderColor=\"rgba(255,0,0,255)\" backgroundColor=\"rgba(255,0,0,255)\"");
        QString xml = reports(page(band("ReportTitle", 700, circle), true));
        // The page helper only writes "1", so the other value is put in afterwards.
        xml.replace("orientation=\"1\"", QStringLiteral("orientation=\"%1\"").arg(orientation));
        ASSERT_TRUE(render(xml, {}));
        const QStringList size = pdfPageSize(pdf, 1).split(' ');
        ASSERT_GE(size.size(), 3);
        EXPECT_NEAR(size.at(0).toDouble(), 841.89, 0.5);
        EXPECT_NEAR(size.at(2).toDouble(), 595.28, 0.5);
        // Equal scales in both directions mean that nothing is stretched.
        EXPECT_NEAR(engine.scaleX() / engine.scaleY(), 1.0, 0.001);

        // 100 units = 25 mm = 49 px at 50 dpi: the circle stays round.
        const QImage image = pdfImage(pdf, 1);
        ASSERT_GT(image.width(), image.height());
        // The box starts inside out, so the first red pixel sets all four sides. If none is found,
        // the right side stays left of the left one and the checks below fail.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        // 400 units are 100 mm, which is 197 px at 50 dpi. The tolerance covers the rounding and
        // the softened edge.
        EXPECT_NEAR(right - left, 197, 3);
        EXPECT_NEAR(bottom - top, 197, 3);
        // The margin of 10 mm is about 20 px, and the circle starts 100 units, or 49 px, inside
        // it.
        EXPECT_NEAR(left, 20 + 49, 3);
        EXPECT_NEAR(top, 20 + 49, 3);
    }
}

// A filled shape, then a slot that paints with whatever brush it is given and
// has a red border, then a chart that draws its axes with the current pen:
// neither may inherit what the field before it left on the painter.
TEST_F(ReportRender, EveryFieldStartsFromACleanPainter)
{
    const QString shape = field("type=\"circle\" left=\"0\" top=\"0\" width=\"200\" "
                                "height=\"200\" borderColor=\"rgba(0,0,0,255)\" "
                                "backgroundColor=\"rgba(255,0,255,255)\"");
    const QString slot = field("type=\"labelImage\" left=\"300\" top=\"0\" width=\"200\" "
                               "height=\"200\" value=\"[slot]\" borderBottom=\"rgba(255,0,0,255)\" "
                               "borderWidth=\"4\"");
    const QString chart = "<TContainerField type=\"diagram\" left=\"0\" top=\"400\" width=\"700\" "
                          "height=\"400\" autoFillData=\"1\" showLegend=\"0\"><b value=\"3\" "
                          "color=\"rgba(0,0,255,255)\"/></TContainerField>";
    QObject::connect(&engine, &TReportEngine::drawing,
        [&](int&, QString&, QPainter& painter, QRect& bounds, int) {
            // Sets neither pen nor brush, so whatever the circle left behind would show here.
            painter.drawRect(bounds.adjusted(20, 20, -20, -20));
        });
    ASSERT_TRUE(render(reports(page(band("MasterData", 900, shape + slot + chart))), { 1 }));
    const QImage image = pdfImage(pdf, 1);
    ASSERT_FALSE(image.isNull());
    const double pxPerUnit = 50 / 25.4 / 4;
    // Turns template units into pixels: 50 dpi is 0.492 px per unit and the margin is 19.7 px, so
    // 100 units lie at pixel 69.
    auto px = [&](int units) { return int(std::lround(19.7 + units * pxPerUnit)); };
    EXPECT_EQ(QColor(image.pixel(px(100), px(100))), QColor(Qt::magenta)); // the shape itself
    // A brush left over from the circle would fill this spot with magenta.
    EXPECT_EQ(QColor(image.pixel(px(400), px(100))), QColor(Qt::white)); // inside the slot's frame
    int red = 0, dark = 0;
    // Only the chart's area is scanned, below the slot and its red border. The bar is blue, so it
    // counts as neither red nor dark.
    for (int y = px(410); y < px(800); ++y)
        for (int x = px(0); x < px(700); ++x) {
            const QColor c(image.pixel(x, y));
            red += c.red() > 180 && c.green() < 100 && c.blue() < 100;
            dark += c.red() < 80 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_EQ(red, 0); // the chart's axes are not drawn with the border's pen
    EXPECT_GT(dark, 20);
}

// The handler paints far beyond its rectangle and leaves the painter moved and clipped to one
// pixel. The engine must confine the first and undo the second, or the labels after the slot would
// be lost.
TEST_F(ReportRender, DrawingSlotsArePaintedClippedToTheirRectangle)
{
    const QString slot = field("type=\"labelImage\" left=\"100\" top=\"100\" width=\"200\" "
                               "height=\"200\" value=\"[brandLogo]\"");
    QStringList names;
    QRect seen;
    QPen penBefore, penAfter;
    QObject::connect(&engine, &TReportEngine::drawing,
        [&](int&, QString& name, QPainter& painter, QRect& bounds, int) {
            names.append(name);
            seen = bounds;
            painter.setPen(QPen(Qt::green, 50));
            painter.fillRect(bounds.adjusted(-3000, -3000, 3000, 3000), Qt::red);
            // Left behind, these would hide or move the next field.
            painter.translate(20000, 20000);
            painter.setClipRect(QRect(0, 0, 1, 1));
        });
    // The second label is 10 units high and 150 wide, so its wrapped text needs more lines than
    // fit. Its last word shows whether ordinary labels are left unclipped.
    const QString after = label("after the slot", 0, 320, 700, 20)
        + label("one two three four five six seven eight nine lastword", 0, 350, 150, 10,
            "textWrap=\"1\"");
    ASSERT_TRUE(render(reports(page(band("ReportTitle", 400, slot + after))), {}));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("after the slot"));
    EXPECT_TRUE(text.contains("lastword")); // too tall for its field, drawn unclipped
    // The slot is asked for by its name without the brackets, and once.
    EXPECT_EQ(names, QStringList { "brandLogo" });
    EXPECT_EQ(seen.left(), int(100 * engine.scaleX()));
    EXPECT_EQ(seen.top(), int(100 * engine.scaleY()));
    // A field of 200 units gives a rectangle of 199: the engine takes one unit off the width
    // before scaling.
    EXPECT_EQ(seen.width(), int(199 * engine.scaleX()));

    // 50 dpi: the margin is 19.7 px and the slot spans 35 mm to 84.75 mm across.
    const QImage image = pdfImage(pdf, 1);
    ASSERT_FALSE(image.isNull());
    // The slot covers about pixels 69 to 167 in both directions. 115 lies inside; 50 and 190 lie
    // outside on either side.
    EXPECT_EQ(QColor(image.pixel(115, 115)), QColor(Qt::red));
    for (const QPoint& outside :
        { QPoint(50, 115), QPoint(115, 50), QPoint(190, 115), QPoint(115, 190) })
        EXPECT_EQ(QColor(image.pixel(outside)), QColor(Qt::white))
            << outside.x() << "," << outside.y();
}

// A slot that strokes with the pen it is handed gets lines written as lines,
// as compact as with a pen of its own, not outlines filled in.
TEST_F(ReportRender, DrawingSlotsStrokeThePenTheyAreHandedAsLines)
{
    const QString slot = field("type=\"labelImage\" left=\"0\" top=\"0\" width=\"700\" "
                               "height=\"500\" value=\"[trace]\"");
    bool ownPen = false;
    QObject::connect(&engine, &TReportEngine::drawing,
        [&](int&, QString&, QPainter& painter, QRect& bounds, int) {
            // Setting no pen in between makes the second call a real change, so the painter takes
            // the pen as one chosen by the handler.
            if (ownPen) {
                const QPen pen = painter.pen();
                painter.setPen(Qt::NoPen);
                painter.setPen(pen);
            }
            QPolygonF zigzag;
            // Five thousand points with steep jumps make the line dominate the file size. Written
            // as a filled outline it would take far more bytes than as a line.
            for (int i = 0; i < 5000; ++i)
                zigzag << QPointF(bounds.left() + i * 0.7, bounds.top() + 100 + (i * 37) % 200);
            painter.drawPolyline(zigzag);
        });
    qint64 sizes[2] = {};
    for (int k = 0; k < 2; ++k) {
        ownPen = k == 1;
        ASSERT_TRUE(render(reports(page(band("ReportTitle", 600, slot))), {}));
        sizes[k] = QFileInfo(pdf).size();
    }
    // The handed pen may cost at most a quarter more than the handler's own. The multiplication
    // comes first, since 5 / 4 alone would be 1 in integers.
    EXPECT_LT(sizes[0], sizes[1] * 5 / 4) << sizes[0] << " against " << sizes[1];
}

TEST_F(ReportRender, FailsCleanlyWithoutPagesOrPrintableArea)
{
    int progressCalls = 0;
    QObject::connect(&engine, &TReportEngine::progress, [&](int, int) { ++progressCalls; });
    // The two side margins of 40 use up the whole width of 80.
    const QString noArea
        = "<Reports><Report pageWidth=\"80\" pageHeight=\"1188\" marginsLeft=\"40\" "
          "marginsRight=\"40\" marginsTop=\"40\" marginsBottom=\"40\"/></Reports>";
    for (const QString& xml : { QString("<Reports><!-- only a comment --></Reports>"), noArea,
             QString("<Reports><Report/></Reports>") }) {
        SCOPED_TRACE(xml.toStdString());
        EXPECT_FALSE(render(xml, { 3 }));
        // The folder is new for each test, so an existing file could only come from the failed
        // print.
        EXPECT_FALSE(QFile::exists(pdf));
    }
    // Not even the opening call of 0 of 0 may come, so the check for pages and area has to precede
    // all reporting.
    EXPECT_EQ(progressCalls, 0);
}

TEST_F(ReportRender, UnwritablePathFailsAndOpensNothing)
{
    TUrlCatcher viewer;
    // The handler is set for the whole process; it catches what would otherwise start the
    // desktop's PDF viewer. It is removed at the end so that later tests do not reach this local
    // object.
    QDesktopServices::setUrlHandler("file", &viewer, "openUrl");
    ASSERT_TRUE(engine.loadTemplateText(reports(page(kRecord))));
    engine.recordCount = { 2 };
    // Opening is asked for here, so an empty list shows that the failure prevented it. Below, the
    // same request with a good path yields exactly one URL.
    EXPECT_FALSE(engine.printToPdf(dir.filePath("missing/folder/out.pdf"), true));
    EXPECT_TRUE(viewer.urls.isEmpty());

    EXPECT_TRUE(engine.printToPdf(pdf, false));
    EXPECT_TRUE(viewer.urls.isEmpty());
    EXPECT_TRUE(engine.printToPdf(pdf, true));
    ASSERT_EQ(viewer.urls.size(), 1);
    EXPECT_EQ(viewer.urls.first().toLocalFile(), pdf);
    QDesktopServices::unsetUrlHandler("file");
}

// A report that cannot be written completely never replaces an older one, opens
// nothing and says why: on a real disk that ran full and with a write the
// system refuses half-way.
TEST_F(ReportRender, AnUnfinishedPdfKeepsTheOlderOneAndOpensNothing)
{
    TUrlCatcher viewer;
    QDesktopServices::setUrlHandler("file", &viewer, "openUrl");
    ASSERT_TRUE(engine.loadTemplateText(reports(page(kRecord))));
    engine.recordCount = { 300 }; // some 30 pages, far more than 16 KiB
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Lists whatever lies next to the report, hidden files included, so that a leftover partial
    // file is noticed. The filler that takes up the disk space does not count.
    auto others = [](const QString& folder, const QString& name) {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(name);
        names.removeAll(".filler");
        return names;
    };

    {
        SCOPED_TRACE("a write refused half-way");
        ASSERT_TRUE(engine.printToPdf(pdf, false));
        const QByteArray older = bytesOf(pdf);
        // Writes up to offset 20000 succeed and later ones fail, so the failure comes when part of
        // the report is already written. The report has to be larger than that for the fault to
        // act.
        TReportFile::setWriteFault(
            [](const QString&, qint64 offset, qint64) { return offset > 20000 ? ENOSPC : 0; });
        EXPECT_FALSE(engine.printToPdf(pdf, true));
        // The fault is static and applies to every engine, so it is removed before anything else
        // is written.
        TReportFile::setWriteFault({});
        EXPECT_EQ(engine.outputError(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(bytesOf(pdf), older);
        EXPECT_EQ(others(dir.path(), "out.pdf"), QStringList());
        EXPECT_TRUE(viewer.urls.isEmpty());
    }

    TTmpfs disk;
    if (!disk.isMounted()) {
        // The skip leaves the function at once, so the handler has to be removed first. The checks
        // above have already counted.
        QDesktopServices::unsetUrlHandler("file");
        GTEST_SKIP() << "a full disk: " << disk.reason();
    }
    const QString onDisk = disk.filePath("report.pdf");
    // The free space goes from none to 16 KiB, so the write fails at different points. The report
    // must stay larger than the last value.
    for (long left : { 0L, 4096L, 16384L }) {
        SCOPED_TRACE(left);
        // The older report is written while there is still room, and only then is the disk filled.
        ASSERT_TRUE(engine.printToPdf(onDisk, false));
        const QByteArray older = bytesOf(onDisk);
        ASSERT_TRUE(disk.fill(left));
        EXPECT_FALSE(engine.printToPdf(onDisk, true));
        EXPECT_EQ(engine.outputError(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(bytesOf(onDisk), older);
        EXPECT_EQ(others(disk.path(), "report.pdf"), QStringList());
        EXPECT_TRUE(viewer.urls.isEmpty());
        // Makes room again, since the next round starts with a print that must succeed.
        disk.empty();
    }
    QDesktopServices::unsetUrlHandler("file");
}

// The PDF is written with the access asked for; a tool's output as the umask says.
TEST_F(ReportRender, APatientReportIsItsOwnersOnly)
{
    // The expected modes depend on the umask, so it is fixed here and the former one kept for the
    // end.
    const mode_t umask = ::umask(022);
    ASSERT_TRUE(engine.loadTemplateText(reports(page(kRecord))));
    engine.recordCount = { 2 };
    auto modeOf = [](const QString& path) {
        struct stat st;
        // The mask drops the file type and keeps the permission bits. -1 stands for a file that is
        // not there.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    ASSERT_TRUE(engine.printToPdf(pdf, false, TReportFile::Access::OwnerOnly));
    // The owner-only access decides this mode: the umask alone would have allowed 0644.
    EXPECT_EQ(modeOf(pdf), 0600);
    const QString output = dir.filePath("tool.pdf");
    ASSERT_TRUE(engine.printToPdf(output, false));
    // 0666 less the umask of 022 is 0644.
    EXPECT_EQ(modeOf(output), 0644);
    ::umask(umask);
}

TEST_F(ReportRender, TemplateFileLoading)
{
    EXPECT_FALSE(engine.loadTemplate(dir.filePath("none.xml")));
    QFile file(dir.filePath("t.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reports(page(kRecord) + page(kRecord)).toUtf8());
    file.close();
    EXPECT_TRUE(engine.loadTemplate(file.fileName()));
    EXPECT_EQ(engine.pageCount(), 2);
    EXPECT_TRUE(engine.loadError().isEmpty());
    QFile broken(dir.filePath("broken.xml"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The closing tag on the fourth line does not match the open band, so that is the line the
    // message must name.
    broken.write("<Reports>\n  <Report>\n    <ReportBand type=\"MasterData\">\n</Reports>\n");
    broken.close();
    EXPECT_FALSE(engine.loadTemplate(broken.fileName()));
    EXPECT_TRUE(engine.loadError().startsWith("line 4, column "))
        << engine.loadError().toStdString();
    // Two pages were loaded before; a failed load drops them instead of keeping the former
    // template.
    EXPECT_EQ(engine.pageCount(), 0);
}

// The DOM parser and the DOM itself recurse once per level: a template nested
// 100,000 deep is refused before it reaches them, with its place.
TEST_F(ReportRender, ADeeplyNestedTemplateIsRefusedWithoutACrash)
{
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    QFile file(dir.filePath("deep.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Reports>\n" + deep + "\n</Reports>\n");
    file.close();
    EXPECT_FALSE(engine.loadTemplate(file.fileName()));
    EXPECT_TRUE(engine.loadError().startsWith("line 2, column "));
    EXPECT_TRUE(engine.loadError().contains("nested deeper than 64 levels"));
    EXPECT_EQ(engine.pageCount(), 0);
    // After the refusal the engine has no pages, so printing must fail as well.
    EXPECT_FALSE(engine.printToPdf(pdf, false));

    // The deepest template the system could need still loads.
    QString nested = "<Reports><Report>";
    // With the two outer elements this makes 62 levels, just under the limit of 64.
    for (int i = 0; i < 60; ++i)
        nested += "<g>";
    for (int i = 0; i < 60; ++i)
        nested += "</g>";
    EXPECT_TRUE(engine.loadTemplateText(nested + "</Report></Reports>"));
}

// A field without a type, or with one the engine does not know, prints its value as a label.
// "rectangle" is such an unknown type, while "reactangle" is the name of the shape, which shows no
// text. Of two title bands only the first is used.
TEST_F(ReportRender, FieldTypesPrintingAndBandChoice)
{
    const QString bands
        = band("ReportTitle", 400,
              field(
                  "left=\"0\" top=\"0\" width=\"500\" height=\"40\" fontColor=\"rgba(0,0,0,255)\" "
                  "value=\"untyped\"")
                  + field("type=\"rectangle\" left=\"0\" top=\"40\" width=\"500\" height=\"40\" "
                          "fontColor=\"rgba(0,0,0,255)\" value=\"english\"")
                  + field("type=\"reactangle\" left=\"0\" top=\"80\" width=\"500\" height=\"40\" "
                          "fontColor=\"rgba(0,0,0,255)\" value=\"shape\"")
                  + label("emptyprinting", 0, 120, 500, 40, "printing=\"\"")
                  + label("zeroprinting", 0, 160, 500, 40, "printing=\"0\"")
                  + label("oneprinting", 0, 200, 500, 40, "printing=\"1\""))
        + band("ReportTitle", 100, label("second title"));
    // The first 7 characters, "<Report", are replaced so that the page gets one more attribute. A
    // page number of 7 on the first page must not keep it from printing.
    ASSERT_TRUE(render(reports("<Report pageNo=\"7\"" + page(bands).mid(7)), {}));
    const QString text = pdfText(pdf);
    for (const char* shown : { "untyped", "english", "oneprinting" })
        EXPECT_TRUE(text.contains(shown)) << shown;
    for (const char* hidden : { "shape", "emptyprinting", "zeroprinting", "second title" })
        EXPECT_FALSE(text.contains(hidden)) << hidden;
}

TEST_F(ReportRender, FieldColoursBordersAndPictures)
{
    // 50 dpi; each field 200 units (50 mm) wide, so its middle is 35 mm = 69 px from the left.
    auto box = [](int top, const QString& extra) {
        return field(
            QStringLiteral("type=\"label\" left=\"0\" top=\"%1\" width=\"200\" height=\"100\" %2")
                .arg(top)
                .arg(extra));
    };
    // The picture is made here and embedded as base64, so the template needs no file.
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    // The boxes follow each other without gaps, so a bottom border lies on the seam with the next
    // box. The width of 40 makes it thick enough for a probe exactly on the seam.
    const QString bands = band("ReportTitle", 1000,
        box(0, "backgroundColor=\"rgba(255,255,255,0)\"")
            + box(100, "backgroundColor=\"rgba(0,0,255,255)\"")
            + box(200, "borderBottom=\"rgba(255,255,255,0)\" borderWidth=\"40px\"")
            + box(300, "borderBottom=\"rgba(255,0,0,255)\" borderWidth=\"40\"")
            + field("type=\"image\" left=\"0\" top=\"500\" width=\"200\" height=\"100\" picture=\""
                + QString::fromLatin1(png.toBase64()) + "\"")
            + field("type=\"image\" left=\"0\" top=\"600\" width=\"200\" height=\"100\" "
                    "picture=\"notpng\""));
    ASSERT_TRUE(render(reports(page(bands)), {}));
    const QImage image = pdfImage(pdf, 1);
    ASSERT_FALSE(image.isNull());
    const double pxPerUnit = 50 / 25.4 / 4;
    auto at = [&](int unitsDown) {
        // Rounded to the nearest of the probed pure colours.
        const QColor c(image.pixel(69, int(std::lround(19.7 + unitsDown * pxPerUnit))));
        return QColor(c.red() > 127 ? 255 : 0, c.green() > 127 ? 255 : 0, c.blue() > 127 ? 255 : 0)
            .name();
    };
    // Heights are template units from the top: 50, 150, 550 and 650 are the middles of boxes, 300
    // and 400 the bottom edges of the third and fourth. The last picture cannot be decoded and
    // leaves its place white.
    EXPECT_EQ(at(50), QString("#ffffff"));
    EXPECT_EQ(at(150), QString("#0000ff"));
    EXPECT_EQ(at(300), QString("#ffffff")); // the invisible bottom border of the third box
    EXPECT_EQ(at(400), QString("#ff0000"));
    EXPECT_EQ(at(550), QString("#00ff00"));
    EXPECT_EQ(at(650), QString("#ffffff"));
}

TEST(ReportFields, BorderPenAndAlignment)
{
    QDomDocument doc;
    auto element = [&](const QString& xml) {
        doc.setContent(xml);
        return doc.documentElement();
    };
    TReportEngine engine;
    struct PenCase
    {
        const char* xml;
        int width;
        Qt::PenStyle style;
    };
    // The pen is five times the border width, with or without "px", and the default width is 1. A
    // negative width becomes 0, and an unknown style is drawn solid.
    const PenCase pens[] = {
        { "<f/>", 5, Qt::SolidLine },
        { "<f borderWidth=\"2px\" borderStyle=\"dashed\"/>", 10, Qt::DashLine },
        { "<f borderWidth=\"2\" borderStyle=\"dotted\"/>", 10, Qt::DotLine },
        { "<f borderStyle=\"dot-dash\"/>", 5, Qt::DashDotLine },
        { "<f borderStyle=\"dot-dot-dash\"/>", 5, Qt::DashDotDotLine },
        { "<f borderWidth=\"-3\" borderStyle=\"wavy\"/>", 0, Qt::SolidLine },
    };
    for (const PenCase& c : pens) {
        SCOPED_TRACE(c.xml);
        const QPen pen = engine.borderPen(element(c.xml));
        EXPECT_EQ(pen.width(), c.width);
        EXPECT_EQ(pen.style(), c.style);
    }
    // The engine reads the attributes in this spelling, as templates contain them. The usual
    // spelling below is ignored and gives no alignment.
    EXPECT_EQ(
        TReportEngine::fieldAlignment(element("<f aligmentH=\"hRight\" aligmentV=\"vCenter\"/>")),
        int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(TReportEngine::fieldAlignment(element("<f alignmentH=\"hRight\"/>")), 0);
    EXPECT_EQ(
        TReportEngine::fieldType(element("<f type=\"roundedReactangle\"/>")), RoundedReactangle);
    // With an unknown type the picture attribute decides: if it has content the field is an image,
    // but the word "text" there means a label.
    EXPECT_EQ(TReportEngine::fieldType(element("<f type=\"other\" picture=\"abc\"/>")), Image);
    EXPECT_EQ(TReportEngine::fieldType(element("<f type=\"other\" picture=\"text\"/>")), Label);
}

// Two labels with the same text grow at different rates: the one 200 wide needs more lines than
// the one 250 wide, so the taller one must set the band's height.
TEST_F(ReportRender, GrowingLabelsGrowTheirRecordBand)
{
    const QString longText = "one two three four five six seven eight nine ten eleven twelve "
                             "thirteen fourteen fifteen sixteen seventeen eighteen";
    const QString bands = band("MasterData", 20,
        label("rec [n]", 0, 0, 300, 20)
            + label(longText, 300, 0, 200, 20, "autoHeight=\"1\" textWrap=\"1\"")
            + label(longText, 500, 0, 250, 20, "autoHeight=\"1\" textWrap=\"1\""));
    // Prints 40 records and then reads the height that the engine noted in its own document, at
    // the first band of the first page. It is only there after a print.
    auto grownHeight = [&](const QString& bands) {
        EXPECT_TRUE(render(reports(page(bands)), { 40 }));
        return engine.document()
            .documentElement()
            .firstChildElement()
            .firstChildElement()
            .attribute("realHeight")
            .toInt();
    };
    const int realHeight = grownHeight(bands);
    EXPECT_GT(realHeight, 40); // several lines in the narrower label
    // The page break must use the grown height. As it is more than 40, at most 27 records fit on a
    // page, so 40 records surely fill the first.
    EXPECT_EQ(recordsPerPage(pdf).first(), 1108 / realHeight);

    // A hidden label never grows the band, however much text it holds.
    const QString hidden = label(
        longText + longText, 0, 0, 60, 20, "autoHeight=\"1\" textWrap=\"1\" printing=\"0\"");
    // Cuts off the 13 characters of the closing tag to slip one more field into the band. At a
    // width of 60 and with twice the text it would be by far the tallest if it counted.
    EXPECT_EQ(grownHeight(bands.left(bands.size() - 13) + hidden + "</ReportBand>"), realHeight);
    // Nor does one that may not grow: its text runs over.
    EXPECT_EQ(grownHeight(band("MasterData", 20,
                  label(longText + longText, 0, 0, 60, 20, "autoHeight=\"0\" textWrap=\"1\""))),
        20);
}

TEST_F(ReportRender, ChartsFromChildElementsAndFromTheCaller)
{
    // This chart takes its bars from the child elements. The values are 200, asked for as "a", and
    // 50, so the labels must read 100.0% and 25.0%.
    const QString bars
        = "<TContainerField type=\"diagram\" left=\"0\" top=\"0\" width=\"700\" height=\"400\" "
          "autoFillData=\"1\" caption=\"Loads\"><bar caption=\"one\" value=\"[a]\" "
          "color=\"rgba(255,0,0,255)\"/><bar caption=\"two\" value=\"50\" "
          "color=\"rgba(0,0,255,255)\"/></TContainerField>";
    // This one has no bars of its own and does not ask for automatic filling, so the engine hands
    // it to the caller under its name.
    const QString filled
        = field("type=\"diagram\" left=\"0\" top=\"500\" width=\"700\" height=\"400\" name=\"hr\" "
                "showPercent=\"0\"");
    QString chartName;
    QObject::connect(&engine, &TReportEngine::setValueDiagram, [&](Chart& chart) {
        chartName = chart.name();
        // The caller must get an empty chart, without the four examples that a new Chart holds.
        EXPECT_TRUE(chart.graphs().isEmpty());
        chart.setData(ChartGraph { Qt::green, 0, 0, "zero" }, 0);
        chart.setData(ChartGraph { Qt::green, 0, 0, "nothing" }, 0); // largest 0: no division
    });
    // The fixture's answers are connected too and give an empty text for "a". Handlers run in the
    // order they were connected, so this later one has the last word.
    TAnswers values(engine, [](const QString& name, int, int) { return name == "a" ? "200" : ""; });
    ASSERT_TRUE(render(reports(page(band("ReportTitle", 1000, bars + filled))), {}));
    EXPECT_EQ(chartName, "hr");
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Loads"));
    EXPECT_TRUE(text.contains("100.0%"));
    EXPECT_TRUE(text.contains("25.0%"));
    EXPECT_TRUE(text.contains("zero"));
}

// The stage report renders on a worker thread: no widget may be made there.
TEST(ReportThreads, RendersOnWorkerThreadsWithoutWidgets)
{
    QTemporaryDir dir;
    const int widgetsBefore = QApplication::allWidgets().size();
    // The sum stands in the title, before the first record is printed, so each engine has to go
    // through its records ahead of the output.
    const QString xml
        = reports(page(band("ReportTitle", 500,
                           field("type=\"diagram\" left=\"0\" top=\"0\" width=\"700\" "
                                 "height=\"400\" autoFillData=\"1\"><b value=\"3\"/>"
                                 "</TContainerField>")
                               + label("Total <Sum([n])>", 0, 420))
            + kRecord));
    QString pdfs[2] = { dir.filePath("a.pdf"), dir.filePath("b.pdf") };
    // Each thread writes only its own element, and they are read after both threads have ended, so
    // no lock is needed.
    bool ok[2] = { false, false };
    std::unique_ptr<QThread> threads[2];
    for (int t = 0; t < 2; ++t) {
        // The index is copied because the loop goes on while the thread starts. The engine is
        // created inside, so it belongs to the worker and shares nothing with the other one.
        threads[t].reset(QThread::create([&, t] {
            TReportEngine engine;
            TAnswers answers(engine, [t](const QString&, int recNo, int) {
                // The second engine's values are a hundred times larger, so a mix of the two would
                // show in either total.
                return QString::number((recNo + 1) * (t == 0 ? 1 : 100));
            });
            engine.loadTemplateText(xml);
            engine.recordCount = { 30 };
            ok[t] = engine.printToPdf(pdfs[t], false);
        }));
        threads[t]->start();
    }
    // Both must have finished before their results are read and before the thread objects are
    // destroyed.
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
    ASSERT_TRUE(ok[0] && ok[1]);
    // 1 + ... + 30 = 465; each engine sums only its own records.
    EXPECT_TRUE(pdfText(pdfs[0], 1).contains("Total 465"));
    EXPECT_TRUE(pdfText(pdfs[1], 1).contains("Total 46500"));
}
