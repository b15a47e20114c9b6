/*
 * Shows the chart in a styled widget, copying the widget's size and font into the chart before
 * each paint.
 */
#include "QChartWidget.h"

#include <QPainter>
#include <QStyleOption>

QChartWidget::QChartWidget(QWidget* parent)
    : QWidget(parent)
{
    Chart::resize(QWidget::width(), QWidget::height());
}

QChartWidget::~QChartWidget() = default;

void QChartWidget::paintEvent(QPaintEvent*)
{
    // A QWidget subclass gets its style sheet background only by drawing PE_Widget itself.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    Chart::setFont(font());
    Chart::resize(QWidget::width(), QWidget::height());
    paintChart(&painter);
}

void QChartWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Chart::resize(QWidget::width(), QWidget::height());
}
