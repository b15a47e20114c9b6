/*
 * Draws one channel's average beat on a millimetre grid, with its cursors and the intervals and
 * amplitudes measured between them. render copies the scene into m_s, has readBeat fill m_beat,
 * then paints grid, curve and cursors in that order, each over the last. Those steps read the two
 * members, so they need a successful readBeat first. Time is scaled to fill the width, and the
 * voltage scale follows from it, so the height only decides how much of the curve fits.
 */
#include "TBeatPainter.h"

#include "TAverageBeatView.h"
#include "TBeatInterval.h"
#include "TChannel.h"
#include "TEcgPaper.h"
#include "TSignal.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by cursor number, so the order must match the cursor constants.
const char* const kMarks[TBeatPainter::CursorCount]
    = { "(P", "P)", "P^", "(QRS", "QRS)", "(T", "T)", "T^" };

QString milliseconds(const char* format, double seconds)
{
    return QString(format).arg(roundedMilliseconds(seconds));
}

} // namespace

// Fills beat only once every check has passed; on false it is left as it was.
bool TBeatPainter::readBeat(const TBeatScene& scene, TBeat* beat)
{
    if (!scene.average)
        return false;
    // An average without a signal, a rate or samples is no average.
    TSignal* signal = scene.average->signal();
    const int rate = scene.average->samplingRate();
    const int n = scene.average->segmentLength();
    // The null test comes first because channelCount is called through the same pointer.
    if (signal == nullptr || rate <= 0 || n <= 0 || scene.channel < 0
        || scene.channel >= signal->channelCount())
        return false;
    beat->n = n;
    beat->seconds = averageSegmentSeconds(scene.average);
    beat->unitsPerLsb = signal->unitsPerLsb();
    beat->values = scene.average->channelAverage(scene.channel);
    // The drawing indexes values up to n - 1 without checking, so a shorter average is copied into
    // a vector of n elements.
    if (beat->values.count() < n) {
        TVector padded(n);
        for (int i = 0; i < beat->values.count(); ++i)
            padded[i] = beat->values[i];
        beat->values = padded;
    }
    return true;
}

// Maps a time to a pixel: 0.2 s of a 0.8 s beat, 800 pixels wide, is column 200.
int TBeatPainter::column(const TBeatCursor& cursor, int width, const TBeat& beat)
{
    return truncatePixel(width * cursor.position / beat.seconds);
}

int TBeatPainter::sampleIndex(const TBeatCursor& cursor, const TBeat& beat)
{
    const int i = truncatePixel(beat.n * cursor.position / beat.seconds);
    // A cursor at the very end of the beat would give index n, one past the last sample.
    return std::max(0, std::min(beat.n - 1, i));
}

void TBeatPainter::render(QPainter& painter, const QSize& size, const TBeatScene& scene)
{
    m_s = scene;
    // Cleared first, so a render that returns early keeps no values of the previous beat. Nothing
    // is painted then, not even the background.
    m_beat = TBeat();
    if (size.isEmpty() || m_s.cursors == nullptr || !readBeat(m_s, &m_beat))
        return;
    const int w = size.width();
    // p is the pixels per millimetre at 25 mm/s, where 1 mm is 0.04 s; k is the pixels per sample
    // unit at 10 mm/mV. With 800 pixels for 0.8 s, p is 40 and 1 mV is 400 pixels high.
    const double p = 0.04 * w / m_beat.seconds;
    const double k = m_beat.unitsPerLsb * 0.4 * w / m_beat.seconds;
    drawGrid(painter, size, p);
    drawBeat(painter, size, k);
    drawCursors(painter, size, k);
}

void TBeatPainter::drawGrid(QPainter& painter, const QSize& size, double p)
{
    const int w = size.width();
    const int h = size.height();
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    // The negated test also catches NaN. With a negative p the loop below would move away from
    // extent and never end.
    if (!(p > 0.0) || !std::isfinite(p))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen major(QBrush(QColor(160, 160, 164)), 1.25);
    const QPen minor(QBrush(QColor(192, 192, 192)), 0.75);
    auto lines = [&](int extent, int across, bool vertical) {
        // Starts at or before the edge, a whole number of 5 mm steps from the middle, so a major
        // line falls on the curve's zero level. For extent 300 and p 40 the start is 150 - 200 =
        // -50, and the next major line is at 150.
        double x = extent / 2 - std::ceil(extent / (10.0 * p)) * 5.0 * p;
        auto line = [&](double at) {
            painter.drawLine(vertical ? QLineF(at, 0, at, across) : QLineF(0, at, across, at));
        };
        while (x < extent) {
            painter.setPen(major);
            line(x);
            painter.setPen(minor);
            for (int i = 0; i < 4; ++i) {
                x += p;
                line(x);
            }
            x += p;
        }
    };
    lines(w, h, true);
    lines(h, w, false);
    painter.restore();
}

void TBeatPainter::drawBeat(QPainter& painter, const QSize& size, double k)
{
    const int w = size.width();
    const int half = size.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(Qt::black), 2.0));
    QFont font("Helvetica", 16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(10, painter.fontMetrics().height() + 10,
        leadLabelText(*m_s.average->signal(), m_s.channel, false));
    QPolygonF polyline;
    polyline.reserve(m_beat.n);
    // Sample i lands at i * w / n, the same mapping as column, so a cursor's line meets the curve
    // at its own sample.
    const double step = static_cast<double>(w) / m_beat.n;
    double x = 0.0;
    for (int i = 0; i < m_beat.n; ++i, x += step)
        polyline << QPointF(x, half - m_beat.values[i] * k);
    painter.drawPolyline(polyline);
    painter.restore();
}

// The arrowheads point outwards at x1 and x2. The box edges are inclusive, and the text is centred
// in the box independently of the arrow, so a caller can make the box wider than a short interval.
void TBeatPainter::drawInterval(QPainter& painter, const QString& text, int boxLeft, int boxRight,
    int top, int boxHeight, int row, int x1, int x2)
{
    painter.drawLine(x1, row, x2, row);
    painter.save();
    painter.setBrush(QColor(0, 0, 255));
    const QPointF left[3]
        = { QPointF(x1, row), QPointF(x1 + 5, row - 5), QPointF(x1 + 5, row + 5) };
    const QPointF right[3]
        = { QPointF(x2, row), QPointF(x2 - 5, row - 5), QPointF(x2 - 5, row + 5) };
    painter.drawPolygon(left, 3);
    painter.drawPolygon(right, 3);
    painter.restore();
    // Drawn after the restore, with the caller's pen and background.
    painter.drawText(QRect(boxLeft, top, boxRight - boxLeft + 1, boxHeight), Qt::AlignCenter, text);
}

void TBeatPainter::drawCursors(QPainter& painter, const QSize& size, double k)
{
    const std::vector<TBeatCursor>& cursors = *m_s.cursors;
    const TBeat& beat = m_beat;
    const int hovered = m_s.hoveredCursor;
    const int w = size.width();
    const int h = size.height();
    const int half = h / 2;
    auto x = [&](int cursor) { return column(cursors[cursor], w, beat); };
    auto pos = [&](int cursor) { return cursors[cursor].position; };
    auto sample = [&](int cursor) { return beat.values[sampleIndex(cursors[cursor], beat)]; };
    auto rowOf = [&](double value) { return truncatePixel(half - value * k); };

    for (int i = 0; i < CursorCount; ++i) {
        if (!cursors[i].enabled)
            continue;
        painter.setPen(QPen(QBrush(i == hovered ? QColor(255, 0, 0) : cursors[i].color), 1.0));
        painter.drawLine(x(i), h / 3, x(i), 2 * h / 3);
    }
    painter.setFont(QFont());
    // A negative number means no cursor is hovered.
    if (hovered >= 0) {
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(x(hovered) + 5, h / 3 + painter.fontMetrics().height(), kMarks[hovered]);
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen annotation(QBrush(QColor(0, 0, 128)), 1.0, Qt::DashLine);
    painter.setPen(annotation);
    // Text gets a translucent white backing, which keeps it legible over grid and curve; the gaps
    // of dashed lines are filled too.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(255, 255, 255, 200));
    // The cursor lines end at two thirds of the height, and the measurements use the three ninths
    // below.
    const int box = h / 9;
    const int row6 = (6 * h) / 9;
    const int row7 = (7 * h) / 9;
    const int row8 = (8 * h) / 9;
    const int fontHeight = painter.fontMetrics().height();

    // PR
    const double pr = pos(QrsOn) - pos(POn);
    // A position of zero or less counts as unset, and a reversed pair is skipped. Enabled flags
    // are not consulted, so a hidden cursor still measures.
    if (pr > 0.0 && pos(POn) > 0.0)
        drawInterval(painter, milliseconds("PR\n%1", pr), x(POn), x(QrsOn) - 1, row7, box, row7,
            x(POn), x(QrsOn));

    auto amplitude = [&](int base, int peak, bool leftSide) {
        // Signed: a peak of 120 over a base of 20 at 0.005 mV per unit gives 0.50 mV, and a peak
        // below its base gives a negative figure.
        const double value = (sample(peak) - sample(base)) * beat.unitsPerLsb;
        const int baseRow = rowOf(sample(base));
        const int peakRow = rowOf(sample(peak));
        const int from = leftSide ? 30 : x(peak);
        const int to = leftSide ? x(peak) : w - 30;
        painter.save();
        painter.setPen(QPen(QBrush(QColor(0, 0, 255)), 1.0, Qt::DotLine));
        painter.drawLine(from, baseRow, to, baseRow);
        painter.drawLine(from, peakRow, to, peakRow);
        const QString text = QString::asprintf("%.2f mV", value);
        // The text stays outside the two dotted lines: under the peak's line when the peak is the
        // lower one, otherwise above it.
        const int baseline = peakRow > baseRow ? peakRow + fontHeight : peakRow - 4;
        const int left = leftSide ? 30 : w - 30 - painter.fontMetrics().horizontalAdvance(text);
        painter.drawText(left, baseline, text);
        painter.restore();
    };

    // P-wave amplitude
    if (pos(POn) > 0.0 && pos(PPeak) > 0.0)
        amplitude(POn, PPeak, true);
    // QRS
    const double qrs = pos(QrsOff) - pos(QrsOn);
    if (qrs > 0.0 && pos(QrsOn) > 0.0)
        drawInterval(painter, milliseconds("QRS\n%1", qrs), x(QrsOn) - 20, x(QrsOff) + 19, row7,
            box, row7, x(QrsOn), x(QrsOff));
    // ST
    const double st = pos(TOff) - pos(QrsOff);
    if (st > 0.0 && pos(QrsOff) > 0.0)
        drawInterval(painter, milliseconds("ST %1", st), x(QrsOff), x(TOff) - 1, row7, box, row7,
            x(QrsOff), x(TOff));
    // QT
    const double qt = pos(TOff) - pos(QrsOn);
    if (qt > 0.0 && pos(QrsOn) > 0.0)
        drawInterval(painter, milliseconds("QT %1", qt), x(QrsOn), x(TOff) - 1, row8, box, row8,
            x(QrsOn), x(TOff));
    // T-wave amplitude
    if (pos(TOff) > 0.0 && pos(TPeak) > 0.0)
        amplitude(TOff, TPeak, false);
    // QRS amplitude
    const int i0 = sampleIndex(cursors[QrsOn], beat);
    const int i1 = sampleIndex(cursors[QrsOff], beat);
    // Two close cursors can fall on the same sample, and an empty range has no minimum or maximum
    // to dereference.
    if (pos(QrsOn) > 0.0 && pos(QrsOff) > 0.0 && i1 > i0) {
        const auto range
            = std::minmax_element(beat.values.values() + i0, beat.values.values() + i1);
        // Peak to peak, hence never negative: extremes of 180 and -60 at 0.005 mV per unit give
        // 1.20 mV. The sample at i1 itself is excluded.
        const double value = (*range.second - *range.first) * beat.unitsPerLsb;
        painter.drawText(QRect(x(QrsOn) - 20, row6, x(QrsOff) + 19 - (x(QrsOn) - 20) + 1, box),
            Qt::AlignCenter, QString::asprintf("%.2f mV", value));
    }
    // Needs no cursors, so it is drawn for every beat that could be read.
    painter.drawText(QRect(20, row8, 100, box), Qt::AlignLeft | Qt::AlignVCenter,
        milliseconds("[RR %1]", m_s.average->meanRR()));
}
