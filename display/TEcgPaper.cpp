/*
 * Works out the scale of an ECG picture and draws its parts, for the screen and for paper. On
 * screen, ecgGeometry splits the width between the beat panel and the sweep, and the grid is
 * painted into a pixmap the caller holds, then copied from there. On paper, paperScale reads the
 * device, paperRows places the channels, paperTraceVertices turns samples into points and
 * drawPaperTrace strokes them, with fewer vertices on a PDF page. The functions keep no state
 * between calls: caches, colour tables and text layouts belong to the callers.
 */
#include "TEcgPaper.h"

#include "TAverageBeatView.h"
#include "TChannel.h"
#include "TDisplaySources.h"
#include "TSignal.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// A PDF page stores every primitive as text: there the same ink is written
// in fewer of them. Other devices get the primitives one by one.
bool writesPrimitivesAsText(const QPainter& painter)
{
    // A painter that is not active has no engine, and counts as a device that takes primitives one
    // by one.
    const QPaintEngine* engine = painter.paintEngine();
    return engine != nullptr && engine->type() == QPaintEngine::Pdf;
}

// Square dots at x = left + i × spacing for i = 0, 1, ... while x < right, one
// dotted line a row: a dash of almost no length every spacing, whose square
// cap is the dot. A PDF viewer starts the dashes anew on every row.
void drawDottedRows(QPainter& painter, const QVector<double>& rows, double left, double right,
    double spacing, const QPen& pen)
{
    // Needs a spacing above zero, or the count would not end; drawPaperGrid checks its scale
    // first. With left 0, right 10 and spacing 4 the dots fall at 0, 4 and 8, so columns is 3 and
    // the line ends at 10.
    int columns = 0;
    while (left + columns * spacing < right)
        ++columns;
    if (columns == 0 || rows.isEmpty())
        return;
    // The line ends half a gap past the last dot, where no dash can begin.
    const double end = left + (columns - 1) * spacing + spacing / 2;
    constexpr double kDot = 0.001; // as long as a point's own stroke
    QPen dots = pen;
    if (dots.capStyle() == Qt::FlatCap)
        dots.setCapStyle(Qt::SquareCap);
    // Qt measures dash patterns in pen widths, so both lengths are divided by w; a pen of width 0
    // is one pixel wide and counts as 1. With spacing 4 and w 2 the period is 2 widths, which is 4
    // again.
    const double w = dots.widthF() > 0.0 ? dots.widthF() : 1.0;
    dots.setDashPattern({ kDot / w, (spacing - kDot) / w });
    dots.setDashOffset(0.0);
    QVector<QLineF> lines;
    lines.reserve(rows.size());
    for (double y : rows)
        lines.append(QLineF(left, y, end, y));
    // The dotted pen stays set on the painter, so the caller has to set its own again before it
    // draws solid lines.
    painter.setPen(dots);
    painter.drawLines(lines);
}

// Drops the vertices that lie on the straight line between their neighbours,
// and repeated ones: the stroke covers the same ink. Integer arithmetic, so
// the test is exact.
void dropStraightVertices(const QVector<QPoint>& vertices, QVector<QPoint>& kept)
{
    // The result list is emptied first, so it must not be the same object as the input.
    kept.clear();
    kept.reserve(vertices.size());
    for (const QPoint& p : vertices) {
        if (!kept.isEmpty() && kept.last() == p)
            continue;
        // A zero cross product puts a, b and p on one line, and a positive dot product says p goes
        // on in the direction from a to b. From (0,0) over (2,0) to (5,0) the values are 0 and 6,
        // so b goes; back to (1,0) the second is -2 and b stays, since it is the tip of a spike.
        if (kept.size() >= 2) {
            const QPoint a = kept.at(kept.size() - 2);
            const QPoint b = kept.last();
            const qint64 cross
                = qint64(b.x() - a.x()) * (p.y() - a.y()) - qint64(b.y() - a.y()) * (p.x() - a.x());
            const qint64 onward
                = qint64(b.x() - a.x()) * (p.x() - b.x()) + qint64(b.y() - a.y()) * (p.y() - b.y());
            if (cross == 0 && onward > 0) {
                // The earlier vertex a stays in place for the next test, so a long straight run
                // shrinks to its two ends.
                kept.last() = p; // b lay between a and p
                continue;
            }
        }
        kept.append(p);
    }
}

} // namespace

TEcgGeometry ecgGeometry(const QSize& size, int widthMM, double speed, double panelSeconds)
{
    // Worked through: 1000 pixels, 250 mm, 25 mm/s and a 1 s panel give 40 pixels per cm, a full
    // window of 10 s, a panel of 100 pixels, a sweep from 120 that is 880 wide, and a window of
    // 8.8 s. Sweep and panel then share one time scale, 100 pixels per second.
    TEcgGeometry g;
    g.width = size.width();
    g.height = size.height();
    g.widthMM = widthMM;
    const int cm = widthMM / 10;
    // Written as a negated comparison, the speed test also turns away NaN. The early return leaves
    // valid false and the scales at zero, with the sizes already filled in.
    if (g.width <= 0 || g.height <= 0 || cm <= 0 || !(speed > 0.0))
        return g;
    g.valid = true;
    g.pixelsPerCm = static_cast<double>(g.width) / cm;
    g.pixelsPerMm = g.pixelsPerCm / 10.0;
    g.fullWindow = widthMM / speed;
    g.panelSeconds = panelSeconds > 0.0 ? panelSeconds : 0.0;
    // A panel wider than the picture (very high speeds) leaves no sweep.
    g.panelBeatWidth
        = std::min(g.width, std::max(0, truncatePixel(g.width * g.panelSeconds / g.fullWindow)));
    // Half a centimetre parts the panel from the sweep, and the 5.0 / speed below takes the same 5
    // mm off in seconds. When the panel fills the whole width, sweepLeft lies beyond it and
    // sweepWidth turns negative, so code that draws a sweep must test for that.
    g.sweepLeft = g.panelBeatWidth == 0 ? 0 : g.panelBeatWidth + truncatePixel(g.pixelsPerCm * 0.5);
    g.sweepWidth = g.width - g.sweepLeft;
    g.window = g.panelSeconds > 0.0 ? g.fullWindow - g.panelSeconds - 5.0 / speed : g.fullWindow;
    return g;
}

double ecgVerticalScale(const TSignal& signal, double pixelsPerCm, double gain)
{
    // The gain is in millimetres, hence the division by 10 against pixels per centimetre. With
    // 0.005 units per step, 40 pixels per cm and gain 10 the factor is 0.2, so 200 steps rise 40
    // pixels.
    return signal.unitsPerLsb() * pixelsPerCm * gain / 10.0;
}

void drawEcgGrid(QPainter& painter, const QSize& size, double pixelsPerMm, const QColor& background,
    const QColor& grid)
{
    const int w = size.width();
    const int h = size.height();
    painter.fillRect(QRect(0, 0, w, h), background);
    // A step of zero or less would never reach the right edge. The background is filled by now, so
    // such a picture stays plain.
    if (!(pixelsPerMm > 0.0) || !std::isfinite(pixelsPerMm))
        return;
    painter.setPen(QPen(QBrush(grid), 1.0, Qt::SolidLine));
    QVector<QPointF> dots;
    int i = 0;
    // The counters i and j number the millimetres; multiples of 5 in either direction fall on a
    // line drawn below and get no dot.
    for (double x = 0.0; x < w; x += pixelsPerMm, ++i) {
        if (i % 5 == 0)
            continue;
        int j = 0;
        for (double y = 0.0; y < h; y += pixelsPerMm, ++j)
            if (j % 5 != 0)
                dots.append(QPointF(x, y));
    }
    painter.drawPoints(dots.constData(), dots.size());
    const double major = 5.0 * pixelsPerMm;
    QVector<QLineF> lines;
    for (double x = 0.0; x < w; x += major)
        lines.append(QLineF(x, 0.0, x, h));
    for (double y = 0.0; y < h; y += major)
        lines.append(QLineF(0.0, y, w, y));
    painter.drawLines(lines);
}

std::vector<int> drawnChannels(const TSignal* signal, const bool visible[16], const int order[16])
{
    std::vector<int> channels;
    if (signal == nullptr)
        return channels;
    // The order table is read for as many rows as the signal has channels. With 3 channels and an
    // order of 2, 0, 5, 1 the result is 2, 0: the 5 is no channel, and the 1 stands in a row past
    // the last. A channel named in two rows is listed twice.
    const int count = std::min(signal->channelCount(), 16);
    for (int row = 0; row < count; ++row) {
        const int c = order[row];
        if (c >= 0 && c < count && visible[c])
            channels.push_back(c);
    }
    return channels;
}

QString leadLabelText(const TSignal& signal, int channel, bool inverted)
{
    // The channel is not checked here, so it must be one the signal has, as those from
    // drawnChannels are.
    QString text = QString::fromUtf8(signal.channel(channel)->name());
    if (inverted)
        text.prepend('-');
    return text;
}

QFont leadLabelFont()
{
    // The monitor painter measures its level texts in this font, so a change here also changes the
    // space it reckons for them.
    QFont font("Helvetica", 12);
    font.setBold(true);
    return font;
}

void drawLeadLabels(QPainter& painter, const TSignal& signal, const std::vector<int>& channels,
    const bool inverted[16], int height, const QColor& color)
{
    // Besides saving work, this keeps the row height from being divided by zero.
    if (channels.empty())
        return;
    painter.setFont(leadLabelFont());
    painter.setPen(color);
    const int fontHeight = painter.fontMetrics().height();
    // The top is summed as a fraction and cut to whole pixels for each label, so the error does
    // not build up: 100 pixels for 3 rows give tops at 0, 33 and 66.
    const double rowHeight = static_cast<double>(height) / channels.size();
    double y = 0.0;
    for (int c : channels) {
        const QString text = leadLabelText(signal, c, inverted[c]);
        if (!text.isEmpty())
            painter.drawText(4, static_cast<int>(y) + fontHeight, text);
        y += rowHeight;
    }
}

void drawKeptText(QPainter& painter, QStaticText& laidOut, int x, int baseline, const QString& text)
{
    // Measures the ascent on every call; a caller that draws many texts in one font passes its own
    // to the other overload.
    drawKeptText(painter, laidOut, x, baseline, text,
        QFontMetricsF(painter.font(), painter.device()).ascent());
}

void drawKeptText(
    QPainter& painter, QStaticText& laidOut, int x, int baseline, const QString& text, qreal ascent)
{
    // Setting the text throws the layout away, so it is done on a change alone. Plain text is
    // forced because the default format would read markup in a string that looks like it.
    if (laidOut.text() != text) {
        laidOut.setText(text);
        laidOut.setTextFormat(Qt::PlainText);
    }
    // A static text is placed by its top: the baseline less the font's ascent.
    painter.drawStaticText(QPointF(x, baseline - ascent), laidOut);
}

QPen cosmeticPen(const QColor& color)
{
    return QPen(QBrush(color), 0.0, Qt::SolidLine, Qt::FlatCap);
}

void storeDisplayColor(TDisplayColorMap& colors, QPixmap& gridCache, int role, const QColor& color)
{
    QColor c = color;
    // Whatever alpha the caller gave this role is replaced.
    if (role == DisplayColor::OutOfRange)
        c.setAlpha(128);
    colors[role] = c;
    // The grid cache does not remember its colours, so it has to be dropped here. An empty pixmap
    // has size 0 by 0, which makes updateEcgGridCache paint a new one.
    if (role == DisplayColor::Background || role == DisplayColor::Grid)
        gridCache = QPixmap();
}

QColor displayColor(const TDisplayColorMap& colors, int role)
{
    // Looks up with find, because indexing would add an entry for an unset role.
    auto it = colors.find(role);
    return it == colors.end() ? QColor() : it->second;
}

double averageSegmentSeconds(TAverageBeatView* average)
{
    if (average == nullptr)
        return 0.0;
    const int rate = average->samplingRate();
    const int n = average->segmentLength();
    // Guards the division; 400 samples at 500 per second make 0.8 s.
    if (rate <= 0 || n <= 0)
        return 0.0;
    return static_cast<double>(n) / rate;
}

int averagePanelLeft(const TEcgGeometry& g)
{
    // At 40 pixels per cm this is 10. A panel 100 wide then ends at 110, inside the gap before a
    // sweep that starts at 120.
    return truncatePixel(g.pixelsPerCm * 0.25);
}

double averagePanelSeconds(TAverageBeatView* average, bool visible)
{
    // An average without a signal or rate has no panel.
    return visible ? averageSegmentSeconds(average) : 0.0;
}

void updateEcgGridCache(
    QPixmap& cache, const TEcgGeometry& g, const QColor& background, const QColor& grid)
{
    const QSize size(g.width, g.height);
    // The size is what decides on a repaint; colours are covered by storeDisplayColor, which
    // empties the cache.
    if (cache.size() != size) {
        cache = QPixmap(size);
        QPainter cachePainter(&cache);
        drawEcgGrid(cachePainter, size, g.pixelsPerMm, background, grid);
    }
}

void drawCachedEcgGrid(QPainter& painter, QPixmap& cache, const TEcgGeometry& g,
    const QColor& background, const QColor& grid)
{
    updateEcgGridCache(cache, g, background, grid);
    painter.drawPixmap(0, 0, cache);
}

void drawPanelBorder(QPainter& painter, int left, int height, const QColor& color)
{
    // ecgGeometry puts the sweep at 0 when there is no panel to divide off.
    if (left == 0)
        return;
    painter.setPen(QPen(QBrush(color), 1.0));
    painter.drawLine(QLineF(left, 0, left, height));
}

void drawEmptyAverage(QPainter& painter, int x0, int width, double yc, const QColor& color)
{
    painter.setPen(QPen(QBrush(color), 1.0, Qt::DotLine));
    // Cut to a whole pixel as the averages' base line is, so the dotted line stands where the beat
    // will appear.
    const int y = static_cast<int>(yc);
    painter.drawLine(QLineF(x0, y, x0 + width, y));
}

void markOutOfRangeColumns(TOutOfRangeSource& source, int channel, int from, int to, int origin,
    int windowSamples, int sweepWidth, std::vector<char>& marked)
{
    // Sample s maps to column (s - origin) × sweepWidth / windowSamples. With origin 0, 1000
    // samples and 500 columns, a run from 100 to 120 maps to 50 and 60 and marks 51 to 59; a run
    // of two samples marks nothing. The caller gives a windowSamples above zero and at least
    // sweepWidth entries in marked.
    int start = from;
    while (start < to) {
        int runStart = 0;
        int runEnd = 0;
        if (!source.findOutOfRange(channel, start, to, &runStart, &runEnd))
            break;
        // The product is formed in 64 bits, since samples times columns can pass the int range. A
        // run that began before the origin is cut at column 0.
        const int x0 = std::max(0,
            static_cast<int>(
                static_cast<long long>(runStart - origin) * sweepWidth / windowSamples));
        const int x1 = std::min(sweepWidth,
            static_cast<int>(static_cast<long long>(runEnd - origin) * sweepWidth / windowSamples));
        for (int x = x0 + 1; x < x1; ++x)
            marked[x] = 1;
        if (runEnd > to || runEnd + 1 <= start)
            break; // past the end, or a source that does not move on
        // The sample at runEnd is in range already, so the search resumes one after it.
        start = runEnd + 1;
    }
}

TPaperScale paperScale(const QPaintDevice* device)
{
    TPaperScale scale;
    if (device == nullptr)
        return scale;
    // Devices report whole millimetres: 2500 dots at 8000 dots/m are 313 mm.
    if (device->widthMM() > 0)
        scale.xPerMm = static_cast<double>(device->width()) / device->widthMM();
    if (device->heightMM() > 0)
        scale.yPerMm = static_cast<double>(device->height()) / device->heightMM();
    scale.twoColour = device->colorCount() == 2;
    return scale;
}

void drawPaperGrid(QPainter& painter, const QRect& r, const TPaperScale& scale, const QPen& pen)
{
    if (!scale.isValid() || r.isEmpty())
        return;
    // Taken from left and width because QRect::right() is one less than this edge.
    const double right = r.left() + r.width();
    const double bottom = r.top() + r.height();
    painter.save();
    painter.setPen(pen);
    if (writesPrimitivesAsText(painter)) {
        // The rows on a 5 mm line lie under it.
        QVector<double> rows;
        for (int j = 0; r.top() + j * scale.yPerMm < bottom; ++j)
            if (j % 5 != 0)
                rows.append(r.top() + j * scale.yPerMm);
        drawDottedRows(painter, rows, r.left(), right, scale.xPerMm, pen);
        // The dotted rows changed the pen, and the solid lines below need the caller's.
        painter.setPen(pen);
    } else {
        // These counts just size the list; the loops decide which dots exist.
        const int columns = static_cast<int>(std::ceil(r.width() / scale.xPerMm));
        const int rows = static_cast<int>(std::ceil(r.height() / scale.yPerMm));
        QVector<QPointF> dots;
        dots.reserve(columns * rows);
        for (int i = 0; r.left() + i * scale.xPerMm < right; ++i) {
            const double x = r.left() + i * scale.xPerMm;
            for (int j = 0; r.top() + j * scale.yPerMm < bottom; ++j)
                dots.append(QPointF(x, r.top() + j * scale.yPerMm));
        }
        painter.drawPoints(dots.constData(), dots.size());
    }
    QVector<QLineF> lines;
    for (int i = 0; r.left() + i * scale.x(5.0) < right; ++i) {
        const double x = r.left() + i * scale.x(5.0);
        lines.append(QLineF(x, r.top(), x, bottom));
    }
    for (int j = 0; r.top() + j * scale.y(5.0) < bottom; ++j) {
        const double y = r.top() + j * scale.y(5.0);
        lines.append(QLineF(r.left(), y, right, y));
    }
    painter.drawLines(lines);
    painter.restore();
}

std::vector<TPaperRow> paperRows(const std::vector<int>& channels, int channelCount, const QRect& r)
{
    std::vector<TPaperRow> rows;
    if (channels.empty())
        return rows;
    // The height is shared among all entries, while k counts rows kept. For 300 pixels and entries
    // 0, 99 and 1 of a 12-channel signal, rows start at 0 and 100, and the last 100 pixels stay
    // empty.
    const double rowHeight = static_cast<double>(r.height()) / channels.size();
    for (int c : channels) {
        if (c < 0 || c >= channelCount)
            continue;
        const double k = static_cast<double>(rows.size());
        TPaperRow row;
        row.channel = c;
        row.top = r.top() + static_cast<int>(k * rowHeight);
        row.centre = r.top() + static_cast<int>((k + 0.5) * rowHeight);
        rows.push_back(row);
    }
    return rows;
}

void paperTraceVertices(TSignal& signal, int channel, int first, int last, const TTraceRow& row,
    QVector<QPoint>& vertices)
{
    vertices.clear();
    if (last < first)
        return;
    vertices.reserve(last - first + 1);
    constexpr int Chunk = 1024;
    double buffer[Chunk];
    for (int start = first; start <= last; start += Chunk) {
        // The range includes last: samples 0 to 1499 are read as 1024 and then 476.
        const int n = std::min(Chunk, last - start + 1);
        signal.getSamples(channel, start, n, buffer);
        for (int j = 0; j < n; ++j) {
            const int i = start + j;
            // Truncation acts on the offset and not on the coordinate, so equal swings up and down
            // look equal: with centre 100 and 0.2 pixels per unit, 13 gives 98 and -13 gives 102.
            // Each x is computed from the index, so rounding does not add up along the row.
            const int x = row.left + truncatePixel((i - first) * row.pixelsPerSample);
            const int y = row.centre
                - truncatePixel(row.pixelsPerUnit * (static_cast<int>(buffer[j]) - row.baseline));
            vertices.append(QPoint(x, y));
        }
    }
}

void drawPaperTrace(QPainter& painter, const QVector<QPoint>& vertices, TTraceStroke stroke)
{
    if (vertices.size() < 2)
        return;
    if (stroke == TTraceStroke::Polyline) {
        if (!writesPrimitivesAsText(painter)) {
            painter.drawPolyline(vertices.constData(), vertices.size());
            return;
        }
        QVector<QPoint> kept;
        dropStraightVertices(vertices, kept);
        if (kept.size() == 1)
            kept.append(kept.first()); // a trace on one pixel still leaves its dot
        // Numbers near the row's first vertex are shorter to write.
        const QPoint origin = kept.first();
        // The origin is a copy, since the first vertex becomes (0,0) in this loop; the translation
        // then puts the trace back in its place.
        for (QPoint& p : kept)
            p -= origin;
        painter.save();
        painter.translate(origin);
        painter.drawPolyline(kept.constData(), kept.size());
        painter.restore();
        return;
    }
    for (int i = 1; i < vertices.size(); ++i)
        painter.drawLine(vertices[i - 1], vertices[i]);
}

void drawCalibrationPulse(QPainter& painter, int x, int y, int height, const TPaperScale& scale)
{
    // The three offsets are each measured from x: at 8 pixels per mm they are 16, 40 and 56.
    // Height comes in pixels and is subtracted because y grows downward.
    const int x2 = x + truncatePixel(scale.x(2.0));
    const int x5 = x + truncatePixel(scale.x(5.0));
    const int x7 = x + truncatePixel(scale.x(7.0));
    const QPoint pulse[] = { QPoint(x, y), QPoint(x2, y), QPoint(x2, y - height),
        QPoint(x5, y - height), QPoint(x5, y), QPoint(x7, y) };
    painter.drawPolyline(pulse, 6);
}
