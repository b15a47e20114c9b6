/*
 * Paints one page of a recorded ECG from a borrowed page description: grid, traces, average-beat
 * panel, time ruler, beat marks and caliper. A rendering copies the page into a member, derives
 * the geometry and the seconds shown, then computes a centre value per channel before anything
 * that subtracts it is drawn. The helpers share the page copy, those centre values and one list of
 * drawn channels whose order is the order of the rows. Their calls run from the bottom layer to
 * the top one. The centre values outlive the rendering, so that a caller can ask for them
 * afterwards.
 */
#include "TBrowsePainter.h"

#include "TAverageBeatView.h"
#include "TBeat.h"
#include "TBeatList.h"
#include "TChannel.h"
#include "TDisplaySources.h"
#include "TSignal.h"
#include "TVector.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QVector>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

int scaledCount(double value, double factor)
{
    // Written as a negated comparison so that NaN also gives 0, along with zero and negative
    // values.
    if (!(value > 0.0))
        return 0;
    const double scaled = std::floor(value * factor + 1e-6);
    // The limit is tested on the double, because casting a value beyond the int range is
    // undefined; infinity ends up as INT_MAX too.
    return scaled >= INT_MAX ? INT_MAX : static_cast<int>(scaled);
}

namespace {

// Integer mean of count samples from start, truncated toward zero. Read in
// chunks (one block lookup per chunk, not per sample) and summed in 64 bits:
// a long window of large samples overflows 32.
int windowMean(TSignal& signal, int channel, int start, int count)
{
    constexpr int Chunk = 4096;
    double buffer[Chunk];
    int64_t sum = 0;
    for (int done = 0; done < count; done += Chunk) {
        // The last chunk is the remainder: 5000 samples are read as 4096 and then 904.
        const int n = std::min(Chunk, count - done);
        signal.getSamples(channel, start + done, n, buffer);
        for (int i = 0; i < n; ++i)
            sum += static_cast<int64_t>(buffer[i]);
    }
    // The count must be above zero; computeOffsets returns before calling with anything less.
    // Integer division truncates toward zero, so a sum of -7 over 2 samples gives -3.
    return static_cast<int>(sum / count);
}

} // namespace

// A result of zero stands for a page without the average panel; traceRect and drawCaliper both
// decide by it.
double TBrowsePainter::panelSeconds(const TBrowsePage& page)
{
    return averagePanelSeconds(page.average, page.averageVisible);
}

TEcgGeometry TBrowsePainter::geometry(const TBrowsePage& page, const QSize& size, int widthMM)
{
    return ecgGeometry(size, widthMM, page.speed, panelSeconds(page));
}

// Zero means there is nothing to draw. The final comparison also turns a NaN window into 0, and
// render stops on that, so the helpers can divide by the duration.
double TBrowsePainter::duration(const TEcgGeometry& g)
{
    if (!g.valid || !g.hasWindow())
        return 0.0;
    return g.window > 0.0 ? g.window : 0.0;
}

// The traces take what the panel leaves, with a gap of half a centimetre: at 40 pixels per cm and
// a beat 100 pixels wide they start at 120. The left edge is held to the page width, so the
// rectangle may become empty but never gets a negative width. The helpers test for that empty
// case.
QRect TBrowsePainter::traceRect(const TBrowsePage& page, const TEcgGeometry& g)
{
    int left = 0;
    if (panelSeconds(page) > 0.0)
        left = std::min(g.width, g.panelBeatWidth + truncatePixel(g.pixelsPerCm * 0.5));
    return QRect(left, 0, g.width - left, g.height);
}

// Gives 0 for a channel outside 0 to 15, for one the last rendering did not draw, and before the
// first rendering.
int TBrowsePainter::channelOffset(int channel) const
{
    return channel >= 0 && channel < 16 ? m_channelOffset[channel] : 0;
}

// The page needs a colour map, which is dereferenced without a test, while the signal, beats,
// average and out-of-range source may be null. When the size is empty or no time is shown it
// returns before computeOffsets, so channelOffset still answers for the previous rendering.
void TBrowsePainter::render(
    QPainter& painter, const QSize& size, int widthMM, const TBrowsePage& page, QPixmap* gridCache)
{
    // Copied first because the helpers read the page from the member rather than from a parameter.
    m_p = page;
    const TEcgGeometry g = geometry(m_p, size, widthMM);
    // The local variable hides the static method of the same name, hence the qualified call.
    const double duration = TBrowsePainter::duration(g);
    if (size.isEmpty() || !(duration > 0.0))
        return;
    const QRect rect = traceRect(m_p, g);
    const std::vector<int> channels = drawnChannels(m_p.signal, m_p.visible, m_p.order);
    int startSample = 0;
    int windowSamples = 0;
    if (m_p.signal != nullptr) {
        startSample = m_p.signal->secondsToSamples(m_p.startTime);
        windowSamples = m_p.signal->secondsToSamples(duration);
    }
    m_gridCache = gridCache;
    // Must come before the traces and the caliper, which subtract these offsets; otherwise they
    // would use those of the previous page.
    computeOffsets(startSample, windowSamples, channels);
    drawBackground(painter, g);
    if (m_p.signal != nullptr)
        drawLeadLabels(painter, *m_p.signal, channels, m_p.inverted, g.height,
            displayColor(*m_p.colors, DisplayColor::Label));
    // Filled before the traces so that the band lies beneath them.
    drawSelectedBeat(painter, rect, duration);
    // A window under half a sample has no column positions and nothing to centre on.
    if (m_p.signal != nullptr && !channels.empty() && windowSamples > 0 && rect.width() > 0) {
        // With 5000 samples over 1000 columns each column stands for 5 samples and is drawn as one
        // stroke from minimum to maximum. With 400 samples over the same width the points are 2.5
        // pixels apart and are joined by a line.
        if (windowSamples >= rect.width())
            drawColumns(painter, g, channels, startSample, windowSamples, duration);
        else
            drawPolyline(painter, g, channels, startSample, windowSamples, duration);
    }
    drawPanel(painter, g, channels);
    drawRuler(painter, rect, duration);
    drawBeatMarks(painter, rect, duration);
    if (m_p.mouseMode == TBrowsePage::MouseCaliper)
        drawCaliper(painter, g, rect, channels, duration);
}

void TBrowsePainter::computeOffsets(
    int startSample, int windowSamples, const std::vector<int>& channels)
{
    // All 16 entries are cleared, so a channel that is no longer drawn keeps nothing from an
    // earlier page.
    std::fill(std::begin(m_channelOffset), std::end(m_channelOffset), 0);
    if (m_p.signal == nullptr || windowSamples <= 0)
        return;
    // Only the samples the recording holds: zeros past its end would pull the
    // trace off the centre of its row. The mean sums in 64 bits.
    const int64_t available = static_cast<int64_t>(m_p.signal->length()) - startSample;
    // In a recording of 10000 samples, a window of 2500 starting at 9000 averages only 1000. A
    // start past the end makes the available count negative, and the offsets stay 0.
    const int count = static_cast<int>(std::min<int64_t>(windowSamples, available));
    if (count <= 0)
        return;
    // The channel numbers index the 16-entry array directly, so the list must hold only 0 to 15.
    for (int c : channels)
        m_channelOffset[c] = windowMean(*m_p.signal, c, startSample, count);
}

void TBrowsePainter::drawBackground(QPainter& painter, const TEcgGeometry& g)
{
    const QColor background = displayColor(*m_p.colors, DisplayColor::Background);
    const QColor grid = displayColor(*m_p.colors, DisplayColor::Grid);
    // The widget blits a cached grid; a picture for paper draws it afresh.
    if (m_gridCache != nullptr)
        drawCachedEcgGrid(painter, *m_gridCache, g, background, grid);
    else
        drawEcgGrid(painter, QSize(g.width, g.height), g.pixelsPerMm, background, grid);
}

// Shades 0.2 s on either side of the beat's time over the full height. At 100 pixels per second
// that is a band about 40 pixels wide.
void TBrowsePainter::drawSelectedBeat(QPainter& painter, const QRect& rect, double duration)
{
    if (m_p.beats == nullptr || m_p.selectedBeat < 0 || rect.width() <= 0)
        return;
    TBeat beat;
    if (!m_p.beats->get(m_p.selectedBeat, beat) || !beat.valid)
        return;
    const double pixelsPerSecond = rect.width() / duration;
    const double t = beat.globalValue(TBeat::GlobalBeatTime);
    const int x0 = rect.left() + truncatePixel((t - 0.2 - m_p.startTime) * pixelsPerSecond);
    // The right edge is exclusive, hence the minus one; at a scale where both edges fall on the
    // same pixel the band is empty and skipped below.
    const int x1 = rect.left() + truncatePixel((t + 0.2 - m_p.startTime) * pixelsPerSecond) - 1;
    if (x1 < x0)
        return;
    painter.save();
    // A beat near the window's edge has a band reaching outside it; the clip keeps that off the
    // average panel.
    painter.setClipRect(rect);
    painter.fillRect(QRect(x0, 0, x1 - x0 + 1, rect.height()),
        displayColor(*m_p.colors, DisplayColor::SelectedBeat));
    painter.restore();
}

// Draws each channel as one vertical stroke per pixel column, spanning the smallest to the largest
// sample there, so short peaks survive however many samples share a column. It needs a positive
// sample window and at least one channel, which render checks, since both are divisors.
void TBrowsePainter::drawColumns(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, int startSample, int windowSamples, double duration)
{
    TSignal& signal = *m_p.signal;
    const QRect rect = traceRect(m_p, g);
    const int left = rect.left();
    const int sweepWidth = rect.width();
    drawPanelBorder(painter, left, g.height, displayColor(*m_p.colors, DisplayColor::Trace));
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Nothing after the end of a recording that ends inside the window.
    int columns = sweepWidth;
    // Only the share of the width that holds samples is drawn: with 1000 samples left of a
    // 2000-sample window and 800 columns, that is 400. The product is formed in 64 bits because
    // samples times width can exceed an int.
    if (!(signal.duration() > m_p.startTime + duration))
        columns = static_cast<int>(std::max<long long>(0,
            std::min<long long>(sweepWidth,
                (static_cast<long long>(signal.length()) - startSample) * sweepWidth
                    / windowSamples)));
    if (columns <= 0)
        return;
    // One past the last sample of the window, summed in 64 bits and capped so that it still fits
    // an int.
    const int to = static_cast<int>(
        std::min<long long>(INT_MAX, static_cast<long long>(startSample) + windowSamples));

    const double k = ecgVerticalScale(signal, g.pixelsPerCm, m_p.gain);
    const QPen tracePen = cosmeticPen(displayColor(*m_p.colors, DisplayColor::Trace));
    const QPen markPen(QBrush(displayColor(*m_p.colors, DisplayColor::OutOfRange)), 2.0);
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    // Sized for the whole sweep, not just the columns to be drawn, because the envelope and the
    // marks are laid out over the full width.
    m_minima.assign(sweepWidth, 0);
    m_maxima.assign(sweepWidth, 0);
    m_marked.assign(sweepWidth, 0);
    QVector<QLine> lines;
    lines.reserve(columns);

    double yc = rowHeight / 2.0;
    for (int c : channels) {
        // The buffers are shared by all rows, so they are cleared for each channel; otherwise
        // marks or extremes of the row above could show up in this one.
        std::fill(m_marked.begin(), m_marked.end(), 0);
        if (m_p.outOfRange != nullptr)
            markOutOfRangeColumns(*m_p.outOfRange, c, startSample, to, startSample, windowSamples,
                sweepWidth, m_marked);
        std::fill(m_minima.begin(), m_minima.end(), 0);
        std::fill(m_maxima.begin(), m_maxima.end(), 0);
        signal.channel(c)->getEnvelope(
            startSample, windowSamples, m_minima.data(), m_maxima.data(), 0, sweepWidth, true);
        const int offset = m_channelOffset[c];
        // Inverting a lead only flips the sign of the scale, which mirrors the trace about its
        // row's centre.
        const double kc = m_p.inverted[c] ? -k : k;
        const int base = static_cast<int>(yc);
        drawMarkedColumns(
            painter, columns, m_marked, tracePen, markPen, lines, [&](int x, QLine& line) {
                const int column = left + x;
                // Pixel rows grow downward, so the scaled value is subtracted. With base 100,
                // offset 50 and scale 0.1, a column from 20 to 250 is stroked from row 103 up to
                // row 80.
                line = QLine(column, base - truncatePixel((m_minima[x] - offset) * kc), column,
                    base - truncatePixel((m_maxima[x] - offset) * kc));
                return true;
            });
        yc += rowHeight;
    }
}

void TBrowsePainter::drawPolyline(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, int startSample, int windowSamples, double duration)
{
    TSignal& signal = *m_p.signal;
    const QRect rect = traceRect(m_p, g);
    const int left = rect.left();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(displayColor(*m_p.colors, DisplayColor::Trace)));
    drawPanelBorder(painter, left, g.height, displayColor(*m_p.colors, DisplayColor::Trace));
    const double k = ecgVerticalScale(signal, g.pixelsPerCm, m_p.gain);
    // Kept fractional so that rounding does not build up across the window.
    const double step = static_cast<double>(rect.width()) / windowSamples;
    // Stops at the recording's last sample, so the line ends there instead of running on to the
    // edge.
    const int end = std::min(signal.secondsToSamples(m_p.startTime + duration), signal.length());
    const int rowHeight = g.height / static_cast<int>(channels.size());
    int yc = rowHeight / 2;
    QVector<QPointF> points;
    for (int c : channels) {
        const double kc = m_p.inverted[c] ? -k : k;
        const int offset = m_channelOffset[c];
        points.clear();
        for (int i = startSample; i < end; ++i)
            points.append(QPointF(
                left + (i - startSample) * step, yc - (signal.getSample(c, i) - offset) * kc));
        // A single point makes no line.
        if (points.size() > 1)
            painter.drawPolyline(points.constData(), points.size());
        yc += rowHeight;
    }
    painter.restore();
}

void TBrowsePainter::drawPanel(
    QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels)
{
    if (!m_p.averageVisible || !m_p.average || m_p.signal == nullptr || channels.empty())
        return;
    const int width = g.panelBeatWidth;
    if (width <= 0)
        return;
    // The panel has its own left edge, but its rows and vertical scale are computed as for the
    // traces, so each average sits level with its lead.
    const int x0 = averagePanelLeft(g);
    const double k = ecgVerticalScale(*m_p.signal, g.pixelsPerCm, m_p.gain);
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    const int beats = m_p.average->beatCount();
    const bool reference = m_p.average->hasReference();
    // Spreads the n values evenly over the panel width: 400 values on 200 pixels lie half a pixel
    // apart, the last at 199.5. No channel offset is subtracted here, unlike in the traces.
    auto drawAverage = [&](const TVector& values, double yc, double kc) {
        const int n = values.count();
        if (n <= 0)
            return;
        QVector<QPointF> points;
        points.reserve(n);
        for (int i = 0; i < n; ++i)
            points.append(QPointF(x0 + static_cast<double>(i) * width / n, yc - values[i] * kc));
        painter.drawPolyline(points.constData(), points.size());
    };
    double yc = rowHeight / 2.0;
    for (int c : channels) {
        const double kc = m_p.inverted[c] ? -k : k;
        // With no beats averaged yet there is no curve, so the row gets the empty-average drawing
        // instead.
        if (beats == 0) {
            drawEmptyAverage(
                painter, x0, width, yc, displayColor(*m_p.colors, DisplayColor::Average));
        } else {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The reference goes first so that the current average is drawn over it.
            if (reference) {
                painter.setPen(cosmeticPen(displayColor(*m_p.colors, DisplayColor::Reference)));
                drawAverage(m_p.average->referenceAverage(c), yc, kc);
            }
            painter.setPen(cosmeticPen(displayColor(*m_p.colors, DisplayColor::Average)));
            drawAverage(m_p.average->channelAverage(c), yc, kc);
            painter.restore();
        }
        yc += rowHeight;
    }
}

void TBrowsePainter::drawRuler(QPainter& painter, const QRect& rect, double duration)
{
    // Far beyond any recording the whole seconds no longer fit an integer.
    if (rect.width() <= 0 || !(m_p.startTime + duration < 1.0e15))
        return;
    painter.save();
    QFont font("Helvetica", 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(displayColor(*m_p.colors, DisplayColor::Label));
    painter.setClipRect(rect);
    const QFontMetrics metrics = painter.fontMetrics();
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00"));
    // The seconds one label covers select the smallest listed step that is at least as long, so
    // that neighbours do not overlap. A label of 35 pixels on 700 pixels showing 60 s covers 3 s,
    // which gives a step of 5. Anything above 30 s falls back to 60.
    const double secondsPerLabel = labelWidth * duration / rect.width();
    int64_t step = 60;
    if (secondsPerLabel <= 1.0)
        step = 1;
    else if (secondsPerLabel <= 5.0)
        step = 5;
    else if (secondsPerLabel <= 10.0)
        step = 10;
    else if (secondsPerLabel <= 30.0)
        step = 30;
    const auto firstSecond = static_cast<int64_t>(std::floor(m_p.startTime));
    const auto lastSecond = static_cast<int64_t>(std::floor(m_p.startTime + duration));
    // Rounds the first second up to a multiple of the step: 7 with step 5 gives 10. With step 1
    // the first label can lie just before the window, where the clip cuts it.
    for (int64_t t = (firstSecond + step - 1) / step * step; t <= lastSecond; t += step) {
        // Minutes wrap at the hour, so 3725 s is shown as 02:05.
        const QString text = QString::asprintf(
            "%2.2i:%2.2i", static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
        const int x = rect.left() + truncatePixel((t - m_p.startTime) * rect.width() / duration)
            - labelWidth / 2;
        painter.drawText(x, rect.height() - 5, text);
    }
    painter.restore();
}

void TBrowsePainter::drawBeatMarks(QPainter& painter, const QRect& rect, double duration)
{
    if (m_p.signal == nullptr || m_p.beats == nullptr || rect.width() <= 0)
        return;
    // A page showing no leads gets no beat marks either, even if the list has beats.
    if (drawnChannels(m_p.signal, m_p.visible, m_p.order).empty())
        return;
    painter.save();
    painter.setPen(QPen(QBrush(displayColor(*m_p.colors, DisplayColor::BeatMark)), 2.0));
    painter.setFont(QFont("Helvetica", 8));
    const QFontMetrics metrics = painter.fontMetrics();
    const double pixelsPerSecond = rect.width() / duration;
    // The walk ends at the window's right edge or at the last beat of the list.
    walkBeatTicks(
        *m_p.beats, m_p.startTime, m_p.startTime + duration, pixelsPerSecond, [](const TBeat&) {},
        [&](int x) { painter.drawLine(rect.left() + x, 0, rect.left() + x, 10); },
        [&](int x, int previousX, const TBeat& beat) {
            // Below 25 mm/s only the ticks are drawn and the RR numbers are left out.
            if (m_p.speed < 25.0)
                return;
            // The interval in seconds becomes whole milliseconds, 0.8 giving 800, and is centred
            // between this tick and the previous one.
            const QString text
                = QString::asprintf("%d", scaledCount(beat.globalValue(TBeat::GlobalRr), 1000.0));
            painter.drawText(
                rect.left() + (x + previousX) / 2 - metrics.horizontalAdvance(text) / 2,
                metrics.height(), text);
        });
    painter.restore();
}

// Draws the caliper in the row of its own channel, either on the traces or on the average panel.
// While dragging it shows the triangle with time and amplitude, otherwise just a marker at the
// start point.
void TBrowsePainter::drawCaliper(QPainter& painter, const TEcgGeometry& g, const QRect& rect,
    const std::vector<int>& channels, double duration)
{
    if (m_p.signal == nullptr || channels.empty() || !m_p.caliperShown)
        return;
    if (m_p.caliperOnPanel && !(panelSeconds(m_p) > 0.0))
        return;
    const int c = m_p.caliperChannel;
    // The row is the channel's position in the drawn list, not its number, since leads can be
    // hidden or reordered.
    const auto row = std::find(channels.begin(), channels.end(), c);
    if (row == channels.end())
        return;
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    const double yc = rowHeight / 2.0 + (row - channels.begin()) * rowHeight;
    double k = ecgVerticalScale(*m_p.signal, g.pixelsPerCm, m_p.gain);
    if (m_p.inverted[c])
        k = -k;
    const double pixelsPerSecond = rect.width() / duration;

    // Both points are read only where they exist: a caliper anchored on the
    // other side, or a signal or average changed since, draws nothing.
    double tA = 0.0;
    double tB = 0.0;
    double vA = 0.0;
    double vB = 0.0;
    int xOrigin = rect.left();
    // On the panel the indices count from the start of the averaged beat and the values are used
    // as they are. On the traces they count from the start of the recording, so the page's start
    // time and the channel offset are taken off to land on the drawn curve.
    if (m_p.caliperOnPanel) {
        const TVector average = m_p.average->channelAverage(c);
        const int n = average.count();
        if (m_p.caliperStart < 0 || m_p.caliperStart >= n || m_p.caliperEnd < 0
            || m_p.caliperEnd >= n)
            return;
        xOrigin = truncatePixel(g.pixelsPerCm * 0.25);
        tA = m_p.signal->sampleToSeconds(m_p.caliperStart);
        tB = m_p.signal->sampleToSeconds(m_p.caliperEnd);
        vA = average[m_p.caliperStart];
        vB = average[m_p.caliperEnd];
    } else {
        const int n = m_p.signal->length();
        if (m_p.caliperStart < 0 || m_p.caliperStart >= n || m_p.caliperEnd < 0
            || m_p.caliperEnd >= n)
            return;
        tA = m_p.signal->sampleToSeconds(m_p.caliperStart) - m_p.startTime;
        tB = m_p.signal->sampleToSeconds(m_p.caliperEnd) - m_p.startTime;
        vA = m_p.signal->getSample(c, m_p.caliperStart) - m_channelOffset[c];
        vB = m_p.signal->getSample(c, m_p.caliperEnd) - m_channelOffset[c];
    }
    // One horizontal scale serves both cases; only the origin differs.
    const int xA = truncatePixel(tA * pixelsPerSecond) + xOrigin;
    const int yA = truncatePixel(yc - vA * k);
    const int xB = truncatePixel(tB * pixelsPerSecond) + xOrigin;
    const int yB = truncatePixel(yc - vB * k);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font("Helvetica", 10);
    font.setBold(true);
    painter.setFont(font);
    const QColor red(255, 0, 0);
    painter.setPen(red);
    painter.setBrush(QColor(255, 0, 0, 128));
    if (!m_p.caliperDragging) {
        painter.drawLine(xA, yA - 8, xA, yA + 8);
        painter.restore();
        return;
    }
    QPolygon triangle;
    // The third corner takes the end's column and the start's row, so the horizontal leg is the
    // time difference and the vertical leg the amplitude difference.
    triangle << QPoint(xA, yA) << QPoint(xB, yB) << QPoint(xB, yA);
    painter.drawPolygon(triangle, Qt::OddEvenFill);
    painter.drawEllipse(QRect(QPoint(xA - 2, yA - 2), QPoint(xA + 2, yA + 2)));
    painter.drawEllipse(QRect(QPoint(xB - 2, yB - 2), QPoint(xB + 2, yB + 2)));

    // The absolute values let the caliper be dragged left or upward without showing negative
    // figures.
    const double dt = std::fabs(m_p.signal->sampleToSeconds(m_p.caliperEnd - m_p.caliperStart));
    const double dv = std::fabs((vB - vA) * m_p.signal->unitsPerLsb());
    // Uses a fixed 10 mm per mV, not the page's gain: a difference of 200 at 0.005 per step reads
    // 1.0 mv and 10 mm at any gain.
    const double dmm = std::fabs((vB - vA) * m_p.signal->unitsPerLsb() * 10.0);
    const QString timeText = QString::asprintf("%.0f %s", dt * 1000.0,
        qUtf8Printable(QCoreApplication::translate("QSignalBrowseDisplay", "ms")));
    const QString amplitudeText = QString::asprintf("%.1f %s (%.0f %s)", dv,
        qUtf8Printable(QCoreApplication::translate("QSignalBrowseDisplay", "mv")), dmm,
        qUtf8Printable(QCoreApplication::translate("QSignalBrowseDisplay", "mm")));
    const QFontMetrics metrics = painter.fontMetrics();
    auto drawBox = [&](const QString& text, int left, bool above) {
        const QSize size = metrics.boundingRect(text).size();
        // The smaller y is the higher point, so the time box sits 10 pixels above both; the
        // amplitude box is centred between their heights.
        const int top
            = above ? std::min(yA, yB) - size.height() - 10 : (yA + yB) / 2 - size.height() / 2;
        const QRect box(QPoint(above ? left - size.width() / 2 : left, top), size);
        painter.fillRect(box, QColor(255, 255, 255, 192));
        painter.setPen(red);
        // The text position is the baseline, so the ascent is added to keep the glyphs inside the
        // box.
        painter.drawText(box.left(), box.top() + metrics.ascent(), text);
    };
    drawBox(timeText, (xA + xB) / 2, true);
    drawBox(amplitudeText, std::max(xA, xB) + 10, false);
    painter.restore();
}
