/*
 * Draws a trend plot of one data series with grid, labels, highlight and cursor, and maps between
 * data values and pixels for drawing and for selecting. The layout and the x and y ranges are
 * shared state: layout and autoRange or other range settings have to be in place before the series
 * can be painted or a point selected by column. Painting goes from back to front and skips the
 * parts whose range or area is unusable. The free functions choose tick steps, first ticks and
 * time labels for the axes.
 */
#include "TPlotPainter.h"

#include "TPlotData.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const int kYLabelWidth = 40;
const int kXLabelHeight = 20;

// Pixel offsets far outside the picture are clamped before the int cast; they
// are clipped anyway and the cast would otherwise overflow.
int truncatedPixel(double value)
{
    // Casting NaN or an infinity to int is undefined, so such values become offset 0.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::max(-1.0e6, std::min(1.0e6, value)));
}

bool finitePoint(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

QPen linePen(const QColor& color)
{
    return QPen(QBrush(color), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

// The weight runs from 0, which gives b, to 256, which gives a; the shift by 8 divides by 256. A
// weight of 64 with channels 200 and 100 gives (12800 + 19200) >> 8 = 125. The result is opaque
// whatever the alpha of the inputs.
QColor blendColors(const QColor& a, const QColor& b, int weight)
{
    auto mix = [weight](int x, int y) { return (x * weight + y * (256 - weight)) >> 8; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), 255);
}

// Splits value into mantissa times a power of ten, with the mantissa's magnitude from 1 up to 10:
// 250 gives 2.5 and 2, 0.03 gives 3 and -2. Zero and non-finite values keep exponent 0; without
// the finite check an infinity would never leave the first loop.
void splitDecimal(double value, double* mantissa, int* exponent)
{
    *exponent = 0;
    double m = std::fabs(value);
    if (std::isfinite(m)) {
        if (m >= 10.0) {
            while (m >= 10.0) {
                m *= 0.1;
                ++*exponent;
            }
        } else if (m > 0.0 && m < 1.0) {
            while (m < 1.0) {
                m *= 10.0;
                --*exponent;
            }
        }
    }
    *mantissa = value < 0.0 ? -m : m;
}

// Returns a tick distance in data units that puts neighbouring ticks more than minSpacing pixels
// apart, or 0 when there is no usable step. Callers must test for 0 before looping, as a zero step
// would never advance.
double plotTickStep(double minSpacing, double pixelsPerUnit, bool timeAxis)
{
    // The smallest distance in data units that still leaves room for a label.
    const double raw = minSpacing / pixelsPerUnit;
    if (!std::isfinite(raw) || raw <= 0.0)
        return 0.0;
    double step;
    if (!timeAxis) {
        double mantissa;
        int exponent;
        splitDecimal(raw, &mantissa, &exponent);
        // Rounds up to 2, 5 or 10 so that labels fall on round numbers. A spacing of 13 pixels at
        // 2 pixels per unit gives raw 6.5, hence a step of 10.
        mantissa = mantissa <= 2.0 ? 2.0 : mantissa <= 5.0 ? 5.0 : 10.0;
        step = mantissa * std::pow(10.0, exponent);
    } else if (raw <= 1.0) {
        step = 1.0;
    } else {
        // Used when none of the shorter steps is long enough; the multiplication below then
        // stretches it to whole hours.
        step = 3600.0;
        for (double candidate : { 5.0, 10.0, 30.0, 60.0, 300.0, 600.0, 1800.0 }) {
            if (candidate >= raw) {
                step = candidate;
                break;
            }
        }
    }
    // Takes the smallest multiple of step that is strictly wider than minSpacing. For raw 5000 s
    // the hour step becomes (1 + 1) * 3600 = 7200 s; a step that exactly equals raw is doubled.
    step = (std::floor(minSpacing / (step * pixelsPerUnit)) + 1.0) * step;
    if (!std::isfinite(step) || step <= 0.0)
        return 0.0;
    return step;
}

// The first multiple of step at or above min: for step 5, a min of 7 gives 10 and a min of -3
// gives 0. The step must not be zero.
double firstPlotTick(double min, double step)
{
    double t = std::floor(min / step) * step;
    if (min > t)
        t += step;
    return t;
}

QString plotTimeLabel(double seconds, const QString& pattern)
{
    // UTC from 64-bit milliseconds: a clock label must not move with the
    // machine's time zone, and long recordings must not wrap.
    const double ms = seconds * 1000.0;
    // Written as a negated comparison so that NaN is refused too, before the cast to 64 bits.
    if (!(std::fabs(ms) < 9.0e15))
        return QString();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC).toString(pattern);
}

// Splits the picture into plot, x labels and y labels. At 400 by 200 with the x axis visible, the
// plot spans columns 40 to 400 and rows 0 to 180; without the axis it reaches down to row 200.
void TPlotPainter::layout(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    m_plot = { kYLabelWidth, 0, w, m_xAxisVisible ? h - kXLabelHeight : h };
    m_xLabels = { kYLabelWidth, h - kXLabelHeight, w, h };
    m_yLabels = { 0, 0, kYLabelWidth, m_plot.bottom };
}

bool TPlotPainter::isLaidOut() const
{
    return !m_plot.isEmpty() || !m_yLabels.isEmpty();
}

void TPlotPainter::setHighlight(double from, double to, const QColor& color)
{
    m_highlightFrom = from;
    m_highlightTo = to;
    m_highlightColor = color;
}

// Returns false only when the x range is empty or NaN. With the value cursor x is kept as given;
// otherwise the selection snaps to a data point, and stays as it was if the column lies outside
// the plot.
bool TPlotPainter::setSelectedX(double x)
{
    if (!(m_xMin < m_xMax))
        return false;
    if (m_valueCursor)
        m_selectedX = x;
    else
        selectByColumn(truncatedPixel(m_plot.left + (x - m_xMin) * sx()));
    return true;
}

// Without clampToRange the value cursor may take a value outside the x range, extrapolated from a
// column beside the plot. With it, such columns select the nearer end of the range.
void TPlotPainter::selectAtColumn(int column, bool clampToRange)
{
    if (!m_valueCursor) {
        selectByColumn(column);
        return;
    }
    if (clampToRange && column <= m_plot.left)
        m_selectedX = m_xMin;
    else if (clampToRange && column > m_plot.right)
        m_selectedX = m_xMax;
    else if (m_plot.right > m_plot.left)
        m_selectedX = valueAtColumn(column);
}

void TPlotPainter::autoRange(bool x, bool y)
{
    if (m_data == nullptr)
        return;
    const int n = m_data->count();
    if (n < 1)
        return;
    // Non-finite values are left out of the fit: one bad value must not hide
    // the whole trend.
    auto scan = [&](bool ofX, double* lowest, double* highest) {
        // Reports whether any finite value was seen. When none was, the axis keeps its earlier
        // range.
        bool found = false;
        for (int i = 0; i < n; ++i) {
            const double v = ofX ? m_data->x(i) : m_data->y(i);
            if (!std::isfinite(v))
                continue;
            if (!found) {
                *lowest = *highest = v;
                found = true;
            } else if (v > *highest) {
                *highest = v;
            } else if (v < *lowest) {
                *lowest = v;
            }
        }
        return found;
    };
    double lo = 0.0;
    double hi = 0.0;
    if (x && scan(true, &lo, &hi)) {
        // A 5 % margin keeps the extreme points off the edges: values from 10 to 30 give a range
        // of 9 to 31.
        m_xMin = lo - 0.05 * (hi - lo);
        m_xMax = hi + 0.05 * (hi - lo);
    }
    if (y && scan(false, &lo, &hi)) {
        if (lo == hi) {
            // A flat trend still needs a range: one unit around zero,
            // otherwise 1 % of the value either side.
            const double half = lo == 0.0 ? 1.0 : 0.01 * std::fabs(lo);
            m_yMin = lo - half;
            m_yMax = lo + half;
        } else {
            m_yMin = lo - 0.05 * (hi - lo);
            m_yMax = hi + 0.05 * (hi - lo);
        }
    }
}

bool TPlotPainter::hasSeries() const
{
    return m_data != nullptr && xRangeValid() && yRangeValid() && !m_plot.isEmpty();
}

bool TPlotPainter::xRangeValid() const
{
    // Two finite ends can still lie so far apart that their difference overflows, so the span is
    // tested as well.
    const double span = m_xMax - m_xMin;
    return std::isfinite(m_xMin) && std::isfinite(m_xMax) && std::isfinite(span) && span > 0.0;
}

bool TPlotPainter::yRangeValid() const
{
    const double span = m_yMax - m_yMin;
    return std::isfinite(m_yMin) && std::isfinite(m_yMax) && std::isfinite(span) && span > 0.0;
}

double TPlotPainter::sx() const
{
    return (m_plot.right - m_plot.left) / (m_xMax - m_xMin);
}

// Negative for a valid range, because rows grow downwards while values grow upwards. Callers that
// need a scale take its absolute value.
double TPlotPainter::sy() const
{
    return (m_plot.top - m_plot.bottom) / (m_yMax - m_yMin);
}

// Neither rounded nor clamped, so the result can be far outside the plot or non-finite; callers
// check it before drawing.
double TPlotPainter::columnOf(double x) const
{
    return m_plot.left + (x - m_xMin) * sx();
}

double TPlotPainter::rowOf(double y) const
{
    return m_plot.bottom + (y - m_yMin) * sy();
}

int TPlotPainter::roundedColumn(double x) const
{
    return m_plot.left + truncatedPixel((x - m_xMin) * sx() + 0.5);
}

int TPlotPainter::roundedRow(double y) const
{
    return m_plot.bottom + truncatedPixel((y - m_yMin) * sy() + 0.5);
}

// The inverse of columnOf. It divides by the plot's width, so callers make sure that this is not
// zero.
double TPlotPainter::valueAtColumn(int column) const
{
    return m_xMin + (column - m_plot.left) * (m_xMax - m_xMin) / (m_plot.right - m_plot.left);
}

// Selects the first point at or right of the column, or the last point if there is none further
// right. Nothing changes without data, with an invalid range, or for a column on or beyond the
// plot's edges.
void TPlotPainter::selectByColumn(int column)
{
    if (m_data == nullptr || !xRangeValid() || !yRangeValid() || m_plot.isEmpty())
        return;
    const int n = m_data->count();
    if (n < 1 || column <= m_plot.left || column >= m_plot.right)
        return;
    const double target = valueAtColumn(column);
    // A binary search, which relies on ascending x. It ends with low at the first point not below
    // target: for x values 1, 3, 5 and target 3.5, low is 2, which selects 5.
    int low = 0;
    int high = n - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (target > m_data->x(middle))
            low = middle + 1;
        else
            high = middle - 1;
    }
    m_selectedX = m_data->x(std::min(low, n - 1));
}

bool TPlotPainter::insidePlot(int column, int row) const
{
    return column >= m_plot.left && column <= m_plot.right && row >= m_plot.top
        && row <= m_plot.bottom;
}

void TPlotPainter::paint(QPainter& painter, const QSize& size) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    // Drawn before the grid and the series so that it lies behind them.
    drawHighlight(painter);
    if (!m_plot.isEmpty()) {
        drawYAxis(painter);
        drawXAxis(painter, size);
    }
    if (hasSeries()) {
        // The clip and antialiasing are for the series alone; the restore below removes both
        // before the cursor and title are drawn.
        painter.save();
        painter.setClipRect(
            QRect(m_plot.left, m_plot.top, m_plot.right - m_plot.left, m_plot.bottom - m_plot.top));
        painter.setRenderHint(QPainter::Antialiasing, true);
        switch (m_style) {
        case Points:
            drawPoints(painter);
            break;
        case Line:
        case LinePoints:
            drawLine(painter);
            break;
        case Bars:
            drawBars(painter);
            break;
        default:
            break;
        }
        painter.restore();
    }
    if (m_valueCursor)
        drawCursor(painter);
    if (!m_title.isEmpty()) {
        QFont font("Helvetica", 10);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(m_color);
        painter.drawText(m_plot.left + 4, m_plot.top + painter.fontMetrics().height(), m_title);
    }
}

void TPlotPainter::drawHighlight(QPainter& painter) const
{
    // Equal ends mean that no highlight is set.
    if (!hasSeries() || m_highlightFrom == m_highlightTo)
        return;
    int a = roundedColumn(m_highlightFrom);
    int b = roundedColumn(m_highlightTo);
    // The ends may be given in either order.
    if (b < a)
        std::swap(a, b);
    if (a > m_plot.right || b < m_plot.left)
        return;
    const int from = std::max(a, m_plot.left);
    const int to = std::min(b, m_plot.right); // exclusive
    if (to > from)
        painter.fillRect(
            QRect(from, m_plot.top, to - from, m_plot.bottom - m_plot.top), m_highlightColor);
}

void TPlotPainter::drawYAxis(QPainter& painter) const
{
    if (!yRangeValid())
        return;
    painter.setFont(QFont());
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    // The font's height is the spacing, so labels on neighbouring ticks do not overlap. The scale
    // is negative here, hence the absolute value.
    const double step = plotTickStep(h, std::fabs(sy()), false);
    if (step <= 0.0)
        return;
    const QPen gridPen(QBrush(QColor(192, 192, 192)), 1.0, Qt::DotLine);
    const QPen labelPen(QColor(128, 128, 128));
    // Ticks climb from the bottom of the plot, so their rows shrink and the loop ends at the top
    // row.
    for (double t = firstPlotTick(m_yMin, step); roundedRow(t) > 0; t += step) {
        const int row = roundedRow(t);
        painter.setPen(gridPen);
        painter.drawLine(m_plot.left, row, m_plot.right, row);
        // The format is handed to a printf-style function with one double, so it must hold a
        // single floating-point conversion.
        const QString label = QString::asprintf(m_yFormat.toUtf8().constData(), t);
        painter.setPen(labelPen);
        painter.drawText(kYLabelWidth - metrics.horizontalAdvance(label) - 5, row + h / 2, label);
        // When step is too small to change t at double precision, the loop would otherwise never
        // end.
        if (t + step == t)
            break;
    }
}

QString TPlotPainter::xLabel(double t) const
{
    // The time format decides the kind of axis: when it is empty, values are written as numbers.
    if (m_timeFormat.isEmpty())
        return QString::asprintf(m_xFormat.toUtf8().constData(), t);
    return plotTimeLabel(t, m_timeFormat);
}

void TPlotPainter::drawXAxis(QPainter& painter, const QSize& size) const
{
    if (!xRangeValid())
        return;
    painter.setFont(QFont());
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const bool timeAxis = !m_timeFormat.isEmpty();
    // The format string's own width stands in for a label's width, as the labels are not known
    // until the step is; 10 pixels are added as a gap.
    const double spacing = metrics.horizontalAdvance(timeAxis ? m_timeFormat : m_xFormat) + 10.0;
    const double step = plotTickStep(spacing, sx(), timeAxis);
    if (step <= 0.0)
        return;
    const QPen gridPen(QBrush(QColor(192, 192, 192)), 1.0, Qt::DotLine);
    const QPen labelPen(QColor(128, 128, 128));
    const int w = size.width();
    // Runs to the picture's right edge.
    for (double t = firstPlotTick(m_xMin, step); roundedColumn(t) < w; t += step) {
        const int column = roundedColumn(t);
        painter.setPen(gridPen);
        painter.drawLine(column, m_plot.top, column, m_plot.bottom);
        if (m_xAxisVisible) {
            const QString label = xLabel(t);
            painter.setPen(labelPen);
            painter.drawText(
                column - metrics.horizontalAdvance(label) / 2, size.height() - h + 5, label);
        }
        if (t + step == t)
            break;
    }
}

void TPlotPainter::drawPoints(QPainter& painter) const
{
    const int n = m_data->count();
    for (int i = 0; i < n; ++i) {
        const double x = m_data->x(i);
        const double y = m_data->y(i);
        if (!finitePoint(x, y))
            continue;
        // Moving the corner by 3 centres the 6-pixel square on the point.
        painter.fillRect(QRect(roundedColumn(x) - 3, roundedRow(y) - 3, 6, 6), m_color);
    }
}

void TPlotPainter::drawLine(QPainter& painter) const
{
    const int n = m_data->count();
    if (n < 2)
        return;
    painter.setPen(linePen(m_color));
    // The width of one pixel in x units. Points closer together than this are merged.
    const double d = 1.0 / sx();
    int i = 0;
    // Skips to the last point before the range, so that the segment entering from the left is
    // still drawn. The negated comparison also steps over a NaN x.
    while (i < n - 1 && !(m_data->x(i + 1) >= m_xMin))
        ++i;
    // Tests the segment's start, so the one that leaves on the right is drawn as well and cut off
    // by the clip.
    while (i < n - 1 && m_data->x(i) < m_xMax) {
        const double xi = m_data->x(i);
        const double yi = m_data->y(i);
        const double xNext = m_data->x(i + 1);
        if (xNext - xi >= d) {
            const double yNext = m_data->y(i + 1);
            const QPointF from(columnOf(xi), rowOf(yi));
            if (finitePoint(from.x(), from.y()) && finitePoint(columnOf(xNext), rowOf(yNext)))
                painter.drawLine(from, QPointF(columnOf(xNext), rowOf(yNext)));
            if (m_style == LinePoints && finitePoint(from.x(), from.y()))
                painter.fillRect(
                    QRect(truncatedPixel(from.x() - 2), truncatedPixel(from.y() - 2), 4, 4),
                    Qt::black);
            ++i;
            continue;
        }
        // Points within one pixel of x collapse into one vertical stroke.
        double lowest = yi;
        double highest = yi;
        int j = i + 1;
        while (j < n && m_data->x(j) - xi < d) {
            // Reads the point before j, so the point that ends the run is left for the next pass,
            // which starts there and joins on to this stroke.
            const double v = m_data->y(j - 1);
            if (v > highest)
                highest = v;
            else if (v < lowest)
                lowest = v;
            ++j;
        }
        if (finitePoint(lowest, highest)) {
            const int column = roundedColumn(xi);
            painter.drawLine(column, roundedRow(lowest), column, roundedRow(highest));
        }
        // A NaN x ends no run, so step on at least one point.
        i = std::max(j - 1, i + 1);
    }
}

// Points are taken in pairs, 0 with 1, 2 with 3, and each pair is drawn as one line with a square
// at both ends. An odd point at the end has no partner and is not drawn.
void TPlotPainter::drawBars(QPainter& painter) const
{
    const int n = m_data->count();
    painter.setPen(linePen(m_color));
    int i = 0;
    // Steps by two to keep the pairing. The first point's x decides for the whole pair, so a pair
    // that starts before the range is left out even if it ends inside.
    while (i < n && !(m_data->x(i) >= m_xMin))
        i += 2;
    while (i < n - 1 && m_data->x(i) < m_xMax) {
        const QPointF a(columnOf(m_data->x(i)), rowOf(m_data->y(i)));
        const QPointF b(columnOf(m_data->x(i + 1)), rowOf(m_data->y(i + 1)));
        if (finitePoint(a.x(), a.y()) && finitePoint(b.x(), b.y())) {
            painter.drawLine(a, b);
            painter.fillRect(QRectF(a.x() - 3, a.y() - 3, 6, 6), m_color);
            painter.fillRect(QRectF(b.x() - 3, b.y() - 3, 6, 6), m_color);
        }
        i += 2;
    }
}

void TPlotPainter::drawCursor(QPainter& painter) const
{
    if (m_data == nullptr || !xRangeValid() || m_plot.isEmpty())
        return;
    // A selection outside the range is not drawn; NaN fails both comparisons and is left out too.
    if (!(m_xMin <= m_selectedX && m_selectedX <= m_xMax))
        return;
    painter.setPen(QPen(QBrush(QColor(160, 160, 164)), 1.5, Qt::SolidLine));
    const int column = roundedColumn(m_selectedX);
    painter.drawLine(column, m_plot.top, column, m_plot.bottom);
}
