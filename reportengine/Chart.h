#pragma once

#include "TChart.h"

#include <QWidget>

// The chart on screen. Reports draw a TChart directly, so that no widget is
// created on a rendering thread.
class Chart : public QWidget, public TChart
{
    Q_OBJECT

public:
    explicit Chart(QWidget* parent = nullptr);
    ~Chart() override;

    // The widget's size and font are the chart's.
    using QWidget::font;
    using QWidget::height;
    using QWidget::resize;
    using QWidget::setFont;
    using QWidget::width;

    static QColor colorFromString(const QString& text) { return TChart::colorFromString(text); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
