/*
 * Paints ECG rows into a rectangle of the painter at paper scale. draw cuts the rectangle into an
 * average-beat panel on the left and a trace area on the right, fills the background, and then
 * lets the helpers paint over it in a fixed order: traces, average beats, labels and last the RR
 * ruler, whose white box must cover what lies under it. Panel and trace area keep the same top and
 * height, and the helpers all take their rows from the same function. The borrowed signal, the
 * options and the per-channel flags must be set before draw is called.
 */
#include "SignalGraphic.h"

#include "TAverageBeat.h"
#include "TAverageBeatView.h"
#include "TBeat.h"
#include "TBeatList.h"
#include "TChannel.h"
#include "TReportFont.h"
#include "TSignal.h"
#include "TVector.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

// The QPen constructor that accepts a fractional width wants a brush, so the colour is wrapped in
// one. Callers pass the width in device pixels, converted from millimetres where it should follow
// the paper.
QPen paperPen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(QBrush(color), width, style, Qt::SquareCap, Qt::BevelJoin);
}

// Usable trace width: the pulse takes 7 mm at the right.
int usableWidth(const QRect& r, bool calibration, const TPaperScale& scale)
{
    // Can be zero or negative: a rectangle 100 pixels wide at 20 pixels/mm leaves 100 - 140 = -40.
    // Callers must test for that before dividing by the result.
    return static_cast<int>(r.width() - (calibration ? scale.x(7.0) : 0.0));
}

} // namespace

SignalGraphic::SignalGraphic(QObject* parent)
    : QObject(parent)
{
    // Until setChannels is called, the rows are channels 0 to 15 in order.
    for (int c = 0; c < MaxChannels; ++c)
        channels.push_back(c);
}

void SignalGraphic::setChannels(const std::vector<int>& rows)
{
    channels = rows;
}

void SignalGraphic::setChannelInverted(int channel, bool value)
{
    if (channel >= 0 && channel < MaxChannels)
        inverted[channel] = value;
}

void SignalGraphic::setChannelValue(int channel, double mm)
{
    if (channel >= 0 && channel < MaxChannels)
        channelValues[channel] = mm;
}

bool SignalGraphic::isChannelInverted(int channel) const
{
    return channelFlag(inverted, channel);
}

double SignalGraphic::channelValue(int channel) const
{
    return channelNumber(channelValues, channel);
}

std::vector<TPaperRow> SignalGraphic::rows(const QRect& r) const
{
    // This empty result is also the null check for the helpers: they stop when there are no rows,
    // and only after that do they dereference signal.
    if (signal == nullptr)
        return {};
    return paperRows(channels, signal->channelCount(), r);
}

double SignalGraphic::pixelsPerUnit(const TPaperScale& scale) const
{
    // Dereferences signal unchecked, so call it only once rows has returned something. An inverted
    // lead uses the same factor with its sign turned.
    return ecgVerticalScale(*signal, scale.y(10.0), ampScale);
}

void SignalGraphic::draw(QPainter& painter, const QRect& rect)
{
    const TPaperScale scale = paperScale(painter.device());
    QRect traceArea = rect;
    QRect panelArea = rect;
    const TSignal* averageSignal = averageBeat ? averageBeat->signal() : nullptr;
    // The panel is cut out only when the average has a usable signal and the divisions below have
    // positive divisors; otherwise both areas remain the whole rectangle.
    if (showAverage && averageBeat != nullptr && averageSignal != nullptr
        && averageSignal->samplingRate() > 0 && scale.isValid() && timeScale > 0.0) {
        TAverageBeatViewOf<TAverageBeat> view(averageBeat);
        const double a = averageSegmentSeconds(&view);
        // s is the time the whole rectangle would span, so the average gets the same mm/s as the
        // traces. With 5000 pixels, 20 pixels/mm, 25 mm/s and a one-second segment, s is 10 and p
        // is 100 + 500 = 600 pixels: 25 mm of beat plus 5 mm of margin.
        const double s = rect.width() / scale.xPerMm / timeScale;
        const int p = std::max(
            0, std::min(rect.width(), truncatePixel(scale.x(5.0) + rect.width() * a / s)));
        // QRect edges are inclusive, so the panel ends one pixel before the traces begin and is
        // exactly p pixels wide.
        traceArea.setLeft(rect.left() + p);
        panelArea.setRight(rect.left() + p - 1);
    }
    // Paper is color1 on a two-colour device, while traces and labels are drawn there in color0.
    // The two choices must stay opposite or the drawing vanishes into the background.
    painter.fillRect(rect, scale.twoColour ? QColor(Qt::color1) : QColor(Qt::white));
    // Tested after the fill, so a device without a valid scale still gets a blank background.
    // Everything below divides by the scale or converts with it.
    if (!scale.isValid())
        return;
    if (!scale.twoColour)
        drawPaperGrid(painter, rect, scale, paperPen(Qt::gray, scale.x(0.2)));
    drawTraces(painter, traceArea, scale);
    drawAverageBeats(painter, panelArea, scale);
    drawLeadLabels(painter, rect, scale);
    drawRRIntervals(painter, traceArea, scale);
}

void SignalGraphic::drawTraces(QPainter& painter, const QRect& r, const TPaperScale& scale)
{
    const std::vector<TPaperRow> drawn = rows(r);
    if (drawn.empty())
        return;
    painter.setPen(scale.twoColour ? paperPen(Qt::color0, 2.0) : paperPen(Qt::black, scale.x(0.2)));
    // Comes before the width check, so the dividing line appears even where no trace fits. It
    // depends on showAverage alone, not on there being an average.
    if (showAverage)
        painter.drawLine(r.left(), r.top(), r.left(), r.top() + r.height() - 1);
    // Narrower than the pulse: nothing to divide the samples over.
    const int u = usableWidth(r, showCalibration, scale);
    if (u <= 0 || !(timeScale > 0.0))
        return;
    // Converts pixels to millimetres and then to seconds: 500 dots at 8 dots/mm and 25 mm/s are
    // 2.5 s.
    const double span = u / scale.xPerMm / timeScale;
    const int first = signal->secondsToSamples(startTime);
    const int last = signal->secondsToSamples(startTime + span);
    const int count = last - first;
    if (count <= 0)
        return;
    // Derived from the whole number of samples rather than from the sampling rate, so the samples
    // are spread over exactly the usable width.
    const double pixelsPerSample = static_cast<double>(u) / count;
    const double ppu = pixelsPerUnit(scale);
    // One millivolt in device pixels: 10 mm/mV at 8 dots/mm gives 80. It does not depend on the
    // signal's own units.
    const int pulse = truncatePixel(ampScale / 10.0 * scale.y(10.0));
    QVector<QPoint> vertices;
    for (const TPaperRow& row : drawn) {
        TTraceRow trace;
        trace.left = r.left();
        trace.centre = row.centre;
        trace.pixelsPerSample = pixelsPerSample;
        trace.pixelsPerUnit = channelFlag(inverted, row.channel) ? -ppu : ppu;
        // The mean covers only the samples shown, so an offset elsewhere in the recording does not
        // shift this row.
        trace.baseline = signal->channel(row.channel)->mean(first, count);
        paperTraceVertices(*signal, row.channel, first, last, trace, vertices);
        drawPaperTrace(painter, vertices, stroke);
        // The pulse starts where the trace ended, in the 7 mm that usableWidth kept free; a row
        // without vertices gets none.
        if (showCalibration && !vertices.isEmpty())
            drawCalibrationPulse(painter, vertices.last().x(), row.centre, pulse, scale);
    }
}

void SignalGraphic::drawAverageBeats(QPainter& painter, const QRect& r, const TPaperScale& scale)
{
    if (!showAverage || averageBeat == nullptr)
        return;
    const std::vector<TPaperRow> drawn = rows(r);
    if (drawn.empty())
        return;
    // Takes back the 5 mm that draw added, half on either side, so the beat itself keeps the time
    // scale of the traces.
    const int width = r.width() - truncatePixel(scale.x(5.0));
    const int start = r.left() + truncatePixel(scale.x(2.5));
    if (width <= 0)
        return;
    const double ppu = pixelsPerUnit(scale);
    const bool empty = averageBeat->beatCount() == 0;
    const int fontHeight = painter.fontMetrics().height();
    QVector<QPoint> points;
    for (const TPaperRow& row : drawn) {
        const int c = row.channel;
        // An average without beats shows as a dotted zero line, and the row's ST value is skipped
        // with it.
        if (empty) {
            painter.setPen(paperPen(Qt::darkBlue, scale.x(0.2), Qt::DotLine));
            painter.drawLine(start, row.centre, start + width, row.centre);
            continue;
        }
        const TVector values = averageBeat->channelAverage(c);
        const int n = values.count();
        const double k = channelFlag(inverted, c) ? -ppu : ppu;
        points.clear();
        // The product is formed in 64 bits so that a long average on a wide page cannot overflow
        // int. With 250 samples over 500 pixels the points lie 2 apart, the last at 498. Device y
        // grows downwards, hence the subtraction.
        for (int j = 0; j < n; ++j)
            points.append(QPoint(static_cast<int>(start + static_cast<long long>(j) * width / n),
                row.centre - truncatePixel(k * values[j])));
        painter.setPen(paperPen(Qt::darkBlue, scale.x(0.2)));
        if (points.size() > 1)
            painter.drawPolyline(points.constData(), points.size());
        // Written as the trace beside it reads: negated for an inverted lead (-aVR).
        const double value
            = (channelFlag(inverted, c) ? -1.0 : 1.0) * channelNumber(channelValues, c);
        // The limit applies before rounding: 0.97 is left out although it would print as +1.0.
        // Channels whose value was never set hold 0.0 and so print nothing.
        if (value <= -1.0 || value >= 1.0) {
            painter.setPen(QColor(Qt::darkRed));
            painter.drawText(r.left() + truncatePixel(scale.x(15.0)), row.top + fontHeight,
                QString::asprintf("%+.1f", value));
        }
    }
}

void SignalGraphic::drawLeadLabels(QPainter& painter, const QRect& r, const TPaperScale& scale)
{
    const std::vector<TPaperRow> drawn = rows(r);
    if (drawn.empty())
        return;
    // Font and pen are restored afterwards, so the label font does not leak into whatever is
    // painted next.
    painter.save();
    painter.setFont(TReportFont::font(scale.twoColour ? 8 : 10, !scale.twoColour));
    painter.setPen(scale.twoColour ? QColor(Qt::color0) : QColor(Qt::gray));
    const int fontHeight = painter.fontMetrics().height();
    for (const TPaperRow& row : drawn) {
        const QString text
            = leadLabelText(*signal, row.channel, channelFlag(inverted, row.channel));
        if (!text.isEmpty())
            painter.drawText(r.left() + truncatePixel(scale.x(2.0)), row.top + fontHeight, text);
    }
    painter.restore();
}

void SignalGraphic::drawRRIntervals(QPainter& painter, const QRect& r, const TPaperScale& scale)
{
    if (!showRRIntervals || beats == nullptr || rows(r).empty())
        return;
    // The same conditions under which drawTraces gives up, so no ruler stands over an empty area.
    if (usableWidth(r, showCalibration, scale) <= 0 || !(timeScale > 0.0))
        return;
    painter.save();
    const QPen pen = paperPen(Qt::blue, scale.x(0.5));
    painter.setPen(pen);
    painter.setFont(TReportFont::font(8));
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const double pixelsPerSecond = scale.xPerMm * timeScale;
    const double seconds = r.width() / scale.xPerMm / timeScale;
    double sum = 0.0;
    int counted = 0;
    walkBeatTicks(
        *beats, startTime, startTime + seconds, pixelsPerSecond,
        [&](const TBeat& beat) {
            const double rr = beat.globalValue(TBeat::GlobalRr);
            // Only intervals above 0 and below 2 s, that is rates over 30 bpm, enter the mean. The
            // interval texts below are not limited this way.
            if (rr > 0.0 && rr < 2.0) {
                sum += rr;
                ++counted;
            }
        },
        [&](int x) { painter.drawLine(r.left() + x, r.top(), r.left() + x, r.top() + h / 2); },
        [&](int x, int previousX, const TBeat& beat) {
            // Rounded: seconds rarely hold whole milliseconds exactly in binary.
            const QString text
                = QString::asprintf("%ld", std::lround(beat.globalValue(TBeat::GlobalRr) * 1000.0));
            painter.drawText(r.left() + (x + previousX) / 2 - metrics.horizontalAdvance(text) / 2,
                r.top() + h, text);
        });
    // The count guards the division when no interval qualified. Intervals of 0.75 and 0.85 s
    // average to 0.8 s and give 75.
    if (counted > 0 && !heartRateText.isEmpty()) {
        // Rounded: three RR intervals of 0.8 s average to 0.80000000000000004.
        const long rate = std::lround(60.0 / (sum / counted));
        const QString text = QString(heartRateText).arg(rate);
        painter.setFont(TReportFont::font(12, true));
        const int w = painter.fontMetrics().horizontalAdvance(text);
        const int x = r.left() + r.width() - w - truncatePixel(scale.x(3.0));
        const int y = r.top() + 3 * h;
        const int mm = truncatePixel(scale.x(1.0));
        const int mmDown = truncatePixel(scale.y(1.0));
        // Hides the traces behind the number with a margin of 1 mm around it; the text must
        // therefore be drawn after this fill.
        painter.fillRect(
            QRect(QPoint(x - mm, y - h - mmDown), QPoint(x + w + mm, y + mmDown)), Qt::white);
        painter.setPen(pen);
        painter.drawText(x, y, text);
    }
    painter.restore();
}
