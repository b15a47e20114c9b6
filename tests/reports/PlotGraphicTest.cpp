/*
 * Draws the single and the multi-series plot onto a recording device and checks the logged lines,
 * rectangles and texts instead of pixels. TPlotPaper clears its device, paints once and hands back
 * the log of that painting; small predicates then tell data strokes, grid lines and markers apart
 * by pen width or size. Where the spacing of ticks depends on the font, the tests work back from
 * its metrics to a plot size at which one label spans a chosen stretch of the axis. The plot's
 * areas are read only after a draw with the target in question.
 */
#include "PlotGraphic.h"

#include "MultiPlotGraphic.h"
#include "TPlotPainter.h"
#include "TRecordingDevice.h"
#include "TReportFont.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// 10 pixels a millimetre both ways: the value band is 100 pixels, the time
// band 50.
constexpr int kDpi = 254;

// A device of 1000 pixels is given a width of 1000 × 25.4 / 254 = 100 mm, so that its physical
// size agrees with its resolution and millimetres convert to pixels by a factor of 10.
struct TPlotPaper
{
    TRecordingDevice device;
    explicit TPlotPaper(int width = 1000, int height = 500)
        : device(width, height, qRound(width * 25.4 / kDpi), kDpi)
    {
    }
    // A template, so that both kinds of plot can use it. The graphic is not const because drawing
    // also settles the areas that tests read afterwards.
    template <class Graphic> TPaintLog draw(Graphic& graphic, const QRect& target)
    {
        // Without this the log would still hold the previous drawing, and tests that draw twice
        // would count both.
        device.clear();
        {
            // The inner block ends the painter before the log is read.
            QPainter painter(&device);
            graphic.draw(&painter, target);
        }
        return device.log();
    }
    // Measured on the device itself, since a font given in points has other pixel sizes at another
    // resolution. The tests count on the labels being drawn in this font.
    QFontMetrics metrics() { return QFontMetrics(TReportFont::font(8), &device); }
};

bool isVertical(const TPaintOp& op)
{
    // A line of zero length does not count as vertical. The tests apply the negation to grid lines
    // only, where it stands for the horizontal rows.
    return op.line.x1() == op.line.x2() && op.line.y1() != op.line.y2();
}

// Takes a plain function pointer, so a lambda passed here must capture nothing.
int count(const TPaintLog& log, TPaintOp::Kind kind, bool (*match)(const TPaintOp&))
{
    int n = 0;
    for (const TPaintOp& op : log.ofKind(kind))
        n += match(op) ? 1 : 0;
    return n;
}

// Data strokes are 0.4 mm, the grid 0.1 mm.
bool isDataLine(const TPaintOp& op)
{
    // 0.4 mm at 10 pixels a mm is a pen of 4. Both widths are whole numbers that a double holds
    // exactly, so plain equality works; another kDpi would need other numbers here and below.
    return op.pen.widthF() == 4.0;
}
bool isGridLine(const TPaintOp& op)
{
    return op.pen.widthF() == 1.0;
}
bool isMarker(const TPaintOp& op)
{
    // Markers are 1.2 mm squares, told from other rectangles by size alone.
    return op.rect.width() == 12 && op.rect.height() == 12;
}

} // namespace

TEST(PlotGraphic, BlendColors)
{
    // The weight is the first colour's share of 256, and fractions are cut: half of 255 is 127.5
    // and gives 127. In the last case red is 200 × 64 / 256 = 50 and blue 200 × 192 / 256 = 150,
    // while the alpha of 10 is dropped for an opaque result.
    struct Case
    {
        QColor a, b;
        int weight;
        QColor expected;
    };
    const Case cases[] = {
        { Qt::black, Qt::white, 128, QColor(127, 127, 127) },
        { Qt::white, Qt::black, 256, QColor(255, 255, 255) },
        { Qt::white, Qt::black, 0, QColor(0, 0, 0) },
        { QColor(200, 100, 0, 10), QColor(0, 100, 200), 64, QColor(50, 100, 150, 255) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        EXPECT_EQ(blendColors(c.a, c.b, c.weight), c.expected);
    }
}

TEST(PlotGraphic, LayoutInMillimetres)
{
    TPlotPaper paper;
    PlotGraphic plot;
    plot.setXFormat("mm:ss");
    paper.draw(plot, QRect(0, 0, 1000, 500));
    // QRect's right and bottom are inclusive: 500 rows end at 499, and 50 for the times leave 449.
    // The label areas share their border pixel with the plot, hence 449 and 100 appear in both.
    EXPECT_EQ(plot.plotArea(), QRect(QPoint(100, 0), QPoint(999, 449)));
    EXPECT_EQ(plot.timeLabelArea(), QRect(QPoint(100, 449), QPoint(999, 499)));
    EXPECT_EQ(plot.valueLabelArea(), QRect(QPoint(0, 0), QPoint(100, 449)));
    plot.showXLabels = false;
    paper.draw(plot, QRect(20, 10, 500, 300));
    // The value band is counted from the target's left, 20 + 100 = 120. With the time labels off
    // the plot runs to the target's last row, 10 + 300 - 1 = 309.
    EXPECT_EQ(plot.plotArea(), QRect(QPoint(120, 10), QPoint(519, 309)));
}

TEST(PlotGraphic, TimeTicks)
{
    struct Case
    {
        const char* name;
        double secondsPerLabel; // what one "mm:ss" label spans of the axis
        std::vector<QString> labels;
    };
    const Case cases[] = {
        { "42 s a label: a minute", 42.0,
            { "00:00", "01:00", "02:00", "03:00", "04:00", "05:00", "06:00", "07:00", "08:00",
                "09:00" } },
        { "exactly 60 s a label: two minutes", 60.0,
            { "00:00", "02:00", "04:00", "06:00", "08:00" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPlotPaper paper(4000, 500);
        const int labelWidth = paper.metrics().horizontalAdvance("mm:ss");
        // The width at which one label covers secondsPerLabel: for 42 s, 600 s take 600 / 42 =
        // 14.3 label widths. A step must exceed the label, so 42 s leads to 60 s, but exactly 60 s
        // leads to 120 s.
        const int plotWidth = qRound(labelWidth * 600 / c.secondsPerLabel);
        PlotGraphic plot;
        plot.setXFormat("mm:ss");
        plot.setXRange(0.0, 600.0);
        plot.setYRange(0.0, 0.0); // no value axis
        // The extra 101 are the value band of 100 and one pixel for the inclusive right edge, so
        // the axis spans exactly plotWidth.
        const TPaintLog log = paper.draw(plot, QRect(0, 0, plotWidth + 101, 500));
        EXPECT_EQ(log.texts(), c.labels);
        // 600 s falls on the right edge: no line there.
        EXPECT_EQ(count(log, TPaintOp::Line, isVertical), static_cast<int>(c.labels.size()));
    }
    // Seconds are cut, not rounded, so 59.9 stays at 00:59. Minutes wrap at the hour: 3670 s is 61
    // min 10 s and reads 01:10.
    const struct
    {
        double t;
        const char* text;
    } times[] = { { 0.0, "00:00" }, { 59.9, "00:59" }, { 3670.0, "01:10" } };
    for (const auto& t : times)
        EXPECT_EQ(plotTimeLabel(t.t, "mm:ss"), t.text) << t.t;
}

TEST(PlotGraphic, ValueTicks)
{
    struct Case
    {
        const char* name;
        double unitsPerText; // what one text height spans of the axis
        double step;
        double last; // the top value 200 is on the edge and left out
    };
    const Case cases[] = {
        { "3.1 units a text height: steps of 5", 3.1, 5.0, 195.0 },
        { "12 units a text height: steps of 20", 12.0, 20.0, 180.0 },
    };
    // Ticks from -0.5 by 0.1: the one on zero reads "0.0", not "-0.0".
    {
        // One text height is made to span 0.08, so the step becomes 0.1. Adding 0.1 to -0.5
        // repeatedly need not land exactly on zero, and a tiny negative remainder would print with
        // a minus sign. The tick at 0.5 lies on the top edge and is left out.
        TPlotPaper paper(1000, 4000);
        PlotGraphic plot;
        plot.setYRange(-0.5, 0.5);
        plot.setXRange(0.0, 0.0);
        plot.setYFormat("%.1f");
        const int plotHeight = qRound(paper.metrics().height() * 1.0 / 0.08);
        const std::vector<QString> labels
            = paper.draw(plot, QRect(0, 0, 1000, plotHeight + 51)).texts();
        EXPECT_EQ(labels,
            (std::vector<QString> {
                "-0.5", "-0.4", "-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3", "0.4" }));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPlotPaper paper(1000, 4000);
        const int textHeight = paper.metrics().height();
        const int plotHeight = qRound(textHeight * 200 / c.unitsPerText);
        PlotGraphic plot;
        plot.setYRange(0.0, 200.0);
        plot.setXRange(0.0, 0.0); // no time axis
        // 51 is the time band of 50 plus one pixel for the inclusive bottom edge, which puts the
        // value 0 on row plotHeight.
        const TPaintLog log = paper.draw(plot, QRect(0, 0, 1000, plotHeight + 51));
        std::vector<QString> expected;
        // The steps are whole numbers, so the sum stays exact and the loop does reach c.last.
        for (double v = 0.0; v <= c.last; v += c.step)
            expected.push_back(QString::asprintf("%g", v));
        EXPECT_EQ(log.texts(), expected);
        // The labels end 1 mm left of the band's right edge, centred on the row.
        const TPaintOp zero = log.ofKind(TPaintOp::Text).front();
        EXPECT_EQ(zero.point.x() + QFontMetrics(zero.font).horizontalAdvance("0"), 100 - 10);
        // A text's point lies on its baseline, so half a text height below the row centres the
        // label on it.
        EXPECT_EQ(zero.point.y(), plotHeight + textHeight / 2);
    }
}

// The trend page's plots: a label that the field's clip would cut, or that
// would sit on a time label, moves only as far as it takes to read it whole,
// and a neighbour it would then cover moves as far as that takes; every other
// label keeps its place beside its tick.
TEST(PlotGraphic, LabelsReadWholeInsideTheField)
{
    // What a moved label comes to rest against.
    enum Touch { Bottom, Top, Right, FirstTimeLabel, LabelBelow };
    // Names a label that must leave its tick and the edge it must then touch, so that moving too
    // far fails as well as moving too little.
    struct Moved
    {
        const char* text;
        Touch touch;
    };
    struct Case
    {
        const char* name;
        double yMin, yMax;
        const char* format;
        double xMax;
        bool times;
        std::vector<Moved> moved; // empty: labels packed too tight to tell which
        // The tight case gets 432: its 13 labels of 32 px need 416, which leaves 16 px to share
        // out.
        int height = 430;
    };
    // A tick spans 72 px of the double product, 43 of ST and 42 of METS; a
    // label 32 px.
    const Case cases[] = {
        { "double product: the 0 on the field's bottom", 0, 30000, "%.0f", 1800, false,
            { { "0", Bottom } } },
        { "ST: the -0.5 on the field's bottom, the -0.4 above it", -0.5, 0.5, "%.1f", 1800, false,
            { { "-0.5", Bottom }, { "-0.4", LabelBelow } } },
        { "METS: the 0 above the 00:00, the 1 above it", 0, 9, "%.0f", 1800, true,
            { { "0", FirstTimeLabel }, { "1", LabelBelow } } },
        { "a value tick just under the top", 50, 201, "%.0f", 1800, false, { { "200", Top } } },
        { "a time tick just short of the right edge", 0, 9, "%.0f", 3003, true,
            { { "0", FirstTimeLabel }, { "1", LabelBelow }, { "50:00", Right } } },
        // Ticks 36 px apart: the 0 and the 12 make room in their neighbours.
        { "cut at both ends, with little room between", 0, 12.05, "%.0f", 1800, false, {}, 432 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 190 by 43 mm, as on the page, inside a larger device.
        TPlotPaper paper(2000, 600);
        // Set off from the device's origin and smaller than the device, so that a label kept
        // inside the device but not inside the field is noticed. For ST the -0.5 row is 489, the
        // field's last; its label moves up to end there and starts at 458. The -0.4, centred on
        // row 446, would reach about 462 and must move too, while the -0.3 is clear of it.
        const QRect field(50, 60, 1900, c.height);
        PlotGraphic plot;
        plot.setXFormat("mm:ss");
        plot.setXRange(0.0, c.xMax);
        plot.setYRange(c.yMin, c.yMax);
        plot.setYFormat(c.format);
        plot.showXLabels = c.times;
        const TPaintLog log = paper.draw(plot, field);
        const QFontMetrics metrics = paper.metrics();
        const int textHeight = metrics.height();
        // The box a reader sees: the text's point is on the baseline, so the top is one ascent
        // higher.
        auto box = [&metrics](const TPaintOp& text) {
            return QRect(static_cast<int>(text.point.x()),
                static_cast<int>(text.point.y()) - metrics.ascent(),
                metrics.horizontalAdvance(text.text), metrics.ascent() + metrics.descent());
        };

        // Where the plot puts each label by its tick: value labels centred on
        // their grid row, time labels centred under their grid column.
        std::vector<int> rows;
        std::vector<int> columns;
        // Grid lines are gathered in drawing order, which is taken to be the order of their labels
        // as well: value labels first, then time labels.
        for (const TPaintOp& op : log.ofKind(TPaintOp::Line)) {
            if (isGridLine(op) && isVertical(op))
                columns.push_back(static_cast<int>(op.line.x1()));
            else if (isGridLine(op))
                rows.push_back(static_cast<int>(op.line.y1()));
        }
        const std::vector<TPaintOp> texts = log.ofKind(TPaintOp::Text);
        // Besides checking one label per tick, this guards the indexing into rows and columns
        // below.
        ASSERT_EQ(texts.size(), rows.size() + (c.times ? columns.size() : 0));
        size_t moved = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const TPaintOp& op = texts[i];
            SCOPED_TRACE(op.text.toStdString());
            const QRect drawn = box(op);
            EXPECT_TRUE(field.contains(drawn)) << "cut by the field";
            const bool isValue = i < rows.size();
            // A value label's x is taken from the drawing itself, so for those only a vertical
            // move can show; its distance from the axis is tested in ValueTicks.
            const QPointF place = isValue
                ? QPointF(op.point.x(), rows[i] + textHeight / 2)
                : QPointF(columns[i - rows.size()] - metrics.horizontalAdvance(op.text) / 2,
                    plot.plotArea().bottom() + textHeight);
            // In the tight case only the field's limits and the overlaps are checked.
            if (c.moved.empty())
                continue;
            const auto expected = std::find_if(c.moved.begin(), c.moved.end(),
                [&op](const Moved& m) { return op.text == m.text; });
            if (expected == c.moved.end()) {
                EXPECT_EQ(op.point, place) << "kept its place";
                continue;
            }
            ++moved;
            EXPECT_NE(op.point, place);
            switch (expected->touch) {
            case Bottom:
                EXPECT_EQ(drawn.bottom(), field.bottom());
                break;
            case Top:
                EXPECT_EQ(drawn.top(), field.top());
                break;
            case Right:
                EXPECT_EQ(drawn.right(), field.right());
                break;
            case FirstTimeLabel:
                // The + 1 is due to the inclusive bottom: the boxes touch with no row shared and
                // none between them.
                EXPECT_EQ(drawn.bottom() + 1, box(texts[rows.size()]).top());
                break;
            case LabelBelow:
                // The lowest label has no predecessor, and i - 1 would wrap around.
                ASSERT_GT(i, 0u);
                EXPECT_EQ(drawn.bottom() + 1, box(texts[i - 1]).top());
                break;
            }
        }
        // Catches a table entry whose text was not drawn at all, which the loop would pass over.
        EXPECT_EQ(moved, c.moved.size());
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(box(texts[i]).intersects(box(texts[j])))
                    << texts[i].text.toStdString() << " on " << texts[j].text.toStdString();
    }
}

TEST(PlotGraphic, DataByStyle)
{
    struct Case
    {
        const char* name;
        // A plain int, so that a value outside the known styles can be tried too.
        int style;
        std::vector<double> x, y;
        double xMax;
        // In the polyline case the range is 0 to 600. The segments -10 to 5, 5 to 300, 300 to 590
        // and 590 to 700 touch it and give 4 lines; -20 to -10 and 700 to 800 lie outside. A pair
        // gives one bar and two markers, and a sample without partner gives neither.
        int dataLines, markers;
        bool verticalGrid;
    };
    const Case cases[] = {
        { "no data: grid and labels only", PlotGraphic::Polyline, {}, {}, 600, 0, 0, true },
        { "one sample as a polyline: nothing", PlotGraphic::Polyline, { 10 }, { 100 }, 600, 0, 0,
            true },
        { "one sample as points: one marker", PlotGraphic::Points, { 10 }, { 100 }, 600, 0, 1,
            true },
        { "polyline from the segment that ends in range to the one crossing the end",
            PlotGraphic::Polyline, { -20, -10, 5, 300, 590, 700, 800 },
            { 60, 70, 80, 90, 100, 110, 120 }, 600, 4, 0, true },
        { "five samples in pairs: two bars, the fifth ignored", PlotGraphic::Pairs,
            { 60, 60, 120, 120, 180 }, { 150, 80, 160, 90, 170 }, 600, 2, 4, true },
        { "pairs before the range are skipped", PlotGraphic::Pairs, { -5, -5, 60, 60 },
            { 150, 80, 160, 90 }, 600, 1, 2, true },
        { "an unknown style draws no data", 3, { 0, 60 }, { 100, 120 }, 600, 0, 0, true },
        { "an empty time range: no time grid, labels or data", PlotGraphic::Points, { 10 }, { 100 },
            0, 0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPlotPaper paper;
        PlotGraphic plot;
        plot.setXFormat("mm:ss");
        plot.setXRange(0.0, c.xMax);
        plot.setYRange(50.0, 200.0);
        plot.setYFormat("%.0f");
        plot.style = c.style;
        plot.setData(c.x, c.y);
        const TPaintLog log = paper.draw(plot, QRect(0, 0, 1000, 500));
        EXPECT_EQ(count(log, TPaintOp::Line, isDataLine), c.dataLines);
        EXPECT_EQ(count(log, TPaintOp::Rect, isMarker), c.markers);
        // Asks only whether there is a vertical grid; how many lines it has is the subject of
        // TimeTicks.
        EXPECT_EQ(count(log, TPaintOp::Line,
                      [](const TPaintOp& op) { return isGridLine(op) && isVertical(op); })
                > 0,
            c.verticalGrid);
        EXPECT_GT(count(log, TPaintOp::Line,
                      [](const TPaintOp& op) { return isGridLine(op) && !isVertical(op); }),
            0)
            << "the value grid stays";
        // The colon tells time labels from value labels, which are plain whole numbers here.
        bool hasTimeLabel = false;
        for (const QString& t : log.texts())
            hasTimeLabel = hasTimeLabel || t.contains(':');
        EXPECT_EQ(hasTimeLabel, c.verticalGrid);
    }
}

TEST(MultiPlotGraphic, SeriesInOrderWithMarkers)
{
    TPlotPaper paper;
    MultiPlotGraphic plot;
    plot.xTimeFormat = "mm:ss";
    plot.setXRange(0.0, 600.0);
    plot.setYRange(0.0, 200.0);
    // Three points without markers give two strokes, the two points of the next series one stroke
    // and two markers. Strokes must come in the order in which the series were added, since later
    // ones cover earlier ones.
    plot.addSeries({ 0, 100, 200 }, { 80, 90, 100 }, Qt::gray, false);
    plot.addSeries({ 50, 150 }, { 120, 140 }, Qt::black, true);
    TPaintLog log = paper.draw(plot, QRect(0, 0, 1000, 500));
    std::vector<QColor> strokes;
    for (const TPaintOp& op : log.ofKind(TPaintOp::Line))
        if (isDataLine(op))
            strokes.push_back(op.pen.color());
    EXPECT_EQ(strokes, (std::vector<QColor> { Qt::gray, Qt::gray, Qt::black }));
    // A marker on the first point and at the end of every drawn segment.
    EXPECT_EQ(count(log, TPaintOp::Rect, isMarker), 2);
    const TPaintOp first = log.ofKind(TPaintOp::Rect).front();
    // x 50 s of 600 over 899 pixels from 100, y 120 of 200 over 449 up from 449.
    EXPECT_NEAR(first.rect.center().x(), 100 + 50 * 899.0 / 600, 0.5);
    EXPECT_NEAR(first.rect.center().y(), 449 - 120 * 449.0 / 200, 0.5);

    // In this style the flag of the first series no longer matters: 3 + 2 points give five markers
    // and no strokes. The series stay in the plot between the two drawings.
    plot.style = MultiPlotGraphic::Points;
    log = paper.draw(plot, QRect(0, 0, 1000, 500));
    EXPECT_EQ(count(log, TPaintOp::Rect, isMarker), 5);
    EXPECT_EQ(count(log, TPaintOp::Line, isDataLine), 0);
}
