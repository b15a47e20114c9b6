#pragma once

#include "TPlotPainter.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class TPlotData;

// One series drawn as points, a line or bars over a dotted grid, with an
// optional shaded x band and a selectable x position. A shell over
// TPlotPainter: it caches the picture and turns the mouse into selections.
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
    double selectedX() const { return m_painter.selectedX(); }
    void refresh();

    double xMin() const { return m_painter.xMin(); }
    double xMax() const { return m_painter.xMax(); }
    double yMin() const { return m_painter.yMin(); }
    double yMax() const { return m_painter.yMax(); }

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
    void redraw();

    TPlotPainter m_painter;
    QPixmap m_picture;
    bool m_selectable = false;
    bool m_dragging = false;
    bool m_selecting = false;
    int m_lastX = 0;
    int m_lastY = 0;
};
