/*
 * Checks the chart on its own, without a report: reading colours, scaling bars, and painting to a
 * PDF, to an image and through the widget. A new chart already holds four example graphs, which
 * the painting tests rely on. The scaling test clears them first where it needs its own values.
 */
#include "Chart.h"

#include "QChartWidget.h"
#include "ReportTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <gtest/gtest.h>

using namespace reporttest;

TEST(Chart, ColorFromString)
{
    // The prefix and the closing bracket may be missing; what counts is the numbers between the
    // commas, and a number that is not there reads as 0.
    struct Case
    {
        const char* text;
        QColor color;
    };
    const Case cases[] = {
        { "rgba(0,128,128,255)", QColor(0, 128, 128, 255) },
        { "rgba(10,20,30)", QColor(10, 20, 30, 0) }, // three numbers: transparent
        { "", QColor(0, 0, 0, 0) },
        { "1,2,3,4", QColor(1, 2, 3, 4) },
        { "rgba( 5 , x, 300, -4)", QColor(5, 0, 255, 0) }, // clamped, unreadable is 0
        { "rgba(1,2,3,4", QColor(1, 2, 3, 4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Chart::colorFromString(c.text), c.color);
    }
    EXPECT_EQ(QChartWidget::colorFromString("rgba(1,2,3,4)"), QColor(1, 2, 3, 4));
}

TEST(Chart, ScalesBarsToTheLargestOrTheReference)
{
    Chart chart;
    ASSERT_EQ(chart.graphs().size(), 4);
    EXPECT_FLOAT_EQ(chart.graphs().at(2).scaledValue, 1.0f);
    // Without a reference the largest value gets the full height: 150 of 220 is 0.682, the "68.2%"
    // that ExampleLabelsInPdf looks for.
    EXPECT_NEAR(chart.graphs().at(0).scaledValue, 150.0 / 220.0, 1e-6);

    chart.clearData();
    chart.setData(ChartGraph { Qt::red, 0, 50, "a" }, 200);
    chart.setData(ChartGraph { Qt::red, 0, 100, "b" }, 200);
    // With a reference of 200 the bar of 50 gets 50 / 200 = 0.25, although the largest value is
    // 100. The value scale is then 200 / 100 = 2.
    EXPECT_FLOAT_EQ(chart.graphs().at(0).scaledValue, 0.25f);
    EXPECT_FLOAT_EQ(chart.valueScale(), 2.0f);

    chart.clearData();
    // Zero as value and as reference, then a negative value: a plain division by the largest could
    // give infinity or NaN, which would spoil the bar's geometry.
    chart.setData(ChartGraph { Qt::red, 0, 0, "zero" }, 0);
    chart.setData(ChartGraph { Qt::red, 0, -3, "negative" }, 5);
    for (const ChartGraph& g : chart.graphs())
        EXPECT_TRUE(std::isfinite(g.scaledValue));
    EXPECT_TRUE(std::isfinite(chart.valueScale()));

    chart.setOptions(true, false, true, true, true, "c", false);
    EXPECT_EQ(chart.legendWidth(), 30);
    // Differs from the call above only in the second and the last flag; the legend grows from 30
    // to 110.
    chart.setOptions(true, true, true, true, true, "c", true);
    EXPECT_EQ(chart.legendWidth(), 110);
    EXPECT_TRUE(chart.autoFillData());
}

TEST(Chart, ExampleLabelsInPdf)
{
    QTemporaryDir dir;
    // The inner block ends the painter first and then the writer. Only then is the PDF complete
    // and can be read back.
    const QString pdf = dir.filePath("chart.pdf");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        Chart chart;
        chart.setParams(10, 10, 500, 500);
        chart.resize(6000, 4000);
        chart.paintChart(&painter);
    }
    const QString text = pdfText(pdf);
    for (const char* shown : { "100.0%", "68.2%", "Example 1", "Graph 4" })
        EXPECT_TRUE(text.contains(shown)) << shown;
}

TEST(Chart, RepeatedPaintingGivesTheSamePicture)
{
    Chart chart;
    chart.setParams(1.5f, 2.0f, 3, 4);
    chart.resize(300, 200);
    // Each call paints the same chart on a fresh white image, so a difference could only come from
    // state that the painting changed in the chart.
    auto paint = [&] {
        QImage image(320, 220, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        chart.paintChart(&painter);
        return image;
    };
    const QImage first = paint();
    EXPECT_EQ(first, paint());
    // The tallest bar (Graph 3, red) reaches up from the baseline.
    bool red = false;
    // Searches one row for a pixel of pure red and stops at the first.
    for (int x = 0; x < first.width() && !red; ++x)
        red = QColor(first.pixel(x, 150)) == QColor(Qt::red);
    EXPECT_TRUE(red);
}

TEST(QChartWidget, WidgetPaintsTheChart)
{
    QChartWidget chart;
    chart.resize(400, 300);
    const QImage image = chart.grab().toImage();
    // The class is both a widget and a Chart; the cast asks for the Chart's width, which must have
    // followed the widget's size.
    EXPECT_EQ(static_cast<Chart&>(chart).width(), 400);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += QColor(image.pixel(x, y)) == QColor(Qt::red);
    EXPECT_GT(red, 100);
}
