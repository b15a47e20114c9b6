/*
 * Draws a bar chart from graphs whose heights are kept as fractions. setData appends a graph and
 * rescales the whole list, since a new largest value changes the older bars too. paintChart
 * changes no state: it works out the layout from the latest size, scale, offset and options, so
 * those setters can be called in any order before it. The constructor starts the list with four
 * example graphs.
 */
#include "Chart.h"

#include "TReportFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRectF>
#include <QStringList>

#include <algorithm>

Chart::Chart()
    : m_font(TReportFont::font(TReportFont::DefaultPointSize))
{
    const struct
    {
        const char* caption;
        float value;
        const char* color;
    } examples[] = {
        { "Graph 1", 150, "rgba(255,255,0,255)" },
        { "Graph 2", 70, "rgba(0,0,255,255)" },
        { "Graph 3", 220, "rgba(255,0,0,255)" },
        { "Graph 4", 30, "rgba(0,128,128,255)" },
    };
    for (const auto& e : examples) {
        ChartGraph g;
        g.caption = QString::fromLatin1(e.caption);
        g.value = e.value;
        g.color = colorFromString(QString::fromLatin1(e.color));
        // With reference 0 the largest value becomes 1. After the last call 220 has 1.0, 150 about
        // 0.68 and 30 about 0.14.
        setData(g, 0);
    }
    m_caption = QStringLiteral("Example 1");
}

void Chart::setData(const ChartGraph& graph, float reference)
{
    m_graphs.append(graph);
    float largest = 0;
    for (const ChartGraph& g : qAsConst(m_graphs))
        largest = std::max(largest, g.value);
    // A chart of zero or negative values gets flat bars instead of a division by zero.
    for (ChartGraph& g : m_graphs) {
        // The reference of the latest call applies to the whole list. Values 50 and 150 with
        // reference 200 give fractions 0.25 and 0.75 and m_valueScale 200 / 150 = 1.33.
        if (reference == 0) {
            g.scaledValue = largest > 0 ? g.value / largest : 0;
            m_valueScale = 1.0f;
        } else {
            g.scaledValue = g.value / reference;
            m_valueScale = largest > 0 ? reference / largest : 1.0f;
        }
    }
}

void Chart::setParams(float scaleX, float scaleY, float offsetX, float offsetY)
{
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
}

void Chart::setOptions(bool showGrid, bool showLegend, bool showCaption, bool showGraphCaption,
    bool showPercent, const QString& caption, bool autoFillData)
{
    m_showGrid = showGrid;
    m_showLegend = showLegend;
    m_showCaption = showCaption;
    m_showGraphCaption = showGraphCaption;
    m_showPercent = showPercent;
    m_caption = caption;
    m_autoFillData = autoFillData;
    // Unscaled widths; paintChart multiplies them by the current scale, so a later setParams still
    // takes effect.
    m_legendWidth = showLegend ? 110 : 30;
    m_bottomMargin = 10;
}

void Chart::resize(int width, int height)
{
    m_width = std::max(0, width);
    m_height = std::max(0, height);
}

void Chart::paintChart(QPainter* painter) const
{
    const float sx = m_scaleX, sy = m_scaleY, ox = m_offsetX, oy = m_offsetY;
    const int W = m_width, H = m_height;
    const int T = int(50 * sy);
    const int L = int(20 * sx);
    const int Lg = int(m_legendWidth * sx);
    const int Bm = int(m_bottomMargin * sy);

    if (m_showCaption) {
        QFont font = m_font;
        font.setBold(true);
        painter->setFont(font);
        const int fh = int(QFontMetrics(m_font).height() * sy);
        painter->drawText(QRectF(ox, oy + fh, W, T), Qt::AlignHCenter | Qt::AlignTop, m_caption);
        // Legend and labels below use this plain font. With the caption off they use whatever font
        // the painter already has.
        font.setBold(false);
        painter->setFont(font);
    }

    // Pixels for a fraction of 1. With H 300, T 50 and Bm 10 that is 240. A value scale of 1.33
    // makes it 320, so a largest fraction of 0.75 still fills 240.
    const int CH = int((H - T - Bm) * m_valueScale);
    const int b = int(H - 1 - Bm + oy);
    const int n = m_graphs.size();
    // Whole pixels per bar: 270 over four graphs gives 67 and leaves two at the right. With more
    // graphs than pixels it is 0 and the bars are skipped.
    const int S = n > 0 ? (W - Lg - L) / n : 0;
    for (int i = 0; i < n; ++i) {
        const ChartGraph& g = m_graphs.at(i);
        const int x = int(L + 1 + i * S + ox);
        // A negative value puts top below the base line, hence the min and max in the rectangle. A
        // zero value still fills two rows, b - 1 and b.
        const int top = b - 1 - int(g.scaledValue * CH);
        if (S > 0)
            painter->fillRect(
                QRect(QPoint(x, std::min(top, b)), QPoint(x + S - 1, std::max(top, b))), g.color);
        if (m_showLegend) {
            const int r = 123 + 20 * i;
            painter->drawText(QRectF(W + ox - Lg + 20 * sx, (r - 3) * sy + oy, Lg, 20 * sy),
                Qt::AlignLeft, QStringLiteral("         ") + g.caption);
            painter->fillRect(
                QRectF(W + ox - Lg + 25 * sx, r * sy + oy, 10 * sx, 10 * sy), g.color);
        }
    }
    // A second pass, because each label is a little wider than its bar and the next bar would
    // otherwise paint over its edge.
    if (m_showGraphCaption) {
        for (int i = 0; i < n; ++i) {
            const ChartGraph& g = m_graphs.at(i);
            // The percentage is the share of the reference, or of the largest value when the
            // reference is 0.
            const QString text = m_showPercent
                ? QString::number(double(g.scaledValue) * 100, 'f', 1) + QLatin1Char('%')
                : QString::number(double(g.value), 'g', 6);
            painter->drawText(QRectF(L + 1 + i * S + ox, H + oy - g.scaledValue * CH - 20 * sy - Bm,
                                  S + 5 * sx, 20 * sy),
                Qt::AlignCenter, text);
        }
    }

    const int axisRow = int(H + oy - 1 - Bm);
    painter->drawLine(int(L + ox), axisRow, int(W + ox - Lg + 20 * sx), axisRow);
    painter->drawText(
        QPoint(int(W + ox - Lg + 30 * sx), int(H + oy - 1 - Bm + 5 * sy)), QStringLiteral("X"));
    painter->drawLine(int(L + ox), axisRow, int(L + ox), int(T + oy - 10 * sy));
    painter->drawText(QPoint(int(L + ox - 2 * sx), int(T + oy - 15 * sy)), QStringLiteral("Y"));

    if (m_showGrid) {
        // Quarters of CH, so with a reference the top line stands for the reference and not for
        // the tallest bar.
        const int q = CH / 4;
        for (int k = 4; k >= 1; --k) {
            const int row = int(H + oy - 2 * sy - Bm - k * q);
            painter->drawLine(int(L + ox - 5), row, int(W + ox - Lg + 5), row);
        }
    }
}

// Read in place: a report parses every colour of every field each time it
// draws the field.
QColor Chart::colorFromString(const QString& text)
{
    const int open = text.indexOf(QLatin1Char('('));
    const int start = open < 0 ? 0 : open + 1;
    const int close = text.indexOf(QLatin1Char(')'), start);
    // Refers to the characters of text without copying. Without brackets the whole text is read,
    // and without a closing one the rest of it.
    const QStringRef inner = text.midRef(start, close < 0 ? -1 : close - start);
    int c[4] = { 0, 0, 0, 0 };
    int from = 0;
    for (int k = 0; k < 4; ++k) {
        const int comma = inner.indexOf(QLatin1Char(','), from);
        bool ok = false;
        const int v = inner.mid(from, comma < 0 ? -1 : comma - from).trimmed().toInt(&ok);
        // Out-of-range numbers are clamped and unreadable ones become 0. Missing components stay
        // 0, so "rgba(255,0,0)" has alpha 0 and is fully transparent.
        c[k] = ok ? std::clamp(v, 0, 255) : 0;
        if (comma < 0)
            break;
        from = comma + 1;
    }
    return QColor(c[0], c[1], c[2], c[3]);
}
