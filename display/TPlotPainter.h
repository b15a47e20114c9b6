#pragma once

#include <QColor>
#include <QString>

// Widget-free pieces of a trend plot, shared by the trend plot widget and the
// trend plots on paper; each keeps its own pens, bands and fonts.

// Each of red, green and blue is (a × weight + b × (256 − weight)) >> 8; alpha
// 255. A weight of 128 gives the middle colour.
QColor blendColors(const QColor& a, const QColor& b, int weight);

// Splits a value into a mantissa in [1, 10) (sign kept) and a power of ten.
void splitDecimal(double value, double* mantissa, int* exponent);

// Tick step for an axis: labels at least minSpacing pixels apart at
// pixelsPerUnit. Values step by 2, 5 or 10 times a power of ten, times
// (seconds) by 1, 5, 10, 30, 60, 300, 600, 1800 or 3600 s; then the step is
// widened to (floor(minSpacing / (step × pixelsPerUnit)) + 1) steps. 0 when
// undefined.
double plotTickStep(double minSpacing, double pixelsPerUnit, bool timeAxis);

// The first multiple of step not below min.
double firstPlotTick(double min, double step);

// t seconds as a time of day t seconds after midnight in the pattern ("mm:ss"
// drops whole hours: 3670 s reads 01:10); empty far beyond any recording.
QString plotTimeLabel(double seconds, const QString& pattern);

class QPainter;
class QSize;
class TPlotData;

// The trend plot widget's drawing without the widget: one series as points,
// a line or bars over a dotted grid, a shaded x band, a value cursor and a
// title, in a picture of a given size. Paints on any device; the widget owns
// one, caches its picture and turns mouse input into its selection.
class TPlotPainter
{
public:
    enum Style { Points = 0, Line = 1, LinePoints = 2, Bars = 4 };

    void setData(TPlotData* data) { m_data = data; } // not owned
    TPlotData* data() const { return m_data; }
    void setXRange(double min, double max)
    {
        m_xMin = min;
        m_xMax = max;
    }
    void setYRange(double min, double max)
    {
        m_yMin = min;
        m_yMax = max;
    }
    void autoRange(bool x, bool y);
    void setColor(const QColor& color) { m_color = color; }
    const QColor& color() const { return m_color; }
    void setStyle(int style) { m_style = style; }
    void setValueCursor(bool valueCursor) { m_valueCursor = valueCursor; }
    bool valueCursor() const { return m_valueCursor; }
    void setTimeFormat(const QString& format) { m_timeFormat = format; }
    void setYFormat(const QString& format) { m_yFormat = format; }
    void setTitle(const QString& title) { m_title = title; }
    void setXAxisVisible(bool visible) { m_xAxisVisible = visible; }
    bool xAxisVisible() const { return m_xAxisVisible; }
    void setHighlight(double from, double to, const QColor& color);

    // The selection: false when the x range is empty and nothing changed.
    bool setSelectedX(double x);
    double selectedX() const { return m_selectedX; }
    // At a picture column: the nearest sample at or after it, or with the
    // value cursor the column's x (clamped to the range when asked).
    void selectAtColumn(int column, bool clampToRange);

    double xMin() const { return m_xMin; }
    double xMax() const { return m_xMax; }
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }

    void layout(const QSize& size); // the bands and plot area of a picture size
    bool isLaidOut() const;
    bool insidePlot(int column, int row) const;
    void paint(QPainter& painter, const QSize& size) const;

private:
    struct TArea
    {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool isEmpty() const { return right <= left || bottom <= top; }
    };

    bool hasSeries() const;
    bool xRangeValid() const;
    bool yRangeValid() const;
    double sx() const;
    double sy() const;
    double columnOf(double x) const;
    double rowOf(double y) const;
    int roundedColumn(double x) const;
    int roundedRow(double y) const;
    double valueAtColumn(int column) const;
    void selectByColumn(int column);

    void drawHighlight(QPainter& painter) const;
    void drawYAxis(QPainter& painter) const;
    void drawXAxis(QPainter& painter, const QSize& size) const;
    void drawPoints(QPainter& painter) const;
    void drawLine(QPainter& painter) const;
    void drawBars(QPainter& painter) const;
    void drawCursor(QPainter& painter) const;
    QString xLabel(double t) const;

    TPlotData* m_data = nullptr;
    double m_xMin = 0.0;
    double m_yMin = 0.0;
    double m_xMax = 10.0;
    double m_yMax = 10.0;
    bool m_xAxisVisible = true;
    QString m_xFormat = "%g";
    QString m_yFormat = "%g";
    QString m_timeFormat;
    QString m_title;
    QColor m_color = Qt::black;
    int m_style = Line;
    bool m_valueCursor = false;
    double m_highlightFrom = 0.0;
    double m_highlightTo = 0.0;
    QColor m_highlightColor;
    double m_selectedX = 0.0;
    TArea m_plot;
    TArea m_xLabels;
    TArea m_yLabels;
};
