#include "Chart.h"

#include <QPainter>
#include <QStyleOption>

Chart::Chart(QWidget* parent)
    : QWidget(parent)
{
    TChart::resize(QWidget::width(), QWidget::height());
}

Chart::~Chart() = default;

void Chart::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    TChart::setFont(font());
    TChart::resize(QWidget::width(), QWidget::height());
    paintChart(&painter);
}

void Chart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    TChart::resize(QWidget::width(), QWidget::height());
}
