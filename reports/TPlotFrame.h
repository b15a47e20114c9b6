#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;
class QPaintDevice;

// What PlotGraphic and MultiPlotGraphic share: the ranges, the layout of the
// value-label band, the time-label band and the plot area in a target
// rectangle, the light grid with its labels, and the mapping and markers of
// the data. Lengths in millimetres of the target device.
struct TPlotFrame
{
    double xMin = 0.0;
    double yMin = 0.0;
    double xMax = 10.0;
    double yMax = 10.0;
    QString xTimeFormat;
    QString yFormat = "%g";
    bool showXLabels = true;

    // Computed by layout.
    QRect target; // the field: its clip cuts whatever reaches out of it
    QRect plot;
    QRect timeBand;
    QRect valueBand;
    double xPixelsPerMm = 0.0;
    double yPixelsPerMm = 0.0;

    void layout(const QPaintDevice* device, const QRect& target);
    void drawAxes(QPainter& painter) const;

    double mmToPixels(double mm) const { return mm * xPixelsPerMm; }
    double sx() const; // pixels per second
    double sy() const; // pixels per unit, negative: values grow upward
    QPointF map(double x, double y) const;
    bool canDrawData() const; // both ranges and the plot area have a size

    // The data pen and markers in a series colour; clipped to the plot area.
    void beginData(QPainter& painter, const QColor& color) const;
    void drawMarker(QPainter& painter, QPointF point, const QColor& color, bool snap) const;
    void drawPolyline(QPainter& painter, const std::vector<double>& x, const std::vector<double>& y,
        const QColor& color, bool markers) const;
    void drawPoints(QPainter& painter, const std::vector<double>& x, const std::vector<double>& y,
        const QColor& color) const;
    void drawPairs(QPainter& painter, const std::vector<double>& x, const std::vector<double>& y,
        const QColor& color) const;
};
