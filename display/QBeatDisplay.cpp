/*
 * Shows one channel of an average beat from a cached pixmap and lets the mouse drag its cursors.
 * Changes of beat, channel, hover or size redraw the pixmap through redraw(), and paintEvent
 * merely copies it. Hovering picks a cursor, and a left-button drag then moves that one and
 * reports it with cursorChanged. setCursorPosition stores without drawing, so a caller follows it
 * with refresh().
 */
#include "QBeatDisplay.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

QBeatDisplay::QBeatDisplay(QWidget* parent)
    : QWidget(parent)
    , m_picture(size())
{
    // The order here is the cursor index; disabled cursors cannot be picked by the mouse.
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
    // Hover detection needs move events while no button is held.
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

TBeatScene QBeatDisplay::scene() const
{
    // The scene points into this widget, so it is built afresh for each use and not kept.
    TBeatScene s;
    s.average = m_averageBeat.get();
    s.channel = m_channel;
    s.cursors = &m_cursors;
    s.hoveredCursor = m_hoveredCursor;
    return s;
}

void QBeatDisplay::redraw()
{
    if (!m_picture.isNull()) {
        QPainter painter(&m_picture);
        draw(painter, m_picture.size());
    }
    repaint();
}

void QBeatDisplay::draw(QPainter& painter, const QSize& size)
{
    m_painter.render(painter, size, scene());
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
    TBeatPainter::TBeat beat;
    if (m_picture.isNull() || !TBeatPainter::readBeat(scene(), &beat))
        return;
    const int w = m_picture.width();
    const int mouse = event->x();
    if (!(event->buttons() & Qt::LeftButton)) {
        int hovered = -1;
        // The first enabled cursor less than 4 pixels away wins, so the lower index is taken where
        // two overlap.
        for (int i = 0; i < CursorCount && hovered < 0; ++i)
            if (m_cursors[i].enabled
                && std::abs(TBeatPainter::column(m_cursors[i], w, beat) - mouse) < 4)
                hovered = i;
        if (hovered != m_hoveredCursor) {
            m_hoveredCursor = hovered;
            setCursor(hovered >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
            redraw();
        }
        return;
    }
    // The hover is not looked up again while the button is down, so a fast drag keeps its cursor.
    if (m_hoveredCursor < 0)
        return;
    // Kept inside the picture: at 400 pixels for 0.8 s, x = 100 gives 0.2 s and x = 450 is taken
    // as 399, 0.798 s.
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
