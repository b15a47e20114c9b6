#pragma once

#include "TPlotFrame.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

// One time trend on paper in physical units: a value-label band, a time-label
// band, a light grid and the series as points, a polyline or paired bars.
// Made on the stack for one drawing; every draw lays out anew from the
// device's resolution, so the plot has the same size on any device.
class PlotGraphic : public QObject
{
    Q_OBJECT

public:
    enum Style { Points = 0, Polyline = 1, Pairs = 4 };

    explicit PlotGraphic(QObject* parent = nullptr);

    void setData(const std::vector<double>& x, const std::vector<double>& y);
    void setXRange(double min, double max);
    void setYRange(double min, double max);
    void setXFormat(const QString& pattern); // time pattern, such as "mm:ss"
    void setYFormat(const QString& pattern); // printf pattern, "%g" by default
    void draw(QPainter* painter, const QRect& target);

    const QRect& plotArea() const { return m_frame.plot; }
    const QRect& timeLabelArea() const { return m_frame.timeBand; }
    const QRect& valueLabelArea() const { return m_frame.valueBand; }

    int style = Polyline; // any other value draws no data
    bool showXLabels = true;

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
    QColor m_color = Qt::black;
    TPlotFrame m_frame;
};
