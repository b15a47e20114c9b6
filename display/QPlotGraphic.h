#pragma once

#include "TPlotPainter.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class TPlotData;

// One series drawn as points, a line or bars over a dotted grid, with an
// optional shaded x band and a selectable x position.
class QPlotGraphic : public QWidget
{
    Q_OBJECT

public:
    enum Style { Points = 0, Line = 1, LinePoints = 2, Bars = 4 };

    explicit QPlotGraphic(QWidget* parent = nullptr);
    ~QPlotGraphic() override;

    void setData(TPlotData* data); // not owned; the caller keeps it alive while set
    void setXRange(double min, double max);
    void setYRange(double min, double max);
    void autoRange(bool x, bool y);
    void setColor(const QColor& color);
    void setStyle(int style);
    void setSelectable(bool selectable);
    void setValueCursor(bool valueCursor);
    void setTimeFormat(const QString& format);
    void setYFormat(const QString& format);
    void setTitle(const QString& title);
    void setXAxisVisible(bool visible);
    void setHighlight(int index, double from, double to, const QColor& color);
    void setSelectedX(double x);
    double selectedX() const { return m_selectedX; }
    void refresh();

    double xMin() const { return m_xMin; }
    double xMax() const { return m_xMax; }
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }

    // The whole drawing for a picture of the given size, with the current
    // layout; the widget runs it on its cached picture.
    void draw(QPainter& painter, const QSize& size) const;

    // Tick step for an axis: labels at least minSpacing pixels apart at
    // pixelsPerUnit; timeAxis picks clock steps in seconds. 0 when undefined.
    static double tickStep(double minSpacing, double pixelsPerUnit, bool timeAxis);

signals:
    void selectedValueChanged();
    void scaleChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TArea
    {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool isEmpty() const { return right <= left || bottom <= top; }
    };

    void layout();
    void redraw();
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
    bool insidePlot(int column, int row) const;

    void drawHighlight(QPainter& painter) const;
    void drawYAxis(QPainter& painter) const;
    void drawXAxis(QPainter& painter, const QSize& size) const;
    void drawPoints(QPainter& painter) const;
    void drawLine(QPainter& painter) const;
    void drawBars(QPainter& painter) const;
    void drawCursor(QPainter& painter) const;
    QString xLabel(double t) const;

    QPixmap m_picture;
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
    bool m_selectable = false;
    double m_highlightFrom = 0.0;
    double m_highlightTo = 0.0;
    QColor m_highlightColor;
    double m_selectedX = 0.0;
    bool m_dragging = false;
    bool m_selecting = false;
    int m_lastX = 0;
    int m_lastY = 0;
    TArea m_plot;
    TArea m_xLabels;
    TArea m_yLabels;
};
