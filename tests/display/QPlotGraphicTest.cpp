/*
 * Checks a plot widget's tick steps, ranges, drawing and mouse selection. A test gives a
 * TTestSeries to the plot in TPlotFixture and sets range, style or highlight; record() then paints
 * into a TRecordingDevice, and helpers sort the logged operations into grid, series, cursor and
 * filled rectangles by pen and brush. With the initial range 0 to 10 on a plot area 360 pixels
 * wide, one x unit is 36 pixels from column 40, and the expected columns rest on that. The last
 * test draws in a worker thread so that an endless loop becomes a failure.
 */
#include "QPlotGraphic.h"

#include "TPlotData.h"
#include "TRecordingDevice.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The count comes from the x values alone, so both vectors must have the same length. at() throws
// on a wrong index, which turns a read outside the series into a test failure.
class TTestSeries : public TPlotData
{
public:
    TTestSeries(std::vector<double> xs, std::vector<double> ys)
        : m_x(std::move(xs))
        , m_y(std::move(ys))
    {
    }
    int count() override { return static_cast<int>(m_x.size()); }
    double x(int i) override { return m_x.at(i); }
    double y(int i) override { return m_y.at(i); }

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// 400 x 220: plot area columns 40 to 400, rows 0 to 200.
struct TPlotFixture
{
    QPlotGraphic plot;
    TPlotFixture()
    {
        plot.resize(400, 220);
        plot.show(); // a hidden widget gets its resize event only when shown
    }
    // The painter must end before the log is taken, hence the inner block; the size passed to
    // draw() equals the widget's, so the plot area computed at resize fits.
    TPaintLog record()
    {
        TRecordingDevice device(400, 220);
        {
            QPainter painter(&device);
            plot.draw(painter, QSize(400, 220));
        }
        return device.log();
    }
};

// QTest::mouseMove carries no buttons in Qt 5; a drag step needs them.
void dragTo(QWidget* widget, QPoint pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The three predicates tell lines apart by pen only: dotted for the grid, solid and 2.0 wide for
// the series, 1.5 wide for the value cursor. A changed pen in the plot makes counts drop to 0
// here, which would let the tests that expect 0 pass.
bool isGridLine(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.style() == Qt::DotLine;
}
bool isSeriesLine(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.style() == Qt::SolidLine && o.pen.widthF() == 2.0;
}
bool isCursorLine(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.widthF() == 1.5;
}

int countOps(const TPaintLog& d, bool (*pred)(const TPaintOp&))
{
    int n = 0;
    for (const TPaintOp& o : d.ops)
        n += pred(o) ? 1 : 0;
    return n;
}

// A vertical line has equal x at both ends. Counting by direction separates x ticks from y ticks,
// since both use the same dotted pen.
int verticalGridLines(const TPaintLog& d)
{
    int n = 0;
    for (const TPaintOp& o : d.ops)
        n += isGridLine(o) && o.line.x1() == o.line.x2() ? 1 : 0;
    return n;
}

int horizontalGridLines(const TPaintLog& d)
{
    int n = 0;
    for (const TPaintOp& o : d.ops)
        n += isGridLine(o) && o.line.y1() == o.line.y2() ? 1 : 0;
    return n;
}

// Rectangles other than the white background.
std::vector<TPaintOp> filledRects(const TPaintLog& d)
{
    // Highlight bands and the square point marks both end up here; a test tells them apart by what
    // it has switched on.
    std::vector<TPaintOp> result;
    for (const TPaintOp& o : d.ofKind(TPaintOp::Rect))
        if (o.brush.color() != QColor(Qt::white))
            result.push_back(o);
    return result;
}

} // namespace

// Splits a value into mantissa × 10^exponent with the sign on the mantissa: 250 becomes 2.5 and 2,
// -42 becomes -4.2 and 1. Zero has no such form and gives 0 and 0.
TEST(QPlotGraphic, SplitDecimal)
{
    struct Case
    {
        double value;
        double mantissa;
        int exponent;
    };
    const Case cases[] = { { 0.0, 0.0, 0 }, { 4.0, 4.0, 0 }, { 250.0, 2.5, 2 }, { 0.03, 3.0, -2 },
        { -42.0, -4.2, 1 }, { 10.0, 1.0, 1 }, { 1.0, 1.0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // 99 is no expected result, so an output that was left unwritten shows up.
        double mantissa = 99.0;
        int exponent = 99;
        splitDecimal(c.value, &mantissa, &exponent);
        EXPECT_NEAR(mantissa, c.mantissa, 1e-9);
        EXPECT_EQ(exponent, c.exponent);
    }
    double mantissa;
    int exponent;
    splitDecimal(kInf, &mantissa, &exponent); // must return
    EXPECT_EQ(exponent, 0);
}

TEST(QPlotGraphic, TickSteps)
{
    // 400 px for 0..100 with a 16 px font: raw 4 -> 5, 20 px apart.
    EXPECT_DOUBLE_EQ(QPlotGraphic::tickStep(16, 4.0, false), 5.0);
    // A 60 px time label at 2 px/s: raw 30 s, doubled since 60 px is not more than 60.
    EXPECT_DOUBLE_EQ(QPlotGraphic::tickStep(60, 2.0, true), 60.0);
    EXPECT_DOUBLE_EQ(QPlotGraphic::tickStep(30, 40.0, true), 1.0);
    EXPECT_DOUBLE_EQ(QPlotGraphic::tickStep(60, 0.01, true), 7200.0);
    // A scale of zero, NaN or infinity gives step 0 instead of a quotient that no tick loop could
    // use.
    EXPECT_EQ(QPlotGraphic::tickStep(16, 0.0, false), 0.0);
    EXPECT_EQ(QPlotGraphic::tickStep(16, kNaN, false), 0.0);
    EXPECT_EQ(QPlotGraphic::tickStep(16, kInf, true), 0.0);
}

// The plot is not shown or resized, so it has no plot area yet. The background still fills the
// size handed to draw(), and the series leaves no line behind.
TEST(QPlotGraphic, BeforeFirstResizeOnlyBackgroundAndTitle)
{
    QPlotGraphic plot;
    TTestSeries series({ 0, 1, 2 }, { 1, 2, 3 });
    plot.setData(&series);
    plot.setTitle("HR");
    TRecordingDevice device(200, 100);
    {
        QPainter painter(&device);
        plot.draw(painter, QSize(200, 100));
    }
    EXPECT_TRUE(device.ofKind(TPaintOp::Line).empty());
    ASSERT_EQ(device.ofKind(TPaintOp::Rect).size(), 1u);
    EXPECT_EQ(device.ofKind(TPaintOp::Rect)[0].rect, QRectF(0, 0, 200, 100));
    EXPECT_EQ(device.texts(), std::vector<QString>({ "HR" }));
}

// The cursor and the highlight belong to a series: both are set here, inside the x range, and
// neither is drawn, while grid and labels are.
TEST(QPlotGraphic, GridAndLabelsWithoutSeries)
{
    TPlotFixture f;
    f.plot.setValueCursor(true);
    f.plot.setSelectedX(5.0);
    f.plot.setHighlight(0, 2.0, 4.0, Qt::yellow);
    const TPaintLog d = f.record();
    EXPECT_GT(verticalGridLines(d), 1);
    EXPECT_GT(horizontalGridLines(d), 1);
    const std::vector<QString> texts = d.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "0"), texts.end());
    EXPECT_TRUE(filledRects(d).empty());
    EXPECT_EQ(countOps(d, isCursorLine), 0);
}

TEST(QPlotGraphic, YTicksStartAtFirstMultipleAndUseTheFormat)
{
    TPlotFixture f;
    f.plot.setYRange(-0.25, 1.0);
    f.plot.setYFormat("%+.1f");
    f.plot.refresh();
    const TPaintLog d = f.record();
    std::vector<QString> texts = d.texts();
    ASSERT_FALSE(texts.empty());
    // Step is a 2/5/10 multiple; the first tick is the first multiple at or above -0.25.
    EXPECT_TRUE(texts.front() == "-0.2" || texts.front() == "+0.0") << texts.front().toStdString();
    // Signed labels are the y labels, since the format applies to y; four characters are the sign,
    // a digit, the point and a digit. The x labels carry no sign and are passed over.
    for (const QString& t : texts)
        if (t.startsWith('+') || t.startsWith('-')) {
            EXPECT_EQ(t.size(), 4);
        }
}

// Equal x values leave a range of zero width, which has no scale. Everything that needs an x
// position is dropped, while the y range from 1 to 5 still gives horizontal lines.
TEST(QPlotGraphic, AllXEqualLeavesXAxisAndSeriesOut)
{
    TPlotFixture f;
    TTestSeries series({ 3, 3, 3 }, { 1, 5, 2 });
    f.plot.setData(&series);
    f.plot.autoRange(true, true);
    EXPECT_EQ(f.plot.xMin(), f.plot.xMax());
    f.plot.setValueCursor(true);
    f.plot.setHighlight(0, 2, 4, Qt::yellow);
    const TPaintLog d = f.record();
    EXPECT_EQ(verticalGridLines(d), 0);
    EXPECT_GT(horizontalGridLines(d), 0);
    EXPECT_EQ(countOps(d, isSeriesLine), 0);
    EXPECT_EQ(countOps(d, isCursorLine), 0);
    EXPECT_TRUE(filledRects(d).empty());
}

// Equal y values are widened by a hundredth of their magnitude on each side, so 50 gives 49.5 to
// 50.5, and zero by 1. Using the magnitude keeps the minimum below the maximum for -50. The x
// range 0 to 1 gets a margin of a twentieth at both ends.
TEST(QPlotGraphic, ConstantSeriesGetsARange)
{
    struct Case
    {
        double value, min, max;
    };
    for (const Case& c :
        { Case { 0.0, -1.0, 1.0 }, Case { 50.0, 49.5, 50.5 }, Case { -50.0, -50.5, -49.5 } }) {
        SCOPED_TRACE(c.value);
        QPlotGraphic plot;
        TTestSeries series({ 0, 1 }, { c.value, c.value });
        plot.setData(&series);
        plot.autoRange(true, true);
        EXPECT_DOUBLE_EQ(plot.yMin(), c.min);
        EXPECT_DOUBLE_EQ(plot.yMax(), c.max);
        EXPECT_DOUBLE_EQ(plot.xMin(), -0.05);
        EXPECT_DOUBLE_EQ(plot.xMax(), 1.05);
    }
}

TEST(QPlotGraphic, SeriesStyles)
{
    struct Case
    {
        const char* name;
        std::vector<double> xs;
        int style;
        int seriesLines;
        int squares;
    };
    // Three points give two segments, and with marks one square a segment, so one point stays
    // unmarked. Bars take the points in pairs, one line and two squares a pair: five points give
    // two bars and the fifth is dropped.
    const Case cases[] = {
        { "line of one point draws nothing", { 5 }, QPlotGraphic::Line, 0, 0 },
        { "line of three points", { 2, 5, 8 }, QPlotGraphic::Line, 2, 0 },
        { "line with marks", { 2, 5, 8 }, QPlotGraphic::LinePoints, 2, 2 },
        { "points", { 2, 5, 8 }, QPlotGraphic::Points, 0, 3 },
        { "odd bar count leaves the last out", { 2, 3, 5, 6, 8 }, QPlotGraphic::Bars, 2, 4 },
        { "unknown style draws no series", { 2, 5, 8 }, 3, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPlotFixture f;
        TTestSeries series(c.xs, std::vector<double>(c.xs.size(), 4.0));
        f.plot.setStyle(c.style);
        f.plot.setData(&series);
        const TPaintLog d = f.record();
        EXPECT_EQ(countOps(d, isSeriesLine), c.seriesLines);
        EXPECT_EQ(static_cast<int>(filledRects(d).size()), c.squares);
        // The grid must appear for unknown styles too; only the series depends on the style.
        EXPECT_GT(horizontalGridLines(d), 0);
    }
}

TEST(QPlotGraphic, DenseLineCollapsesToOneStrokePerColumn)
{
    TPlotFixture f;
    std::vector<double> xs, ys;
    // 20000 points over 360 columns are about 55 points a column. The sine stays between 1 and 9,
    // inside the y range, so no stroke is lost at the edges.
    for (int i = 0; i < 20000; ++i) {
        xs.push_back(i * 0.0005);
        ys.push_back(5 + 4 * std::sin(i * 0.01));
    }
    TTestSeries series(xs, ys);
    f.plot.setData(&series);
    const TPaintLog d = f.record();
    const int strokes = countOps(d, isSeriesLine);
    // The upper limit allows two lines a column, for instance a vertical stroke and a link to the
    // next one. The lower limit rules out a line that skips most columns.
    EXPECT_GT(strokes, 300);
    EXPECT_LE(strokes, 2 * 360);
}

TEST(QPlotGraphic, HighlightBand)
{
    struct Case
    {
        const char* name;
        int index;
        double from, to;
        QRectF band; // empty for none
    };
    // sx = 36 px per unit from column 40.
    const Case cases[] = {
        { "equal ends draw nothing", 0, 3, 3, QRectF() },
        { "other index changes nothing", 1, 2, 4, QRectF() },
        { "inside", 0, 2, 4, QRectF(112, 0, 72, 200) },
        { "reversed ends", 0, 4, 2, QRectF(112, 0, 72, 200) },
        { "cut at the left edge", 0, -3, 1, QRectF(40, 0, 36, 200) },
        { "cut at the right edge", 0, 9, 20, QRectF(364, 0, 36, 200) },
        { "wholly right of the range", 0, 12, 20, QRectF() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPlotFixture f;
        TTestSeries series({ 0, 10 }, { 0, 10 });
        f.plot.setData(&series);
        f.plot.setHighlight(c.index, c.from, c.to, Qt::yellow);
        const std::vector<TPaintOp> rects = filledRects(f.record());
        if (c.band.isNull()) {
            EXPECT_TRUE(rects.empty());
        } else {
            ASSERT_EQ(rects.size(), 1u);
            EXPECT_EQ(rects[0].rect, c.band);
            EXPECT_EQ(rects[0].brush.color(), QColor(Qt::yellow));
        }
    }
}

// Without the value cursor a selection snaps to the first point after the clicked x: 77 / 36 =
// 2.14 selects 3. Past the last point it selects the last. The two edge columns leave the
// selection as it is but still emit the signal, hence four signals for four clicks.
TEST(QPlotGraphic, SnapSelectionByClick)
{
    TPlotFixture f;
    TTestSeries series({ 1, 2, 3, 4 }, { 5, 5, 5, 5 });
    f.plot.setData(&series);
    f.plot.setSelectable(true);
    QSignalSpy spy(&f.plot, &QPlotGraphic::selectedValueChanged);

    QTest::mouseClick(&f.plot, Qt::LeftButton, {}, QPoint(40 + 36 * 2 + 5, 100)); // 2.14
    EXPECT_EQ(f.plot.selectedX(), 3.0);
    QTest::mouseClick(&f.plot, Qt::LeftButton, {}, QPoint(40 + 36 * 8, 100)); // past the last point
    EXPECT_EQ(f.plot.selectedX(), 4.0);
    QTest::mouseClick(&f.plot, Qt::LeftButton, {}, QPoint(40, 100)); // first column
    EXPECT_EQ(f.plot.selectedX(), 4.0);
    QTest::mouseClick(&f.plot, Qt::LeftButton, {}, QPoint(400, 100)); // last column
    EXPECT_EQ(f.plot.selectedX(), 4.0);
    EXPECT_EQ(spy.count(), 4);

    f.plot.setSelectedX(1.2); // snaps without a signal
    EXPECT_EQ(f.plot.selectedX(), 2.0);
    f.plot.setSelectedX(10.0); // maps to the last column: unchanged
    EXPECT_EQ(f.plot.selectedX(), 2.0);
    EXPECT_EQ(spy.count(), 4);

    f.plot.setSelectable(false);
    QTest::mouseClick(&f.plot, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(spy.count(), 4);
}

// With the value cursor the selection does not snap: 90 / 36 = 2.5, between the two points.
// Dragging left of column 40 stops at the range's minimum. The press and the drag step emit once
// each, the release does not.
TEST(QPlotGraphic, ValueCursorDragAndScaleDrag)
{
    TPlotFixture f;
    TTestSeries series({ 0, 10 }, { 0, 10 });
    f.plot.setData(&series);
    f.plot.setSelectable(true);
    f.plot.setValueCursor(true);
    QSignalSpy selected(&f.plot, &QPlotGraphic::selectedValueChanged);
    QSignalSpy scaled(&f.plot, &QPlotGraphic::scaleChanged);

    QTest::mousePress(&f.plot, Qt::LeftButton, {}, QPoint(40 + 90, 50));
    EXPECT_DOUBLE_EQ(f.plot.selectedX(), 2.5);
    dragTo(&f.plot, QPoint(10, 50));
    EXPECT_DOUBLE_EQ(f.plot.selectedX(), 0.0);
    QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, QPoint(10, 50));
    EXPECT_EQ(selected.count(), 2);

    const TPaintLog d = f.record();
    ASSERT_EQ(countOps(d, isCursorLine), 1);

    // A drag that starts on the labels reports scale changes and moves nothing.
    QTest::mousePress(&f.plot, Qt::LeftButton, {}, QPoint(10, 210));
    dragTo(&f.plot, QPoint(60, 210));
    QTest::mouseRelease(&f.plot, Qt::LeftButton, {}, QPoint(60, 210));
    EXPECT_EQ(scaled.count(), 1);
    EXPECT_EQ(f.plot.xMin(), 0.0);
    EXPECT_EQ(f.plot.xMax(), 10.0);
    EXPECT_EQ(selected.count(), 2);
}

TEST(QPlotGraphic, ClockLabelsAreUtcWhateverTheTimeZone)
{
    // getenv returns a pointer into the environment that setenv may overwrite, so the old value is
    // copied. A null result is kept apart from an empty one, to decide later between restoring and
    // unsetting.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    TPlotFixture f;
    f.plot.setTimeFormat("mm:ss");
    f.plot.setXRange(0, 600);
    f.plot.refresh();
    const std::vector<QString> texts = f.record().texts();
    // The zone is restored before the first assertion, because a failing ASSERT returns from the
    // test and would leave later tests in the wrong zone. tzset makes the C library read TZ again.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "00:00"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "05:00"), texts.end());
    // Kolkata is 5 h 30 min ahead of UTC, so time 0 in local time would read 30:00; in UTC the
    // range ends at 10:00.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "30:00"), texts.end());
}

TEST(QPlotGraphic, NonFiniteDataFinishes)
{
    struct Case
    {
        const char* name;
        std::vector<double> xs, ys;
        bool autoFit;
        double xMin, xMax, yMin, yMax;
    };
    // In the run with a NaN the first two x values share one column, so the NaN arrives while
    // points are being collected. In the last case the range is so narrow for its size that adding
    // a small step may leave the value unchanged, which would keep a tick loop from ending.
    const Case cases[] = {
        { "all x NaN", { kNaN, kNaN, kNaN }, { 1, 2, 3 }, true, 0, 10, 0, 10 },
        { "NaN y", { 1, 2, 3 }, { kNaN, kNaN, kNaN }, true, 0, 10, 0, 10 },
        { "NaN x inside a run", { 1, 1.0001, kNaN, 4 }, { 1, 2, 3, 4 }, false, 0, 10, 0, 10 },
        { "infinite values", { 1, kInf, 3 }, { kInf, -kInf, 2 }, true, 0, 10, 0, 10 },
        { "NaN range", { 1, 2 }, { 1, 2 }, false, kNaN, kNaN, kNaN, 1 },
        { "infinite range", { 1, 2 }, { 1, 2 }, false, -kInf, kInf, 0, kInf },
        { "range too fine to step", { 1e300, 1e300 }, { 1, 2 }, false, 1e300, 1e300 * (1 + 1e-15),
            1e300, 1e300 * (1 + 1e-15) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int style : { 0, 1, 2, 4 }) {
            auto f = std::make_shared<TPlotFixture>();
            auto series = std::make_shared<TTestSeries>(c.xs, c.ys);
            f->plot.setXRange(c.xMin, c.xMax);
            f->plot.setYRange(c.yMin, c.yMax);
            f->plot.setStyle(style);
            f->plot.setValueCursor(true);
            f->plot.setData(series.get());
            // Fitting reads the series, so it comes after setData. The ranges set above are what
            // it starts from when no finite value is found.
            if (c.autoFit)
                f->plot.autoRange(true, true);
            // Drawn on an image in a worker, so that an endless loop fails the
            // test instead of hanging the suite.
            auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
            auto done = std::make_shared<std::atomic<bool>>(false);
            // The worker borrows the plot; only this thread destroys it.
            QPlotGraphic* plot = &f->plot;
            // The thread is detached, so it holds its own references to the lock and the flag. The
            // painter ends in the inner block, before the flag is set, so the plot is no longer in
            // use when the waiting thread goes on to destroy it.
            std::thread([plot, state, done] {
                QImage image(400, 220, QImage::Format_ARGB32);
                {
                    QPainter painter(&image);
                    plot->draw(painter, image.size());
                }
                std::lock_guard<std::mutex> lock(state->first);
                *done = true;
                state->second.notify_all();
            }).detach();
            std::unique_lock<std::mutex> lock(state->first);
            // The predicate covers a worker that finished before the wait began, as well as
            // spurious wake-ups.
            if (!state->second.wait_for(
                    lock, std::chrono::seconds(20), [&] { return done->load(); })) {
                ADD_FAILURE() << "drawing did not finish (style " << style << ")";
                // Going on would destroy the plot while the worker still draws with it, so the
                // whole process ends.
                std::abort();
            }
        }
    }
}
