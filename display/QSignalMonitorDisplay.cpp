#include "QSignalMonitorDisplay.h"

#include "TChannel.h"
#include "TDisplaySources.h"
#include "TRgb32Pixels.h"
#include "TSignal.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool validChannel(int channel)
{
    return channel >= 0 && channel < QSignalMonitorDisplay::MaxChannels;
}

// Bins around the cursor that new samples may change: the cursor's column and
// an envelope bin need not round alike.
constexpr int kEnvelopeMargin = 3;
// A marked column's 2-pixel stroke reaches its neighbours.
constexpr int kStrokeReach = TMonitorPainter::StrokeReach;
// The scanlines of a band of a panel change's cover.
constexpr int kCoverBand = 4;

// Drawn pixel by pixel as the painter draws them: one-pixel vertical lines
// and marks; texts through the painter. Anything else, the spinner and the
// sweep beside are left to a rectangle.
bool drawnByPixels(const TPanelStrokes& panel)
{
    for (const TPanelStroke& stroke : panel.strokes) {
        if (stroke.kind != TPanelStroke::Reference && stroke.kind != TPanelStroke::Average
            && stroke.kind != TPanelStroke::Mark && stroke.kind != TPanelStroke::Text)
            return false;
    }
    return true;
}

// What the picture shows against what it is to show, stroke by stroke: the
// inks of the strokes that differ, within the picture, and their bounds.
QRect changedInks(const TPanelStrokes& was, const TPanelStrokes& now, const QRect& picture,
    std::vector<QRect>& inks)
{
    inks.clear();
    bool paired = was.strokes.size() == now.strokes.size();
    for (size_t i = 0; paired && i < was.strokes.size(); ++i)
        paired = was.strokes[i].kind == now.strokes[i].kind;
    auto same = [&was, &now](const TPanelStroke& a, const TPanelStroke& b) {
        if (a.kind != TPanelStroke::Text)
            return a.line == b.line;
        return a.line.p1() == b.line.p1()
            && was.texts[static_cast<size_t>(a.line.x2())]
            == now.texts[static_cast<size_t>(b.line.x2())];
    };
    if (paired) {
        for (size_t i = 0; i < was.strokes.size(); ++i) {
            if (!same(was.strokes[i], now.strokes[i])) {
                inks.push_back(was.strokes[i].ink);
                inks.push_back(now.strokes[i].ink);
            }
        }
    } else {
        for (const TPanelStrokes* panel : { &was, &now })
            for (const TPanelStroke& stroke : panel->strokes)
                inks.push_back(stroke.ink);
    }
    QRect bounds;
    for (QRect& ink : inks) {
        ink = ink.intersected(picture);
        bounds = bounds.united(ink);
    }
    return bounds;
}

} // namespace

QSignalMonitorDisplay::QSignalMonitorDisplay(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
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
        { DisplayColor::Label, Qt::lightGray },
        { DisplayColor::Average, Qt::darkBlue },
        { DisplayColor::Reference, QColor(0, 128, 0, 128) },
        { DisplayColor::OutOfRange, QColor(255, 128, 0, 128) },
        { DisplayColor::SweepCursor, Qt::gray },
        { DisplayColor::StMark, Qt::darkRed },
    };
    // paintEvent covers what it is asked for from the picture: nothing
    // beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    setPictureSize(size());
}

void QSignalMonitorDisplay::setPictureSize(const QSize& size)
{
    // An image, so that a refresh may touch its pixels, with the metrics of
    // the screen's pixmaps: text and millimetres come out as on one.
    const QPixmap like(size.width(), 1);
    m_picture = QImage(size, QImage::Format_RGB32);
    if (m_picture.isNull())
        return;
    m_picture.setDotsPerMeterX(qRound(like.logicalDpiX() / 0.0254));
    m_picture.setDotsPerMeterY(qRound(like.logicalDpiY() / 0.0254));
    m_pictureWidthMM = like.widthMM();
}

QSignalMonitorDisplay::~QSignalMonitorDisplay() = default;

void QSignalMonitorDisplay::setSignal(TSignal* signal)
{
    m_signal = signal;
    m_baseTiles.clear(); // its channel names label the rows
    for (TOutOfRangeRuns& runs : m_outOfRange)
        runs.clear();
    m_page = -1;
    std::fill(std::begin(m_channelOffset), std::end(m_channelOffset), 0);
    turnSpinnerWhileEmpty();
    renderAndRepaint();
}

void QSignalMonitorDisplay::setSpeed(double mmPerSecond)
{
    if (!(mmPerSecond > 0.0) || !std::isfinite(mmPerSecond))
        return;
    m_speed = mmPerSecond;
    renderAndRepaint();
}

void QSignalMonitorDisplay::setGain(double mmPerMv)
{
    if (!(mmPerMv > 0.0) || !std::isfinite(mmPerMv))
        return;
    m_gain = mmPerMv;
    renderAndRepaint();
}

void QSignalMonitorDisplay::setChannelVisible(int channel, bool visible)
{
    if (setChannelEntry(m_channelVisible, channel, visible))
        renderAndRepaint();
}

void QSignalMonitorDisplay::setChannelOrder(int row, int channel)
{
    if (validChannel(channel) && setChannelEntry(m_channelOrder, row, channel))
        renderAndRepaint();
}

void QSignalMonitorDisplay::setChannelInverted(int channel, bool inverted)
{
    if (setChannelEntry(m_channelInverted, channel, inverted))
        renderAndRepaint();
}

void QSignalMonitorDisplay::setAutoCenter(bool autoCenter)
{
    m_autoCenter = autoCenter;
    m_page = -1;
    std::fill(std::begin(m_channelOffset), std::end(m_channelOffset), 0);
    renderAndRepaint();
}

void QSignalMonitorDisplay::setAverageBeatView(std::unique_ptr<TAverageBeatView> view)
{
    m_averageBeat = std::move(view);
    renderAndRepaint();
}

void QSignalMonitorDisplay::setAverageBeatVisible(bool visible)
{
    m_averageBeatVisible = visible;
    renderAndRepaint();
}

void QSignalMonitorDisplay::setStMeasureSource(TStMeasureSource* source)
{
    m_stMeasureSource = source;
    renderAndRepaint();
}

void QSignalMonitorDisplay::setOutOfRangeSource(TOutOfRangeSource* source)
{
    m_outOfRangeSource = source;
    for (TOutOfRangeRuns& runs : m_outOfRange)
        runs.clear();
    renderAndRepaint();
}

void QSignalMonitorDisplay::setColor(int role, const QColor& color)
{
    storeDisplayColor(m_colors, m_gridCache, role, color);
    m_sweepDrawn = false;
}

void QSignalMonitorDisplay::refresh()
{
    turnSpinnerWhileEmpty();
    if (!refreshChangedColumns())
        renderAndRepaint();
}

QColor QSignalMonitorDisplay::color(int role) const
{
    return displayColor(m_colors, role);
}

int QSignalMonitorDisplay::channelOffset(int channel) const
{
    return validChannel(channel) ? m_channelOffset[channel] : 0;
}

void QSignalMonitorDisplay::renderPicture()
{
    if (m_picture.isNull())
        return;
    {
        QPainter painter(&m_picture);
        render(painter, m_picture.size(), m_pictureWidthMM);
    }
    if (m_sweepComputed && m_signal != nullptr) {
        const TEcgGeometry g = geometryFor(m_picture.size(), m_pictureWidthMM);
        m_sweepChannels = drawnChannels(m_signal, m_channelVisible, m_channelOrder);
        m_sweepSize = m_picture.size();
        m_sweepWidthMM = m_pictureWidthMM;
        m_sweepLength = m_signal->length();
        m_sweepGeometry = g;
        panelState(g, m_sweepChannels, m_panelState);
        m_panelRight = m_painter.panelExtent(g, m_sweepChannels, scene(), &m_picture);
        m_painter.panelStrokes(g, m_sweepChannels, scene(), &m_picture, m_panelStrokes);
        m_sweepDrawn = true;
    }
}

void QSignalMonitorDisplay::renderAndRepaint()
{
    renderPicture();
    repaint();
}

bool QSignalMonitorDisplay::refreshChangedColumns()
{
    if (!m_sweepDrawn || m_picture.isNull() || m_signal == nullptr)
        return false;
    if (m_picture.size() != m_sweepSize || m_pictureWidthMM != m_sweepWidthMM)
        return false;
    TSignal& signal = *m_signal;
    const int length = signal.length();
    const TEcgGeometry g = geometryFor(m_sweepSize, m_sweepWidthMM);
    if (!g.valid || !g.hasWindow() || g.window <= 0.0 || length < m_sweepLength)
        return false;
    const TEcgGeometry& was = m_sweepGeometry;
    if (g.sweepLeft != was.sweepLeft || g.sweepWidth != was.sweepWidth || g.window != was.window
        || g.panelBeatWidth != was.panelBeatWidth)
        return false;
    const std::vector<int> channels = drawnChannels(m_signal, m_channelVisible, m_channelOrder);
    if (channels != m_sweepChannels || signal.secondsToSamples(g.window) < g.sweepWidth)
        return false;
    if (m_sweep.minima.size() != channels.size())
        return false;
    for (size_t r = 0; r < channels.size(); ++r)
        if (m_sweep.minima[r].size() != static_cast<size_t>(g.sweepWidth))
            return false;
    // The spinner goes with the first samples.
    if (m_sweepLength == 0 && length > 0)
        return false;

    TColumnSpan changed;
    if (length > m_sweepLength && !computeSweep(g, channels, m_sweep, &changed))
        return false;
    m_sweepLength = length;
    panelState(g, channels, m_nextPanelState);
    const bool panelChanged = m_nextPanelState != m_panelState;
    if (panelChanged)
        std::swap(m_nextPanelState, m_panelState);

    // A changed column's stroke may have reached its neighbours' pixels.
    QRect columns;
    if (changed.last >= changed.first) {
        const int left = std::max(0, g.sweepLeft + changed.first - kStrokeReach);
        const int right = std::min(g.width - 1, g.sweepLeft + changed.last + kStrokeReach);
        if (right >= left)
            columns = QRect(left, 0, right - left + 1, g.height);
    }
    QRect panelRect;
    if (panelChanged) {
        m_painter.panelStrokes(g, channels, scene(), &m_picture, m_nextStrokes);
        // What it drew and what it draws now; a line drawn at x0 inks x0 - 1.
        const int right = m_painter.panelExtent(g, channels, scene(), &m_picture);
        const int left = std::max(0, averagePanelLeft(g) - kStrokeReach);
        const int to = std::min(g.width - 1, std::max(right, m_panelRight));
        if (to >= left)
            panelRect = QRect(left, 0, to - left + 1, g.height);
        m_panelRight = right;
    }
    // Each pixel is drawn once: half-transparent marks must not blend twice.
    if (!columns.isNull() && !panelRect.isNull()
        && columns.left() <= panelRect.right() + 2 * kStrokeReach) {
        columns = columns.united(panelRect);
        panelRect = QRect();
    }
    QRegion dirty;
    if (!panelRect.isNull()) {
        // A beat moves the averages by a pixel here and there: where it can,
        // only what its strokes change is drawn again.
        if (!drawPanelChange(g, channels, dirty)) {
            QPainter painter(&m_picture);
            renderRect(painter, g, channels, panelRect);
            dirty = panelRect;
        }
    }
    if (!columns.isNull()) {
        QPainter painter(&m_picture);
        renderRect(painter, g, channels, columns);
        dirty += columns;
    }
    if (panelChanged)
        std::swap(m_nextStrokes, m_panelStrokes);
    if (!dirty.isEmpty())
        repaint(dirty);
    return true;
}

bool QSignalMonitorDisplay::drawPanelChange(
    const TEcgGeometry& g, const std::vector<int>& channels, QRegion& changed)
{
    const TMonitorScene s = scene();
    if (!panelDrawnByPixels(g, channels, s))
        return false;
    const QRect bounds = changedInks(m_panelStrokes, m_nextStrokes, m_picture.rect(), m_panelInks);
    changed = QRegion();
    if (bounds.isEmpty())
        return true;
    // The border and the sweep lie beyond the panel: a change near them is drawn whole.
    if (bounds.right() >= g.sweepLeft - 1)
        return false;
    coverInks(bounds);
    changed.setRects(m_coverRects.data(), static_cast<int>(m_coverRects.size()));
    // The grid and labels under them first, then every stroke that reaches
    // them, in the drawing's order.
    restoreBase();
    redrawCoveredStrokes(bounds, changed, s);
    return true;
}

bool QSignalMonitorDisplay::panelDrawnByPixels(
    const TEcgGeometry& g, const std::vector<int>& channels, const TMonitorScene& s)
{
    if (m_signal->length() == 0 || !drawnByPixels(m_panelStrokes) || !drawnByPixels(m_nextStrokes)
        || m_picture.format() != QImage::Format_RGB32)
        return false;
    if (!m_painter.updateBase(g, channels, s, m_gridCache, m_baseTiles))
        return false;
    const QImage& base = m_baseTiles.image;
    return base.format() == QImage::Format_RGB32 && base.size() == m_picture.size();
}

void QSignalMonitorDisplay::coverInks(const QRect& bounds)
{
    // One rectangle for each run of covered columns of a band, which makes a
    // region as it stands.
    const int width = bounds.width();
    const int bands = (bounds.height() + kCoverBand - 1) / kCoverBand;
    m_cover.assign(static_cast<size_t>(width) * bands, 0);
    for (const QRect& ink : m_panelInks) {
        if (ink.isEmpty())
            continue;
        for (int b = (ink.top() - bounds.top()) / kCoverBand;
             b <= (ink.bottom() - bounds.top()) / kCoverBand; ++b)
            std::memset(
                m_cover.data() + static_cast<size_t>(b) * width + ink.left() - bounds.left(), 1,
                static_cast<size_t>(ink.width()));
    }
    std::vector<QRect>& rects = m_coverRects;
    rects.clear();
    for (int b = 0; b < bands; ++b) {
        const char* row = m_cover.data() + static_cast<size_t>(b) * width;
        const int top = bounds.top() + b * kCoverBand;
        const int height = std::min(kCoverBand, bounds.bottom() + 1 - top);
        // Most of a band is uncovered: runs are found a vector at a time.
        for (int x = 0; x < width;) {
            const auto* start = static_cast<const char*>(std::memchr(row + x, 1, width - x));
            if (start == nullptr)
                break;
            const int from = static_cast<int>(start - row);
            x = from + static_cast<int>(strnlen(start, static_cast<size_t>(width - from)));
            rects.emplace_back(bounds.left() + from, top, x - from, height);
        }
    }
}

void QSignalMonitorDisplay::restoreBase()
{
    const QImage& base = m_baseTiles.image;
    uchar* const bits = m_picture.bits();
    const qsizetype stride = m_picture.bytesPerLine();
    for (const QRect& r : m_coverRects) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(reinterpret_cast<quint32*>(bits + y * stride) + r.left(),
                reinterpret_cast<const quint32*>(base.constScanLine(y)) + r.left(),
                static_cast<size_t>(r.width()) * 4);
    }
}

void QSignalMonitorDisplay::redrawCoveredStrokes(
    const QRect& bounds, const QRegion& changed, const TMonitorScene& s)
{
    uchar* const bits = m_picture.bits();
    const qsizetype stride = m_picture.bytesPerLine();
    const int width = bounds.width();
    // A covered pixel of the line at x from `from` to `to`, band by band.
    auto plot = [&](int x, int from, int to, quint32 color) {
        from = std::max(from, bounds.top());
        to = std::min(to, bounds.bottom());
        if (x < bounds.left() || x > bounds.right())
            return;
        const char* column = m_cover.data() + (x - bounds.left());
        for (int y = from; y <= to;) {
            const int band = (y - bounds.top()) / kCoverBand;
            const int last = std::min(to, bounds.top() + (band + 1) * kCoverBand - 1);
            if (column[static_cast<size_t>(band) * width] == 0) {
                y = last + 1;
                continue;
            }
            for (; y <= last; ++y)
                blendPixel(*(reinterpret_cast<quint32*>(bits + y * stride) + x), color);
        }
    };
    const quint32 reference = qPremultiply(color(DisplayColor::Reference).rgba());
    const quint32 average = qPremultiply(color(DisplayColor::Average).rgba());
    const quint32 mark = qPremultiply(color(DisplayColor::StMark).rgba());
    const TPanelStrokes& now = m_nextStrokes;
    QPainter texts; // opened for the first text: a painter costs more than most texts
    for (const TPanelStroke& stroke : now.strokes) {
        if (!stroke.ink.intersects(bounds))
            continue;
        const QLine& l = stroke.line;
        const int lo = std::min(l.y1(), l.y2());
        const int hi = std::max(l.y1(), l.y2());
        switch (stroke.kind) {
        case TPanelStroke::Reference:
        case TPanelStroke::Average:
            // A one-pixel line leaves out its lower end, unless it has one pixel only.
            plot(l.x1(), lo, hi == lo ? hi : hi - 1,
                stroke.kind == TPanelStroke::Reference ? reference : average);
            break;
        case TPanelStroke::Mark:
            plot(l.x1(), lo, hi, mark);
            break;
        case TPanelStroke::Text: {
            const QRegion under = changed.intersected(stroke.ink);
            if (under.isEmpty())
                break;
            if (!texts.isActive()) {
                if (!texts.begin(&m_picture))
                    break;
                texts.setFont(leadLabelFont());
            }
            texts.setClipRegion(under);
            m_painter.drawPanelText(texts, now, stroke, s);
            break;
        }
        default:
            break;
        }
    }
}

void QSignalMonitorDisplay::renderRect(
    QPainter& painter, const TEcgGeometry& g, const std::vector<int>& channels, const QRect& r)
{
    // The full rendering's steps in its order, so that every pixel comes out
    // the same; steps that cannot reach the rectangle are left out.
    painter.save();
    painter.setClipRect(r);
    const TMonitorScene s = scene();
    // The base and the traces straight into the picture where the painter on
    // it would only copy and plot them. A picture shared with a copy would
    // part from the painter's on writing.
    TRgb32Pixels pixels;
    const bool straight = painter.device() == &m_picture
        && m_picture.format() == QImage::Format_RGB32 && m_picture.isDetached()
        && painter.transform().isIdentity() && painter.opacity() == 1.0
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver
        && !painter.testRenderHint(QPainter::Antialiasing);
    if (straight)
        pixels = { m_picture.bits(), m_picture.bytesPerLine(), r.intersected(m_picture.rect()) };
    const TRgb32Pixels* direct = straight ? &pixels : nullptr;
    m_painter.drawBase(painter, g, channels, s, m_gridCache, m_baseTiles, r, direct);
    // The labels leave their font to the panel's level text.
    painter.setFont(leadLabelFont());
    m_painter.drawSweep(painter, g, channels, m_sweep, r.left() - g.sweepLeft - kStrokeReach,
        r.right() - g.sweepLeft + kStrokeReach, s, direct);
    if (r.left() <= m_panelRight)
        m_painter.drawPanel(painter, g, channels, s);
    if (m_signal->length() == 0 && r.intersects(TMonitorPainter::spinnerRect(m_picture.size())))
        m_painter.drawSpinner(painter, m_picture.size(), m_spinnerStep);
    painter.restore();
}

void QSignalMonitorDisplay::panelState(
    const TEcgGeometry& g, const std::vector<int>& channels, std::vector<double>& state)
{
    state.clear();
    if (!m_averageBeatVisible || !m_averageBeat || m_signal == nullptr || channels.empty())
        return;
    if (g.panelBeatWidth <= 0 || m_averageBeat->segmentLength() <= 0)
        return;
    const int beats = m_averageBeat->beatCount();
    const bool reference = m_averageBeat->hasReference();
    // With a revision the averages need not be read: it moves when they may.
    const long long revision = m_averageBeat->revision();
    state.push_back(static_cast<double>(revision));
    state.push_back(beats);
    state.push_back(reference ? 1.0 : 0.0);
    auto append = [&state, revision](const TVector& v) {
        if (revision >= 0)
            return;
        state.push_back(v.count());
        state.insert(state.end(), v.values(), v.values() + v.count());
    };
    for (int c : channels) {
        if (beats != 0 && revision < 0) {
            if (reference)
                append(m_averageBeat->referenceAverage(c));
            append(m_averageBeat->channelAverage(c));
        }
        if (m_stMeasureSource != nullptr && g.panelBeatWidth > 40) {
            int positions[3] = { 0, 0, 0 };
            double level = 0.0;
            const bool measured = m_stMeasureSource->stMeasurement(
                c, &positions[0], &positions[1], &positions[2], &level);
            state.push_back(measured ? 1.0 : 0.0);
            if (measured) {
                state.insert(state.end(), std::begin(positions), std::end(positions));
                state.push_back(level);
                // The marks stand on the average even when none is drawn.
                if (beats == 0 && revision < 0)
                    append(m_averageBeat->channelAverage(c));
            }
        }
    }
}

void QSignalMonitorDisplay::turnSpinnerWhileEmpty()
{
    // The timer turns the spinner and nothing else: with samples shown it
    // would only wake the event loop, five times a second for each display.
    const bool empty = m_signal != nullptr && m_signal->length() == 0;
    if (empty && !m_timer->isActive())
        m_timer->start();
    else if (!empty && m_timer->isActive())
        m_timer->stop();
}

void QSignalMonitorDisplay::tick()
{
    if (m_signal == nullptr || m_signal->length() != 0) {
        turnSpinnerWhileEmpty();
        return;
    }
    m_spinnerStep = m_spinnerStep == 0 ? 9 : m_spinnerStep - 1;
    if (m_picture.isNull())
        return;
    // Only the spinner turns: while the picture is the one the last full
    // rendering made, its square alone is drawn again.
    const QRect square
        = TMonitorPainter::spinnerRect(m_picture.size()).intersected(m_picture.rect());
    if (m_sweepDrawn && m_sweepLength == 0 && m_picture.size() == m_sweepSize
        && m_pictureWidthMM == m_sweepWidthMM) {
        const TEcgGeometry g = geometryFor(m_sweepSize, m_sweepWidthMM);
        QPainter painter(&m_picture);
        renderRect(painter, g, m_sweepChannels, square);
    } else {
        renderPicture();
    }
    update(square); // nothing else changes between blocks
}

double QSignalMonitorDisplay::panelSeconds()
{
    return averagePanelSeconds(m_averageBeat.get(), m_averageBeatVisible);
}

TEcgGeometry QSignalMonitorDisplay::geometryFor(const QSize& size, int widthMM)
{
    return ecgGeometry(size, widthMM, m_speed, panelSeconds());
}

void QSignalMonitorDisplay::render(QPainter& painter, const QSize& size, int widthMM)
{
    // Whatever this draws on, the widget's own picture is no longer known to match m_sweep.
    m_sweepDrawn = false;
    m_sweepComputed = false;
    const TEcgGeometry g = geometryFor(size, widthMM);
    const TMonitorScene s = scene();
    m_painter.drawBackground(painter, g, s, m_gridCache);
    if (!g.valid || !g.hasWindow())
        return;
    const std::vector<int> channels = drawnChannels(m_signal, m_channelVisible, m_channelOrder);
    if (m_signal != nullptr)
        m_painter.drawLabels(painter, g, channels, s);
    if (m_signal != nullptr && g.window > 0.0) {
        const int windowSamples = m_signal->secondsToSamples(g.window);
        // The envelope needs at least one sample per column.
        if (windowSamples >= g.sweepWidth) {
            m_sweepComputed = computeSweep(g, channels, m_sweep);
            if (m_sweepComputed)
                m_painter.drawSweep(painter, g, channels, m_sweep, 0, g.sweepWidth - 1, s);
        } else
            m_painter.drawPolyline(painter, g, channels, s);
    }
    m_painter.drawPanel(painter, g, channels, s);
    if (m_signal != nullptr && m_signal->length() == 0)
        m_painter.drawSpinner(painter, size, m_spinnerStep);
}

TMonitorScene QSignalMonitorDisplay::scene() const
{
    TMonitorScene s;
    s.signal = m_signal;
    s.average = m_averageBeat.get();
    s.stMeasure = m_stMeasureSource;
    s.averageVisible = m_averageBeatVisible;
    s.gain = m_gain;
    s.inverted = m_channelInverted;
    s.offsets = m_channelOffset;
    s.colors = &m_colors;
    return s;
}

bool QSignalMonitorDisplay::computeSweep(const TEcgGeometry& g, const std::vector<int>& channels,
    TMonitorSweep& sweep, TColumnSpan* changed)
{
    if (channels.empty() || g.sweepWidth < 1 || g.window <= 0.0)
        return false;
    TSignal& signal = *m_signal;
    const int length = signal.length();
    bool recentre = m_autoCenter && length < signal.samplingRate();
    const int pageNumber = static_cast<int>(std::floor(signal.duration() / g.window));
    if (pageNumber != m_page) {
        m_page = pageNumber;
        recentre = m_autoCenter;
    }
    const int pageStart = signal.secondsToSamples(pageNumber * g.window);
    const int windowSamples = signal.secondsToSamples(g.window);
    const int sweepWidth = g.sweepWidth;
    const int cursor = std::max(0,
        static_cast<int>(
            (static_cast<long long>(length) - 1 - pageStart) * sweepWidth / windowSamples));
    const bool firstPageFull = signal.duration() >= g.window;
    const int columns = firstPageFull ? sweepWidth : std::min(cursor, sweepWidth);

    // New samples change the bins from the old cursor's to the new one's,
    // and the bins after each, where the window wraps.
    const bool samePage = changed != nullptr && sweep.pageStart == pageStart
        && sweep.windowSamples == windowSamples && sweep.cursor <= cursor;
    const int oldCursor = sweep.cursor;
    const int oldColumns = sweep.columns;
    if (changed != nullptr) {
        // The cursor line and its gap, where they were and where they are.
        changed->add(oldCursor, oldCursor + 4);
        changed->add(cursor, cursor + 4);
        changed->add(std::min(oldColumns, columns), std::max(oldColumns, columns) - 1);
    } else {
        sweep.minima.resize(channels.size());
        sweep.maxima.resize(channels.size());
        sweep.marked.resize(channels.size());
    }
    sweep.pageStart = pageStart;
    sweep.windowSamples = windowSamples;
    sweep.cursor = cursor;
    sweep.columns = columns;
    const int binFrom = oldCursor - kEnvelopeMargin;
    const int binTo = cursor + kEnvelopeMargin;

    // Columns from + x where now[x] and was[x] differ, x < count.
    auto addDifferences = [changed](const auto* now, const auto* was, int from, int count) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < count; ++x) {
            if (now[x] != was[x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0)
            changed->add(from + first, from + last);
    };

    for (size_t r = 0; r < channels.size(); ++r) {
        const int c = channels[r];
        TChannel& channel = *signal.channel(c);
        std::vector<int>& minima = sweep.minima[r];
        std::vector<int>& maxima = sweep.maxima[r];
        if (changed == nullptr) {
            markRow(c, sweep, length, sweepWidth, firstPageFull, sweep.marked[r]);
            minima.assign(sweepWidth, 0);
            maxima.assign(sweepWidth, 0);
            channel.getEnvelope(
                pageStart, windowSamples, minima.data(), maxima.data(), 0, sweepWidth, true);
        } else {
            markRow(c, sweep, length, sweepWidth, firstPageFull, m_rowMarked);
            if (m_rowMarked != sweep.marked[r]) {
                addDifferences(m_rowMarked.data(), sweep.marked[r].data(), 0, sweepWidth);
                std::swap(m_rowMarked, sweep.marked[r]);
            }
            if (samePage) {
                const int from = std::max(binFrom, 0);
                const int to = std::min(binTo, sweepWidth - 1);
                if (from <= to) {
                    m_rowMinima.assign(minima.begin() + from, minima.begin() + to + 1);
                    m_rowMaxima.assign(maxima.begin() + from, maxima.begin() + to + 1);
                    channel.getEnvelopeBins(pageStart, windowSamples, minima.data(), maxima.data(),
                        sweepWidth, true, binFrom, binTo);
                    addDifferences(minima.data() + from, m_rowMinima.data(), from, to - from + 1);
                    addDifferences(maxima.data() + from, m_rowMaxima.data(), from, to - from + 1);
                }
            } else {
                m_rowMinima.assign(sweepWidth, 0);
                m_rowMaxima.assign(sweepWidth, 0);
                channel.getEnvelope(pageStart, windowSamples, m_rowMinima.data(),
                    m_rowMaxima.data(), 0, sweepWidth, true);
                addDifferences(m_rowMinima.data(), minima.data(), 0, sweepWidth);
                addDifferences(m_rowMaxima.data(), maxima.data(), 0, sweepWidth);
                std::swap(m_rowMinima, minima);
                std::swap(m_rowMaxima, maxima);
            }
        }
        if (recentre && length > 0) {
            const int from = std::max(length - windowSamples, 0);
            double sum = 0.0;
            for (int i = from; i < length; ++i)
                sum += signal.getSample(c, i);
            const int offset = static_cast<int>(sum / (length - from));
            // A new offset moves every column the row draws.
            if (changed != nullptr && offset != m_channelOffset[c])
                changed->add(0, std::max(oldColumns, columns) - 1);
            m_channelOffset[c] = offset;
        }
    }
    return true;
}

void QSignalMonitorDisplay::markRow(int channel, const TMonitorSweep& sweep, int length,
    int sweepWidth, bool previousShown, std::vector<char>& marked)
{
    marked.assign(static_cast<size_t>(sweepWidth), 0);
    if (m_outOfRangeSource == nullptr)
        return;
    // The runs of the page so far, and of the part of the previous page still shown.
    const int pageStart = sweep.pageStart;
    const int windowSamples = sweep.windowSamples;
    TOutOfRangeRuns& runs = m_outOfRange[channel];
    runs.update(*m_outOfRangeSource, channel,
        previousShown ? std::min(pageStart, length - windowSamples) : pageStart, length);
    runs.mark(pageStart, length, pageStart, windowSamples, sweepWidth, marked);
    if (previousShown)
        runs.mark(length - windowSamples, pageStart, pageStart - windowSamples, windowSamples,
            sweepWidth, marked);
}

void QSignalMonitorDisplay::paintEvent(QPaintEvent* event)
{
    // Only what the event asks for: a refresh repaints the columns it redrew.
    QPainter painter(this);
    const QRegion& region = event->region();
    if (region.rectCount() > 4) {
        // A panel's changed strokes come as many small rectangles: one clipped blit.
        painter.setClipRegion(region);
        const QRect bounds = region.boundingRect();
        painter.drawImage(bounds, m_picture, bounds);
        return;
    }
    for (const QRect& r : region)
        painter.drawImage(r, m_picture, r);
}

void QSignalMonitorDisplay::resizeEvent(QResizeEvent* event)
{
    setPictureSize(event->size());
    m_painter.forgetTextInk(); // measured on the picture
    renderAndRepaint();
}

bool applyColorSchemeToMonitor(QSignalMonitorDisplay* display, const QString& name)
{
    return applyColorScheme(display, name);
}
