/*
 * Shows a scrolling window of a recorded signal, with an optional average-beat panel, beat
 * selection and a caliper. The widget holds the state; page() bundles it for TBrowsePainter, which
 * does both the geometry and the drawing. Setters store a value, refit the scroll bar where the
 * window or its range may change, and mark the picture stale, so the next paintEvent renders it
 * once. The scroll bar feeds back: its valueChanged sets the start time and emits
 * startTimeChanged. The mouse handlers turn pixels into times and channels with the geometry of
 * the picture.
 */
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
    // Written as a negation so that NaN, which fails the comparison, is refused along with zero
    // and negatives.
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
    // Here the row is the index and the channel the stored value, so the value needs a check of
    // its own.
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
    // Does not mark the picture stale: a caller sets its colours and then calls refresh(), as
    // applyColorScheme does.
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

TBrowsePage QSignalBrowseDisplay::page() const
{
    // Numbers and arrays are copied, while the signal, beats, average, out-of-range source and
    // colours are passed as pointers; a page is meant for use at once, not for keeping.
    TBrowsePage p;
    p.signal = m_signal;
    p.beats = m_beatList;
    p.average = m_averageBeat.get();
    p.outOfRange = m_outOfRangeSource;
    p.averageVisible = m_averageBeatVisible;
    p.startTime = m_startTime;
    p.speed = m_speed;
    p.gain = m_gain;
    std::copy(std::begin(m_channelVisible), std::end(m_channelVisible), p.visible);
    std::copy(std::begin(m_channelInverted), std::end(m_channelInverted), p.inverted);
    std::copy(std::begin(m_channelOrder), std::end(m_channelOrder), p.order);
    p.colors = &m_colors;
    p.selectedBeat = m_selectedBeat;
    p.mouseMode = m_mouseMode;
    p.caliperShown = m_caliperShown;
    p.caliperOnPanel = m_caliperOnPanel;
    p.caliperDragging = m_caliperDragging;
    p.caliperChannel = m_caliperChannel;
    p.caliperStart = m_caliperStart;
    p.caliperEnd = m_caliperEnd;
    return p;
}

void QSignalBrowseDisplay::markStale()
{
    // update() merges several calls into one paint, so a run of setters costs a single render.
    m_dirty = true;
    update();
}

double QSignalBrowseDisplay::panelSeconds() const
{
    return TBrowsePainter::panelSeconds(page());
}

bool QSignalBrowseDisplay::panelShown() const
{
    return panelSeconds() > 0.0;
}

TEcgGeometry QSignalBrowseDisplay::geometryFor(const QSize& size, int widthMM) const
{
    return TBrowsePainter::geometry(page(), size, widthMM);
}

TEcgGeometry QSignalBrowseDisplay::pictureGeometry() const
{
    return geometryFor(m_picture.size(), m_picture.isNull() ? 0 : m_picture.widthMM());
}

double QSignalBrowseDisplay::durationFor(const TEcgGeometry& g) const
{
    return TBrowsePainter::duration(g);
}

double QSignalBrowseDisplay::visibleDuration() const
{
    return durationFor(pictureGeometry());
}

QRect QSignalBrowseDisplay::traceRect(const TEcgGeometry& g) const
{
    return TBrowsePainter::traceRect(page(), g);
}

bool QSignalBrowseDisplay::canMapPositions(const TEcgGeometry& g) const
{
    return durationFor(g) > 0.0 && traceRect(g).width() > 0;
}

void QSignalBrowseDisplay::updateScrollBar()
{
    // The bar counts hundredths of a second, the unit onScrollValue reads back: a 60 s recording
    // in a 10 s window gives a maximum of 5,000, and one that fits gives 0 and disables the bar.
    const double v = visibleDuration();
    int maximum = 0;
    if (m_signal != nullptr && m_signal->duration() > v)
        maximum = scaledCount(m_signal->duration() - v, 100.0);
    // The range first: a value set against the old range would be clamped to it.
    m_scrollBar->setRange(0, maximum);
    // An arrow moves a tenth of the window and a page a whole one: 100 and 1,000 units for 10 s.
    m_scrollBar->setSingleStep(scaledCount(v, 10.0));
    m_scrollBar->setPageStep(scaledCount(v, 100.0));
    // A changed value calls onScrollValue at once, here or from setRange, so m_startTime may come
    // back limited to the range and startTimeChanged may be emitted from inside a setter.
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
    // The row offsets are copied after the painter has rendered, so channelOffset() answers for
    // the last render.
    m_painter.render(painter, size, widthMM, page(), &m_gridCache);
    for (int c = 0; c < MaxChannels; ++c)
        m_channelOffset[c] = m_painter.channelOffset(c);
}

// ---------------------------------------------------------------------------
// Widget events

void QSignalBrowseDisplay::paintEvent(QPaintEvent*)
{
    // With no picture the flag stays set, so the render happens once a resize has made one. The
    // inner painter ends with its block, before the pixmap is drawn.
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
    // With the trace area starting at x = 100, 1,000 pixels wide, 10 s visible and a start of 20
    // s, x = 350 gives 22.5 s. Left of the area the result falls below m_startTime, which
    // caliperMove uses to recognise the panel.
    const TEcgGeometry g = pictureGeometry();
    const double duration = durationFor(g);
    const QRect rect = traceRect(g);
    if (!(duration > 0.0) || rect.width() <= 0)
        return m_startTime;
    return (x - rect.left()) * duration / rect.width() + m_startTime;
}

double QSignalBrowseDisplay::panelTimeAtX(int x) const
{
    // 0.0 stands for a point off the panel, and callers compare with exactly that.
    if (!panelShown())
        return 0.0;
    const TEcgGeometry g = pictureGeometry();
    if (!g.valid || g.panelBeatWidth <= 0)
        return 0.0;
    // The beat sits behind a margin of a quarter centimetre, with as much on its right: at 40
    // pixels per cm and 200 pixels for 1 s, x = 110 gives 0.5 s and x = 220 is already off the
    // panel.
    if (x >= g.panelBeatWidth + truncatePixel(g.pixelsPerCm * 0.5))
        return 0.0;
    return (x - truncatePixel(g.pixelsPerCm * 0.25)) * panelSeconds() / g.panelBeatWidth;
}

int QSignalBrowseDisplay::channelAtY(int y) const
{
    const std::vector<int> channels = drawnChannels(m_signal, m_channelVisible, m_channelOrder);
    if (channels.empty())
        return 0;
    // Rows share the height equally: 3 channels in 600 pixels get 200 each, so y = 250 falls in
    // the second. On a shared edge such as y = 200 the upper row wins, being tested first.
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
        // With a beat selected the keys walk the beats; otherwise they move the scroll bar.
        // m_selectedBeat is -1 while none is selected.
        if (m_beatList != nullptr && m_beatList->count() > 0 && m_selectedBeat >= 0)
            beatKey(event->key());
        else
            scrollKey(event->key());
    }
    // Left unaccepted: the enclosing window sees every key too.
    QWidget::keyPressEvent(event);
}

// Picks the new beat by key, then moves the window just far enough to show it; false means the
// selection stays. m_beatList must not be null, and neither must m_signal, which moveStartTo
// reads; keyPressEvent checks both.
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
        // Past the last valid beat the step falls back to that last one, so the key stays at the
        // end.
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
            // beat is about to be overwritten as the output, so its index is copied before the
            // search goes on past the invalid beat.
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
    // The beat keeps 0.3 s from the edge it moves towards. In a 10 s window from 20 s, a beat at
    // 29.9 s moves the start to 20.2 s; going back, one at 20.1 s moves it to 19.8 s.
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
    // A beat counts as hit within 0.2 s: at 12.10 s one at 12.25 s is selected and one at 12.35 s
    // is not. A miss clears the selection.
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
        // The anchor is the recording time under the mouse; 0.0 means that no pan is under way.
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
        // The start moves against the mouse so that the anchored time stays under it: with an
        // anchor of 22.0 s and 21.5 s now under the mouse, the start goes up by 0.5 s.
        m_startTime = std::min(std::max(m_startTime - (t - m_panAnchor), 0.0), latest);
        // Read again because the start may have been limited, in which case another time is now
        // under the mouse.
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
    // The side is settled while the button is up, so a drag that crosses the border stays on its
    // side.
    if (!held)
        m_caliperOnPanel = timeAtX(x) < m_startTime;
    // Points kept from the other side index another array: never carried over.
    const bool switched = m_caliperOnPanel != wasOnPanel;
    // i counts samples of the average segment on the panel and samples of the recording on the
    // trace, so the limits differ.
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
    // A drag from sample 1000 to 1250 moves the end alone. The first move after the release clears
    // the dragging flag and leaves the end at 1250; the move after that starts again at the mouse.
    if (m_caliperShown && m_caliperDragging && !switched) {
        m_caliperDragging = held;
        if (held)
            m_caliperEnd = i;
        return;
    }
    m_caliperShown = true;
    // Set when a measurement starts and not during its drag, so moving up or down keeps the
    // channel.
    m_caliperChannel = channelAtY(event->pos().y());
    m_caliperStart = i;
    m_caliperEnd = i;
    m_caliperDragging = held;
}

void QSignalBrowseDisplay::mouseReleaseEvent(QMouseEvent*)
{
    // The caliper is not ended here: caliperMove sees the missing button on the next move.
    m_selecting = false;
    m_panAnchor = 0.0;
}

bool applyColorSchemeToBrowser(QSignalBrowseDisplay* display, const QString& name)
{
    return applyColorScheme(display, name);
}
