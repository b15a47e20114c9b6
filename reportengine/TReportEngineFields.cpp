/*
 * Draws the fields of one report band with the engine's shared painter, taking the look and place
 * of a field from its XML attributes. A band is handled in two steps: the first lays out the label
 * text and may raise the band's realHeight, the second paints with the height thus settled. Within
 * a field the box comes first, in device pixels, then the frame, shape, picture, slot or chart,
 * and label text last, on top. The scale factors, the current record and the clean pen, brush and
 * font are members that the rendering must have set before.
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
using reportsupport::kField;
using reportsupport::kNoColor;

namespace {

bool flagAttribute(const QDomElement& e, const char* name)
{
    // A missing attribute counts as on, while text that does not read as a number converts to 0
    // and counts as off.
    return e.attribute(QLatin1String(name), QStringLiteral("1")).toInt() != 0;
}

} // namespace

int TReportEngine::fieldType(const QDomElement& field)
{
    // The position of the matching key is returned as the type, so this order must stay in step
    // with the enumerators used by drawFieldFrame.
    static const char* const keys[] = { "label", "labelImage", "image", "diagram", "reactangle",
        "roundedReactangle", "circle", "triangle", "rhombus" };
    const QString type = field.attribute(QStringLiteral("type"), QStringLiteral("label"));
    for (int k = 0; k < 9; ++k)
        if (type == QLatin1String(keys[k]))
            return k;
    // An unknown type name still becomes an image when the field has its own picture attribute;
    // the word "text" marks a field without picture data.
    if (field.attribute(QStringLiteral("picture"), QStringLiteral("text")) != "text")
        return Image;
    return Label;
}

// An unknown or missing name adds no flag for its direction, and Qt then places the text at the
// left or at the top.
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

// Gives width and line style only. The colour is left to the callers, because a shape has one
// border colour and the other fields have one for each side.
QPen TReportEngine::borderPen(const QDomElement& field) const
{
    QPen pen = m_painter.isActive() ? m_painter.pen() : QPen();
    QString width = field.attribute(QStringLiteral("borderWidth"), QStringLiteral("1"));
    width.remove(QStringLiteral("px"));
    // "2px" is read as 2 and gives a pen 10 wide. Unreadable text gives 0, which Qt draws as a
    // cosmetic line one pixel wide, and the clamp holds the product to 50000 at most.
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

// Leaves its result in the painter, so it has to run before text is measured or drawn.
void TReportEngine::fieldFont(const QDomElement& field)
{
    const int size = intAttribute(field, QStringLiteral("fontSize"));
    QFont font = TReportFont::font(size > 0 ? size : 12);
    const QString family = field.attribute(QStringLiteral("fontFamily"));
    if (!family.isEmpty())
        font.setFamily(family);
    // The highlighting result is read as a number for each of the four styles: zero, or text that
    // does not convert, leaves the style off.
    font.setWeight(
        applyHighlighting(field, HighlightBold).toInt() != 0 ? QFont::Bold : QFont::Normal);
    font.setItalic(applyHighlighting(field, HighlightItalic).toInt() != 0);
    font.setUnderline(applyHighlighting(field, HighlightUnderline).toInt() != 0);
    font.setStrikeOut(applyHighlighting(field, HighlightStrikeout).toInt() != 0);
    m_painter.setFont(font);
    // Replaces the whole pen, so the width and dash style of a border just drawn do not carry over
    // to the text.
    m_painter.setPen(QColor(Qt::black));
}

// Measures all fields before it paints the first one: text in a later field may raise the height
// that an earlier auto-height field uses for its box.
void TReportEngine::drawBand(const QDomNode& band, int y, bool draw)
{
    QDomElement b = band.toElement();
    if (b.isNull())
        return;
    // Starts again from the design height, or the growth caused by one record would stay for the
    // next. A QDomElement is a handle to a shared node, so drawMasterData reads the new value
    // through its own handle.
    b.setAttribute(QStringLiteral("realHeight"), intAttribute(b, QStringLiteral("height")));
    QList<QDomElement> fields;
    // The printing condition is asked once for each field, so measuring and painting work on the
    // same list.
    for (QDomElement f = b.firstChildElement(kField); !f.isNull(); f = f.nextSiblingElement(kField))
        if (isPrinting(f))
            fields.append(f);
    // This step is needed even when the band was measured by an earlier call, since the reset
    // above has dropped that result.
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

// Wraps one field in a save and restore, so its pen, brush, font and clip end with it.
void TReportEngine::drawBandFields(const QDomNode& band, const QDomElement& field, int y, bool draw)
{
    // QPainter can save and restore its state only while it is active; without that the field is
    // still processed, just with no state to protect.
    if (!m_painter.isActive()) {
        drawField(band, field, y, draw);
        return;
    }
    m_painter.save();
    resetPainterState();
    drawField(band, field, y, draw);
    m_painter.restore();
}

// Converts report units to device pixels. Sizes are held at zero or above, so a missing width
// cannot give a negative box.
QRect TReportEngine::fieldBox(const QDomNode& band, const QDomElement& field, int y) const
{
    const bool autoHeight = field.attribute(QStringLiteral("autoHeight"), "0") == "1";
    const int L = int(intAttribute(field, QStringLiteral("left")) * m_scaleX);
    // The box is one unit narrower than the design: a width of 101 at a scale of 4 gives 400
    // pixels.
    const int W = std::max(0, int((intAttribute(field, QStringLiteral("width")) - 1) * m_scaleX));
    // An auto-height field takes the height of the whole band as measured so far, not its own
    // height attribute.
    const int unitsHigh = autoHeight ? intAttribute(band.toElement(), QStringLiteral("realHeight"))
                                     : intAttribute(field, QStringLiteral("height"));
    const int H = std::max(0, int(unitsHigh * m_scaleY));
    // The offset y is in report units too and is added before scaling: top 10 in a band at y 50
    // with a scale of 4 lands on pixel 240.
    const int T = int((intAttribute(field, QStringLiteral("top")) + y) * m_scaleY);
    return QRect(L, T, W, H);
}

void TReportEngine::drawField(const QDomNode& band, const QDomElement& field, int y, bool draw)
{
    const QRect box = fieldBox(band, field, y);
    const int type = fieldType(field);
    if (draw)
        drawFieldFrame(field, box, type);
    // Labels go through here in both steps, because the measuring step is what lets a band grow.
    if (type == Label)
        drawLabelText(band, field, box, draw);
}

void TReportEngine::drawFieldFrame(const QDomElement& field, const QRect& box, int type)
{
    const int L = box.left();
    const int T = box.top();
    const int W = box.width();
    const int H = box.height();
    // True for the five shapes as long as their enumerators come after those of the other types.
    const bool shape = type >= Reactangle;
    const QPen pen = borderPen(field);
    const QColor background
        = Chart::colorFromString(applyHighlighting(field, HighlightBackground).toString());
    // Shapes are left out because they fill along their own outline. The fill stays one pixel
    // inside the box on each side, leaving the edge to the borders.
    if (!shape && background != kNoColor && background.alpha() > 0)
        m_painter.fillRect(QRect(L + 1, T + 1, std::max(0, W - 2), std::max(0, H - 2)), background);

    // Shapes use the single borderColor, while the pen without this colour goes on to drawBorders.
    QPen outline = pen;
    outline.setColor(Chart::colorFromString(field.attribute(QStringLiteral("borderColor"))));
    switch (type) {
    case Rhombus:
    case Triangle:
    case RoundedReactangle:
    case Reactangle:
    case Circle:
        drawShape(type, box, outline, background);
        break;
    case LabelImage:
        drawSlot(field, box);
        break;
    case Image: {
        const QByteArray bytes = QByteArray::fromBase64(
            field.attribute(QStringLiteral("picture"), QStringLiteral("text")).toLatin1());
        QImage image;
        // The picture is stretched to the box without keeping its proportions. Data that does not
        // load as PNG draws nothing, and the borders still follow.
        if (image.loadFromData(bytes, "PNG"))
            m_painter.drawImage(box, image);
        break;
    }
    case Diagram:
        drawDiagram(field, box);
        break;
    default:
        break;
    }
    // Borders come after the content, so a picture or chart that fills the box does not cover
    // them.
    if (!shape)
        drawBorders(field, box, pen);
}

// The two polygons pass pen and brush along with the path. The other shapes set them on the
// painter and rely on the restore in drawBandFields to undo that.
void TReportEngine::drawShape(int type, const QRect& box, const QPen& outline, const QColor& fill)
{
    const int L = box.left();
    const int T = box.top();
    const int W = box.width();
    const int H = box.height();
    // Fully transparent strokes and fills leave no ink.
    const bool stroked = outline.style() != Qt::NoPen && outline.color().alpha() > 0;
    const bool filled = fill.alpha() > 0;
    if (type == Rhombus || type == Triangle) {
        QPainterPath path;
        if (type == Rhombus) {
            // In a box of 100 by 60 at the origin the corners are (50,59), (100,30), (50,1) and
            // (1,30).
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
        // The stroke goes first, so a fill covers the inner half of the line.
        if (stroked)
            m_painter.strokePath(path, outline);
        if (filled)
            m_painter.fillPath(path, QBrush(fill));
        return;
    }
    if (!stroked && !filled)
        return;
    // Both are set explicitly, so a missing fill or stroke does not fall back to whatever the
    // painter holds.
    m_painter.setBrush(filled ? QBrush(fill) : QBrush(Qt::NoBrush));
    m_painter.setPen(stroked ? outline : QPen(Qt::NoPen));
    if (type == RoundedReactangle)
        m_painter.drawRoundedRect(QRect(L, T, std::max(0, W - 2), std::max(0, H - 2)), 4.0, 4.0);
    else if (type == Reactangle)
        m_painter.drawRect(QRect(L, T, std::max(0, W - 2), std::max(0, H - 2)));
    else
        m_painter.drawEllipse(box);
}

// Leaves the content of the box to the receivers of the drawing signal, which paint with the
// engine's own painter between this save and restore.
void TReportEngine::drawSlot(const QDomElement& field, const QRect& box)
{
    QRect bounds = box;
    m_painter.save();
    // Replaces the current clip, so a receiver's output is cut at the edges of this box.
    m_painter.setClipRect(bounds, Qt::ReplaceClip);
    QString name = field.attribute(QStringLiteral("value"));
    // "[photo]" is announced as "photo"; brackets are removed wherever they stand in the value.
    name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    // Receivers get this copy and the local bounds, so a change to either does not reach m_recNo
    // or the caller's box.
    int recNo = m_recNo;
    emit drawing(recNo, name, m_painter, bounds, m_reportPage);
    m_painter.restore();
}

void TReportEngine::drawDiagram(const QDomElement& field, const QRect& box)
{
    Chart chart;
    chart.setName(field.attribute(QStringLiteral("name")));
    chart.setOptions(flagAttribute(field, "showGrid"), flagAttribute(field, "showLegend"),
        flagAttribute(field, "showCaption"), flagAttribute(field, "showGraphCaption"),
        flagAttribute(field, "showPercent"),
        field.attribute(QStringLiteral("caption"), QStringLiteral("Example")),
        field.attribute(QStringLiteral("autoFillData"), "0").toInt() != 0);
    chart.clearData();
    chart.setParams(m_scaleX, m_scaleY, float(box.left()), float(box.top()));
    chart.resize(box.width(), box.height());
    // Here "0" asks the receivers for the data, while other values take it from the child elements
    // of the field.
    if (field.attribute(QStringLiteral("autoFillData"), "0") == "0") {
        // The chart is a local object painted a few lines below, so a receiver has to fill it
        // before the emit returns.
        emit setValueDiagram(chart);
    } else {
        for (QDomElement bar = field.firstChildElement(); !bar.isNull();
             bar = bar.nextSiblingElement()) {
            ChartGraph g;
            g.color = Chart::colorFromString(bar.attribute(QStringLiteral("color")));
            // The bar element itself is the context for the evaluation. A result that is not a
            // number gives a value of 0.
            g.value = evaluateField(
                bar, bar.attribute(QStringLiteral("value")), false, false, QString())
                          .toFloat();
            g.caption = bar.attribute(QStringLiteral("caption"));
            chart.setData(g, 0);
        }
    }
    chart.paintChart(&m_painter);
}

// The pen is taken by value, so the colour set for each side stays local.
void TReportEngine::drawBorders(const QDomElement& field, const QRect& box, QPen pen)
{
    const int L = box.left();
    const int T = box.top();
    const int W = box.width();
    const int H = box.height();
    // The right and bottom lines lie at L + W and T + H, one pixel beyond QRect::right() and
    // QRect::bottom(): a box at 0 with width 100 gets its right line at x 100.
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
        // A fully transparent line leaves no ink; a PDF stroke of one costs a
        // filled outline and a transparency state.
        const QColor c = Chart::colorFromString(field.attribute(QLatin1String(side.key)));
        if (c == kNoColor || c.alpha() == 0)
            continue;
        pen.setColor(c);
        m_painter.setPen(pen);
        m_painter.drawLine(side.line);
    }
}

void TReportEngine::drawLabelText(
    const QDomNode& band, const QDomElement& field, const QRect& box, bool draw)
{
    const int L = box.left();
    const int T = box.top();
    const int W = box.width();
    const int H = box.height();
    // Comes before boundingRect below, which measures with the painter's current font.
    fieldFont(field);
    // The value is evaluated in the measuring step as well, even for a field whose height is
    // fixed.
    const QString text = evaluateField(band, field.attribute(QStringLiteral("value")), false, false,
        field.attribute(QStringLiteral("format")));
    QPen textPen = m_painter.pen();
    textPen.setColor(
        Chart::colorFromString(applyHighlighting(field, HighlightFontColor).toString()));
    m_painter.setPen(textPen);
    int flags = fieldAlignment(field) | Qt::TextDontClip;
    if (field.attribute(QStringLiteral("textWrap"), "0") == "1")
        flags |= Qt::TextWordWrap;
    // The text keeps 10 pixels free on the left and ends short of the right edge. The maximum
    // stops a narrow box from turning inside out: with L 0 and W 12 the right edge is 10, not 6.
    const QRect rect(QPoint(L + 10, T), QPoint(std::max(L + 10, L + W - 6), T + H - 1));
    if (draw) {
        m_painter.drawText(rect, flags, text);
        return;
    }
    // The counting pass grows an auto-height band to fit its text; laying the
    // text out is the dearest part of a field, and only that band needs it.
    const bool autoHeight = field.attribute(QStringLiteral("autoHeight"), "0") == "1";
    if (!autoHeight || !m_painter.isActive())
        return;
    const QRect bounding = m_painter.boundingRect(rect, flags, text);
    // H already holds the growth caused by earlier auto-height fields, so the height only rises
    // and the tallest text decides it.
    if (bounding.height() > H && m_scaleY > 0) {
        QDomElement b = band.toElement();
        // Goes back to report units, rounded to the nearest: 250 pixels at a scale of 4 are 62.5
        // units and become 63.
        b.setAttribute(QStringLiteral("realHeight"),
            int(std::floor(bounding.height() / double(m_scaleY) + 0.5)));
    }
}
