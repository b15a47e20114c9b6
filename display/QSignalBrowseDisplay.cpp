#include "QSignalBrowseDisplay.h"

#include "TBeat.h"
#include "TBeatList.h"
#include "TChannel.h"
#include "TDisplaySources.h"
#include "TSignal.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVector>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

bool validChannel(int channel)
{
    return channel >= 0 && channel < QSignalBrowseDisplay::MaxChannels;
}

// value × factor truncated, for non-negative values. The epsilon keeps a
// product such as 0.29 × 100 = 28.999999999999996 from losing a step, so a
// start taken from the scroll bar converts back to the same value.
int scaledCount(double value, double factor)
{
    if (!(value > 0.0))
        return 0;
    const double scaled = std::floor(value * factor + 1e-6);
    return scaled >= INT_MAX ? INT_MAX : static_cast<int>(scaled);
}

// Integer mean of count samples from start, truncated toward zero. Read in
// chunks (one block lookup per chunk, not per sample) and summed in 64 bits:
// a long window of large samples overflows 32.
int windowMean(TSignal& signal, int channel, int start, int count)
{
    constexpr int Chunk = 4096;
    double buffer[Chunk];
    int64_t sum = 0;
    for (int done = 0; done < count; done += Chunk) {
        const int n = std::min(Chunk, count - done);
        signal.getSamples(channel, start + done, n, buffer);
        for (int i = 0; i < n; ++i)
            sum += static_cast<int64_t>(buffer[i]);
    }
    return static_cast<int>(sum / count);
}

} // namespace

QSignalBrowseDisplay::QSignalBrowseDisplay(QWidget* parent)
    : QWidget(parent)
    , m_scrollBar(new QScrollBar(Qt::Horizontal, this))
{
    for (int i = 0; i < MaxChannels; ++i) {
        m_channelVisible[i] = true;
        m_channelInverted[i] = false;
        m_channelOrder[i] = i;
        m_channelOffset[i] = 0;
    }
    m_colors = {
        { DisplayColor::Trace, Qt::black },
        { DisplayColor::Background, Qt::white },
        { DisplayColor::Grid, QColor(220, 200, 180) },
        { DisplayColor::Label, Qt::gray },
        { DisplayColor::Average, Qt::darkBlue },
        { DisplayColor::Reference, Qt::darkGreen },
        { DisplayColor::OutOfRange, QColor(255, 128, 0, 128) },
        { DisplayColor::BeatMark, Qt::blue },
        { DisplayColor::StMark, Qt::darkRed },
        { DisplayColor::SelectedBeat, QColor(128, 128, 128, 128) },
    };
    m_scrollBar->setFocusPolicy(Qt::ClickFocus);
    m_scrollBar->setGeometry(0, height() - ScrollBarHeight, width(), ScrollBarHeight);
    m_picture = QPixmap(width(), std::max(0, height() - ScrollBarHeight));
    connect(
        m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) { onScrollValue(value); });
    updateScrollBar();
}

QSignalBrowseDisplay::~QSignalBrowseDisplay() = default;

void QSignalBrowseDisplay::setSignal(TSignal* signal)
{
    m_signal = signal;
    updateScrollBar();
    markStale();
}

void QSignalBrowseDisplay::setStartTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // A negative start would put "00:-1" on the ruler and read before the recording.
    m_startTime = std::max(0.0, seconds);
    updateScrollBar();
    markStale();
}

void QSignalBrowseDisplay::setSpeed(double mmPerSecond)
{
    if (!(mmPerSecond > 0.0) || !std::isfinite(mmPerSecond))
        return;
    m_speed = mmPerSecond;
    updateScrollBar();
    markStale();
}

void QSignalBrowseDisplay::setGain(double mmPerMv)
{
    if (!(mmPerMv > 0.0) || !std::isfinite(mmPerMv))
        return;
    m_gain = mmPerMv;
    markStale();
}

void QSignalBrowseDisplay::setBeatList(TBeatList* beats)
{
    m_beatList = beats;
    markStale();
}

void QSignalBrowseDisplay::setAverageBeatView(std::unique_ptr<TAverageBeatView> view)
{
    m_averageBeat = std::move(view);
    // With the panel shown the average decides the window, so the range follows.
    updateScrollBar();
    markStale();
}

void QSignalBrowseDisplay::setAverageBeatVisible(bool visible)
{
    m_averageBeatVisible = visible;
    updateScrollBar();
    markStale();
}

void QSignalBrowseDisplay::setOutOfRangeSource(TOutOfRangeSource* source)
{
    m_outOfRangeSource = source;
    markStale();
}

void QSignalBrowseDisplay::setMouseMode(int mode)
{
    m_mouseMode = mode;
    markStale();
}

void QSignalBrowseDisplay::setChannelVisible(int channel, bool visible)
{
    if (setChannelEntry(m_channelVisible, channel, visible))
        markStale();
}

void QSignalBrowseDisplay::setChannelOrder(int row, int channel)
{
    if (validChannel(channel) && setChannelEntry(m_channelOrder, row, channel))
        markStale();
}

void QSignalBrowseDisplay::setChannelInverted(int channel, bool inverted)
{
    if (setChannelEntry(m_channelInverted, channel, inverted))
        markStale();
}

void QSignalBrowseDisplay::setColor(int role, const QColor& color)
{
    storeDisplayColor(m_colors, m_gridCache, role, color);
}

void QSignalBrowseDisplay::refresh()
{
    markStale();
}

QColor QSignalBrowseDisplay::color(int role) const
{
    return displayColor(m_colors, role);
}

int QSignalBrowseDisplay::channelOffset(int channel) const
{
    return validChannel(channel) ? m_channelOffset[channel] : 0;
}

void QSignalBrowseDisplay::markStale()
{
    m_dirty = true;
    update();
}

double QSignalBrowseDisplay::panelSeconds() const
{
    return averagePanelSeconds(m_averageBeat.get(), m_averageBeatVisible);
}

bool QSignalBrowseDisplay::panelShown() const
{
    return panelSeconds() > 0.0;
}

TEcgGeometry QSignalBrowseDisplay::geometryFor(const QSize& size, int widthMM) const
{
    return ecgGeometry(size, widthMM, m_speed, panelSeconds());
}

TEcgGeometry QSignalBrowseDisplay::pictureGeometry() const
{
    return geometryFor(m_picture.size(), m_picture.isNull() ? 0 : m_picture.widthMM());
}

double QSignalBrowseDisplay::durationFor(const TEcgGeometry& g) const
{
    if (!g.valid || !g.hasWindow())
        return 0.0;
    return g.window > 0.0 ? g.window : 0.0;
}

double QSignalBrowseDisplay::visibleDuration() const
{
    return durationFor(pictureGeometry());
}

QRect QSignalBrowseDisplay::traceRect(const TEcgGeometry& g) const
{
    int left = 0;
    if (panelShown())
        left = std::min(g.width, g.panelBeatWidth + truncatePixel(g.pixelsPerCm * 0.5));
    return QRect(left, 0, g.width - left, g.height);
}

bool QSignalBrowseDisplay::canMapPositions(const TEcgGeometry& g) const
{
    return durationFor(g) > 0.0 && traceRect(g).width() > 0;
}

void QSignalBrowseDisplay::updateScrollBar()
{
    const double v = visibleDuration();
    int maximum = 0;
    if (m_signal != nullptr && m_signal->duration() > v)
        maximum = scaledCount(m_signal->duration() - v, 100.0);
    // The range first: a value set against the old range would be clamped to it.
    m_scrollBar->setRange(0, maximum);
    m_scrollBar->setSingleStep(scaledCount(v, 10.0));
    m_scrollBar->setPageStep(scaledCount(v, 100.0));
    m_scrollBar->setValue(scaledCount(m_startTime, 100.0));
    m_scrollBar->setEnabled(maximum >= 1);
}

void QSignalBrowseDisplay::onScrollValue(int value)
{
    m_startTime = value * 0.01;
    markStale();
    emit startTimeChanged();
}

// ---------------------------------------------------------------------------
// Rendering

void QSignalBrowseDisplay::render(QPainter& painter, const QSize& size, int widthMM)
{
    const TEcgGeometry g = geometryFor(size, widthMM);
    const double duration = durationFor(g);
    if (size.isEmpty() || !(duration > 0.0))
        return;
    const QRect rect = traceRect(g);
    const std::vector<int> channels = drawnChannels(m_signal, m_channelVisible, m_channelOrder);
    int startSample = 0;
    int windowSamples = 0;
    if (m_signal != nullptr) {
        startSample = m_signal->secondsToSamples(m_startTime);
        windowSamples = m_signal->secondsToSamples(duration);
    }
    computeOffsets(startSample, windowSamples, channels);
    drawBackground(painter, g);
    if (m_signal != nullptr)
        drawLeadLabels(
            painter, *m_signal, channels, m_channelInverted, g.height, color(DisplayColor::Label));
    drawSelectedBeat(painter, rect, duration);
    // A window under half a sample has no column positions and nothing to centre on.
    if (m_signal != nullptr && !channels.empty() && windowSamples > 0 && rect.width() > 0) {
        if (windowSamples >= rect.width())
            drawColumns(painter, g, channels, startSample, windowSamples, duration);
        else
            drawPolyline(painter, g, channels, startSample, windowSamples, duration);
    }
    drawPanel(painter, g, channels);
    drawRuler(painter, rect, duration);
    drawBeatMarks(painter, rect, duration);
    if (m_mouseMode == MouseCaliper)
        drawCaliper(painter, g, rect, channels, duration);
}

void QSignalBrowseDisplay::computeOffsets(
    int startSample, int windowSamples, const std::vector<int>& channels)
{
    std::fill(std::begin(m_channelOffset), std::end(m_channelOffset), 0);
    if (m_signal == nullptr || windowSamples <= 0)
        return;
    // Only the samples the recording holds: zeros past its end would pull the
    // trace off the centre of its row. The mean sums in 64 bits.
    const int64_t available = static_cast<int64_t>(m_signal->length()) - startSample;
    const int count = static_cast<int>(std::min<int64_t>(windowSamples, available));
    if (count <= 0)
        return;
    for (int c : channels)
        m_channelOffset[c] = windowMean(*m_signal, c, startSample, count);
}

void QSignalBrowseDisplay::drawBackground(QPainter& painter, const TEcgGeometry& g)
{
    drawCachedEcgGrid(
        painter, m_gridCache, g, color(DisplayColor::Background), color(DisplayColor::Grid));
}

void QSignalBrowseDisplay::drawSelectedBeat(QPainter& painter, const QRect& rect, double duration)
{
    if (m_beatList == nullptr || m_selectedBeat < 0 || rect.width() <= 0)
        return;
    TBeat beat;
    if (!m_beatList->get(m_selectedBeat, beat) || !beat.valid)
        return;
    const double pixelsPerSecond = rect.width() / duration;
    const double t = beat.globalValue(TBeat::GlobalBeatTime);
    const int x0 = rect.left() + truncatePixel((t - 0.2 - m_startTime) * pixelsPerSecond);
    const int x1 = rect.left() + truncatePixel((t + 0.2 - m_startTime) * pixelsPerSecond) - 1;
    if (x1 < x0)
        return;
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(QRect(x0, 0, x1 - x0 + 1, rect.height()), color(DisplayColor::SelectedBeat));
    painter.restore();
}

void QSignalBrowseDisplay::drawColumns(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, int startSample, int windowSamples, double duration)
{
    TSignal& signal = *m_signal;
    const QRect rect = traceRect(g);
    const int left = rect.left();
    const int sweepWidth = rect.width();
    drawPanelBorder(painter, left, g.height, color(DisplayColor::Trace));
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Nothing after the end of a recording that ends inside the window.
    int columns = sweepWidth;
    if (!(signal.duration() > m_startTime + duration))
        columns = static_cast<int>(std::max<long long>(0,
            std::min<long long>(sweepWidth,
                (static_cast<long long>(signal.length()) - startSample) * sweepWidth
                    / windowSamples)));
    if (columns <= 0)
        return;
    const int to = static_cast<int>(
        std::min<long long>(INT_MAX, static_cast<long long>(startSample) + windowSamples));

    const double k = ecgVerticalScale(signal, g.pixelsPerCm, m_gain);
    const QPen tracePen = cosmeticPen(color(DisplayColor::Trace));
    const QPen markPen(QBrush(color(DisplayColor::OutOfRange)), 2.0);
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    m_minima.assign(sweepWidth, 0);
    m_maxima.assign(sweepWidth, 0);
    m_marked.assign(sweepWidth, 0);
    QVector<QLine> lines;
    lines.reserve(columns);

    double yc = rowHeight / 2.0;
    for (int c : channels) {
        std::fill(m_marked.begin(), m_marked.end(), 0);
        if (m_outOfRangeSource != nullptr)
            markOutOfRangeColumns(*m_outOfRangeSource, c, startSample, to, startSample,
                windowSamples, sweepWidth, m_marked);
        std::fill(m_minima.begin(), m_minima.end(), 0);
        std::fill(m_maxima.begin(), m_maxima.end(), 0);
        signal.channel(c)->getEnvelope(
            startSample, windowSamples, m_minima.data(), m_maxima.data(), 0, sweepWidth, true);
        const int offset = m_channelOffset[c];
        const double kc = m_channelInverted[c] ? -k : k;
        const int base = static_cast<int>(yc);
        drawMarkedColumns(
            painter, columns, m_marked, tracePen, markPen, lines, [&](int x, QLine& line) {
                const int column = left + x;
                line = QLine(column, base - truncatePixel((m_minima[x] - offset) * kc), column,
                    base - truncatePixel((m_maxima[x] - offset) * kc));
                return true;
            });
        yc += rowHeight;
    }
}

void QSignalBrowseDisplay::drawPolyline(QPainter& painter, const TEcgGeometry& g,
    const std::vector<int>& channels, int startSample, int windowSamples, double duration)
{
    TSignal& signal = *m_signal;
    const QRect rect = traceRect(g);
    const int left = rect.left();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color(DisplayColor::Trace)));
    drawPanelBorder(painter, left, g.height, color(DisplayColor::Trace));
    const double k = ecgVerticalScale(signal, g.pixelsPerCm, m_gain);
    const double step = static_cast<double>(rect.width()) / windowSamples;
    const int end = std::min(signal.secondsToSamples(m_startTime + duration), signal.length());
    const int rowHeight = g.height / static_cast<int>(channels.size());
    int yc = rowHeight / 2;
    QVector<QPointF> points;
    for (int c : channels) {
        const double kc = m_channelInverted[c] ? -k : k;
        const int offset = m_channelOffset[c];
        points.clear();
        for (int i = startSample; i < end; ++i)
            points.append(QPointF(
                left + (i - startSample) * step, yc - (signal.getSample(c, i) - offset) * kc));
        if (points.size() > 1)
            painter.drawPolyline(points.constData(), points.size());
        yc += rowHeight;
    }
    painter.restore();
}

void QSignalBrowseDisplay::drawPanel(
    QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels)
{
    if (!m_averageBeatVisible || !m_averageBeat || m_signal == nullptr || channels.empty())
        return;
    const int width = g.panelBeatWidth;
    if (width <= 0)
        return;
    const int x0 = truncatePixel(g.pixelsPerCm * 0.25);
    const double k = ecgVerticalScale(*m_signal, g.pixelsPerCm, m_gain);
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    const int beats = m_averageBeat->beatCount();
    const bool reference = m_averageBeat->hasReference();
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
        const double kc = m_channelInverted[c] ? -k : k;
        if (beats == 0) {
            drawEmptyAverage(painter, x0, width, yc, color(DisplayColor::Average));
        } else {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            if (reference) {
                painter.setPen(cosmeticPen(color(DisplayColor::Reference)));
                drawAverage(m_averageBeat->referenceAverage(c), yc, kc);
            }
            painter.setPen(cosmeticPen(color(DisplayColor::Average)));
            drawAverage(m_averageBeat->channelAverage(c), yc, kc);
            painter.restore();
        }
        yc += rowHeight;
    }
}

void QSignalBrowseDisplay::drawRuler(QPainter& painter, const QRect& rect, double duration)
{
    // Far beyond any recording the whole seconds no longer fit an integer.
    if (rect.width() <= 0 || !(m_startTime + duration < 1.0e15))
        return;
    painter.save();
    QFont font("Helvetica", 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color(DisplayColor::Label));
    painter.setClipRect(rect);
    const QFontMetrics metrics = painter.fontMetrics();
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00"));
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
    const auto firstSecond = static_cast<int64_t>(std::floor(m_startTime));
    const auto lastSecond = static_cast<int64_t>(std::floor(m_startTime + duration));
    for (int64_t t = (firstSecond + step - 1) / step * step; t <= lastSecond; t += step) {
        const QString text = QString::asprintf(
            "%2.2i:%2.2i", static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
        const int x = rect.left() + truncatePixel((t - m_startTime) * rect.width() / duration)
            - labelWidth / 2;
        painter.drawText(x, rect.height() - 5, text);
    }
    painter.restore();
}

void QSignalBrowseDisplay::drawBeatMarks(QPainter& painter, const QRect& rect, double duration)
{
    if (m_signal == nullptr || m_beatList == nullptr || rect.width() <= 0)
        return;
    if (drawnChannels(m_signal, m_channelVisible, m_channelOrder).empty())
        return;
    painter.save();
    painter.setPen(QPen(QBrush(color(DisplayColor::BeatMark)), 2.0));
    painter.setFont(QFont("Helvetica", 8));
    const QFontMetrics metrics = painter.fontMetrics();
    const double pixelsPerSecond = rect.width() / duration;
    // The walk ends at the window's right edge or at the last beat of the list.
    walkBeatTicks(
        *m_beatList, m_startTime, m_startTime + duration, pixelsPerSecond, [](const TBeat&) {},
        [&](int x) { painter.drawLine(rect.left() + x, 0, rect.left() + x, 10); },
        [&](int x, int previousX, const TBeat& beat) {
            if (m_speed < 25.0)
                return;
            const QString text
                = QString::asprintf("%d", scaledCount(beat.globalValue(TBeat::GlobalRr), 1000.0));
            painter.drawText(
                rect.left() + (x + previousX) / 2 - metrics.horizontalAdvance(text) / 2,
                metrics.height(), text);
        });
    painter.restore();
}

void QSignalBrowseDisplay::drawCaliper(QPainter& painter, const TEcgGeometry& g, const QRect& rect,
    const std::vector<int>& channels, double duration)
{
    if (m_signal == nullptr || channels.empty() || !m_caliperShown)
        return;
    if (m_caliperOnPanel && !panelShown())
        return;
    const int c = m_caliperChannel;
    const auto row = std::find(channels.begin(), channels.end(), c);
    if (row == channels.end())
        return;
    const double rowHeight = static_cast<double>(g.height) / channels.size();
    const double yc = rowHeight / 2.0 + (row - channels.begin()) * rowHeight;
    double k = ecgVerticalScale(*m_signal, g.pixelsPerCm, m_gain);
    if (m_channelInverted[c])
        k = -k;
    const double pixelsPerSecond = rect.width() / duration;

    // Both points are read only where they exist: a caliper anchored on the
    // other side, or a signal or average changed since, draws nothing.
    double tA = 0.0;
    double tB = 0.0;
    double vA = 0.0;
    double vB = 0.0;
    int xOrigin = rect.left();
    if (m_caliperOnPanel) {
        const TVector average = m_averageBeat->channelAverage(c);
        const int n = average.count();
        if (m_caliperStart < 0 || m_caliperStart >= n || m_caliperEnd < 0 || m_caliperEnd >= n)
            return;
        xOrigin = truncatePixel(g.pixelsPerCm * 0.25);
        tA = m_signal->sampleToSeconds(m_caliperStart);
        tB = m_signal->sampleToSeconds(m_caliperEnd);
        vA = average[m_caliperStart];
        vB = average[m_caliperEnd];
    } else {
        const int n = m_signal->length();
        if (m_caliperStart < 0 || m_caliperStart >= n || m_caliperEnd < 0 || m_caliperEnd >= n)
            return;
        tA = m_signal->sampleToSeconds(m_caliperStart) - m_startTime;
        tB = m_signal->sampleToSeconds(m_caliperEnd) - m_startTime;
        vA = m_signal->getSample(c, m_caliperStart) - m_channelOffset[c];
        vB = m_signal->getSample(c, m_caliperEnd) - m_channelOffset[c];
    }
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
    if (!m_caliperDragging) {
        painter.drawLine(xA, yA - 8, xA, yA + 8);
        painter.restore();
        return;
    }
    QPolygon triangle;
    triangle << QPoint(xA, yA) << QPoint(xB, yB) << QPoint(xB, yA);
    painter.drawPolygon(triangle, Qt::OddEvenFill);
    painter.drawEllipse(QRect(QPoint(xA - 2, yA - 2), QPoint(xA + 2, yA + 2)));
    painter.drawEllipse(QRect(QPoint(xB - 2, yB - 2), QPoint(xB + 2, yB + 2)));

    const double dt = std::fabs(m_signal->sampleToSeconds(m_caliperEnd - m_caliperStart));
    const double dv = std::fabs((vB - vA) * m_signal->unitsPerLsb());
    const double dmm = std::fabs((vB - vA) * m_signal->unitsPerLsb() * 10.0);
    const QString timeText = QString::asprintf("%.0f %s", dt * 1000.0, qUtf8Printable(tr("ms")));
    const QString amplitudeText = QString::asprintf(
        "%.1f %s (%.0f %s)", dv, qUtf8Printable(tr("mv")), dmm, qUtf8Printable(tr("mm")));
    const QFontMetrics metrics = painter.fontMetrics();
    auto drawBox = [&](const QString& text, int left, bool above) {
        const QSize size = metrics.boundingRect(text).size();
        const int top
            = above ? std::min(yA, yB) - size.height() - 10 : (yA + yB) / 2 - size.height() / 2;
        const QRect box(QPoint(above ? left - size.width() / 2 : left, top), size);
        painter.fillRect(box, QColor(255, 255, 255, 192));
        painter.setPen(red);
        painter.drawText(box.left(), box.top() + metrics.ascent(), text);
    };
    drawBox(timeText, (xA + xB) / 2, true);
    drawBox(amplitudeText, std::max(xA, xB) + 10, false);
    painter.restore();
}

// ---------------------------------------------------------------------------
// Widget events

void QSignalBrowseDisplay::paintEvent(QPaintEvent*)
{
    if (m_dirty && !m_picture.isNull()) {
        QPainter picture(&m_picture);
        render(picture, m_picture.size(), m_picture.widthMM());
        m_dirty = false;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void QSignalBrowseDisplay::resizeEvent(QResizeEvent* event)
{
    const QSize size = event->size();
    const int barHeight = m_scrollBar->height();
    m_scrollBar->setGeometry(0, size.height() - barHeight, size.width(), barHeight);
    m_picture = QPixmap(size.width(), std::max(0, size.height() - barHeight));
    updateScrollBar();
    markStale();
}

// ---------------------------------------------------------------------------
// Coordinates

double QSignalBrowseDisplay::timeAtX(int x) const
{
    const TEcgGeometry g = pictureGeometry();
    const double duration = durationFor(g);
    const QRect rect = traceRect(g);
    if (!(duration > 0.0) || rect.width() <= 0)
        return m_startTime;
    return (x - rect.left()) * duration / rect.width() + m_startTime;
}

double QSignalBrowseDisplay::panelTimeAtX(int x) const
{
    if (!panelShown())
        return 0.0;
    const TEcgGeometry g = pictureGeometry();
    if (!g.valid || g.panelBeatWidth <= 0)
        return 0.0;
    if (x >= g.panelBeatWidth + truncatePixel(g.pixelsPerCm * 0.5))
        return 0.0;
    return (x - truncatePixel(g.pixelsPerCm * 0.25)) * panelSeconds() / g.panelBeatWidth;
}

int QSignalBrowseDisplay::channelAtY(int y) const
{
    const std::vector<int> channels = drawnChannels(m_signal, m_channelVisible, m_channelOrder);
    if (channels.empty())
        return 0;
    const double rowHeight = static_cast<double>(m_picture.height()) / channels.size();
    double centre = rowHeight / 2.0;
    for (int c : channels) {
        if (y >= centre - rowHeight / 2.0 && y <= centre + rowHeight / 2.0)
            return c;
        centre += rowHeight;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Keyboard

void QSignalBrowseDisplay::keyPressEvent(QKeyEvent* event)
{
    if (m_signal != nullptr) {
        if (m_beatList != nullptr && m_beatList->count() > 0 && m_selectedBeat >= 0)
            beatKey(event->key());
        else
            scrollKey(event->key());
    }
    // Left unaccepted: the enclosing window sees every key too.
    QWidget::keyPressEvent(event);
}

bool QSignalBrowseDisplay::beatKey(int key)
{
    const double v = visibleDuration();
    TBeatList& list = *m_beatList;
    TBeat beat;
    beat.valid = false;
    bool found = false;
    bool forward = true;
    switch (key) {
    case Qt::Key_Right:
        found = list.getNextValid(m_selectedBeat, beat) || list.getLastValid(beat);
        break;
    case Qt::Key_Left:
        forward = false;
        found = list.getPreviousValid(m_selectedBeat, beat) || list.getFirstValid(beat);
        break;
    case Qt::Key_PageDown: {
        TBeat current;
        if (!list.get(m_selectedBeat, current))
            return false;
        const double t = current.globalValue(TBeat::GlobalBeatTime) + v;
        found = list.findFirstAfter(t, beat) || list.getLast(beat);
        if (found && !beat.valid) {
            const int index = beat.index;
            found = list.getNextValid(index, beat) || list.getLastValid(beat);
        }
        break;
    }
    case Qt::Key_PageUp: {
        forward = false;
        TBeat current;
        if (!list.get(m_selectedBeat, current))
            return false;
        const double t = current.globalValue(TBeat::GlobalBeatTime) - v;
        found = list.findLastBefore(t, beat) || list.getFirst(beat);
        if (found && !beat.valid) {
            const int index = beat.index;
            found = list.getPreviousValid(index, beat) || list.getFirstValid(beat);
        }
        break;
    }
    case Qt::Key_Home:
        forward = false;
        found = list.getFirstValid(beat);
        break;
    case Qt::Key_End:
        found = list.getLastValid(beat);
        break;
    default:
        return false;
    }
    if (!found || !beat.valid)
        return false;
    m_selectedBeat = beat.index;
    emit selectedBeatChanged(m_selectedBeat);
    markStale();
    const double t = beat.globalValue(TBeat::GlobalBeatTime);
    if (forward) {
        if (t + 0.3 > m_startTime + v)
            moveStartTo(t + 0.3 - v);
    } else if (m_startTime > t - 0.3) {
        moveStartTo(t - 0.3);
    }
    return true;
}

void QSignalBrowseDisplay::moveStartTo(double seconds)
{
    const double latest = std::max(0.0, m_signal->duration() - visibleDuration());
    m_startTime = std::min(std::max(seconds, 0.0), latest);
    // The scroll handler takes over only when the value changes.
    m_scrollBar->setValue(scaledCount(m_startTime, 100.0));
    markStale();
}

void QSignalBrowseDisplay::scrollKey(int key)
{
    switch (key) {
    case Qt::Key_PageDown:
        m_scrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_PageUp:
        m_scrollBar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_Right:
        m_scrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Left:
        m_scrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Home:
        m_scrollBar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        m_scrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Mouse

void QSignalBrowseDisplay::selectBeatAt(int x)
{
    const double t = timeAtX(x);
    int selection = -1;
    TBeat beat;
    if (m_beatList != nullptr && t > 0.0 && m_beatList->findAt(t, beat)
        && std::fabs(beat.globalValue(TBeat::GlobalBeatTime) - t) < 0.2)
        selection = beat.index;
    if (selection == m_selectedBeat)
        return;
    m_selectedBeat = selection;
    markStale();
    emit selectedBeatChanged(m_selectedBeat);
}

void QSignalBrowseDisplay::mousePressEvent(QMouseEvent* event)
{
    // Too narrow a picture maps no position (no width to divide by).
    if (canMapPositions(pictureGeometry())) {
        const int x = event->pos().x();
        if (event->button() == Qt::MiddleButton && panelTimeAtX(x) == 0.0)
            m_panAnchor = timeAtX(x);
        if (m_mouseMode == MouseSelectBeat && event->button() == Qt::LeftButton
            && m_beatList != nullptr && panelTimeAtX(x) == 0.0) {
            m_selecting = true;
            selectBeatAt(x);
        }
    }
    setFocus(Qt::MouseFocusReason);
    setMouseTracking(true);
}

void QSignalBrowseDisplay::mouseMoveEvent(QMouseEvent* event)
{
    if (m_signal == nullptr)
        return;
    const TEcgGeometry g = pictureGeometry();
    if (!canMapPositions(g))
        return;
    const int x = event->pos().x();
    const Qt::MouseButtons buttons = event->buttons();
    if ((buttons & Qt::MiddleButton) && m_panAnchor > 0.0) {
        const double t = timeAtX(x);
        const double latest = std::max(0.0, m_signal->duration() - visibleDuration());
        m_startTime = std::min(std::max(m_startTime - (t - m_panAnchor), 0.0), latest);
        m_panAnchor = timeAtX(x);
        updateScrollBar();
        markStale();
        return;
    }
    if (m_mouseMode == MouseSelectBeat && (buttons & Qt::LeftButton) && m_selecting
        && m_beatList != nullptr) {
        if (panelTimeAtX(x) == 0.0)
            selectBeatAt(x);
        return;
    }
    if (m_mouseMode == MouseCaliper)
        caliperMove(event, g);
    markStale();
}

void QSignalBrowseDisplay::caliperMove(QMouseEvent* event, const TEcgGeometry&)
{
    const int x = event->pos().x();
    const bool held = (event->buttons() & Qt::LeftButton) != 0;
    const bool wasOnPanel = m_caliperOnPanel;
    if (!held)
        m_caliperOnPanel = timeAtX(x) < m_startTime;
    // Points kept from the other side index another array: never carried over.
    const bool switched = m_caliperOnPanel != wasOnPanel;
    int i = 0;
    bool usable = false;
    if (m_caliperOnPanel) {
        const double t = panelTimeAtX(x);
        i = m_signal->secondsToSamples(t);
        usable = t > 0.0 && i >= 0 && m_averageBeat && i < m_averageBeat->segmentLength();
    } else {
        const double t = timeAtX(x);
        i = m_signal->secondsToSamples(t);
        usable = t > m_startTime && i >= 0 && i < m_signal->length();
    }
    if (!usable) {
        m_caliperShown = false;
        return;
    }
    if (m_caliperShown && m_caliperDragging && !switched) {
        m_caliperDragging = held;
        if (held)
            m_caliperEnd = i;
        return;
    }
    m_caliperShown = true;
    m_caliperChannel = channelAtY(event->pos().y());
    m_caliperStart = i;
    m_caliperEnd = i;
    m_caliperDragging = held;
}

void QSignalBrowseDisplay::mouseReleaseEvent(QMouseEvent*)
{
    m_selecting = false;
    m_panAnchor = 0.0;
}

bool applyColorSchemeToBrowser(QSignalBrowseDisplay* display, const QString& name)
{
    return applyColorScheme(display, name);
}
