#pragma once

#include "Chart.h"

#include <QWidget>

// The chart on screen. Reports draw a plain Chart, so that no widget is
// created on a rendering thread.
class QChartWidget : public QWidget, public Chart
{
    Q_OBJECT

public:
    explicit QChartWidget(QWidget* parent = nullptr);
    ~QChartWidget() override;

    // The widget's size and font are the chart's.
    using QWidget::font;
    using QWidget::height;
    using QWidget::resize;
    using QWidget::setFont;
    using QWidget::width;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
