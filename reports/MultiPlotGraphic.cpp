/*
 * Draws several data series over one set of axes. The series are copied when added and kept, so
 * drawing again shows them all again, while the public format fields are handed to the shared
 * frame at the start of each draw.
 */
#include "MultiPlotGraphic.h"

#include <QPainter>

MultiPlotGraphic::MultiPlotGraphic(QObject* parent)
    : QObject(parent)
{
}

void MultiPlotGraphic::addSeries(
    const std::vector<double>& x, const std::vector<double>& y, const QColor& color, bool markers)
{
    m_series.push_back(TSeries { x, y, color, markers });
}

void MultiPlotGraphic::setXRange(double min, double max)
{
    m_frame.xMin = min;
    m_frame.xMax = max;
}

void MultiPlotGraphic::setYRange(double min, double max)
{
    m_frame.yMin = min;
    m_frame.yMax = max;
}

void MultiPlotGraphic::draw(QPainter* painter, const QRect& target)
{
    if (painter == nullptr)
        return;
    m_frame.xTimeFormat = xTimeFormat;
    m_frame.yFormat = yFormat;
    m_frame.showXLabels = showXLabels;
    m_frame.layout(painter->device(), target);
    m_frame.drawAxes(*painter);
    // An unknown style still leaves the axes on the page; the painter state is saved only once
    // there is data to draw.
    if (!m_frame.canDrawData() || (style != Points && style != Polylines))
        return;
    painter->save();
    for (const TSeries& series : m_series) {
        m_frame.beginData(*painter, series.color);
        if (style == Points)
            m_frame.drawPoints(*painter, series.x, series.y, series.color);
        else
            m_frame.drawPolyline(*painter, series.x, series.y, series.color, series.markers);
    }
    painter->restore();
}
