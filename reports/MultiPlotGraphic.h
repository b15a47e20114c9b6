#pragma once

#include "TPlotFrame.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

#include <list>
#include <vector>

class QPainter;

// Several time trends in one frame on paper, laid out and gridded as
// PlotGraphic; series are drawn in the order they were added, later ones on
// top.
class MultiPlotGraphic : public QObject
{
    Q_OBJECT

public:
    enum Style { Points = 0, Polylines = 1 };

    explicit MultiPlotGraphic(QObject* parent = nullptr);

    void addSeries(const std::vector<double>& x, const std::vector<double>& y, const QColor& color,
        bool markers);
    void setXRange(double min, double max);
    void setYRange(double min, double max);
    void draw(QPainter* painter, const QRect& target);

    const QRect& plotArea() const { return m_frame.plot; }

    int style = Polylines; // any other value draws no data
    QString xTimeFormat;
    QString yFormat = "%g";
    bool showXLabels = true;

private:
    struct TSeries
    {
        std::vector<double> x;
        std::vector<double> y;
        QColor color;
        bool markers = false;
    };

    std::list<TSeries> m_series;
    TPlotFrame m_frame;
};
