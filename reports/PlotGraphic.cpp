/*
 * Draws one data series over a set of axes, the style choosing how the values appear. Ranges and
 * formats go straight into the frame when set, whereas the label switch is copied at each draw,
 * ahead of the layout.
 */
#include "PlotGraphic.h"

#include <QPainter>

PlotGraphic::PlotGraphic(QObject* parent)
    : QObject(parent)
{
}

void PlotGraphic::setData(const std::vector<double>& x, const std::vector<double>& y)
{
    m_x = x;
    m_y = y;
}

void PlotGraphic::setXRange(double min, double max)
{
    m_frame.xMin = min;
    m_frame.xMax = max;
}

void PlotGraphic::setYRange(double min, double max)
{
    m_frame.yMin = min;
    m_frame.yMax = max;
}

void PlotGraphic::setXFormat(const QString& pattern)
{
    m_frame.xTimeFormat = pattern;
}

void PlotGraphic::setYFormat(const QString& pattern)
{
    m_frame.yFormat = pattern;
}

void PlotGraphic::draw(QPainter* painter, const QRect& target)
{
    if (painter == nullptr)
        return;
    m_frame.showXLabels = showXLabels;
    m_frame.layout(painter->device(), target);
    m_frame.drawAxes(*painter);
    if (!m_frame.canDrawData())
        return;
    // Save and restore bracket the data drawing, so painter settings made for the series do not
    // reach the caller's later drawing.
    painter->save();
    m_frame.beginData(*painter, m_color);
    switch (style) {
    case Points:
        m_frame.drawPoints(*painter, m_x, m_y, m_color);
        break;
    case Polyline:
        m_frame.drawPolyline(*painter, m_x, m_y, m_color, false);
        break;
    case Pairs:
        m_frame.drawPairs(*painter, m_x, m_y, m_color);
        break;
    default:
        break;
    }
    painter->restore();
}
