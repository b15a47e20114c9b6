/*
 * Draws the live monitor picture: grid and labels, the sweeping traces, the average-beat panel
 * with its ST marks, and a busy spinner. Grid and labels are kept as tiles and as an image, so a
 * redrawn strip is first restored from them and then drawn over. The sweep comes from column
 * minima and maxima, while drawPolyline reads the samples themselves. The panel is walked by one
 * template that either paints or records strokes, so both take the same decisions. Point and line
 * buffers and the text caches are members reused between calls, so their contents last just until
 * the next use.
 */
#include "TMonitorPainter.h"

#include "TAverageBeatView.h"
#include "TDisplaySources.h"
#include "TRgb32Pixels.h"
#include "TSignal.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Columns of one piece of the grid and labels that redrawn strips are blitted from.
constexpr int kBaseTileWidth = 32;

QColor sceneColor(const TMonitorScene& s, int role)
{
    // The scene's colour table must be set; a role without an entry gives an invalid colour.
    return displayColor(*s.colors, role);
}

// drawMarkedColumns with the trace's strokes written into pixels, and the
// marked runs' 2-pixel strokes through the painter, in the same order.
template <class ColumnLine>
void plotMarkedColumns(QPainter& painter, const TRgb32Pixels& pixels, int columns,
    const std::vector<char>& marked, quint32 trace, const QPen& markPen, QVector<QLine>& lines,
    ColumnLine columnLine, int first)
{
    // A trace stroke is written at once but marked ones wait in lines, so the waiting batch is
    // drawn before the next trace stroke. Otherwise a 2-pixel mark could cover a neighbouring
    // column that should lie on top of it. Pixels and painter have to lead to the same picture.
    lines.clear();
    auto drawMarked = [&] {
        if (lines.isEmpty())
            return;
        painter.setPen(markPen);
        painter.drawLines(lines);
        lines.clear();
    };
    QLine line;
    for (int x = std::max(first, 0); x < columns; ++x) {
        if (!columnLine(x, line))
            continue;
        if (marked[x] != 0) {
            lines.append(line);
            continue;
        }
        drawMarked();
        plotColumnLine(pixels, line, trace);
    }
    // A run that reaches the last column is still waiting here.
    drawMarked();
}

// The level written beside a lead reads as its drawn trace does: negated
// beside an inverted one (-aVR).
double shownLevel(const TMonitorScene& s, int channel, double level)
{
    return s.inverted[channel] ? -level : level;
}

} // namespace

QRect TMonitorPainter::spinnerRect(const QSize& size)
{
    // The same square as the outer one in drawSpinner, so redrawing this rectangle covers the
    // whole spinner: for 640 by 480 it starts at (290, 210).
    return QRect(size.width() / 2 - 30, size.height() / 2 - 30, 60, 60);
}

QString TMonitorPainter::levelText(double level)
{
    // Ten millimetres stand for one millivolt. A level of 0.15 reads +1.5, -0.1 reads -1.0, and
    // 0.05 stays below a millimetre and gives no text.
    const double millimetres = level * 10.0;
    if (millimetres <= -1.0 || millimetres >= 1.0)
        return QString::asprintf("%+.1f", millimetres);
    return QString();
}

const QString& TMonitorPainter::levelTextOf(int lead, double level)
{
    // The reference returned points into the memo list, so it holds until that lead's text changes
    // or a higher lead makes the list grow. A negative lead shares the first entry.
    lead = std::max(lead, 0);
    if (static_cast<size_t>(lead) >= m_levelMemo.size())
        m_levelMemo.resize(static_cast<size_t>(lead) + 1);
    TLevelMemo& memo = m_levelMemo[static_cast<size_t>(lead)];
    const double millimetres = level * 10.0;
    // Whether a text is shown at all is compared apart from the tenth: 0.98 would round to 1.0 but
    // must stay blank. From a kept 1.5, a value of 1.53 keeps the text, while 1.545 is formatted
    // anew even though it gives the same text.
    const bool written = millimetres <= -1.0 || millimetres >= 1.0;
    // A tenth's text holds from 0.05 below it to 0.05 above: 0.04 leaves
    // every doubt of binary rounding to the formatting.
    const bool same = memo.valid && written == !memo.text.isEmpty()
        && (!written || std::abs(millimetres - memo.tenth) < 0.04);
    if (!same) {
        memo.text = levelText(level);
        // Read back from the rounded text, so the next level is compared with what is shown and
        // slow drift cannot carry an old text along.
        memo.tenth = memo.text.toDouble();
        memo.valid = true;
    }
    return memo.text;
}

void TMonitorPainter::drawBackground(
    QPainter& painter, const TEcgGeometry& g, const TMonitorScene& s, QPixmap& gridCache)
{
    const QSize size(g.width, g.height);
    if (!g.valid) {
        // Under a centimetre the millimetre scale is undefined: background only.
        if (g.width > 0 && g.height > 0)
            painter.fillRect(QRect(QPoint(0, 0), size), sceneColor(s, DisplayColor::Background));
        return;
    }
    // A window of 1e9 seconds or more, as a tiny speed gives, paints nothing.
    if (!g.hasWindow())
        return;
    drawCachedEcgGrid(painter, gridCache, g, sceneColor(s, DisplayColor::Background),
        sceneColor(s, DisplayColor::Grid));
}

void TMonitorPainter::drawLabels(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, const TMonitorScene& s)
{
    // The signal is dereferenced here, so the scene must have one.
    drawLeadLabels(
        painter, *s.signal, channels, s.inverted, g.height, sceneColor(s, DisplayColor::Label));
}

void TMonitorPainter::drawBase(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, const TMonitorScene& s, QPixmap& gridCache,
    TMonitorBaseTiles& tiles, const QRect& r, const TRgb32Pixels* pixels)
{
    // Without a usable base everything is drawn directly and r is not looked at; a caller that
    // wants just a strip relies on the painter's clip.
    if (!updateBase(g, channels, s, gridCache, tiles)) {
        drawBackground(painter, g, s, gridCache);
        drawLabels(painter, g, channels, s);
        return;
    }
    // The grid cache has the size of the picture, so this cuts off what lies outside it.
    const QRect part = r.intersected(gridCache.rect());
    if (part.isEmpty())
        return;
    const QImage& base = tiles.image;
    // The direct copy needs 32-bit pixels in the base and the whole part inside it; in other cases
    // the tiles below do the work.
    if (pixels != nullptr && base.format() == QImage::Format_RGB32 && base.rect().contains(part)) {
        // Opaque pixels onto opaque pixels: the painter's blit is a copy.
        const QRect copied = part.intersected(pixels->clip);
        // An empty intersection has its bottom above its top, so nothing is copied.
        for (int y = copied.top(); y <= copied.bottom(); ++y)
            std::memcpy(pixels->at(copied.left(), y),
                reinterpret_cast<const quint32*>(base.constScanLine(y)) + copied.left(),
                static_cast<size_t>(copied.width()) * sizeof(quint32));
        return;
    }
    // Tile k holds columns 32k to 32k + 31. For columns 40 to 70, tile 1 gives 40 to 63 from its
    // own columns 8 to 31, and tile 2 gives 64 to 70 from 0 to 6.
    for (int k = part.left() / kBaseTileWidth; k <= part.right() / kBaseTileWidth; ++k) {
        const QPixmap& tile = tiles.tiles[k];
        const QRect area(k * kBaseTileWidth, 0, tile.width(), tile.height());
        const QRect piece = area.intersected(part);
        painter.drawPixmap(piece.topLeft(), tile, piece.translated(-area.topLeft()));
    }
}

bool TMonitorPainter::updateBase(const TEcgGeometry& g, const std::vector<int>& channels,
    const TMonitorScene& s, QPixmap& gridCache, TMonitorBaseTiles& tiles)
{
    if (!g.valid || !g.hasWindow())
        return false;
    // Comes before the test below, which compares the grid's cache key: a repainted grid has a new
    // key and so forces new tiles.
    updateEcgGridCache(
        gridCache, g, sceneColor(s, DisplayColor::Background), sceneColor(s, DisplayColor::Grid));
    // Grid and labels, drawn as the full rendering draws them on its picture,
    // then cut into narrow columns: a strip of the picture spans every row,
    // and taken from one full-width image each row would miss the cache.
    const QColor label = sceneColor(s, DisplayColor::Label);
    // Holds the drawn channels' flags alone, so inverting a hidden channel rebuilds nothing.
    std::vector<bool> inverted;
    for (int c : channels)
        inverted.push_back(s.inverted[c]);
    if (tiles.tiles.empty() || tiles.grid != gridCache.cacheKey() || tiles.label != label
        || tiles.channels != channels || tiles.inverted != inverted) {
        // The labels go onto a copy, as the cached grid has to stay free of them for the next
        // rebuild.
        QPixmap base = gridCache.copy();
        {
            // The inner block ends the painter before the pixmap is cut up and converted.
            QPainter basePainter(&base);
            drawLabels(basePainter, g, channels, s);
        }
        tiles.tiles.clear();
        // The last tile takes what is left: a width of 100 gives tiles of 32, 32, 32 and 4.
        for (int x = 0; x < base.width(); x += kBaseTileWidth)
            tiles.tiles.push_back(
                base.copy(QRect(x, 0, std::min(kBaseTileWidth, base.width() - x), g.height)));
        // The same picture once more, in memory that the direct copy in drawBase can read.
        tiles.image = base.toImage();
        tiles.grid = gridCache.cacheKey();
        tiles.label = label;
        tiles.channels = channels;
        tiles.inverted = std::move(inverted);
    }
    return true;
}

void TMonitorPainter::drawSweep(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, const TMonitorSweep& sweep, int from, int to,
    const TMonitorScene& s, const TRgb32Pixels* pixels)
{
    // A one-pixel line at x inks column x - 1 or x.
    if (from <= 1 && to >= -1)
        drawPanelBorder(painter, g.sweepLeft, g.height, sceneColor(s, DisplayColor::Trace));

    // Redraws the sweep columns from to to, both included and counted from sweepLeft. The column
    // data is indexed by display row, whereas offsets and inversion are indexed by channel.
    const double k = ecgVerticalScale(*s.signal, g.pixelsPerCm, s.gain);
    const QPen tracePen = cosmeticPen(sceneColor(s, DisplayColor::Trace));
    // The trace colour as a raw pixel value, for strokes that bypass the painter and its pen.
    const quint32 trace = qPremultiply(sceneColor(s, DisplayColor::Trace).rgba());
    const QPen markPen(QBrush(sceneColor(s, DisplayColor::OutOfRange)), 2.0);
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    const int cursor = sweep.cursor;
    double yc = rowHeight / 2.0;
    const int rows = static_cast<int>(channels.size());
    for (int r = 0; r < rows; ++r) {
        const int c = channels[r];
        const std::vector<int>& minima = sweep.minima[r];
        const std::vector<int>& maxima = sweep.maxima[r];
        const std::vector<char>& marked = sweep.marked[r];
        const int offset = s.offsets[c];
        // A negative scale turns the trace over about its row's centre; offsets are subtracted
        // before it is applied, so they turn over too.
        const double kc = s.inverted[c] ? -k : k;
        // A clipped run lies far off its row, where its mark would not be
        // seen: a marked column's 2-pixel stroke, which reaches a pixel above
        // its upper end, is kept within the row's pixels.
        const int markTop = std::min(g.height * r / rows + 1, g.height * (r + 1) / rows - 1);
        // With 600 pixels and 3 rows, the middle row covers 200 to 399 and its marks are held
        // within 201 to 399. In a row one pixel high, the top limit gives way to the bottom one.
        const int markBottom = g.height * (r + 1) / rows - 1;
        auto columnLine = [&](int x, QLine& line) {
            // Five columns stay blank, beginning with the one under the cursor line.
            if (x >= cursor && x <= cursor + 4)
                return false; // the gap ahead of the sweep
            const int column = g.sweepLeft + x;
            // Minimum and maximum may come out in either vertical order, depending on the
            // inversion; the stroke is the same.
            int y1 = truncatePixel(yc - (minima[x] - offset) * kc);
            int y2 = truncatePixel(yc - (maxima[x] - offset) * kc);
            if (marked[x] != 0) {
                // The limits apply to both ends, so a run that lies wholly off the row shrinks to
                // a short mark at the row's edge.
                y1 = std::max(markTop, std::min(y1, markBottom));
                y2 = std::max(markTop, std::min(y2, markBottom));
            }
            line = QLine(column, y1, column, y2);
            return true;
        };
        // The loop bound is exclusive, hence the added one; a from below zero is raised to 0 in
        // the loops.
        const int columns = std::min(sweep.columns, to + 1);
        // Both ways ask the same columnLine for their strokes, so geometry and gaps cannot differ
        // between them.
        if (pixels != nullptr)
            plotMarkedColumns(
                painter, *pixels, columns, marked, trace, markPen, m_lines, columnLine, from);
        else
            drawMarkedColumns(
                painter, columns, marked, tracePen, markPen, m_lines, columnLine, from);
        yc += rowHeight;
    }

    // The line may ink the column beside its own, so a strip one column away has to redraw it too.
    // It comes after the traces and lies over them.
    if (from <= cursor + 1 && to >= cursor - 1) {
        QPen cursorPen(QBrush(sceneColor(s, DisplayColor::SweepCursor)), 1.0, Qt::DotLine);
        painter.setPen(cursorPen);
        painter.drawLine(QLineF(g.sweepLeft + cursor, 0, g.sweepLeft + cursor, g.height));
    }
}

void TMonitorPainter::drawPolyline(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, const TMonitorScene& s)
{
    if (channels.empty() || g.sweepWidth < 1 || g.window <= 0.0)
        return;
    TSignal& signal = *s.signal;
    // This divides the width and the cursor position below, so it must be above zero.
    const int windowSamples = signal.secondsToSamples(g.window);
    if (windowSamples <= 0)
        return; // a window shorter than half a sample draws no sweep
    const int length = signal.length();
    // The newest samples fill the page from its left edge. At 500 per second with a 4 s window and
    // 4600 samples, 9.2 s is page 2, which starts at sample 4000 and holds 600 samples so far.
    const int pageNumber = static_cast<int>(std::floor(signal.duration() / g.window));
    const int pageStart = signal.secondsToSamples(pageNumber * g.window);

    drawPanelBorder(painter, g.sweepLeft, g.height, sceneColor(s, DisplayColor::Trace));
    const double k = ecgVerticalScale(signal, g.pixelsPerCm, s.gain);
    const double step = static_cast<double>(g.sweepWidth) / windowSamples;
    const int rowHeight = g.height / static_cast<int>(channels.size());
    painter.setPen(QPen(sceneColor(s, DisplayColor::Trace)));
    QVector<QPoint> points;
    int yc = rowHeight / 2;
    for (int c : channels) {
        const double kc = s.inverted[c] ? -k : k;
        points.clear();
        // The position is not reset between the two loops, so the older samples follow the new
        // ones in one polyline.
        double x = 0.0;
        for (int i = pageStart; i < length; ++i, x += step)
            points.append(QPoint(
                g.sweepLeft + truncatePixel(x), yc - truncatePixel(signal.getSample(c, i) * kc)));
        // The rest of the previous page continues to the right of the new samples.
        const int previous = length - 1 - windowSamples;
        // In the example above this starts at 4600 - 1 - 2000 = 2599 and adds 1401 older points to
        // the 600 new ones. These 2001 points make 2000 steps, exactly the sweep width. Nothing is
        // added while less than a window has been recorded.
        if (previous > 0) {
            for (int i = previous; i < pageStart; ++i, x += step)
                points.append(QPoint(g.sweepLeft + truncatePixel(x),
                    yc - truncatePixel(signal.getSample(c, i) * kc)));
        }
        if (points.size() > 1)
            painter.drawPolyline(points.constData(), points.size());
        yc += rowHeight;
    }
    // Marks the newest sample: 599 samples into the page, 500 pixels and 2000 samples give column
    // 149. The wider type keeps the product from overflowing.
    const int cursor = static_cast<int>(
        (static_cast<long long>(length) - 1 - pageStart) * g.sweepWidth / windowSamples);
    painter.setPen(QPen(QBrush(sceneColor(s, DisplayColor::SweepCursor)), 1.0, Qt::DotLine));
    painter.drawLine(QLineF(g.sweepLeft + cursor, 0, g.sweepLeft + cursor, g.height));
}

TMonitorPainter::Shape TMonitorPainter::averageShape(
    const TVector& values, int x0, int width, double yc, double k)
{
    // The return value tells which member buffer was filled, points or lines. The caller must use
    // it before the next call, which overwrites it.
    const int n = values.count();
    if (n <= 0 || width <= 0)
        return Shape::None;
    const int base = static_cast<int>(yc);
    // With no more values than columns, each gets its own point: 4 values over 10 columns stand at
    // 0, 2, 5 and 7.
    if (n <= width) {
        QVector<QPoint>& points = m_points;
        points.clear();
        for (int i = 0; i < n; ++i)
            points.append(QPoint(x0 + static_cast<int>(static_cast<long long>(i) * width / n),
                base - truncatePixel(values[i] * k)));
        return Shape::Points;
    }
    // More values than columns: one stroke per column between its extremes,
    // the values shared out as the signal envelope does.
    const int step = n / width;
    // The remainder is spread by an accumulator: 10 values over 4 columns give shares of 2, 3, 2
    // and 3, and the last column ends exactly at n.
    const int remainder = n % width;
    QVector<QLine>& lines = m_lines;
    lines.clear();
    int v = truncatePixel(values[0]);
    int p = 0;
    int end = 0;
    int accumulator = 0;
    for (int column = 0; column < width; ++column) {
        accumulator += remainder;
        end += step;
        if (accumulator >= width) {
            accumulator -= width;
            ++end;
        }
        // Starts from the last value of the column before, so neighbouring strokes meet even
        // across a steep jump.
        int lo = v;
        int hi = v;
        for (; p < end && p < n; ++p) {
            v = truncatePixel(values[p]);
            if (v > hi)
                hi = v;
            else if (v < lo)
                lo = v;
        }
        lines.append(QLine(
            x0 + column, base - truncatePixel(lo * k), x0 + column, base - truncatePixel(hi * k)));
    }
    return Shape::Lines;
}

// The panel's drawing, step by step, told to an Out that draws or records.
template <class Out>
void TMonitorPainter::walkPanel(
    const TEcgGeometry& g, const std::vector<int>& channels, const TMonitorScene& s, Out& out)
{
    // panelExtent makes the same tests; the two must agree, or the reckoned width would not fit
    // what is drawn.
    if (!s.averageVisible || s.average == nullptr || s.signal == nullptr || channels.empty())
        return;
    TAverageBeatView& averageBeat = *s.average;
    const int width = g.panelBeatWidth;
    const int n = averageBeat.segmentLength();
    if (width <= 0 || n <= 0)
        return;
    const int x0 = averagePanelLeft(g);
    const double k = ecgVerticalScale(*s.signal, g.pixelsPerCm, s.gain);
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    const int beats = averageBeat.beatCount();
    const bool reference = averageBeat.hasReference();
    auto average = [&](bool isReference, const TVector& values, double yc, double kc) {
        switch (averageShape(values, x0, width, yc, kc)) {
        case Shape::Lines:
            out.lines(isReference ? TPanelStroke::Reference : TPanelStroke::Average, m_lines);
            break;
        case Shape::Points:
            out.polyline(
                isReference ? TPanelStroke::ReferencePath : TPanelStroke::AveragePath, m_points);
            break;
        case Shape::None:
            break;
        }
    };
    double yc = rowHeight / 2.0;
    // Kept outside the loop because the ST marks further down read the average that was fetched
    // for the trace.
    TVector current(0);
    for (int c : channels) {
        const double kc = s.inverted[c] ? -k : k;
        if (beats == 0) {
            out.dotted(x0, width, yc, sceneColor(s, DisplayColor::Average));
        } else {
            // The reference goes first, so the current average lies on top of it.
            if (reference) {
                // The pen is handed over as a function, so a recording does not have to build it.
                out.pen([&s] { return cosmeticPen(sceneColor(s, DisplayColor::Reference)); });
                average(true, averageBeat.referenceAverage(c), yc, kc);
            }
            out.pen([&s] { return cosmeticPen(sceneColor(s, DisplayColor::Average)); });
            current = averageBeat.channelAverage(c);
            average(false, current, yc, kc);
        }
        // The level text starts 20 pixels before the panel's end, so a panel of 40 pixels or less
        // gets neither marks nor text.
        if (s.stMeasure != nullptr && width > 40) {
            out.pen([&s] { return QPen(sceneColor(s, DisplayColor::StMark)); });
            int positions[3] = { 0, 0, 0 };
            double level = 0.0;
            if (s.stMeasure->stMeasurement(
                    c, &positions[0], &positions[1], &positions[2], &level)) {
                // Without beats no average was fetched above, and the marks need one for this
                // channel.
                if (beats == 0)
                    current = averageBeat.channelAverage(c);
                for (int pos : positions) {
                    // The window's positions may come from another average.
                    if (pos < 0 || pos >= current.count())
                        continue;
                    // Placed as averageShape places its values: position 200 of 400 in a panel of
                    // 100 that starts at 10 gives x 60. The multiplication comes first, since the
                    // quotient alone would be zero.
                    const int x = static_cast<int>(static_cast<long long>(pos) * width / n) + x0;
                    const int y = static_cast<int>(yc) - truncatePixel(current[pos] * kc);
                    out.mark(x, y);
                }
                // Inversion turns the number as it turns the trace. The memo is kept by channel,
                // so reordering the rows does not mix up the texts.
                const QString& text = levelTextOf(c, shownLevel(s, c, level));
                if (!text.isEmpty())
                    out.text(width - 20, static_cast<int>(yc - rowHeight / 2.0 + 20), text);
            }
        }
        yc += rowHeight;
    }
}

// Draws each step at once. The stroke kinds are ignored because walkPanel has set the pen before
// them, and the dotted line brings its own.
struct TMonitorPainter::PanelPainter
{
    TMonitorPainter& self;
    QPainter& painter;

    template <class Pen> void pen(const Pen& make) { painter.setPen(make()); }
    void lines(int, const QVector<QLine>& lines) { painter.drawLines(lines); }
    void polyline(int, const QVector<QPoint>& points)
    {
        painter.drawPolyline(points.constData(), points.size());
    }
    void dotted(int x0, int width, double yc, const QColor& color)
    {
        drawEmptyAverage(painter, x0, width, yc, color);
    }
    void mark(int x, int y) { painter.drawLine(x, y - 5, x, y + 5); }
    void text(int x, int baseline, const QString& text)
    {
        self.drawLevelText(painter, x, baseline, text);
    }
};

// Notes each stroke with the pixels it may ink.
struct TMonitorPainter::PanelRecorder
{
    TMonitorPainter& self;
    const QPaintDevice* device;
    TPanelStrokes& panel;

    // The corners are sorted because a rectangle whose right lies before its left counts as empty.
    // A stroke from (10, 30) up to (10, 20) gets the box from (8, 18) to (12, 32).
    void add(int kind, const QLine& line)
    {
        // A line may ink a pixel beside its ends; a dotted pen of width 1
        // one beside its length.
        const QRect ink(QPoint(std::min(line.x1(), line.x2()), std::min(line.y1(), line.y2())),
            QPoint(std::max(line.x1(), line.x2()), std::max(line.y1(), line.y2())));
        panel.strokes.push_back({ kind, line, ink.adjusted(-2, -2, 2, 2) });
    }
    template <class Pen> void pen(const Pen&) { } // a recording needs no pen
    void lines(int kind, const QVector<QLine>& lines)
    {
        for (const QLine& line : lines)
            add(kind, line);
    }
    void polyline(int kind, const QVector<QPoint>& points)
    {
        // A single point has no segment, so it is noted as a line of no length; n points otherwise
        // give n - 1 strokes.
        if (points.size() == 1)
            add(kind, QLine(points[0], points[0]));
        for (int i = 0; i + 1 < points.size(); ++i)
            add(kind, QLine(points[i], points[i + 1]));
    }
    void dotted(int x0, int width, double yc, const QColor&)
    {
        // Has to follow drawEmptyAverage, which cuts the height to a whole pixel in the same way.
        const int y = static_cast<int>(yc);
        add(TPanelStroke::Dotted, QLine(x0, y, x0 + width, y));
    }
    void mark(int x, int y) { add(TPanelStroke::Mark, QLine(x, y - 5, x, y + 5)); }
    void text(int x, int baseline, const QString& text)
    {
        // Its line holds where it stands and which of the texts it writes.
        const QRect ink = self.levelTextInk(text, device).translated(x, baseline);
        // The index is taken before the text is appended, so the first text gets 0; drawPanelText
        // finds it again through x2.
        panel.strokes.push_back({ TPanelStroke::Text,
            QLine(x, baseline, static_cast<int>(panel.texts.size()), 0), ink });
        panel.texts.push_back(text);
    }
};

void TMonitorPainter::drawPanel(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, const TMonitorScene& s)
{
    PanelPainter out { *this, painter };
    walkPanel(g, channels, s, out);
}

void TMonitorPainter::panelStrokes(const TEcgGeometry& g, const std::vector<int>& channels,
    const TMonitorScene& s, const QPaintDevice* device, TPanelStrokes& panel)
{
    // Strokes and texts are cleared together, since text strokes point into the list of texts. The
    // device serves to measure texts; nothing is drawn on it.
    panel.strokes.clear();
    panel.texts.clear();
    PanelRecorder out { *this, device, panel };
    walkPanel(g, channels, s, out);
}

void TMonitorPainter::drawPanelText(QPainter& painter, const TPanelStrokes& panel,
    const TPanelStroke& stroke, const TMonitorScene& s)
{
    // The stroke must be of the Text kind and come from this same panel. The text takes the
    // painter's current font, so that has to be leadLabelFont for the recorded ink box to fit.
    painter.setPen(QPen(sceneColor(s, DisplayColor::StMark)));
    drawLevelText(painter, stroke.line.x1(), stroke.line.y1(),
        panel.texts[static_cast<size_t>(stroke.line.x2())]);
}

QRect TMonitorPainter::levelTextInk(const QString& text, const QPaintDevice* device)
{
    auto known = m_levelBoxes.find(text);
    if (known == m_levelBoxes.end()) {
        // Dropping the whole cache once it passes 256 texts bounds its memory; texts still in use
        // are measured again.
        if (m_levelBoxes.size() > 256)
            m_levelBoxes.clear();
        const QFontMetrics metrics(leadLabelFont(), device);
        // Glyph ink may overhang the advance and the font's ascent, and
        // antialiasing reaches a pixel more.
        const QRect box = metrics.boundingRect(text)
                              .united(QRect(0, -metrics.ascent(), metrics.horizontalAdvance(text),
                                  metrics.ascent() + metrics.descent()))
                              .adjusted(-3, -3, 3, 3);
        known = m_levelBoxes.emplace(text, box).first;
    }
    // The box is relative to a baseline start at (0, 0), so the caller moves it to where the text
    // stands.
    return known->second;
}

int TMonitorPainter::panelExtent(const TEcgGeometry& g, const std::vector<int>& channels,
    const TMonitorScene& s, const QPaintDevice* device)
{
    if (!s.averageVisible || s.average == nullptr || s.signal == nullptr || channels.empty())
        return -1;
    const int width = g.panelBeatWidth;
    if (width <= 0 || s.average->segmentLength() <= 0)
        return -1;
    // The averages and their dotted stand-ins, a pixel past their end.
    int right = averagePanelLeft(g) + width + StrokeReach;
    // The same conditions as in walkPanel, since without ST marks no text can reach past the
    // averages.
    if (s.stMeasure == nullptr || width <= 40)
        return right;
    for (int c : channels) {
        int positions[3] = { 0, 0, 0 };
        double level = 0.0;
        if (!s.stMeasure->stMeasurement(c, &positions[0], &positions[1], &positions[2], &level))
            continue;
        // Goes through the same memo as the drawing, so the text measured is the text that will be
        // written.
        const QString& text = levelTextOf(c, shownLevel(s, c, level));
        if (text.isEmpty())
            continue;
        // Levels recur: each text is measured once.
        auto known = m_levelInk.find(text);
        if (known == m_levelInk.end()) {
            if (m_levelInk.size() > 256)
                m_levelInk.clear();
            const QFontMetrics metrics(leadLabelFont(), device);
            // Glyph ink may overhang the advance, and antialiasing a pixel more.
            const int ink
                = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right());
            known = m_levelInk.emplace(text, ink).first;
        }
        // A text starts at width - 20, as walkPanel places it. With a panel of 100 that starts at
        // 10, the averages end at 110, but a text 40 wide reaches 120, before the margins are
        // added.
        right = std::max(right, width - 20 + known->second + 2 * StrokeReach);
    }
    return right;
}

void TMonitorPainter::drawLevelText(QPainter& painter, int x, int baseline, const QString& text)
{
    // Levels recur from row to row and beat to beat: each text is laid out
    // once, and the font's ascent measured once per font and device.
    const QPaintDevice* device = painter.device();
    // Font metrics depend on the device's resolution, so the kept ascent is tied to it as well as
    // to the font.
    const int dpi = device != nullptr ? device->logicalDpiY() : 0;
    if (m_ascentDpi != dpi || m_ascentFont != painter.font()) {
        m_ascentFont = painter.font();
        m_ascentDpi = dpi;
        m_ascent = QFontMetricsF(painter.font(), device).ascent();
    }
    auto known = m_levelTexts.find(text);
    if (known == m_levelTexts.end()) {
        if (m_levelTexts.size() > 256)
            m_levelTexts.clear();
        // The new entry is empty, so drawKeptText finds a different text and lays it out; later
        // calls find it unchanged and reuse the layout.
        known = m_levelTexts.emplace(text, QStaticText()).first;
    }
    drawKeptText(painter, known->second, x, baseline, text, m_ascent);
}

void TMonitorPainter::drawSpinner(QPainter& painter, const QSize& size, int step)
{
    const int cx = size.width() / 2;
    const int cy = size.height() / 2;
    // Clip, pen, brush and antialiasing are changed below and must not leak into what is painted
    // next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QRect outer(cx - 30, cy - 30, 60, 60);
    const QRect inner(cx - 15, cy - 15, 30, 30);
    // Within a redrawn rectangle's clip: its half-transparent slices must not
    // blend twice outside it.
    painter.setClipRegion(
        QRegion(outer).subtracted(QRegion(inner, QRegion::Ellipse)), Qt::IntersectClip);
    // Qt counts pie angles in sixteenths of a degree. Ten slices start 36 degrees apart and span
    // 30, which leaves gaps of 6. The slice numbered step is the darker one, and a step outside 0
    // to 9 darkens none.
    for (int i = 0; i < 10; ++i) {
        painter.setBrush(i == step ? QColor(128, 128, 128, 128) : QColor(192, 192, 192, 128));
        painter.drawPie(outer, i * 36 * 16, 30 * 16);
    }
    painter.restore();
}
