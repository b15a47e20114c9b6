/*
 * Shows a plot from a cached pixmap and turns mouse presses and drags into a selected x position.
 * TPlotPainter holds the data, ranges, style and selection; the widget redraws the pixmap and
 * paintEvent copies it. The range and format setters store their value without drawing, so a
 * caller ends a group of them with refresh() or another call that redraws. A resize lays the plot
 * out before drawing it.
 */
#include "QPlotGraphic.h"

#include <QMouseEvent>
#include <QPainter>

QPlotGraphic::QPlotGraphic(QWidget* parent)
    : QWidget(parent)
    , m_picture(size())
{
    if (!m_picture.isNull()) {
        QPainter painter(&m_picture);
        draw(painter, m_picture.size());
    }
}

QPlotGraphic::~QPlotGraphic() = default;

void QPlotGraphic::setData(TPlotData* data)
{
    m_painter.setData(data);
    redraw();
}

void QPlotGraphic::setXRange(double min, double max)
{
    m_painter.setXRange(min, max);
}

void QPlotGraphic::setYRange(double min, double max)
{
    m_painter.setYRange(min, max);
}

void QPlotGraphic::autoRange(bool x, bool y)
{
    m_painter.autoRange(x, y);
}

void QPlotGraphic::setColor(const QColor& color)
{
    // Setting the same colour again costs no redraw.
    if (color == m_painter.color())
        return;
    m_painter.setColor(color);
    redraw();
}

void QPlotGraphic::setStyle(int style)
{
    m_painter.setStyle(style);
    redraw();
}

void QPlotGraphic::setSelectable(bool selectable)
{
    m_selectable = selectable;
}

void QPlotGraphic::setValueCursor(bool valueCursor)
{
    m_painter.setValueCursor(valueCursor);
    redraw();
}

void QPlotGraphic::setTimeFormat(const QString& format)
{
    m_painter.setTimeFormat(format);
}

void QPlotGraphic::setYFormat(const QString& format)
{
    m_painter.setYFormat(format);
}

void QPlotGraphic::setTitle(const QString& title)
{
    m_painter.setTitle(title);
    update();
}

void QPlotGraphic::setXAxisVisible(bool visible)
{
    if (visible == m_painter.xAxisVisible())
        return;
    m_painter.setXAxisVisible(visible);
    // Showing or hiding the axis calls for a new layout; if none exists yet, this is left to
    // resizeEvent.
    if (m_painter.isLaidOut())
        m_painter.layout(size());
    redraw();
}

void QPlotGraphic::setHighlight(int index, double from, double to, const QColor& color)
{
    // There is a single band, number 0; other indexes are ignored.
    if (index != 0)
        return;
    m_painter.setHighlight(from, to, color);
    redraw();
}

void QPlotGraphic::setSelectedX(double x)
{
    // The painter's answer decides on the redraw; no selectedValueChanged is emitted for a
    // selection set by code.
    if (m_painter.setSelectedX(x))
        redraw();
}

void QPlotGraphic::refresh()
{
    redraw();
}

void QPlotGraphic::redraw()
{
    // A widget with no area has a null pixmap, which a QPainter cannot paint on.
    if (!m_picture.isNull()) {
        QPainter painter(&m_picture);
        draw(painter, m_picture.size());
    }
    repaint();
}

double QPlotGraphic::tickStep(double minSpacing, double pixelsPerUnit, bool timeAxis)
{
    return plotTickStep(minSpacing, pixelsPerUnit, timeAxis);
}

void QPlotGraphic::draw(QPainter& painter, const QSize& size) const
{
    m_painter.paint(painter, size);
}

void QPlotGraphic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int column = event->x();
    const int row = event->y();
    if (!m_painter.insidePlot(column, row)) {
        m_dragging = true;
        m_lastX = column;
        m_lastY = row;
        return;
    }
    if (!m_selectable)
        return;
    // From here until the release, moves update the selection even when the mouse leaves the plot
    // area.
    m_selecting = true;
    m_painter.selectAtColumn(column, false);
    redraw();
    emit selectedValueChanged();
}

void QPlotGraphic::mouseMoveEvent(QMouseEvent* event)
{
    const int column = event->x();
    if (m_selecting) {
        m_painter.selectAtColumn(column, true);
        redraw();
        emit selectedValueChanged();
    } else if (m_dragging) {
        redraw();
        m_lastX = column;
        m_lastY = event->y();
        emit scaleChanged();
    }
}

void QPlotGraphic::mouseReleaseEvent(QMouseEvent*)
{
    // The button is not checked: releasing any of them ends the selection.
    m_dragging = false;
    m_selecting = false;
    redraw();
}

void QPlotGraphic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void QPlotGraphic::resizeEvent(QResizeEvent* event)
{
    // The layout comes before the redraw, since draw() uses it as it stands.
    m_picture = QPixmap(event->size());
    m_painter.layout(event->size());
    redraw();
}
