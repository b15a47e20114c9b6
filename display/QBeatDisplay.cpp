#include "QBeatDisplay.h"

#include "TBeatInterval.h"
#include "TChannel.h"
#include "TEcgPaper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

const char* const kMarks[QBeatDisplay::CursorCount]
    = { "(P", "P)", "P^", "(QRS", "QRS)", "(T", "T)", "T^" };

QString milliseconds(const char* format, double seconds)
{
    return QString(format).arg(roundedMilliseconds(seconds));
}

QString truncatedMilliseconds(const char* format, double seconds)
{
    return QString(format).arg(static_cast<int>(seconds * 1000.0));
}

} // namespace

QBeatDisplay::QBeatDisplay(QWidget* parent)
    : QWidget(parent)
    , m_picture(size())
{
    const struct
    {
        const char* label;
        bool enabled;
    } cursors[CursorCount]
        = { { "P on", true }, { "P off", false }, { "P peak", false }, { "QRS on", true },
              { "QRS off", true }, { "T on", false }, { "T off", true }, { "T peak", false } };
    for (const auto& c : cursors) {
        TBeatCursor cursor;
        cursor.enabled = c.enabled;
        cursor.label = c.label;
        m_cursors.push_back(cursor);
    }
    setMouseTracking(true);
    if (!m_picture.isNull())
        m_picture.fill(Qt::white);
}

QBeatDisplay::~QBeatDisplay() = default;

void QBeatDisplay::setAverageBeatView(std::unique_ptr<TAverageBeatView> view)
{
    m_averageBeat = std::move(view);
    redraw();
}

void QBeatDisplay::setChannel(int channel)
{
    m_channel = channel;
    redraw();
}

double QBeatDisplay::cursorPosition(int index) const
{
    if (index < 0 || index >= CursorCount)
        return 0.0;
    return m_cursors[index].position;
}

void QBeatDisplay::setCursorPosition(int index, double seconds)
{
    if (index < 0 || index >= CursorCount)
        return;
    m_cursors[index].position = seconds;
}

void QBeatDisplay::refresh()
{
    redraw();
}

bool QBeatDisplay::readBeat(TBeat* beat)
{
    if (!m_averageBeat)
        return false;
    // An average without a signal, a rate or samples is no average.
    TSignal* signal = m_averageBeat->signal();
    const int rate = m_averageBeat->samplingRate();
    const int n = m_averageBeat->segmentLength();
    if (signal == nullptr || rate <= 0 || n <= 0 || m_channel < 0
        || m_channel >= signal->channelCount())
        return false;
    beat->n = n;
    beat->seconds = static_cast<double>(n) / rate;
    beat->unitsPerLsb = signal->unitsPerLsb();
    beat->values = m_averageBeat->channelAverage(m_channel);
    if (beat->values.count() < n) {
        TVector padded(n);
        for (int i = 0; i < beat->values.count(); ++i)
            padded[i] = beat->values[i];
        beat->values = padded;
    }
    return true;
}

void QBeatDisplay::redraw()
{
    if (!m_picture.isNull()) {
        QPainter painter(&m_picture);
        draw(painter, m_picture.size());
    }
    repaint();
}

int QBeatDisplay::column(int cursor, int width, const TBeat& beat) const
{
    return truncatePixel(width * m_cursors[cursor].position / beat.seconds);
}

int QBeatDisplay::sampleIndex(int cursor, const TBeat& beat) const
{
    // A cursor at the very end (or past it) reads the last sample, not one beyond.
    const int i = truncatePixel(beat.n * m_cursors[cursor].position / beat.seconds);
    return std::max(0, std::min(beat.n - 1, i));
}

void QBeatDisplay::draw(QPainter& painter, const QSize& size)
{
    TBeat beat;
    if (size.isEmpty() || !readBeat(&beat))
        return;
    const int w = size.width();
    const double p = 0.04 * w / beat.seconds;
    const double k = beat.unitsPerLsb * 0.4 * w / beat.seconds;
    drawGrid(painter, size, p);
    drawBeat(painter, size, beat, k);
    drawCursors(painter, size, beat, k);
}

void QBeatDisplay::drawGrid(QPainter& painter, const QSize& size, double p)
{
    const int w = size.width();
    const int h = size.height();
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    if (!(p > 0.0) || !std::isfinite(p))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen major(QBrush(QColor(160, 160, 164)), 1.25);
    const QPen minor(QBrush(QColor(192, 192, 192)), 0.75);
    auto lines = [&](int extent, int across, bool vertical) {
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

void QBeatDisplay::drawBeat(QPainter& painter, const QSize& size, const TBeat& beat, double k)
{
    const int w = size.width();
    const int half = size.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(Qt::black), 2.0));
    QFont font("Helvetica", 16);
    font.setBold(true);
    painter.setFont(font);
    const TSignal* signal = m_averageBeat->signal();
    painter.drawText(10, painter.fontMetrics().height() + 10,
        QString::fromUtf8(signal->channel(m_channel)->name()));
    QPolygonF polyline;
    polyline.reserve(beat.n);
    const double step = static_cast<double>(w) / beat.n;
    double x = 0.0;
    for (int i = 0; i < beat.n; ++i, x += step)
        polyline << QPointF(x, half - beat.values[i] * k);
    painter.drawPolyline(polyline);
    painter.restore();
}

void QBeatDisplay::drawInterval(QPainter& painter, const QString& text, int boxLeft, int boxRight,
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
    painter.drawText(QRect(boxLeft, top, boxRight - boxLeft + 1, boxHeight), Qt::AlignCenter, text);
}

void QBeatDisplay::drawCursors(QPainter& painter, const QSize& size, const TBeat& beat, double k)
{
    const int w = size.width();
    const int h = size.height();
    const int half = h / 2;
    auto x = [&](int cursor) { return column(cursor, w, beat); };
    auto pos = [&](int cursor) { return m_cursors[cursor].position; };
    auto sample = [&](int cursor) { return beat.values[sampleIndex(cursor, beat)]; };
    auto rowOf = [&](double value) { return truncatePixel(half - value * k); };

    for (int i = 0; i < CursorCount; ++i) {
        if (!m_cursors[i].enabled)
            continue;
        painter.setPen(
            QPen(QBrush(i == m_hoveredCursor ? QColor(255, 0, 0) : m_cursors[i].color), 1.0));
        painter.drawLine(x(i), h / 3, x(i), 2 * h / 3);
    }
    painter.setFont(QFont());
    if (m_hoveredCursor >= 0) {
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(x(m_hoveredCursor) + 5, h / 3 + painter.fontMetrics().height(),
            kMarks[m_hoveredCursor]);
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen annotation(QBrush(QColor(0, 0, 128)), 1.0, Qt::DashLine);
    painter.setPen(annotation);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(255, 255, 255, 200));
    const int box = h / 9;
    const int row6 = (6 * h) / 9;
    const int row7 = (7 * h) / 9;
    const int row8 = (8 * h) / 9;
    const int fontHeight = painter.fontMetrics().height();

    // PR
    const double pr = pos(QrsOn) - pos(POn);
    if (pr > 0.0 && pos(POn) > 0.0)
        drawInterval(painter, milliseconds("PR\n%1", pr), x(POn), x(QrsOn) - 1, row7, box, row7,
            x(POn), x(QrsOn));

    auto amplitude = [&](int base, int peak, bool leftSide) {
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
    const int i0 = sampleIndex(QrsOn, beat);
    const int i1 = sampleIndex(QrsOff, beat);
    if (pos(QrsOn) > 0.0 && pos(QrsOff) > 0.0 && i1 > i0) {
        const auto range
            = std::minmax_element(beat.values.values() + i0, beat.values.values() + i1);
        const double value = (*range.second - *range.first) * beat.unitsPerLsb;
        painter.drawText(QRect(x(QrsOn) - 20, row6, x(QrsOff) + 19 - (x(QrsOn) - 20) + 1, box),
            Qt::AlignCenter, QString::asprintf("%.2f mV", value));
    }
    painter.drawText(QRect(20, row8, 100, box), Qt::AlignLeft | Qt::AlignVCenter,
        truncatedMilliseconds("[RR %1]", m_averageBeat->meanRR()));
}

void QBeatDisplay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void QBeatDisplay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void QBeatDisplay::mouseMoveEvent(QMouseEvent* event)
{
    TBeat beat;
    if (m_picture.isNull() || !readBeat(&beat))
        return;
    const int w = m_picture.width();
    const int mouse = event->x();
    if (!(event->buttons() & Qt::LeftButton)) {
        int hovered = -1;
        for (int i = 0; i < CursorCount && hovered < 0; ++i)
            if (m_cursors[i].enabled && std::abs(column(i, w, beat) - mouse) < 4)
                hovered = i;
        if (hovered != m_hoveredCursor) {
            m_hoveredCursor = hovered;
            setCursor(hovered >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
            redraw();
        }
        return;
    }
    if (m_hoveredCursor < 0)
        return;
    const int clamped = std::max(0, std::min(w - 1, mouse));
    m_cursors[m_hoveredCursor].position = clamped * beat.seconds / w;
    redraw();
    emit cursorChanged();
}

void QBeatDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void QBeatDisplay::resizeEvent(QResizeEvent* event)
{
    m_picture = QPixmap(event->size());
    if (!m_picture.isNull())
        m_picture.fill(Qt::white);
    redraw();
}
