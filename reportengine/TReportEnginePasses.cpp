/*
 * Lays out the whole report twice with the same band methods: a counting pass finds the number of
 * pages, then a painting pass goes through the same breaks and draws. For each report page the
 * settings and bands are loaded first, then title, header, records and summary follow while y
 * moves down in report units. The print range limits painting only; layout and page numbers run on
 * for every page. Record, line and page numbers and the group lists are shared members, so they
 * are reset before a report page or pass begins.
 */
#include "Chart.h"
#include "TBoundedScript.h"
#include "TReportEngine.h"
#include "TReportEngineSupport.h"
#include "TReportFont.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainterPath>
#include <QPicture>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QThread>
#include <QTime>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

using reportsupport::intAttribute;

// Returns false for a bad index or a page whose margins leave no room. The render method checks
// every page this way before it paints, which is why later calls ignore the result.
bool TReportEngine::readPageSettings(QPagedPaintDevice* device, int index)
{
    const QList<QDomElement> pages = reportPages();
    if (index < 0 || index >= pages.size())
        return false;
    const QDomElement page = pages.at(index);
    m_pageHeight = intAttribute(page, QStringLiteral("pageHeight"));
    m_pageWidth = intAttribute(page, QStringLiteral("pageWidth"));
    m_marginsLeft = intAttribute(page, QStringLiteral("marginsLeft"));
    m_marginsRight = intAttribute(page, QStringLiteral("marginsRight"));
    m_marginsTop = intAttribute(page, QStringLiteral("marginsTop"));
    m_marginsBottom = intAttribute(page, QStringLiteral("marginsBottom"));
    const int orientation = intAttribute(page, QStringLiteral("orientation"));

    const int usableWidth = m_pageWidth - m_marginsLeft - m_marginsRight;
    const int usableHeight = m_pageHeight - m_marginsTop - m_marginsBottom;
    if (usableWidth <= 0 || usableHeight <= 0)
        return false;

    // A landscape page gives its long side as its width; the paper is always
    // named upright (short side first) and turned by the orientation, whatever
    // non-zero value marks it, or the page comes out upright and stretched.
    if (!device->paintingActive()) {
        // Report units are quarters of a millimetre: 840 by 1188 units make a page of 210 by 297
        // mm.
        qreal w = m_pageWidth / 4, h = m_pageHeight / 4;
        if (orientation != 0 && w > h)
            std::swap(w, h);
        device->setPageSize(QPageSize(QSizeF(w, h), QPageSize::Millimeter));
    }
    device->setPageOrientation(orientation == 0 ? QPageLayout::Portrait : QPageLayout::Landscape);
    device->setPageMargins(QMarginsF(m_marginsLeft / 4 + 0.01, m_marginsTop / 4 + 0.01,
                               m_marginsRight / 4 + 0.01, m_marginsBottom / 4 + 0.01),
        QPageLayout::Millimeter);

    // Needs m_resolution to be set, and reads the layout only after size, orientation and margins
    // have been applied.
    const QRect rect = device->pageLayout().paintRectPixels(m_resolution);
    // The scales are pixels per report unit. At 1200 dots per inch a quarter of a millimetre is
    // about 11.8 pixels.
    m_scaleY = float(rect.height()) / float(usableHeight);
    m_scaleX = float(rect.width()) / float(usableWidth);

    // This list and the names below run in parallel, so a new band needs an entry at the same
    // place in both and a higher loop count.
    QDomNode* bands[]
        = { &m_reportTitle, &m_pageHeaderBand, &m_masterData, &m_pageFooterBand, &m_reportSummary,
              &m_masterFooter, &m_masterHeader, &m_dataGroupHeader, &m_dataGroupFooter };
    const char* names[] = { "ReportTitle", "PageHeader", "MasterData", "PageFooter",
        "ReportSummary", "MasterFooter", "MasterHeader", "DataGroupHeader", "DataGroupFooter" };
    for (int k = 0; k < 9; ++k) {
        *bands[k] = QDomNode();
        for (QDomElement b = page.firstChildElement(QStringLiteral("ReportBand")); !b.isNull();
             b = b.nextSiblingElement(QStringLiteral("ReportBand"))) {
            if (b.attribute(QStringLiteral("type")) == QLatin1String(names[k])) {
                *bands[k] = b;
                // The first band of a type wins. A type the page lacks keeps the null node set
                // above, so no band of the previous page lingers.
                break;
            }
        }
    }
    return true;
}

bool TReportEngine::inRange(int page) const
{
    // An end of 0 leaves the range open, and page numbers start at 1, so a range of 0 to 0 holds
    // every page.
    return page >= m_fromPage && (m_toPage == 0 || page <= m_toPage);
}

// Receivers hear of every page, but the overlay of a page outside the print
// range goes to a scratch picture, never onto a printed page.
void TReportEngine::emitOverlay(QPagedPaintDevice* device, int page)
{
    QRect bounds = device->pageLayout().paintRectPixels(m_resolution);
    if (inRange(page)) {
        m_painter.save();
        emit pageOverlay(m_painter, bounds, page);
        m_painter.restore();
    } else {
        QPicture scratch;
        QPainter painter(&scratch);
        emit pageOverlay(painter, bounds, page);
    }
}

int TReportEngine::bandHeight(const QDomNode& band)
{
    // A missing band has height 0, so callers can subtract it without a test. This is the design
    // height; grown rows are measured through realHeight instead.
    return band.isNull() ? 0 : intAttribute(band.toElement(), QStringLiteral("height"));
}

// Skips painting outside the print range, while the callers still move y on, so page breaks fall
// in the same places.
void TReportEngine::drawBandAt(const QDomNode& band, int y, bool draw)
{
    if (draw && inRange(m_curPage))
        drawBand(band, y, true);
}

// Ends the current page and starts the next one, leaving y below the new page header.
void TReportEngine::newPage(QPagedPaintDevice* device, int& y, bool draw)
{
    if (draw) {
        emit progress(m_curPage + 1, m_totalPages);
        // The overlay belongs to the page being left, so it goes out before the device moves on.
        emitOverlay(device, m_curPage);
    }
    // Both the page being left and the next must be in range. With a range of 2 to 3, going from
    // page 1 to 2 adds no sheet because the device opens with an empty one, and nothing is added
    // after page 3.
    if (draw && inRange(m_curPage) && (m_toPage == 0 || m_curPage + 1 <= m_toPage)) {
        device->newPage();
        m_painter.setBackgroundMode(Qt::TransparentMode);
    }
    // Counted before the header and footer are drawn, since drawBandAt tests the range with this
    // number.
    m_curPage += 1;
    y = 0;
    drawPageHeader(y, draw);
    drawPageFooter(draw);
}

void TReportEngine::drawReportTitle(int& y, bool draw)
{
    if (m_reportTitle.isNull())
        return;
    drawBandAt(m_reportTitle, y, draw);
    y += bandHeight(m_reportTitle);
}

void TReportEngine::drawPageHeader(int& y, bool draw)
{
    if (m_pageHeaderBand.isNull())
        return;
    drawBandAt(m_pageHeaderBand, y, draw);
    y += bandHeight(m_pageHeaderBand);
}

void TReportEngine::drawPageFooter(bool draw)
{
    if (m_pageFooterBand.isNull())
        return;
    // The footer is placed from the bottom of the usable area, so it needs no y and moves none.
    drawBandAt(m_pageFooterBand, usableHeight() - bandHeight(m_pageFooterBand), draw);
}

void TReportEngine::drawMasterHeader(int& y, bool draw)
{
    if (m_masterHeader.isNull())
        return;
    drawBandAt(m_masterHeader, y, draw);
    y += bandHeight(m_masterHeader);
}

void TReportEngine::drawMasterFooter(QPagedPaintDevice* device, int& y, bool draw)
{
    if (m_masterFooter.isNull())
        return;
    const int h = bandHeight(m_masterFooter);
    // The break comes before drawing, so the band is not split. With a usable height of 1000 and a
    // footer of 40, y 960 still fits and 961 goes to a new page.
    if (y > usableHeight() - h)
        newPage(device, y, draw);
    drawBandAt(m_masterFooter, y, draw);
    y += h;
}

void TReportEngine::drawReportSummary(QPagedPaintDevice* device, int& y, bool draw)
{
    if (m_reportSummary.isNull())
        return;
    const int h = bandHeight(m_reportSummary);
    if (y + h > usableHeight() - h)
        newPage(device, y, draw);
    drawBandAt(m_reportSummary, y, draw);
    y += h;
}

// Prints the records of one report page, or just those of the current group, and breaks pages
// between rows.
void TReportEngine::drawMasterData(QPagedPaintDevice* device, int& y, bool draw, int reportPage)
{
    // A report page with no entry in recordCount, or a count below 1, prints no rows.
    if (reportPage < 0 || reportPage >= recordCount.size() || recordCount.at(reportPage) < 1
        || m_masterData.isNull())
        return;
    const int count = recordCount.at(reportPage);
    // Keeps room below the rows for the master footer and the page footer.
    const int limit = usableHeight() - bandHeight(m_masterFooter) - bandHeight(m_pageFooterBand);
    QDomElement band = m_masterData.toElement();
    for (int i = 0; i < count; ++i) {
        m_recNo = i;
        // An empty list means that there is no grouping and every record is taken.
        if (!m_groupRecords.isEmpty() && !m_groupRecords.contains(i))
            continue;
        // Counts only the records that pass the group filter, so line numbers have no gaps within
        // a group.
        m_lineNo += 1;
        // Measures without painting, because the height of the row must be known before deciding
        // whether it still fits.
        drawBand(m_masterData, y, false);
        const int realHeight = intAttribute(band, QStringLiteral("realHeight"));
        if (y + realHeight > limit) {
            newPage(device, y, draw);
            // The master header is repeated above the rows of each page opened here.
            drawMasterHeader(y, draw);
        }
        // A row that is not painted still has its fields evaluated, so the counting pass and pages
        // outside the range go through the same records.
        if (draw && inRange(m_curPage))
            drawBand(m_masterData, y, true);
        else
            evaluateBandFields(m_masterData);
        // Moves on by the measured height, so the next row starts below text that has grown.
        y += realHeight;
    }
}

void TReportEngine::renderBands(QPagedPaintDevice* device, int& y, bool draw, int reportPage)
{
    m_recNo = 0;
    // Without a group header the records form one plain list between the master header and footer.
    if (m_dataGroupHeader.isNull()) {
        drawMasterHeader(y, draw);
        drawPageFooter(draw);
        drawMasterData(device, y, draw, reportPage);
        drawMasterFooter(device, y, draw);
        return;
    }

    evaluateBandFields(m_masterData);
    if (m_aggregates.isEmpty())
        return;
    const QDomElement groupHeader = m_dataGroupHeader.toElement();
    const QString grouping = groupHeader.attribute(QStringLiteral("groupingField"));
    const int records = reportPage < recordCount.size() ? recordCount.at(reportPage) : 0;
    // The walk over the groups below looks for entries under the grouping name, so the expression
    // is evaluated for every record first; the returned text is not used.
    for (int i = 0; i < records; ++i) {
        m_recNo = i;
        evaluateField(m_dataGroupHeader, grouping, false, true, QString());
    }

    m_groupValues.clear();
    m_lineNo = 0;
    // The master header and footer appear either once around all groups or once inside each of
    // them, each by its own attribute.
    const bool headerInGroup
        = !m_masterHeader.isNull() && intAttribute(m_masterHeader.toElement(), "showInGroup") == 1;
    const bool footerInGroup
        = !m_masterFooter.isNull() && intAttribute(m_masterFooter.toElement(), "showInGroup") == 1;
    if (!headerInGroup)
        drawMasterHeader(y, draw);

    const bool startNewPage = groupHeader.attribute(QStringLiteral("startNewPage")) == "1";
    const bool newNumeration = intAttribute(groupHeader, QStringLiteral("startNewNumeration")) != 0;
    int groups = 0;
    // Indexed walk: drawing the records may collect more entries meanwhile.
    for (int k = 0; k < m_aggregates.size(); ++k) {
        if (m_aggregates.at(k).reportPage != reportPage || m_aggregates.at(k).paramName != grouping)
            continue;
        // Value and record are copied out, since the list may grow and move its entries while the
        // group is drawn.
        const QString value = m_aggregates.at(k).paramValue.toString();
        const int entryRecord = m_aggregates.at(k).recNo;
        // Collects every record with this value, even if they are not next to each other. Values
        // A, B, A for records 0, 1, 2 give group A the records 0 and 2 and group B record 1; the
        // second A is skipped just below.
        m_groupRecords.clear();
        for (const AggregateEntry& e : qAsConst(m_aggregates))
            if (e.reportPage == reportPage && e.paramName == grouping
                && e.paramValue.toString() == value)
                m_groupRecords.append(e.recNo);
        if (m_groupValues.contains(value))
            continue;
        ++groups;
        m_groupValues.append(value);
        // The first group stays on the page already begun, so no empty page precedes it.
        if (startNewPage && groups > 1)
            newPage(device, y, draw);
        // Fields of the group header are evaluated with the record that opened the group.
        m_recNo = entryRecord;
        if (newNumeration)
            m_lineNo = 0;
        drawBandAt(m_dataGroupHeader, y, draw);
        y += bandHeight(m_dataGroupHeader);
        if (headerInGroup)
            drawMasterHeader(y, draw);
        drawPageFooter(draw);
        drawMasterData(device, y, draw, reportPage);
        if (footerInGroup)
            drawMasterFooter(device, y, draw);
        // The rows have moved m_recNo on, so it is set back before the group footer is drawn.
        m_recNo = entryRecord;
        if (!m_dataGroupFooter.isNull()) {
            drawBandAt(m_dataGroupFooter, y, draw);
            y += bandHeight(m_dataGroupFooter);
        }
    }
    if (!footerInGroup)
        drawMasterFooter(device, y, draw);
}

// Paints one report page, following the same steps as the counting pass in render so that the page
// numbers agree.
void TReportEngine::drawPage(QPagedPaintDevice* device, bool draw, int index)
{
    // Closes the last sheet of the previous report page. This comes before the new settings, which
    // would change the layout its bounds are taken from.
    if (draw && index >= 1)
        emitOverlay(device, m_curPage);
    // Also loads the bands of this report page, which the draw methods below read from members.
    readPageSettings(device, index);
    int y = 0;
    m_painter.setBackgroundMode(Qt::TransparentMode);
    if (index == 0) {
        drawReportTitle(y, draw);
        drawPageHeader(y, draw);
    } else {
        if (draw) {
            emit progress(m_curPage + 1, m_totalPages);
            // The same range test as in newPage. The settings are read before this point because a
            // new orientation takes effect with the next sheet.
            if (inRange(m_curPage) && (m_toPage == 0 || m_curPage + 1 <= m_toPage)) {
                device->newPage();
                m_painter.setBackgroundMode(Qt::TransparentMode);
            }
        }
        m_curPage += 1;
        y = 0;
        drawReportTitle(y, draw);
        drawPageHeader(y, draw);
        drawPageFooter(draw);
    }
    renderBands(device, y, draw, index);
    drawReportSummary(device, y, draw);
}

// Groups and line numbers belong to one report page: an ungrouped page after
// a grouped one numbers its lines from 1 again.
void TReportEngine::beginReportPage(int index)
{
    m_groupRecords.clear();
    m_groupValues.clear();
    m_lineNo = 0;
    m_recNo = 0;
    m_reportPage = index;
}

bool TReportEngine::printPreview(QPrinter* printer)
{
    if (!printer)
        return false;
    // A printer with no chosen range reports 0 for both ends, which stands for all pages.
    return render(printer, printer->resolution(), printer->fromPage(), printer->toPage());
}

bool TReportEngine::render(QPagedPaintDevice* device, int resolution, int fromPage, int toPage)
{
    // Receivers of the signals sent while rendering could call back in here, and a second run
    // would overwrite the shared painter and counters.
    if (!device || m_rendering)
        return false;
    const int pages = pageCount();
    if (pages == 0)
        return false;
    // Set before the check below, because readPageSettings works out its scales from it.
    m_resolution = resolution;
    // Every page needs a printable area: the scale factors divide by it.
    for (int i = pages - 1; i >= 0; --i)
        if (!readPageSettings(device, i))
            return false;
    // The loop above runs backwards, so the size and margins of page 0 are in force when painting
    // starts.
    if (!m_painter.begin(device))
        return false;
    m_rendering = true;
    // Kept for resetPainterState, which gives them back to the painter before each field.
    m_cleanPen = m_painter.pen();
    m_cleanBrush = m_painter.brush();
    // Not the device's default font, which is the desktop's and may be any.
    m_cleanFont = TReportFont::font(TReportFont::DefaultPointSize);
    // A PDF engine decides whether it strokes a pen natively only when the
    // pen changes; with the pen a painter opens with, it would write every
    // line a drawing slot draws as a filled outline.
    m_painter.setPen(Qt::NoPen);
    m_painter.setPen(m_cleanPen);
    // Each rendering gets a fresh script object, released at its end, so nothing held in it passes
    // to the next one.
    m_script = std::make_unique<TBoundedScript>();

    m_fromPage = fromPage;
    m_toPage = toPage;
    // Sent before the total is known, hence two zeros.
    emit progress(0, 0);
    m_curPage = 1;

    // The counting pass sends no overlays and opens no sheets, but it must take the same steps as
    // drawPage or the total would differ from the pages painted.
    for (int i = 0; i < pages; ++i) {
        beginReportPage(i);
        readPageSettings(device, i);
        int y = 0;
        m_painter.setBackgroundMode(Qt::TransparentMode);
        if (i == 0) {
            drawReportTitle(y, false);
            drawPageHeader(y, false);
        } else {
            m_curPage += 1;
            y = 0;
            drawReportTitle(y, false);
            drawPageHeader(y, false);
            drawPageFooter(false);
        }
        renderBands(device, y, false, i);
        drawReportSummary(device, y, false);
        // Overwritten after each report page, so the value after the last one is the total.
        m_totalPages = m_curPage;
    }

    emit progress(1, m_totalPages);
    m_painter.resetTransform();
    // Painting numbers its pages from 1 again, after counting has moved this to the last page.
    m_curPage = 1;
    for (int i = 0; i < pages; ++i) {
        beginReportPage(i);
        drawPage(device, true, i);
    }
    // Overlays are otherwise sent when a page is left, and no break follows the last one.
    emitOverlay(device, m_curPage);
    m_painter.end();
    m_script.reset();
    m_rendering = false;
    return true;
}
