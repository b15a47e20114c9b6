/*
 * Divides a plot's rectangle into bands, draws its grid and labels, and turns data values into
 * pixels for lines, points and pairs. layout comes first, since everything else uses the
 * rectangles it sets. The data methods divide by the axis ranges, and canDrawData tells whether
 * that is possible. beginData then sets the clip and the line pen that the data methods rely on;
 * the colour passed to them is for the markers.
 */
#include "TPlotFrame.h"

#include "TEcgPaper.h"
#include "TPlotPainter.h"
#include "TReportFont.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A NaN or infinite value in the data, or a range of zero, ends up as such a point.
bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Far more ticks than any page holds: a bound for absurd ranges.
constexpr int kMaxTicks = 100000;

// Tick k counted from the first, not summed step by step, and a tick within
// rounding of zero is zero: -0.5 + 5 × 0.1 summed prints "-0.0".
double tickValue(double first, int k, double step)
{
    const double t = first + k * step;
    return std::fabs(t) < step * 1e-9 ? 0.0 : t;
}

// A tick's label: where its baseline starts and the line box it fills.
struct TAxisLabel
{
    QString text;
    QPoint at;
    QRect box;
    int tick = 0; // the tick's row or column
};

// Text is placed by its baseline, the box by its top. With ascent 12, descent 3 and the baseline
// at row 100, the box fills rows 88 to 102.
TAxisLabel axisLabel(const QFontMetrics& metrics, const QString& text, const QPoint& at, int tick)
{
    const QRect box(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(text),
        metrics.ascent() + metrics.descent());
    return { text, at, box, tick };
}

// Moves text and box together but not the tick, so the grid line stays at its true value.
void moveLabel(TAxisLabel& label, int dx, int dy)
{
    label.at += QPoint(dx, dy);
    label.box.translate(dx, dy);
}

// Into the field, whose clip would cut it; a label taller or wider than the
// field keeps its top left corner in it.
void fitInside(TAxisLabel& label, const QRect& area)
{
    // The left and top edges are checked last and so win. In columns 0 to 99, a label at 90 to 109
    // moves to 80 to 99, while one at -5 to 120 is too wide and moves to 0 to 125.
    int dx = 0;
    int dy = 0;
    if (label.box.right() > area.right())
        dx = area.right() - label.box.right();
    if (label.box.left() + dx < area.left())
        dx = area.left() - label.box.left();
    if (label.box.bottom() > area.bottom())
        dy = area.bottom() - label.box.bottom();
    if (label.box.top() + dy < area.top())
        dy = area.top() - label.box.top();
    moveLabel(label, dx, dy);
}

} // namespace

void TPlotFrame::layout(const QPaintDevice* device, const QRect& target)
{
    // Reset first, so that a missing device or one without a physical size does not keep the
    // previous scale.
    xPixelsPerMm = 0.0;
    yPixelsPerMm = 0.0;
    if (device != nullptr && device->widthMM() > 0)
        xPixelsPerMm = static_cast<double>(device->width()) / device->widthMM();
    if (device != nullptr && device->heightMM() > 0)
        yPixelsPerMm = static_cast<double>(device->height()) / device->heightMM();
    const int left = target.left();
    const int top = target.top();
    const int right = target.right();
    const int bottom = target.bottom();
    this->target = target;
    const int labelBand = truncatePixel(mmToPixels(10.0));
    const int timeHeight = truncatePixel(5.0 * yPixelsPerMm);
    // With time labels the plot gives up 5 mm at the bottom: at 10 pixels per mm, a target ending
    // at row 499 has its plot end at row 449. Without them it runs down to 499.
    plot = QRect(
        QPoint(left + labelBand, top), QPoint(right, showXLabels ? bottom - timeHeight : bottom));
    timeBand = QRect(QPoint(left + labelBand, bottom - timeHeight), QPoint(right, bottom));
    valueBand = QRect(QPoint(left, top), QPoint(left + labelBand, plot.bottom()));
}

double TPlotFrame::sx() const
{
    return (plot.right() - plot.left()) / (xMax - xMin);
}

// Negative, because rows grow downward while values grow upward. A range of 50 to 200 over rows 0
// to 300 gives -2 pixels per unit.
double TPlotFrame::sy() const
{
    return (plot.top() - plot.bottom()) / (yMax - yMin);
}

// With that scale the value 125 lands on row 75 × -2 + 300 = 150.
QPointF TPlotFrame::map(double x, double y) const
{
    return QPointF((x - xMin) * sx() + plot.left(), (y - yMin) * sy() + plot.bottom());
}

// A NaN limit fails these comparisons too, so it also counts as not drawable.
bool TPlotFrame::canDrawData() const
{
    return xMax - xMin > 0.0 && yMax - yMin > 0.0 && plot.right() > plot.left()
        && plot.bottom() > plot.top();
}

// Collects the ticks of both axes, shifts their labels apart, and only then paints. An axis whose
// range is not positive gets no ticks, while the other is still drawn.
void TPlotFrame::drawAxes(QPainter& painter) const
{
    if (plot.right() <= plot.left() || plot.bottom() <= plot.top())
        return;
    painter.save();
    const QPen gridPen(
        QBrush(Qt::lightGray), mmToPixels(0.1), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen labelPen(Qt::darkGray);
    painter.setFont(TReportFont::font(8));
    const QFontMetrics metrics = painter.fontMetrics();
    const int textHeight = metrics.height();
    // The pattern itself, such as "mm:ss", is measured in place of a real label to space the
    // ticks.
    const int labelWidth = metrics.horizontalAdvance(xTimeFormat);

    // The time ticks first: their labels are what the lowest value label must clear.
    std::vector<TAxisLabel> times;
    if (xMax - xMin > 0.0) {
        const double scale = sx();
        // Without a pattern a label spans nothing: the smallest step, 1 s.
        const double step = labelWidth > 0 ? plotTickStep(labelWidth, scale, true) : 1.0;
        const double first = step > 0.0 ? firstPlotTick(xMin, step) : 0.0;
        for (int k = 0; step > 0.0; ++k) {
            const double t = tickValue(first, k, step);
            // Rounded to the nearest pixel: 12.6 pixels from the left edge becomes 13. A tick on
            // the right edge or past it ends the loop.
            const int column = truncatePixel(std::floor((t - xMin) * scale + 0.5)) + plot.left();
            if (!(column < plot.right()))
                break;
            // Hidden labels stay in the list as empty texts, because their ticks still draw grid
            // lines.
            const QString label = showXLabels ? plotTimeLabel(t, xTimeFormat) : QString();
            times.push_back(axisLabel(metrics, label,
                QPoint(column - metrics.horizontalAdvance(label) / 2, plot.bottom() + textHeight),
                column));
            // Where values are so large that adding a step no longer changes them, the ticks could
            // not advance.
            if (t + step == t || k == kMaxTicks)
                break;
        }
        if (showXLabels) {
            for (TAxisLabel& label : times)
                fitInside(label, target);
            // The last label, pulled in from the right edge, may reach the one before.
            for (size_t i = times.size(); i-- > 1;) {
                // Box edges are inclusive, hence the + 1: a box ending at 120 and the next
                // starting at 118 overlap by 3, and the move makes the first end at 117. Going
                // from right to left passes a shift on to the labels before it.
                const int overlap = times[i - 1].box.right() - times[i].box.left() + 1;
                if (overlap > 0)
                    moveLabel(times[i - 1], -overlap, 0);
            }
        }
    }

    std::vector<TAxisLabel> values;
    if (yMax - yMin > 0.0) {
        const double scale = sy();
        // The scale is negative here, and its sign is turned to give pixels per unit as a positive
        // number.
        const double step = plotTickStep(textHeight, -scale, false);
        // Held in a variable so that constData stays valid through the loop.
        const QByteArray format = yFormat.toUtf8();
        const double first = step > 0.0 ? firstPlotTick(yMin, step) : 0.0;
        for (int k = 0; step > 0.0; ++k) {
            const double t = tickValue(first, k, step);
            const int row = truncatePixel(std::floor((t - yMin) * scale + 0.5)) + plot.bottom();
            if (!(row > plot.top()))
                break;
            const QString text = QString::asprintf(format.constData(), t);
            // Right-aligned 1 mm short of the band's edge, with the baseline half a text height
            // below the grid line so that the text sits beside it.
            values.push_back(axisLabel(metrics, text,
                QPoint(truncatePixel(
                           valueBand.right() - metrics.horizontalAdvance(text) - mmToPixels(1.0)),
                    row + textHeight / 2),
                row));
            if (t + step == t || k == kMaxTicks)
                break;
        }
        // Each label moved only as far as it takes to read it whole: into the
        // field, above the time labels and clear of its neighbours, from the
        // bottom up, then from the top down for one cut at the top.
        for (size_t i = 0; i < values.size(); ++i) {
            TAxisLabel& label = values[i];
            fitInside(label, target);
            for (const TAxisLabel& time : times)
                if (!time.text.isEmpty() && label.box.intersects(time.box))
                    moveLabel(label, 0, time.box.top() - 1 - label.box.bottom());
            // Values run upward, so i - 1 is the label below. If that one's top is 200 and this
            // bottom 205, the move is -6 and this label ends at 199.
            if (i > 0 && label.box.bottom() >= values[i - 1].box.top())
                moveLabel(label, 0, values[i - 1].box.top() - 1 - label.box.bottom());
        }
        for (size_t i = values.size(); i-- > 0;) {
            TAxisLabel& label = values[i];
            if (label.box.top() < target.top())
                moveLabel(label, 0, target.top() - label.box.top());
            // In this downward pass i + 1 is the label above, already in its final place.
            if (i + 1 < values.size() && label.box.top() <= values[i + 1].box.bottom())
                moveLabel(label, 0, values[i + 1].box.bottom() + 1 - label.box.top());
        }
    }
    for (const TAxisLabel& value : values) {
        painter.setPen(gridPen);
        painter.drawLine(plot.left(), value.tick, plot.right(), value.tick);
        painter.setPen(labelPen);
        painter.drawText(value.at, value.text);
    }
    for (const TAxisLabel& time : times) {
        painter.setPen(gridPen);
        painter.drawLine(time.tick, plot.top(), time.tick, plot.bottom());
        if (showXLabels) {
            painter.setPen(labelPen);
            painter.drawText(time.at, time.text);
        }
    }
    painter.restore();
}

// Leaves the clip and pen set on the painter; restoring them is up to the caller.
void TPlotFrame::beginData(QPainter& painter, const QColor& color) const
{
    painter.setClipRect(plot);
    painter.setPen(
        QPen(QBrush(color), mmToPixels(0.4), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
}

void TPlotFrame::drawMarker(QPainter& painter, QPointF point, const QColor& color, bool snap) const
{
    if (!finitePoint(point))
        return;
    const int side = truncatePixel(mmToPixels(1.2));
    // Adding a half before truncating takes 10.6 to 11, so snapped markers start on whole pixels.
    if (snap)
        point = QPointF(truncatePixel(point.x() + 0.5), truncatePixel(point.y() + 0.5));
    painter.fillRect(QRectF(point.x() - side / 2, point.y() - side / 2, side, side), color);
}

// Needs x in ascending order. Fewer than two points draw nothing, not even a marker.
void TPlotFrame::drawPolyline(QPainter& painter, const std::vector<double>& x,
    const std::vector<double>& y, const QColor& color, bool markers) const
{
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    int i = 0;
    // Stops at the last point before xMin so that the line enters from the left edge: with xMin 10
    // and x of 4, 8, 12 it starts at 8, and the clip cuts the part outside.
    while (i < n - 1 && x[i + 1] < xMin)
        ++i;
    if (i >= n - 1)
        return;
    if (markers)
        drawMarker(painter, map(x[i], y[i]), color, false);
    // The segment that crosses xMax is still drawn. A point that is not finite leaves a gap, and
    // the line resumes after it.
    for (; i < n - 1 && x[i] < xMax; ++i) {
        const QPointF a = map(x[i], y[i]);
        const QPointF b = map(x[i + 1], y[i + 1]);
        if (finitePoint(a) && finitePoint(b))
            painter.drawLine(a, b);
        if (markers)
            drawMarker(painter, b, color, false);
    }
}

// Has no range check of its own; the clip from beginData hides points outside the plot.
void TPlotFrame::drawPoints(QPainter& painter, const std::vector<double>& x,
    const std::vector<double>& y, const QColor& color) const
{
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        drawMarker(painter, map(x[i], y[i]), color, true);
}

void TPlotFrame::drawPairs(QPainter& painter, const std::vector<double>& x,
    const std::vector<double>& y, const QColor& color) const
{
    const size_t n = std::min(x.size(), y.size());
    // Written as i + 1 < n because n - 1 would wrap around for an empty vector. An odd last point
    // has no partner and is left out.
    for (size_t i = 0; i + 1 < n; i += 2) {
        // The first point's x decides for the whole pair, and the stop at xMax relies on pairs in
        // ascending order.
        if (x[i] < xMin)
            continue;
        if (x[i] >= xMax)
            break;
        const QPointF a = map(x[i], y[i]);
        const QPointF b = map(x[i + 1], y[i + 1]);
        if (finitePoint(a) && finitePoint(b))
            painter.drawLine(a, b);
        drawMarker(painter, a, color, false);
        drawMarker(painter, b, color, false);
    }
}
