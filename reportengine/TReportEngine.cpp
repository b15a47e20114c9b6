#include "TReportEngine.h"

#include "Chart.h"
#include "TBoundedScript.h"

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

namespace {

const QLatin1String kField("TContainerField");
const QColor kNoColor(255, 255, 255, 0);

bool readsAsNumber(const QString& text, double* number)
{
    bool ok = false;
    double d = text.toDouble(&ok);
    if (!ok)
        d = text.toFloat(&ok);
    if (!ok)
        d = text.toInt(&ok, 10);
    if (ok && number)
        *number = d;
    return ok;
}

// A script string literal that can never end early or become code.
QString quoteLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("\\'");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

// A number as the script reads it: "010" is ten, not octal, and "-5" stays
// one operand after a minus.
QString numberLiteral(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("(-Infinity)");
    const QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
    return d < 0 ? QLatin1Char('(') + text + QLatin1Char(')') : text;
}

QStringList splitSections(const QString& value, bool exp)
{
    QStringList sections;
    QString current;
    bool inTag = false;
    auto close = [&] {
        if (!current.isEmpty())
            sections.append(current);
        current.clear();
    };
    for (const QChar c : value) {
        const bool bracket = c == QLatin1Char('[') || c == QLatin1Char(']');
        const bool angle = c == QLatin1Char('<') || c == QLatin1Char('>');
        if (!bracket && !angle) {
            current += c;
        } else if (inTag && !angle) {
            current += c;
        } else if (bracket) {
            if (c == QLatin1Char('[')) {
                close();
                current = c;
            } else {
                current += c;
                close();
            }
        } else if (exp) {
            current += c;
        } else if (c == QLatin1Char('<')) {
            close();
            inTag = true;
            current = c;
        } else {
            inTag = false;
            current += c;
            close();
        }
    }
    close();
    return sections;
}

// Template lengths are bounded far beyond any paper (25 m), so that sums of
// positions can never overflow.
int intAttribute(const QDomElement& e, const QString& name, int def = 0)
{
    bool ok = false;
    const int v = e.attribute(name).toInt(&ok);
    return ok ? std::clamp(v, -100000, 100000) : def;
}

bool flagAttribute(const QDomElement& e, const char* name)
{
    return e.attribute(QLatin1String(name), QStringLiteral("1")).toInt() != 0;
}

// Far beyond any template (five levels) and far below what the DOM parser
// and the DOM's own destructor survive: both recurse once per level.
constexpr int kMaxTemplateDepth = 64;

struct TXmlProblem
{
    QString message; // empty when the document is sound
    qint64 line = 0;
    qint64 column = 0;
};

// Reads the whole document without building anything, so that a malformed
// or absurdly deep one is refused before the recursive parser sees it.
TXmlProblem checkTemplate(QXmlStreamReader& reader)
{
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxTemplateDepth)
            return {
                TReportEngine::tr("elements nested deeper than %1 levels").arg(kMaxTemplateDepth),
                reader.lineNumber(), reader.columnNumber()
            };
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError())
        return { reader.errorString(), reader.lineNumber(), reader.columnNumber() };
    return {};
}

} // namespace

TReportEngine::TReportEngine(QObject* parent)
    : QObject(parent)
    , m_document(QStringLiteral("Reports"))
{
}

TReportEngine::~TReportEngine() = default;

bool TReportEngine::loadTemplate(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = tr("cannot open the file: %1").arg(file.errorString());
        return false;
    }
    return parseTemplate(file.readAll());
}

bool TReportEngine::loadTemplateText(const QString& xml)
{
    return parseTemplate(xml);
}

// Bytes are decoded as their XML declaration says; text is taken as it is.
template <typename Source> bool TReportEngine::parseTemplate(const Source& xml)
{
    m_aggregates.clear();
    m_aggregateKeys.clear();
    m_groupRecords.clear();
    m_loadError.clear();
    QXmlStreamReader reader(xml);
    TXmlProblem problem = checkTemplate(reader);
    if (problem.message.isEmpty()) {
        int line = 0, column = 0;
        if (m_document.setContent(xml, &problem.message, &line, &column))
            return true;
        problem.line = line;
        problem.column = column;
    }
    m_document = QDomDocument(QStringLiteral("Reports"));
    m_loadError
        = tr("line %1, column %2: %3").arg(problem.line).arg(problem.column).arg(problem.message);
    return false;
}

// Only elements are report pages: a comment or text under the root is none.
QList<QDomElement> TReportEngine::reportPages() const
{
    QList<QDomElement> pages;
    for (QDomElement e = m_document.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        pages.append(e);
    return pages;
}

int TReportEngine::pageCount() const
{
    return reportPages().size();
}

void TReportEngine::removePages(const QList<int>& indices)
{
    const QList<QDomElement> pages = reportPages();
    QList<QDomElement> doomed;
    for (int i : indices)
        if (i >= 0 && i < pages.size())
            doomed.append(pages.at(i));
    QDomElement root = m_document.documentElement();
    for (QDomElement& e : doomed)
        if (e.parentNode() == root)
            root.removeChild(e);
}

void TReportEngine::setRecord(int recNo, int reportPage)
{
    m_recNo = recNo;
    m_reportPage = reportPage;
}

// ---- Rendering passes ----

bool TReportEngine::readPageSettings(QPrinter* printer, int index)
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
    if (!printer->paintingActive()) {
        qreal w = m_pageWidth / 4, h = m_pageHeight / 4;
        if (orientation != 0 && w > h)
            std::swap(w, h);
        printer->setPageSize(QPageSize(QSizeF(w, h), QPageSize::Millimeter));
    }
    printer->setPageOrientation(orientation == 0 ? QPageLayout::Portrait : QPageLayout::Landscape);
    printer->setPageMargins(QMarginsF(m_marginsLeft / 4 + 0.01, m_marginsTop / 4 + 0.01,
                                m_marginsRight / 4 + 0.01, m_marginsBottom / 4 + 0.01),
        QPageLayout::Millimeter);

    const QRect rect = printer->pageLayout().paintRectPixels(printer->resolution());
    m_scaleY = float(rect.height()) / float(usableHeight);
    m_scaleX = float(rect.width()) / float(usableWidth);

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
                break;
            }
        }
    }
    return true;
}

bool TReportEngine::inRange(int page) const
{
    return page >= m_fromPage && (m_toPage == 0 || page <= m_toPage);
}

// Receivers hear of every page, but the overlay of a page outside the print
// range goes to a scratch picture, never onto a printed page.
void TReportEngine::emitOverlay(QPrinter* printer, int page)
{
    QRect bounds = printer->pageLayout().paintRectPixels(printer->resolution());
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
    return band.isNull() ? 0 : intAttribute(band.toElement(), QStringLiteral("height"));
}

void TReportEngine::drawBandAt(const QDomNode& band, int y, bool draw)
{
    if (draw && inRange(m_curPage))
        drawBand(band, y, true);
}

void TReportEngine::newPage(QPrinter* printer, int& y, bool draw)
{
    if (draw) {
        emit progress(m_curPage + 1, m_totalPages);
        emitOverlay(printer, m_curPage);
    }
    if (draw && inRange(m_curPage) && (m_toPage == 0 || m_curPage + 1 <= m_toPage)) {
        printer->newPage();
        m_painter.setBackgroundMode(Qt::TransparentMode);
    }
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
    drawBandAt(m_pageFooterBand, usableHeight() - bandHeight(m_pageFooterBand), draw);
}

void TReportEngine::drawMasterHeader(int& y, bool draw)
{
    if (m_masterHeader.isNull())
        return;
    drawBandAt(m_masterHeader, y, draw);
    y += bandHeight(m_masterHeader);
}

void TReportEngine::drawMasterFooter(QPrinter* printer, int& y, bool draw)
{
    if (m_masterFooter.isNull())
        return;
    const int h = bandHeight(m_masterFooter);
    if (y > usableHeight() - h)
        newPage(printer, y, draw);
    drawBandAt(m_masterFooter, y, draw);
    y += h;
}

void TReportEngine::drawReportSummary(QPrinter* printer, int& y, bool draw)
{
    if (m_reportSummary.isNull())
        return;
    const int h = bandHeight(m_reportSummary);
    if (y + h > usableHeight() - h)
        newPage(printer, y, draw);
    drawBandAt(m_reportSummary, y, draw);
    y += h;
}

void TReportEngine::drawMasterData(QPrinter* printer, int& y, bool draw, int reportPage)
{
    if (reportPage < 0 || reportPage >= recordCount.size() || recordCount.at(reportPage) < 1
        || m_masterData.isNull())
        return;
    const int count = recordCount.at(reportPage);
    const int limit = usableHeight() - bandHeight(m_masterFooter) - bandHeight(m_pageFooterBand);
    QDomElement band = m_masterData.toElement();
    for (int i = 0; i < count; ++i) {
        m_recNo = i;
        if (!m_groupRecords.isEmpty() && !m_groupRecords.contains(i))
            continue;
        m_lineNo += 1;
        drawBand(m_masterData, y, false);
        const int realHeight = intAttribute(band, QStringLiteral("realHeight"));
        if (y + realHeight > limit) {
            newPage(printer, y, draw);
            drawMasterHeader(y, draw);
        }
        if (draw && inRange(m_curPage))
            drawBand(m_masterData, y, true);
        else
            evaluateBandFields(m_masterData);
        y += realHeight;
    }
}

void TReportEngine::renderBands(QPrinter* printer, int& y, bool draw, int reportPage)
{
    m_recNo = 0;
    if (m_dataGroupHeader.isNull()) {
        drawMasterHeader(y, draw);
        drawPageFooter(draw);
        drawMasterData(printer, y, draw, reportPage);
        drawMasterFooter(printer, y, draw);
        return;
    }

    evaluateBandFields(m_masterData);
    if (m_aggregates.isEmpty())
        return;
    const QDomElement groupHeader = m_dataGroupHeader.toElement();
    const QString grouping = groupHeader.attribute(QStringLiteral("groupingField"));
    const int records = reportPage < recordCount.size() ? recordCount.at(reportPage) : 0;
    for (int i = 0; i < records; ++i) {
        m_recNo = i;
        evaluateField(m_dataGroupHeader, grouping, false, true, QString());
    }

    m_groupValues.clear();
    m_lineNo = 0;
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
        const QString value = m_aggregates.at(k).paramValue.toString();
        const int entryRecord = m_aggregates.at(k).recNo;
        m_groupRecords.clear();
        for (const AggregateEntry& e : qAsConst(m_aggregates))
            if (e.reportPage == reportPage && e.paramName == grouping
                && e.paramValue.toString() == value)
                m_groupRecords.append(e.recNo);
        if (m_groupValues.contains(value))
            continue;
        ++groups;
        m_groupValues.append(value);
        if (startNewPage && groups > 1)
            newPage(printer, y, draw);
        m_recNo = entryRecord;
        if (newNumeration)
            m_lineNo = 0;
        drawBandAt(m_dataGroupHeader, y, draw);
        y += bandHeight(m_dataGroupHeader);
        if (headerInGroup)
            drawMasterHeader(y, draw);
        drawPageFooter(draw);
        drawMasterData(printer, y, draw, reportPage);
        if (footerInGroup)
            drawMasterFooter(printer, y, draw);
        m_recNo = entryRecord;
        if (!m_dataGroupFooter.isNull()) {
            drawBandAt(m_dataGroupFooter, y, draw);
            y += bandHeight(m_dataGroupFooter);
        }
    }
    if (!footerInGroup)
        drawMasterFooter(printer, y, draw);
}

void TReportEngine::drawPage(QPrinter* printer, bool draw, int index)
{
    if (draw && index >= 1)
        emitOverlay(printer, m_curPage);
    readPageSettings(printer, index);
    int y = 0;
    m_painter.setBackgroundMode(Qt::TransparentMode);
    if (index == 0) {
        drawReportTitle(y, draw);
        drawPageHeader(y, draw);
    } else {
        if (draw) {
            emit progress(m_curPage + 1, m_totalPages);
            if (inRange(m_curPage) && (m_toPage == 0 || m_curPage + 1 <= m_toPage)) {
                printer->newPage();
                m_painter.setBackgroundMode(Qt::TransparentMode);
            }
        }
        m_curPage += 1;
        y = 0;
        drawReportTitle(y, draw);
        drawPageHeader(y, draw);
        drawPageFooter(draw);
    }
    renderBands(printer, y, draw, index);
    drawReportSummary(printer, y, draw);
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
    if (!printer || m_rendering)
        return false;
    const int pages = pageCount();
    if (pages == 0)
        return false;
    // Every page needs a printable area: the scale factors divide by it.
    for (int i = pages - 1; i >= 0; --i)
        if (!readPageSettings(printer, i))
            return false;
    if (!m_painter.begin(printer))
        return false;
    m_rendering = true;
    m_cleanPen = m_painter.pen();
    m_cleanBrush = m_painter.brush();
    m_cleanFont = m_painter.font();
    m_script = std::make_unique<TBoundedScript>();

    m_fromPage = printer->fromPage();
    m_toPage = printer->toPage();
    emit progress(0, 0);
    m_curPage = 1;

    for (int i = 0; i < pages; ++i) {
        beginReportPage(i);
        readPageSettings(printer, i);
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
        renderBands(printer, y, false, i);
        drawReportSummary(printer, y, false);
        m_totalPages = m_curPage;
    }

    emit progress(1, m_totalPages);
    m_painter.resetTransform();
    m_curPage = 1;
    for (int i = 0; i < pages; ++i) {
        beginReportPage(i);
        drawPage(printer, true, i);
    }
    emitOverlay(printer, m_curPage);
    m_painter.end();
    m_script.reset();
    m_rendering = false;
    return true;
}

// ---- Field drawing ----

int TReportEngine::fieldType(const QDomElement& field)
{
    static const char* const keys[] = { "label", "labelImage", "image", "diagram", "reactangle",
        "roundedReactangle", "circle", "triangle", "rhombus" };
    const QString type = field.attribute(QStringLiteral("type"), QStringLiteral("label"));
    for (int k = 0; k < 9; ++k)
        if (type == QLatin1String(keys[k]))
            return k;
    if (field.attribute(QStringLiteral("picture"), QStringLiteral("text")) != "text")
        return Image;
    return Label;
}

int TReportEngine::fieldAlignment(const QDomElement& field)
{
    int flags = 0;
    const QString h = field.attribute(QStringLiteral("aligmentH"));
    if (h == "hLeft")
        flags |= Qt::AlignLeft;
    else if (h == "hRight")
        flags |= Qt::AlignRight;
    else if (h == "hCenter")
        flags |= Qt::AlignHCenter;
    else if (h == "hJustify")
        flags |= Qt::AlignJustify;
    const QString v = field.attribute(QStringLiteral("aligmentV"));
    if (v == "vTop")
        flags |= Qt::AlignTop;
    else if (v == "vBottom")
        flags |= Qt::AlignBottom;
    else if (v == "vCenter")
        flags |= Qt::AlignVCenter;
    return flags;
}

QPen TReportEngine::borderPen(const QDomElement& field) const
{
    QPen pen = m_painter.isActive() ? m_painter.pen() : QPen();
    QString width = field.attribute(QStringLiteral("borderWidth"), QStringLiteral("1"));
    width.remove(QStringLiteral("px"));
    pen.setWidth(std::clamp(width.trimmed().toInt(), 0, 10000) * 5);
    const QString style = field.attribute(QStringLiteral("borderStyle"), QStringLiteral("solid"));
    if (style == "dashed")
        pen.setStyle(Qt::DashLine);
    else if (style == "dotted")
        pen.setStyle(Qt::DotLine);
    else if (style == "dot-dash")
        pen.setStyle(Qt::DashDotLine);
    else if (style == "dot-dot-dash")
        pen.setStyle(Qt::DashDotDotLine);
    else
        pen.setStyle(Qt::SolidLine);
    return pen;
}

void TReportEngine::fieldFont(const QDomElement& field)
{
    QFont font(field.attribute(QStringLiteral("fontFamily")));
    const int size = intAttribute(field, QStringLiteral("fontSize"));
    font.setPointSize(size > 0 ? size : 12);
    font.setWeight(applyHighlighting(field, 0).toInt() != 0 ? QFont::Bold : QFont::Normal);
    font.setItalic(applyHighlighting(field, 1).toInt() != 0);
    font.setUnderline(applyHighlighting(field, 2).toInt() != 0);
    font.setStrikeOut(applyHighlighting(field, 3).toInt() != 0);
    m_painter.setFont(font);
    m_painter.setPen(QColor(Qt::black));
}

void TReportEngine::drawBand(const QDomNode& band, int y, bool draw)
{
    QDomElement b = band.toElement();
    if (b.isNull())
        return;
    b.setAttribute(QStringLiteral("realHeight"), intAttribute(b, QStringLiteral("height")));
    QList<QDomElement> fields;
    for (QDomElement f = b.firstChildElement(kField); !f.isNull(); f = f.nextSiblingElement(kField))
        if (isPrinting(f))
            fields.append(f);
    for (const QDomElement& f : qAsConst(fields))
        drawBandFields(band, f, y, false);
    if (draw)
        for (const QDomElement& f : qAsConst(fields))
            drawBandFields(band, f, y, true);
}

// Every field, and so every drawing slot, begins from the painter as the
// rendering opened it: no brush of an earlier shape fills a slot, no border
// pen of an earlier field draws a chart.
void TReportEngine::resetPainterState()
{
    m_painter.setPen(m_cleanPen);
    m_painter.setBrush(m_cleanBrush);
    m_painter.setFont(m_cleanFont);
}

void TReportEngine::drawBandFields(const QDomNode& band, const QDomElement& field, int y, bool draw)
{
    if (!m_painter.isActive()) {
        drawField(band, field, y, draw);
        return;
    }
    m_painter.save();
    resetPainterState();
    drawField(band, field, y, draw);
    m_painter.restore();
}

void TReportEngine::drawField(const QDomNode& band, const QDomElement& field, int y, bool draw)
{
    const bool autoHeight = field.attribute(QStringLiteral("autoHeight"), "0") == "1";
    const int L = int(intAttribute(field, QStringLiteral("left")) * m_scaleX);
    const int W = std::max(0, int((intAttribute(field, QStringLiteral("width")) - 1) * m_scaleX));
    const int unitsHigh = autoHeight ? intAttribute(band.toElement(), QStringLiteral("realHeight"))
                                     : intAttribute(field, QStringLiteral("height"));
    const int H = std::max(0, int(unitsHigh * m_scaleY));
    const int T = int((intAttribute(field, QStringLiteral("top")) + y) * m_scaleY);
    const int type = fieldType(field);
    const bool shape = type >= Reactangle;
    QPen pen = borderPen(field);

    if (draw) {
        const QColor background = Chart::colorFromString(applyHighlighting(field, 5).toString());
        if (!shape && background != kNoColor)
            m_painter.fillRect(
                QRect(L + 1, T + 1, std::max(0, W - 2), std::max(0, H - 2)), background);

        QPen outline = pen;
        outline.setColor(Chart::colorFromString(field.attribute(QStringLiteral("borderColor"))));
        switch (type) {
        case Rhombus:
        case Triangle: {
            QPainterPath path;
            if (type == Rhombus) {
                path.moveTo(L + W / 2, T + H - 1);
                path.lineTo(L + W, T + H / 2);
                path.lineTo(L + W / 2, T + 1);
                path.lineTo(L + 1, T + H / 2);
            } else {
                path.moveTo(L, T + H - 1);
                path.lineTo(L + W, T + H - 1);
                path.lineTo(L + W / 2, T);
            }
            path.closeSubpath();
            m_painter.strokePath(path, outline);
            m_painter.fillPath(path, QBrush(background));
            break;
        }
        case RoundedReactangle:
        case Reactangle:
        case Circle:
            m_painter.setBrush(QBrush(background));
            m_painter.setPen(outline);
            if (type == RoundedReactangle)
                m_painter.drawRoundedRect(
                    QRect(L, T, std::max(0, W - 2), std::max(0, H - 2)), 4.0, 4.0);
            else if (type == Reactangle)
                m_painter.drawRect(QRect(L, T, std::max(0, W - 2), std::max(0, H - 2)));
            else
                m_painter.drawEllipse(QRect(L, T, W, H));
            break;
        case LabelImage: {
            QRect bounds(L, T, W, H);
            m_painter.save();
            m_painter.setClipRect(bounds, Qt::ReplaceClip);
            QString name = field.attribute(QStringLiteral("value"));
            name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            int recNo = m_recNo;
            emit drawing(recNo, name, m_painter, bounds, m_reportPage);
            m_painter.restore();
            break;
        }
        case Image: {
            const QByteArray bytes = QByteArray::fromBase64(
                field.attribute(QStringLiteral("picture"), QStringLiteral("text")).toLatin1());
            QImage image;
            if (image.loadFromData(bytes, "PNG"))
                m_painter.drawImage(QRect(L, T, W, H), image);
            break;
        }
        case Diagram: {
            Chart chart;
            chart.setName(field.attribute(QStringLiteral("name")));
            chart.setOptions(flagAttribute(field, "showGrid"), flagAttribute(field, "showLegend"),
                flagAttribute(field, "showCaption"), flagAttribute(field, "showGraphCaption"),
                flagAttribute(field, "showPercent"),
                field.attribute(QStringLiteral("caption"), QStringLiteral("Example")),
                field.attribute(QStringLiteral("autoFillData"), "0").toInt() != 0);
            chart.clearData();
            chart.setParams(m_scaleX, m_scaleY, float(L), float(T));
            chart.resize(W, H);
            if (field.attribute(QStringLiteral("autoFillData"), "0") == "0") {
                emit setValueDiagram(chart);
            } else {
                for (QDomElement bar = field.firstChildElement(); !bar.isNull();
                     bar = bar.nextSiblingElement()) {
                    ChartGraph g;
                    g.color = Chart::colorFromString(bar.attribute(QStringLiteral("color")));
                    g.value = evaluateField(
                        bar, bar.attribute(QStringLiteral("value")), false, false, QString())
                                  .toFloat();
                    g.caption = bar.attribute(QStringLiteral("caption"));
                    chart.setData(g, 0);
                }
            }
            chart.paintChart(&m_painter);
            break;
        }
        default:
            break;
        }

        if (!shape) {
            const struct
            {
                const char* key;
                QLine line;
            } sides[] = {
                { "borderTop", QLine(L, T, L + W, T) },
                { "borderBottom", QLine(L, T + H, L + W, T + H) },
                { "borderLeft", QLine(L, T, L, T + H) },
                { "borderRight", QLine(L + W, T, L + W, T + H) },
            };
            for (const auto& side : sides) {
                const QColor c = Chart::colorFromString(field.attribute(QLatin1String(side.key)));
                if (c == kNoColor)
                    continue;
                pen.setColor(c);
                m_painter.setPen(pen);
                m_painter.drawLine(side.line);
            }
        }
    }

    if (type != Label)
        return;
    fieldFont(field);
    const QString text = evaluateField(band, field.attribute(QStringLiteral("value")), false, false,
        field.attribute(QStringLiteral("format")));
    QPen textPen = m_painter.pen();
    textPen.setColor(Chart::colorFromString(applyHighlighting(field, 4).toString()));
    m_painter.setPen(textPen);
    int flags = fieldAlignment(field) | Qt::TextDontClip;
    if (field.attribute(QStringLiteral("textWrap"), "0") == "1")
        flags |= Qt::TextWordWrap;
    const QRect rect(QPoint(L + 10, T), QPoint(std::max(L + 10, L + W - 6), T + H - 1));
    if (draw) {
        m_painter.drawText(rect, flags, text);
    } else if (m_painter.isActive()) {
        const QRect bounding = m_painter.boundingRect(rect, flags, text);
        if (bounding.height() > H && autoHeight && m_scaleY > 0) {
            QDomElement b = band.toElement();
            b.setAttribute(QStringLiteral("realHeight"),
                int(std::floor(bounding.height() / double(m_scaleY) + 0.5)));
        }
    }
}

// ---- Values, expressions and aggregates ----

QString TReportEngine::fieldValue(const QString& name)
{
    QString paramName = name;
    paramName.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    QVariant value;
    int recNo = m_recNo; // a receiver's change of the record is discarded
    emit setValue(recNo, paramName, value, m_reportPage);
    return value.isValid() ? value.toString() : QString();
}

QVariant TReportEngine::specialVariable(const QString& name) const
{
    if (name == "Date")
        return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (name == "Time")
        return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    if (name == "LineNo")
        return m_groupValues.isEmpty() ? m_recNo + 1 : m_lineNo;
    return QVariant();
}

QString TReportEngine::formatNumber(const QString& value, const QString& format)
{
    if (format.isEmpty() || !format.startsWith(QLatin1Char('N')))
        return value;
    const QChar last = format.at(format.size() - 1);
    const int decimals = last.isDigit() ? last.digitValue() : 0;
    const QString pattern = format.size() >= 2 ? format.mid(1, format.size() - 2) : QString();
    bool ok = false;
    double number = value.toDouble(&ok);
    if (!ok)
        number = 0;
    if (pattern == "# ###.##" || pattern == "#,###.##") {
        QLocale c(QLocale::C);
        c.setNumberOptions(QLocale::DefaultNumberOptions);
        QString text = c.toString(number, 'f', decimals);
        if (pattern == "# ###.##")
            text.replace(QLatin1Char(','), QLatin1Char(' '));
        return text;
    }
    if (pattern == "# ###,##")
        return QLocale(QLocale::French, QLocale::France).toString(number, 'f', decimals);
    if (pattern == "#.###,##")
        return QLocale(QLocale::German, QLocale::Germany).toString(number, 'f', decimals);
    return value;
}

QString TReportEngine::scriptLiteral(const QString& value) const
{
    double number = 0;
    if (readsAsNumber(value, &number))
        return numberLiteral(number);
    return quoteLiteral(value);
}

// The clock is read only for a text that shows it: it costs a look at the
// time zone each time.
void TReportEngine::replaceSpecialTags(QString& text) const
{
    if (text.contains(QLatin1String("<Date>")))
        text.replace(QStringLiteral("<Date>"), specialVariable(QStringLiteral("Date")).toString());
    if (text.contains(QLatin1String("<Time>")))
        text.replace(
            QStringLiteral("<Time>"), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    text.replace(QStringLiteral("<Page>"), QString::number(m_curPage));
    text.replace(QStringLiteral("<TotalPages>"), QString::number(m_totalPages));
    text.replace(QStringLiteral("<LineNo>"), specialVariable(QStringLiteral("LineNo")).toString());
}

QString TReportEngine::evaluateField(
    const QDomNode& band, const QString& value, bool exp, bool collect, const QString& format)
{
    QString out;
    const QStringList sections = splitSections(value, exp);
    for (const QString& section : sections) {
        if (section.contains(QLatin1Char('[')) && section.contains(QLatin1Char(']'))
            && !section.contains(QLatin1Char('<'))) {
            const QString v = fieldValue(section);
            if (exp) {
                out += scriptLiteral(v);
                continue;
            }
            if (collect) {
                // One entry per page, record and name; the first value stays.
                const QString key
                    = QStringLiteral("%1|%2|").arg(m_reportPage).arg(m_recNo) + section;
                if (!m_aggregateKeys.contains(key)) {
                    m_aggregateKeys.insert(key);
                    m_aggregates.append(AggregateEntry { section, v, m_recNo, m_reportPage });
                }
            }
            out += formatNumber(v, format);
            continue;
        }
        QString text = section;
        replaceSpecialTags(text);
        // In expression mode "<" and ">" are comparisons, never a tag.
        if (!exp && text.contains(QLatin1Char('<')) && text.contains(QLatin1Char('>')))
            text = formatNumber(evaluateScriptTag(band, text), format);
        out += text;
    }
    return out;
}

// Covers the records of the report page being rendered only (the list keeps
// every page's), and in a band shown in a group only that group's records.
double TReportEngine::aggregate(int mode, const QString& name, bool showInGroup) const
{
    double sum = 0;
    int count = 0;
    for (const AggregateEntry& e : m_aggregates) {
        if (e.paramName != name || e.reportPage != m_reportPage)
            continue;
        if (!m_groupRecords.isEmpty() && showInGroup) {
            for (int r : m_groupRecords) {
                if (r == e.recNo) {
                    sum += e.paramValue.toString().toDouble();
                    ++count;
                }
            }
        } else if (!e.paramValue.toString().isEmpty()) {
            sum += e.paramValue.toString().toDouble();
            ++count;
        }
    }
    switch (mode) {
    case 0:
        return sum;
    case 1:
        return count > 0 ? sum / count : 0;
    case 2:
        return count;
    default:
        return 0;
    }
}

// The template's own text is rewritten; each referenced value is bound as a
// script variable, so study text is never scanned as script.
QString TReportEngine::evaluateScriptTag(const QDomNode& band, const QString& section)
{
    QVariantMap variables;
    QString program;
    QString previous;
    bool previousIsText = false;
    int bound = 0;
    int pos = 0;
    while (pos < section.size()) {
        const int open = section.indexOf(QLatin1Char('['), pos);
        const int close = open < 0 ? -1 : section.indexOf(QLatin1Char(']'), open);
        const int textEnd = close < 0 ? section.size() : open;
        if (textEnd > pos) {
            const QString text = section.mid(pos, textEnd - pos);
            QString rewritten = text;
            rewritten.replace(
                QStringLiteral("Sum("), QStringLiteral("Sum(0,"), Qt::CaseInsensitive);
            rewritten.replace(
                QStringLiteral("Avg("), QStringLiteral("Sum(1,"), Qt::CaseInsensitive);
            rewritten.replace(
                QStringLiteral("Count("), QStringLiteral("Sum(2,"), Qt::CaseInsensitive);
            rewritten.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
            program += rewritten;
            previous = text;
            previousIsText = true;
        }
        if (close < 0)
            break;
        const QString reference = section.mid(open, close - open + 1);
        const QString upper = previousIsText ? previous.toUpper() : QString();
        if (upper.contains(QLatin1String("SUM")) || upper.contains(QLatin1String("AVG"))
            || upper.contains(QLatin1String("COUNT"))) {
            program += quoteLiteral(reference);
        } else {
            const QString v = fieldValue(reference);
            const QString variable = QStringLiteral("__vxValue%1").arg(bound++);
            double number = 0;
            if (readsAsNumber(v, &number))
                variables.insert(variable, number);
            else
                variables.insert(variable, v);
            program += QLatin1Char(' ') + variable + QLatin1Char(' ');
        }
        previous = reference;
        previousIsText = false;
        pos = close + 1;
    }

    const QDomElement b = band.toElement();
    variables.insert(
        QStringLiteral("showInGroup"), b.attribute(QStringLiteral("showInGroup"), "0").toInt());
    return runScript(program, variables, true).text;
}

TScriptResult TReportEngine::runScript(
    const QString& program, const QVariantMap& variables, bool withAggregates)
{
    if (!m_script)
        m_script = std::make_unique<TBoundedScript>();
    if (!m_rendering)
        m_script->restartBudget();
    TBoundedScript::Aggregate sum;
    if (withAggregates)
        sum = [this](int mode, const QString& name, bool showInGroup) {
            return aggregate(mode, name, showInGroup);
        };
    return m_script->evaluate(program, variables, sum);
}

void TReportEngine::evaluateBandFields(const QDomNode& band)
{
    const QDomElement b = band.toElement();
    for (QDomElement f = b.firstChildElement(kField); !f.isNull(); f = f.nextSiblingElement(kField))
        if (f.attribute(QStringLiteral("type"), QStringLiteral("label")) == "label"
            && isPrinting(f))
            evaluateField(band, f.attribute(QStringLiteral("value")), false, true, QString());
}

bool TReportEngine::isPrinting(const QDomElement& element)
{
    const QString printing = element.attribute(QStringLiteral("printing"), QStringLiteral("1"));
    if (printing.size() <= 1)
        return printing.toInt() != 0;
    const QString program = evaluateField(element.parentNode(), printing, true, false, QString());
    const TScriptResult result = runScript(program, QVariantMap(), false);
    return !result.failed && result.integer != 0;
}

QVariant TReportEngine::applyHighlighting(const QDomElement& field, int property)
{
    static const char* const keywords[]
        = { "bold", "italic", "underline", "strikeout", "fontColor", "backgroundColor" };
    static const char* const attributes[] = { "fontBold", "fontItalic", "fontUnderline",
        "fontStrikeout", "fontColor", "backgroundColor" };
    if (property < 0 || property > 5)
        return QVariant();
    auto own = [&]() -> QVariant {
        if (property <= 3)
            return intAttribute(field, QLatin1String(attributes[property]));
        return field.attribute(QLatin1String(attributes[property]));
    };
    const QString highlighting = field.attribute(QStringLiteral("highlighting"));
    if (highlighting.isEmpty())
        return own();
    const QStringList items = highlighting.split(QLatin1Char(';'));
    const QString condition = items.first();
    const QString keyword = QLatin1String(keywords[property]);
    for (int k = 1; k < items.size(); ++k) {
        QString item = items.at(k);
        if (item.isEmpty() || !item.contains(keyword))
            continue;
        item.remove(keyword + QLatin1Char('='));
        if (property <= 3) {
            const QString program
                = evaluateField(field.parentNode(), condition + item, true, false, QString());
            const TScriptResult result = runScript(program, QVariantMap(), false);
            return result.failed ? 0 : result.integer;
        }
        if (!item.isEmpty())
            item.insert(1, QLatin1Char('\''));
        QString program
            = evaluateField(field.parentNode(), condition + item, true, false, QString());
        const QString ownColor = own().toString();
        program += QLatin1String("':") + quoteLiteral(ownColor);
        return runScript(program, QVariantMap(), false).text;
    }
    return own();
}

// ---- Printing, preview and PDF output ----

void TReportEngine::printReport(bool fitToWidth, bool direct, const QString& printerName)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!printerName.isEmpty()) {
        printer.setPrinterName(printerName);
        if (!printer.isValid())
            printer.setPrinterName(QPrinterInfo::defaultPrinterName());
    }
    if (direct) {
        printPreview(&printer);
        return;
    }
    // The preview is a dialog: only the GUI thread of a widget application may show it.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    QPrintPreviewDialog dialog(&printer, nullptr, Qt::Window);
    QPrintPreviewWidget* preview = dialog.findChild<QPrintPreviewWidget*>();
    if (fitToWidth && preview)
        preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &TReportEngine::printPreview,
        Qt::DirectConnection);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog.setGeometry(QRect(QPoint(5, 30), QPoint(area.right() - 6, area.bottom() - 6)));
    }
    m_previewWidget = preview;
    m_previewActions.clear();
    const QList<QAction*> actions = dialog.findChildren<QAction*>();
    for (QAction* a : actions)
        m_previewActions.append(a);
    dialog.addActions(actions);
    if (preview)
        preview->installEventFilter(this);
    dialog.exec();
}

bool TReportEngine::eventFilter(QObject* watched, QEvent* event)
{
    if (m_previewWidget && watched == m_previewWidget && event->type() == QEvent::Show) {
        for (const QPointer<QAction>& a : qAsConst(m_previewActions))
            if (a && a->text().contains(QLatin1String("Previous page"), Qt::CaseInsensitive))
                a->trigger();
        // Preview pages count from 1; page 0 would be ignored.
        if (auto* preview = qobject_cast<QPrintPreviewWidget*>(watched))
            preview->setCurrentPage(1);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TReportEngine::printToPdf(const QString& fileName, bool open)
{
    bool ok = false;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(fileName);
        ok = printPreview(&printer);
    }
    if (ok && open)
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    return ok;
}
