#include "QSignalMonitorDisplay.h"

#include "TDisplaySources.h"
#include "TDisplayTestKit.h"
#include "TFirFilterSet.h"
#include "TRecordingDevice.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <utility>

namespace {

// 960 px over 254 mm: 38.4 px/cm, a 10.16 s window at 25 mm/s, 5080 samples at 500 Hz.
const QSize kSize(960, 400);
const int kWidthMM = 254;

TPaintLog renderOn(QSignalMonitorDisplay& display, QSize size = kSize, int widthMM = kWidthMM)
{
    TRecordingDevice device(size.width(), size.height(), widthMM);
    {
        QPainter painter(&device);
        display.render(painter, size, widthMM);
    }
    return device.log();
}

bool isTrace(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.widthF() == 0.0 && o.line.x1() == o.line.x2();
}
bool isMarked(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.widthF() == 2.0;
}
bool isCursor(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.style() == Qt::DotLine;
}

std::set<int> traceColumns(const TPaintLog& log)
{
    std::set<int> columns;
    for (const TPaintOp& o : log.ops)
        if (isTrace(o))
            columns.insert(static_cast<int>(o.line.x1()));
    return columns;
}

std::vector<TPaintOp> select(const TPaintLog& log, bool (*pred)(const TPaintOp&))
{
    std::vector<TPaintOp> result;
    for (const TPaintOp& o : log.ops)
        if (pred(o))
            result.push_back(o);
    return result;
}

class TRunSource : public TOutOfRangeSource
{
public:
    std::vector<std::pair<int, int>> runs; // [start, end)
    int calls = 0;
    bool findOutOfRange(int, int from, int to, int* runStart, int* runEnd) override
    {
        ++calls;
        for (const auto& run : runs) {
            if (run.second <= from || run.first >= to)
                continue;
            *runStart = std::max(run.first, from);
            *runEnd = std::min(run.second, to);
            return true;
        }
        return false;
    }
};

class TStSource : public TStMeasureSource
{
public:
    int iso = 100, j = 250, st = 290;
    double level = 0.0;
    bool available = true;
    bool stMeasurement(int, int* isoPos, int* jPos, int* stPos, double* stLevel) override
    {
        *isoPos = iso;
        *jPos = j;
        *stPos = st;
        *stLevel = level;
        return available;
    }
};

} // namespace

TEST(QSignalMonitorDisplay, WindowGeometry)
{
    const TEcgGeometry plain = ecgGeometry(kSize, kWidthMM, 25.0, 0.0);
    EXPECT_TRUE(plain.valid);
    EXPECT_DOUBLE_EQ(plain.pixelsPerCm, 38.4);
    EXPECT_NEAR(plain.window, 10.16, 1e-12);
    EXPECT_EQ(plain.sweepLeft, 0);
    EXPECT_EQ(plain.sweepWidth, 960);

    const TEcgGeometry panel = ecgGeometry(kSize, kWidthMM, 25.0, 1.0);
    EXPECT_NEAR(panel.window, 8.96, 1e-12);
    EXPECT_EQ(panel.panelBeatWidth, 94); // 960 / 10.16
    EXPECT_EQ(panel.sweepLeft, 94 + 19);

    // A one-second average on the widget gives the same window.
    QSignalMonitorDisplay display;
    auto signal = makeRing(1, 500);
    TTestAverage average(signal.get(), 500);
    display.setSignal(signal.get());
    display.setAverageBeat(&average);
    EXPECT_NEAR(display.geometryFor(kSize, kWidthMM).window, 10.16, 1e-12);
    display.setAverageBeatVisible(true);
    EXPECT_NEAR(display.geometryFor(kSize, kWidthMM).window, 8.96, 1e-12);

    // Under a centimetre the scale is undefined.
    EXPECT_FALSE(ecgGeometry(QSize(37, 100), 9, 25.0, 0.0).valid);
}

TEST(QSignalMonitorDisplay, ColorRules)
{
    QSignalMonitorDisplay display;
    EXPECT_EQ(display.color(5), QColor(0, 128, 0, 128));
    EXPECT_EQ(display.color(8), QColor(160, 160, 164));
    EXPECT_FALSE(display.color(7).isValid());

    display.setColor(6, Qt::red);
    EXPECT_EQ(display.color(6), QColor(255, 0, 0, 128));

    EXPECT_TRUE(applyColorSchemeToMonitor(&display, "Blue"));
    EXPECT_TRUE(applyColorSchemeToMonitor(&display, "Light"));
    EXPECT_EQ(display.color(7), QColor(Qt::blue));
    EXPECT_EQ(display.color(5), QColor(0, 128, 0));
    EXPECT_EQ(display.color(0), QColor(Qt::black));

    for (const char* name : { "", "light", "Purple" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(applyColorSchemeToMonitor(&display, name));
        EXPECT_EQ(display.color(0), QColor(Qt::black));
    }
}

TEST(QSignalMonitorDisplay, GridCacheFollowsBackgroundAndGridColours)
{
    QSignalMonitorDisplay display;
    display.resize(400, 200);
    display.show();
    const qint64 first = display.gridCache().cacheKey();
    ASSERT_EQ(display.gridCache().size(), QSize(400, 200));

    display.setColor(3, Qt::red);
    display.refresh();
    EXPECT_EQ(display.gridCache().cacheKey(), first);

    display.setColor(1, QColor(10, 20, 30));
    display.refresh();
    EXPECT_NE(display.gridCache().cacheKey(), first);
    // Probe a pixel off every millimetre dot and line: the new background.
    const double ppm
        = display.geometryFor(QSize(400, 200), display.picture().widthMM()).pixelsPerMm;
    const int x = static_cast<int>(2.5 * ppm);
    const int y = static_cast<int>(2.5 * ppm);
    EXPECT_EQ(display.grab().toImage().pixelColor(x, y), QColor(10, 20, 30));

    const qint64 second = display.gridCache().cacheKey();
    display.setColor(2, Qt::green);
    display.refresh();
    EXPECT_NE(display.gridCache().cacheKey(), second);
}

TEST(QSignalMonitorDisplay, GridDotsAndLines)
{
    TRecordingDevice device(100, 50);
    {
        QPainter painter(&device);
        drawEcgGrid(painter, QSize(100, 50), 5.0, Qt::white, Qt::red);
    }
    const TPaintLog log = device.log();
    ASSERT_EQ(log.ofKind(TPaintOp::Rect).size(), 1u);
    std::vector<TPaintOp> points = log.ofKind(TPaintOp::Point);
    EXPECT_EQ(points.size(), 16u * 8u);
    std::set<std::pair<int, int>> dots;
    for (const TPaintOp& p : points)
        dots.insert({ static_cast<int>(p.point.x()), static_cast<int>(p.point.y()) });
    EXPECT_TRUE(dots.count({ 5, 5 }));
    EXPECT_FALSE(dots.count({ 25, 5 }));
    EXPECT_FALSE(dots.count({ 5, 25 }));
    int vertical = 0, horizontal = 0;
    for (const TPaintOp& o : log.ofKind(TPaintOp::Line)) {
        EXPECT_EQ(o.pen.color(), QColor(Qt::red));
        vertical += o.line.x1() == o.line.x2() ? 1 : 0;
        horizontal += o.line.y1() == o.line.y2() ? 1 : 0;
    }
    EXPECT_EQ(vertical, 4); // 0, 25, 50, 75
    EXPECT_EQ(horizontal, 2); // 0, 25
}

TEST(QSignalMonitorDisplay, LabelsAndRows)
{
    QSignalMonitorDisplay display;
    auto signal = makeRing(3, 500);
    display.setSignal(signal.get());
    display.setChannelInverted(1, true);
    EXPECT_EQ(renderOn(display).texts(), std::vector<QString>({ "I", "-II", "III" }));

    // The hexaxial order on a three-channel signal: only rows whose channel
    // exists are drawn, and they share the height.
    const int hexaxial[6] = { 4, 0, 3, 1, 5, 2 };
    for (int row = 0; row < 6; ++row)
        display.setChannelOrder(row, hexaxial[row]);
    appendFrames(*signal, 1000, [](int, int) { return 0; });
    display.refresh();
    const TPaintLog log = renderOn(display);
    EXPECT_EQ(log.texts(), std::vector<QString>({ "I" }));
    for (const TPaintOp& o : select(log, isTrace))
        EXPECT_EQ(o.line.y1(), 200.0);

    // Indexes outside 0-15 are ignored.
    display.setChannelVisible(16, false);
    display.setChannelVisible(-1, false);
    display.setChannelOrder(0, 99);
    display.setChannelOrder(16, 0);
    display.setChannelInverted(-3, true);
    EXPECT_EQ(renderOn(display).texts(), std::vector<QString>({ "I" }));

    display.setChannelVisible(0, false);
    const TPaintLog hidden = renderOn(display);
    EXPECT_TRUE(hidden.texts().empty());
    EXPECT_TRUE(select(hidden, isTrace).empty());
}

TEST(QSignalMonitorDisplay, SweepPagesCursorAndRecentring)
{
    QSignalMonitorDisplay display;
    auto signal = makeRing(1, 500);
    display.setSignal(signal.get());
    auto value = [](int, int i) { return i < 1000 ? 100 : 500; };

    // Half a window: nothing right of the cursor, offset from the first second.
    for (int block = 0; block < 50; ++block) {
        appendFrames(*signal, 50, value);
        renderOn(display);
    }
    const int halfCursor = (2500 - 1) * 960 / 5080;
    TPaintLog log = renderOn(display);
    std::set<int> columns = traceColumns(log);
    EXPECT_EQ(*columns.rbegin(), halfCursor - 1);
    EXPECT_EQ(display.page(), 0);
    EXPECT_EQ(display.channelOffset(0), 100);
    std::vector<TPaintOp> cursors = select(log, isCursor);
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(cursors[0].line.x1(), halfCursor);
    EXPECT_EQ(cursors[0].pen.color(), QColor(160, 160, 164));

    // The window fills: a new page, the cursor back at the left and the trace
    // re-centred on the mean of its last window.
    appendFrames(*signal, 5080 - 2500, value);
    log = renderOn(display);
    EXPECT_EQ(display.page(), 1);
    EXPECT_EQ(display.channelOffset(0), (1000 * 100 + 4080 * 500) / 5080);
    cursors = select(log, isCursor);
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(cursors[0].line.x1(), 0);

    // Later the previous page shows right of the five-column gap.
    appendFrames(*signal, 1000, value);
    log = renderOn(display);
    const int cursor = 999 * 960 / 5080;
    columns = traceColumns(log);
    for (int x = cursor; x < cursor + 5; ++x)
        EXPECT_FALSE(columns.count(x)) << x;
    EXPECT_TRUE(columns.count(cursor - 1));
    EXPECT_TRUE(columns.count(cursor + 5));
    EXPECT_EQ(*columns.rbegin(), 959);
    EXPECT_EQ(columns.size(), 955u);
    EXPECT_EQ(display.page(), 1);

    // Without auto-centring the offset is cleared and stays 0.
    display.setAutoCenter(false);
    renderOn(display);
    EXPECT_EQ(display.channelOffset(0), 0);
}

TEST(QSignalMonitorDisplay, GapShowsBackgroundOnly)
{
    QSignalMonitorDisplay display;
    display.resize(600, 200);
    display.show();
    auto signal = makeRing(1, 500);
    display.setSignal(signal.get());
    display.setAutoCenter(false);
    const TEcgGeometry g = display.geometryFor(QSize(600, 200), display.picture().widthMM());
    const int windowSamples = signal->secondsToSamples(g.window);
    // A tall square wave fills every column from top to bottom.
    appendFrames(*signal, windowSamples + windowSamples / 3,
        [](int, int i) { return (i / 3) % 2 ? 15000 : -15000; });
    display.refresh();
    const int cursor = (signal->length() - 1 - windowSamples) * g.sweepWidth / windowSamples;
    const QImage image = display.grab().toImage();
    auto traceRows = [&](int x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += image.pixelColor(x, y) == QColor(Qt::black) ? 1 : 0;
        return n;
    };
    EXPECT_GT(traceRows(cursor - 2), 50);
    EXPECT_GT(traceRows(cursor + 6), 50);
    for (int x = cursor + 1; x < cursor + 5; ++x)
        EXPECT_EQ(traceRows(x), 0) << x;
}

TEST(QSignalMonitorDisplay, InvertedTraceIsMirrored)
{
    QSignalMonitorDisplay display;
    auto signal = makeRing(1, 500);
    display.setSignal(signal.get());
    display.setAutoCenter(false);
    appendFrames(*signal, 3000, [](int, int) { return 2000; });
    auto traceY = [&] {
        const std::vector<TPaintOp> lines = select(renderOn(display), isTrace);
        return lines.empty() ? -1.0 : lines.front().line.y1();
    };
    const double upright = traceY();
    display.setChannelInverted(0, true);
    const double inverted = traceY();
    const double k = 600.0 / 65536 * 38.4; // 10 mm/mV
    EXPECT_EQ(upright, static_cast<int>(200 - 2000 * k));
    EXPECT_EQ(inverted, static_cast<int>(200 + 2000 * k));
    display.setGain(20.0);
    EXPECT_EQ(traceY(), static_cast<int>(200 + 2000 * 2 * k));
}

// Auto-centred, a trace far off zero is drawn about its row's centre, not
// off the row.
TEST(QSignalMonitorDisplay, AutoCentredTraceStandsOnItsRowCentre)
{
    QSignalMonitorDisplay display;
    auto signal = makeRing(2, 500);
    display.setSignal(signal.get());
    // Centred in the first second, as the samples come.
    auto value = [](int ch, int) { return ch == 0 ? 20000 : -9000; };
    appendFrames(*signal, 200, value);
    renderOn(display);
    appendFrames(*signal, 2800, value);
    const std::vector<TPaintOp> lines = select(renderOn(display), isTrace);
    ASSERT_FALSE(lines.empty());
    std::set<double> ys;
    for (const TPaintOp& o : lines)
        ys.insert(o.line.y1());
    EXPECT_EQ(ys, (std::set<double> { 100.0, 300.0 }));
}

// Over the first second every refresh re-centres on the mean of what has come
// so far; from the second second on the page keeps its centre. The picture
// equals that of a display without auto-centring whose samples are shifted
// by the centre expected.
TEST(QSignalMonitorDisplay, RecentresAtEachRefreshOfTheFirstSecondOnly)
{
    auto value = [](int, int i) { return i < 200 ? 100 : i < 499 ? 300 : i == 499 ? 20000 : 500; };
    struct Step
    {
        int length;
        int centre;
    };
    const Step steps[] = {
        { 200, 100 }, // all at 100
        { 400, 200 }, // (200 × 100 + 200 × 300) / 400
        { 499, 219 }, // (200 × 100 + 299 × 300) / 499, truncated
        { 500, 219 }, // one second: the tall sample at 499 moves nothing
        { 700, 219 },
    };
    QSignalMonitorDisplay display;
    display.resize(960, 400);
    display.show();
    auto signal = makeRing(1, 500);
    display.setSignal(signal.get());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.length);
        appendFrames(*signal, step.length - signal->length(), value);
        display.refresh();
        const QImage shown = display.grab().toImage();

        QSignalMonitorDisplay fixed;
        fixed.resize(960, 400);
        fixed.show();
        fixed.setAutoCenter(false);
        auto shifted = makeRing(1, 500);
        appendFrames(
            *shifted, step.length, [&](int c, int i) { return value(c, i) - step.centre; });
        fixed.setSignal(shifted.get());
        EXPECT_TRUE(shown == fixed.grab().toImage());
        EXPECT_EQ(display.channelOffset(0), step.centre);
    }
}

TEST(QSignalMonitorDisplay, OutOfRangeMarks)
{
    struct Case
    {
        const char* name;
        std::pair<int, int> run;
        int firstMarked; // -1 for none
        int lastMarked;
    };
    // 3000 samples on the first page; columns are sample * 960 / 5080.
    const Case cases[] = {
        { "shorter than two columns marks nothing", { 1000, 1003 }, -1, -1 },
        { "inside the page", { 1000, 1100 }, 1000 * 960 / 5080 + 1, 1100 * 960 / 5080 - 1 },
        { "up to the newest sample", { 2000, 3000 }, 2000 * 960 / 5080 + 1, 3000 * 960 / 5080 - 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalMonitorDisplay display;
        auto signal = makeRing(1, 500);
        TRunSource source;
        source.runs = { c.run };
        display.setSignal(signal.get());
        display.setOutOfRangeSource(&source);
        appendFrames(*signal, 3000, [](int, int) { return 0; });
        const TPaintLog log = renderOn(display);
        std::set<int> marked;
        for (const TPaintOp& o : select(log, isMarked)) {
            EXPECT_EQ(o.pen.color(), QColor(255, 128, 0, 128));
            marked.insert(static_cast<int>(o.line.x1()));
        }
        if (c.firstMarked < 0) {
            EXPECT_TRUE(marked.empty());
        } else {
            ASSERT_FALSE(marked.empty());
            EXPECT_EQ(*marked.begin(), c.firstMarked);
            EXPECT_EQ(*marked.rbegin(), c.lastMarked);
            EXPECT_EQ(static_cast<int>(marked.size()), c.lastMarked - c.firstMarked + 1);
        }
        EXPECT_LT(source.calls, 10);
    }
}

TEST(QSignalMonitorDisplay, PanelAverageAndReference)
{
    QSignalMonitorDisplay display;
    auto signal = makeRing(2, 500);
    TTestAverage average(signal.get(), 500);
    display.setSignal(signal.get());
    display.setAverageBeat(&average);
    display.setAverageBeatVisible(true);
    appendFrames(*signal, 1000, [](int, int) { return 0; });

    // No beats yet: a dotted line in role 4 stands in for each row.
    TPaintLog log = renderOn(display);
    int dotted = 0;
    for (const TPaintOp& o : log.ofKind(TPaintOp::Line))
        if (o.pen.style() == Qt::DotLine && o.pen.color() == QColor(Qt::darkBlue)) {
            ++dotted;
            EXPECT_EQ(o.line.x1(), 9); // 2.5 mm
            EXPECT_EQ(o.line.x2(), 9 + 94);
        }
    EXPECT_EQ(dotted, 2);

    // 500 values on 94 columns: one stroke per column, reference first.
    average.m_beatCount = 5;
    average.m_hasReference = true;
    log = renderOn(display);
    int current = 0, reference = 0;
    bool referenceFirst = true;
    for (const TPaintOp& o : log.ofKind(TPaintOp::Line)) {
        if (o.pen.widthF() != 0.0 || o.line.x1() >= 113)
            continue;
        if (o.pen.color() == QColor(Qt::darkBlue))
            ++current;
        if (o.pen.color() == QColor(0, 128, 0, 128)) {
            ++reference;
            referenceFirst = referenceFirst && current <= reference;
        }
    }
    EXPECT_EQ(current, 2 * 94);
    EXPECT_EQ(reference, 2 * 94);
    EXPECT_TRUE(referenceFirst);

    // The separator between panel and traces.
    bool separator = false;
    for (const TPaintOp& o : log.ofKind(TPaintOp::Line))
        separator
            = separator || (o.pen.widthF() == 1.0 && o.line.x1() == 113 && o.line.x2() == 113);
    EXPECT_TRUE(separator);

    // Fewer values than columns: one polyline per average.
    auto slow = makeRing(2, 50);
    TTestAverage shortAverage(slow.get(), 50);
    shortAverage.m_beatCount = 3;
    display.setAverageBeat(&shortAverage);
    log = renderOn(display);
    int polylines = 0;
    for (const TPaintOp& o : log.ofKind(TPaintOp::Polygon))
        polylines += o.polygon.size() == 50 ? 1 : 0;
    EXPECT_EQ(polylines, 2);

    display.setAverageBeat(nullptr);
    EXPECT_NEAR(display.geometryFor(kSize, kWidthMM).window, 10.16, 1e-12);
}

TEST(QSignalMonitorDisplay, StMarksAndLevelText)
{
    struct Case
    {
        const char* name;
        int width;
        double level;
        int ticks;
        const char* text; // null for none
    };
    // 250 mm over 400 or 410 px: a one-second panel is 40 or 41 px wide.
    const Case cases[] = {
        { "-0.09 mV is not written", 410, -0.09, 3, nullptr },
        { "-0.10 mV is written with its sign", 410, -0.10, 3, "-1.0" },
        { "positive level", 410, 0.15, 3, "+1.5" },
        { "a 40 px panel gets no marks", 400, -0.5, 0, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalMonitorDisplay display;
        auto signal = makeRing(1, 500);
        TTestAverage average(signal.get(), 500);
        average.m_beatCount = 4;
        TStSource st;
        st.level = c.level;
        display.setSignal(signal.get());
        display.setAverageBeat(&average);
        display.setAverageBeatVisible(true);
        display.setStMeasureSource(&st);
        appendFrames(*signal, 100, [](int, int) { return 0; });
        const TPaintLog log = renderOn(display, QSize(c.width, 200), 250);
        int ticks = 0;
        for (const TPaintOp& o : log.ofKind(TPaintOp::Line))
            if (o.pen.color() == QColor(Qt::darkRed)) {
                ++ticks;
                EXPECT_EQ(o.line.y2() - o.line.y1(), 10);
            }
        EXPECT_EQ(ticks, c.ticks);
        std::vector<QString> texts = log.texts();
        texts.erase(texts.begin()); // the lead label
        if (c.text)
            EXPECT_EQ(texts, std::vector<QString>({ c.text }));
        else
            EXPECT_TRUE(texts.empty());
    }
}

// Beside an inverted lead the panel writes the level as its trace reads: in
// the hexaxial order a +0.2 mV level of aVR is "-2.0" beside "-aVR", in the
// standard order "+2.0" beside "aVR"; other leads keep their own sign.
TEST(QSignalMonitorDisplay, LevelBesideAnInvertedLeadIsNegated)
{
    const int hexaxial[] = { 4, 0, 3, 1, 5, 2 };
    for (const bool cabrera : { true, false }) {
        SCOPED_TRACE(cabrera ? "hexaxial" : "standard");
        QSignalMonitorDisplay display;
        auto signal = makeRing(6, 500);
        TTestAverage average(signal.get(), 500);
        average.m_beatCount = 4;
        TStSource st;
        st.level = 0.2;
        display.setSignal(signal.get());
        display.setAverageBeat(&average);
        display.setAverageBeatVisible(true);
        display.setStMeasureSource(&st);
        for (int row = 0; row < 6; ++row)
            display.setChannelOrder(row, cabrera ? hexaxial[row] : row);
        display.setChannelInverted(3, cabrera);
        appendFrames(*signal, 100, [](int, int) { return 0; });
        const TPaintLog log = renderOn(display);
        // The labels down the rows, then each row's level.
        const std::vector<QString> expected = cabrera
            ? std::vector<QString> { "aVL", "I", "-aVR", "II", "aVF", "III", "+2.0", "+2.0", "-2.0",
                  "+2.0", "+2.0", "+2.0" }
            : std::vector<QString> { "I", "II", "III", "aVR", "aVL", "aVF", "+2.0", "+2.0", "+2.0",
                  "+2.0", "+2.0", "+2.0" };
        EXPECT_EQ(log.texts(), expected);
        // "-2.0" stands in the row of "-aVR", the third of six.
        for (const TPaintOp& o : log.ofKind(TPaintOp::Text)) {
            if (o.text == "-2.0") {
                EXPECT_EQ(static_cast<int>(o.point.y()) * 6 / kSize.height(), 2);
            }
        }
    }
}

TEST(QSignalMonitorDisplay, StPositionsOutsideTheAverageAreSkipped)
{
    QSignalMonitorDisplay display;
    auto signal = makeRing(1, 500);
    TTestAverage average(signal.get(), 500);
    average.m_beatCount = 4;
    TStSource st;
    st.iso = -4;
    st.j = 500;
    st.st = 1 << 30;
    st.level = 0.2;
    display.setSignal(signal.get());
    display.setAverageBeat(&average);
    display.setAverageBeatVisible(true);
    display.setStMeasureSource(&st);
    const TPaintLog log = renderOn(display);
    for (const TPaintOp& o : log.ofKind(TPaintOp::Line))
        EXPECT_NE(o.pen.color(), QColor(Qt::darkRed));
    EXPECT_EQ(log.texts().back(), "+2.0");
}

TEST(QSignalMonitorDisplay, PolylineWhenFewerSamplesThanColumns)
{
    QSignalMonitorDisplay display;
    auto signal = makeRing(2, 50); // 508 samples a window on 960 columns
    display.setSignal(signal.get());
    appendFrames(*signal, 700, [](int, int i) { return (i % 25) * 100; });
    const TPaintLog log = renderOn(display);
    EXPECT_TRUE(select(log, isTrace).empty());
    std::vector<TPaintOp> lines = log.ofKind(TPaintOp::Polygon);
    ASSERT_EQ(lines.size(), 2u);
    // The new page from the left, then the rest of the previous page.
    EXPECT_EQ(lines[0].polygon.size(), (700 - 508) + (508 - (699 - 508)));
    EXPECT_EQ(lines[0].polygon.first().x(), 0);
    EXPECT_EQ(select(log, isCursor).size(), 1u);
}

TEST(QSignalMonitorDisplay, SpinnerTurnsWhileTheSignalIsEmpty)
{
    QSignalMonitorDisplay display;
    display.resize(300, 200);
    display.show();
    auto signal = makeRing(1, 500);
    display.setSignal(signal.get());

    const TPaintLog log = renderOn(display, QSize(300, 200), 80);
    std::vector<TPaintOp> pies = log.ofKind(TPaintOp::Path);
    ASSERT_EQ(pies.size(), 10u);
    EXPECT_EQ(pies[0].brush.color(), QColor(128, 128, 128, 128));
    EXPECT_EQ(pies[1].brush.color(), QColor(192, 192, 192, 128));
    EXPECT_TRUE(pies[0].clipped);
    EXPECT_TRUE(pies[0].antialiased);
    EXPECT_EQ(pies[0].pen.style(), Qt::NoPen);

    ASSERT_TRUE(QTest::qWaitFor([&] { return display.spinnerStep() == 9; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.spinnerStep() == 8; }, 10000));

    // Samples stop the spinner and remove it, and its timer with it: while
    // they flow the display wakes the event loop for nothing of its own.
    QTimer* timer = nullptr;
    for (QTimer* t : display.findChildren<QTimer*>())
        timer = t->interval() == 200 ? t : timer;
    ASSERT_NE(timer, nullptr);
    appendFrames(*signal, 10, [](int, int) { return 0; });
    display.refresh();
    const int step = display.spinnerStep();
    EXPECT_FALSE(timer->isActive());
    QTest::qWait(500);
    EXPECT_EQ(display.spinnerStep(), step);
    EXPECT_TRUE(renderOn(display, QSize(300, 200), 80).ofKind(TPaintOp::Path).empty());

    // A new, empty signal (filters changed) turns it again.
    auto next = makeRing(1, 500);
    display.setSignal(next.get());
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.spinnerStep() != step; }, 10000));
    display.setSignal(nullptr);
}

TEST(QSignalMonitorDisplay, NarrowAndOddSizesDrawSafely)
{
    struct Case
    {
        const char* name;
        QSize size;
        int widthMM;
        double speed;
        bool backgroundOnly;
    };
    const Case cases[] = {
        { "under a centimetre", QSize(37, 300), 9, 25.0, true },
        { "one pixel", QSize(1, 1), 0, 25.0, true },
        { "just a centimetre", QSize(38, 300), 10, 25.0, false },
        { "window too short for a sample", QSize(300, 100), 80, 1.0e7, false },
        { "panel eats the window", QSize(300, 100), 80, 500.0, false },
        { "flat strip", QSize(900, 1), 238, 25.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalMonitorDisplay display;
        auto signal = makeRing(14, 500);
        TTestAverage average(signal.get(), 500);
        average.m_beatCount = 2;
        TStSource st;
        TRunSource source;
        source.runs = { { 10, 400 } };
        display.setSignal(signal.get());
        display.setAverageBeat(&average);
        display.setAverageBeatVisible(true);
        display.setStMeasureSource(&st);
        display.setOutOfRangeSource(&source);
        display.setSpeed(c.speed);
        appendFrames(*signal, 6000, [](int ch, int i) { return (i * (ch + 3)) % 4000 - 2000; });
        const TPaintLog log = renderOn(display, c.size, c.widthMM);
        if (c.backgroundOnly) {
            EXPECT_EQ(log.ops.size(), c.size.width() >= 1 ? 1u : 0u);
            EXPECT_EQ(log.ofKind(TPaintOp::Rect).size(), 1u);
        }
    }
    // A zero-width panel (a tiny average segment) and a zero-size picture.
    QSignalMonitorDisplay display;
    auto signal = makeRing(3, 500);
    TTestAverage tiny(signal.get(), 1);
    tiny.m_beatCount = 1;
    display.setSignal(signal.get());
    display.setAverageBeat(&tiny);
    display.setAverageBeatVisible(true);
    appendFrames(*signal, 100, [](int, int) { return 1; });
    renderOn(display);
    EXPECT_TRUE(renderOn(display, QSize(0, 0), 0).ops.empty());
}

// The panel's level text is drawn from a kept layout: the very pixels a
// drawText at its baseline gives, on the widget's pixmaps and on images, as the
// text changes under one layout.
TEST(QSignalMonitorDisplay, KeptTextDrawsWhatDrawTextDraws)
{
    QFont plain("Helvetica", 9);
    const QFont fonts[] = { leadLabelFont(), plain };
    const char* texts[] = { "-1.5", "+12.3", "-123.4", "+0.4", "aVR", "-1.5" };
    for (const QFont& font : fonts) {
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE(device == 0 ? "pixmap" : "image");
            QStaticText laidOut;
            for (const char* text : texts) {
                for (int x = 3; x < 7; ++x) {
                    for (int baseline = 17; baseline < 20; ++baseline) {
                        SCOPED_TRACE(text);
                        QPixmap pixmaps[2] = { QPixmap(80, 30), QPixmap(80, 30) };
                        QImage images[2] = { QImage(80, 30, QImage::Format_ARGB32_Premultiplied),
                            QImage(80, 30, QImage::Format_ARGB32_Premultiplied) };
                        for (int k = 0; k < 2; ++k) {
                            QPaintDevice* target = device == 0
                                ? static_cast<QPaintDevice*>(&pixmaps[k])
                                : static_cast<QPaintDevice*>(&images[k]);
                            QPainter painter(target);
                            painter.fillRect(QRect(0, 0, 80, 30), QColor(220, 200, 180));
                            painter.setFont(font);
                            painter.setPen(QPen(QColor(Qt::darkRed)));
                            if (k == 0)
                                painter.drawText(x, baseline, QString::fromLatin1(text));
                            else
                                drawKeptText(
                                    painter, laidOut, x, baseline, QString::fromLatin1(text));
                        }
                        if (device == 0)
                            ASSERT_EQ(pixmaps[0].toImage(), pixmaps[1].toImage());
                        else
                            ASSERT_EQ(images[0], images[1]);
                    }
                }
            }
        }
    }
}

TEST(QSignalMonitorDisplay, IgnoresSpeedAndGainThatAreNotPositive)
{
    QSignalMonitorDisplay display;
    for (double bad : { 0.0, -25.0, std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity() }) {
        display.setSpeed(bad);
        display.setGain(bad);
    }
    EXPECT_EQ(display.speed(), 25.0);
    EXPECT_EQ(display.gain(), 10.0);
    display.setSpeed(50.0);
    display.setGain(5.0);
    EXPECT_EQ(display.speed(), 50.0);
    EXPECT_EQ(display.gain(), 5.0);
}

namespace {

// The test average with a count that moves whenever it is changed.
class TRevisedAverage : public TTestAverage
{
public:
    using TTestAverage::TTestAverage;
    long long revision() const { return m_revision; }
    long long m_revision = 0;
};

// Widget paint events, to see what a refresh blits.
class TPaintSpy : public QObject
{
public:
    std::vector<QRect> rects;
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        }
        return false;
    }
};

// Shows the refreshed display and its full-rendering twin (so that both have
// a picture of the same size), and watches what the first one paints.
bool showWatched(QSignalMonitorDisplay& live, QSignalMonitorDisplay& full, TPaintSpy& spy)
{
    live.show();
    full.show();
    live.installEventFilter(&spy);
    return QTest::qWaitForWindowExposed(&live);
}

// What renderer's full rendering draws on a picture the size of live's.
QImage fullRendering(QSignalMonitorDisplay& renderer, const QSignalMonitorDisplay& live)
{
    QPixmap picture(live.picture().size());
    {
        QPainter painter(&picture);
        renderer.render(painter, picture.size(), live.picture().widthMM());
    }
    return picture.toImage();
}

} // namespace

// A refresh that redraws only what changed must leave the very picture a
// full rendering makes, block after block: across pages, with a panel whose
// average changes now and then, out-of-range runs that grow, blocks of
// uneven length, without a panel, where the labels lie over the columns, on a
// ring that wraps, and across the changes the windows make mid-sweep (speed,
// gain, the filtered signal replaced and auto-centring switched, a colour
// scheme, a lead inverted). The full rendering starts each block's out-of-range search afresh.
TEST(QSignalMonitorDisplay, RefreshDrawsWhatAFullRenderingDraws)
{
    enum class Change { None, SpeedAndGain, NewSignal, Scheme, Inverted };
    struct Case
    {
        const char* name;
        bool panel;
        bool autoCenter;
        int capacity;
        Change change;
        bool revision; // the average tells its changes by a revision
    };
    const Case cases[] = {
        { "panel, ST marks, auto-centre", true, true, 1 << 16, Change::None, false },
        { "no panel, fixed baseline", false, false, 1 << 16, Change::None, false },
        { "an average with a revision", true, true, 1 << 16, Change::None, true },
        { "a ring that wraps", true, false, 6144, Change::None, true },
        { "speed and gain changed", true, true, 1 << 16, Change::SpeedAndGain, false },
        { "filters toggled: a new signal", true, true, 1 << 16, Change::NewSignal, false },
        { "a colour scheme chosen, no panel", false, true, 1 << 16, Change::Scheme, true },
        { "a lead inverted: its label gains a minus", true, true, 1 << 16, Change::Inverted,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = makeRing(3, 500, c.capacity);
        auto second = makeRing(3, 500, c.capacity);
        TShortRingSignal* signal = first.get();
        TRevisedAverage revised(signal, 500);
        TTestAverage& average = revised;
        TStSource st;
        st.level = -0.15;
        TRunSource runs;
        runs.runs = { { 1200, 1500 }, { 5300, 5900 }, { 9000, 9030 }, { 9031, 9400 } };
        QSignalMonitorDisplay live;
        // Rendered into a separate picture; shown as well, so that what its
        // setters render has the same size and pages.
        QSignalMonitorDisplay full;
        for (QSignalMonitorDisplay* d : { &live, &full }) {
            d->resize(kSize);
            d->setSignal(signal);
            d->setAutoCenter(c.autoCenter);
            d->setOutOfRangeSource(&runs);
            if (c.panel) {
                if (c.revision)
                    d->setAverageBeat(&revised);
                else
                    d->setAverageBeat(&average);
                d->setAverageBeatVisible(true);
                d->setStMeasureSource(&st);
            }
        }
        TPaintSpy spy;
        ASSERT_TRUE(showWatched(live, full, spy));

        auto value = [](int ch, int i) {
            return int(4000.0 * std::sin(i * 0.02 * (ch + 1)) + (i % 400 < 8 ? 9000 : 0));
        };
        int narrow = 0;
        int refreshes = 0;
        for (int block = 0; block < 300; ++block) {
            if (block == 70 && c.change == Change::SpeedAndGain) {
                for (QSignalMonitorDisplay* d : { &live, &full })
                    d->setSpeed(50.0);
            } else if (block == 130 && c.change == Change::SpeedAndGain) {
                for (QSignalMonitorDisplay* d : { &live, &full }) {
                    d->setSpeed(12.5);
                    d->setGain(20.0);
                }
            } else if (block == 60 && c.change == Change::Scheme) {
                for (QSignalMonitorDisplay* d : { &live, &full })
                    applyColorSchemeToMonitor(d, "Blue");
            } else if (block == 120 && c.change == Change::Scheme) {
                for (QSignalMonitorDisplay* d : { &live, &full }) {
                    d->setColor(DisplayColor::Label, Qt::red); // the grid stays
                    d->refresh();
                }
            } else if (block == 100 && c.change == Change::Inverted) {
                for (QSignalMonitorDisplay* d : { &live, &full })
                    d->setChannelInverted(1, true);
            } else if (block == 90 && c.change == Change::NewSignal) {
                signal = second.get();
                appendFrames(*signal, 20, value);
                for (QSignalMonitorDisplay* d : { &live, &full }) {
                    d->setSignal(signal);
                    d->setAutoCenter(false);
                }
            }
            appendFrames(*signal, block % 3 == 0 ? 37 : 50, value);
            if (block % 9 == 4) { // a new beat in the average now and then
                // Once the window is full, a beat in is one out.
                average.m_beatCount = std::min(average.m_beatCount + 1, 6);
                average.m_amplitude += 50.0;
                average.m_hasReference = average.m_beatCount > 3;
                ++revised.m_revision;
                st.j = 240 + average.m_beatCount % 5;
                // A long level text reaches right, towards the sweep.
                st.level = block % 2 == 0 ? -0.15 : -12.34;
            }
            spy.rects.clear();
            live.refresh();
            ++refreshes;
            for (const QRect& r : spy.rects)
                narrow += r.width() < kSize.width() / 2 ? 1 : 0;

            full.setOutOfRangeSource(&runs); // forgets the runs it was told before
            ASSERT_EQ(live.picture().toImage(), fullRendering(full, live))
                << "block " << block << ", " << signal->length() << " samples";
        }
        EXPECT_GT(narrow, refreshes / 2) << "most refreshes blit a strip, not the picture";
    }
}

namespace {

// An average of beat-like shape that each new beat moves a little, as a
// running average does: its reference drawn half transparent beneath it.
class TDriftingAverage
{
public:
    TDriftingAverage(TSignal* signal, int segmentLength)
        : m_signal(signal)
        , m_segmentLength(segmentLength)
    {
    }
    int segmentLength() const { return m_segmentLength; }
    TSignal* signal() const { return m_signal; }
    int beatCount() const { return m_beatCount; }
    bool hasReference() const { return m_beatCount > 2; }
    double meanRR() const { return 0.8; }
    long long revision() const { return m_beatCount; }
    TVector channelAverage(int channel) const { return values(channel, m_beatCount); }
    TVector referenceAverage(int channel) const { return values(channel, 3); }

    int m_beatCount = 1;

private:
    TVector values(int channel, int beat) const
    {
        TVector v(m_segmentLength);
        const double drift = 1.0 + 0.013 * beat;
        for (int i = 0; i < m_segmentLength; ++i) {
            const double t = static_cast<double>(i) / m_segmentLength;
            const double qrs = std::exp(-std::pow((t - 0.4) / 0.02, 2.0)) * 2500.0;
            const double wave = std::exp(-std::pow((t - 0.7) / 0.06, 2.0)) * 600.0;
            v[i] = (channel % 2 == 0 ? 1.0 : -0.6) * drift * (qrs + wave)
                + 40.0 * std::sin(i * 0.3 + beat);
        }
        return v;
    }

    TSignal* m_signal;
    int m_segmentLength;
};

} // namespace

// A beat redraws only the pixels its strokes change, and still leaves the
// picture a full rendering makes: averages over a half-transparent reference,
// ST marks that move, a level text that changes now and then, rows upright and
// inverted, on both sides of a page turn.
TEST(QSignalMonitorDisplay, ABeatRedrawsTheChangedStrokesAsAFullRenderingDraws)
{
    auto ring = makeRing(4, 500);
    TDriftingAverage average(ring.get(), 500);
    TStSource st;
    st.level = -0.15;
    QSignalMonitorDisplay live;
    QSignalMonitorDisplay full;
    for (QSignalMonitorDisplay* d : { &live, &full }) {
        d->resize(kSize);
        d->setSignal(ring.get());
        d->setChannelInverted(1, true);
        d->setAverageBeat(&average);
        d->setAverageBeatVisible(true);
        d->setStMeasureSource(&st);
    }
    TPaintSpy spy;
    ASSERT_TRUE(showWatched(live, full, spy));
    auto value = [](int ch, int i) { return int(3000.0 * std::sin(i * 0.01 * (ch + 1))); };
    appendFrames(*ring, 600, value);
    live.refresh();

    const TEcgGeometry g = live.geometryFor(kSize, live.picture().widthMM());
    const int panelArea = g.sweepLeft * kSize.height();
    int small = 0;
    const int beats = 40;
    for (int beat = 0; beat < beats; ++beat) {
        SCOPED_TRACE(beat);
        appendFrames(*ring, 52, value);
        ++average.m_beatCount;
        st.j = 250 + beat % 3;
        st.level = beat % 7 < 4 ? -0.15 : -0.16;
        spy.regions.clear();
        live.refresh();
        int painted = 0;
        for (const QRegion& region : spy.regions)
            for (const QRect& r : region.intersected(QRect(0, 0, g.sweepLeft, kSize.height())))
                painted += r.width() * r.height();
        small += painted < panelArea / 2 ? 1 : 0;
        ASSERT_EQ(live.picture().toImage(), fullRendering(full, live));
    }
    EXPECT_GT(small, beats / 2) << "most beats repaint a small part of the panel";
}

// While the signal is empty, the turning spinner and a changing average leave
// the picture a full rendering would make, though only their parts are drawn.
// Narrow, so that the panel's part reaches into the spinner.
TEST(QSignalMonitorDisplay, EmptySignalRedrawsWhatAFullRenderingDraws)
{
    const QSize size(300, 200);
    QSignalMonitorDisplay display;
    display.resize(size);
    auto signal = makeRing(3, 500);
    TTestAverage average(signal.get(), 500);
    display.setSignal(signal.get());
    display.setAverageBeat(&average);
    display.setAverageBeatVisible(true);
    display.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
    TPaintSpy spy;
    display.installEventFilter(&spy);

    auto matchesFullRendering
        = [&display] { return display.picture().toImage() == fullRendering(display, display); };
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        // Two turns of the spinner, the second drawn over the first.
        spy.rects.clear();
        const int step = display.spinnerStep();
        ASSERT_TRUE(QTest::qWaitFor([&] { return display.spinnerStep() != step; }, 3000));
        const int next = display.spinnerStep();
        ASSERT_TRUE(QTest::qWaitFor([&] { return display.spinnerStep() != next; }, 3000));
        QTest::qWait(10); // the repaint the turn asked for
        ASSERT_FALSE(spy.rects.empty());
        EXPECT_LT(spy.rects.back().width(), size.width() / 2) << "only the spinner repainted";

        // A beat before the first samples: the panel is drawn again, beside the spinner.
        ++average.m_beatCount;
        average.m_amplitude += 100.0;
        display.refresh();
        display.refresh(); // nothing new: nothing drawn
        EXPECT_TRUE(matchesFullRendering());
    }
}

namespace {

// The runs of a raw ring at the converter's limit, as the windows report them.
class TClipSource : public TOutOfRangeSource
{
public:
    explicit TClipSource(TSignal* raw)
        : m_raw(raw)
    {
    }
    bool findOutOfRange(int channel, int from, int to, int* runStart, int* runEnd) override
    {
        to = std::min(to, m_raw->length());
        auto clipped = [&](int i) { return std::abs(m_raw->getSample(channel, i)) > 32766; };
        int i = std::max(from, 0);
        while (i < to && !clipped(i))
            ++i;
        if (i >= to)
            return false;
        *runStart = i;
        while (i < to && clipped(i))
            ++i;
        *runEnd = i;
        return true;
    }

private:
    TSignal* m_raw;
};

// Orange at any blend of the half-transparent mark over paper, grid or trace;
// the grid alone is far paler.
bool isMarkColour(QRgb pixel)
{
    const QColor c(pixel);
    return c.hsvHue() >= 20 && c.hsvHue() <= 40 && c.hsvSaturation() >= 100;
}

} // namespace

// A lead held at the converter's limit for 3 s lies thousands of pixels off
// its row: its marked columns are still seen in the mark colour within the
// row, over the whole run, with the display filters off (auto-centred) and on
// (baseline filter, fixed centre), on the page being drawn and on the rest
// of the previous one, in the picture a refresh leaves and in a full rendering.
TEST(QSignalMonitorDisplay, AClippedRunShowsItsMarkInItsRow)
{
    struct Run
    {
        int channel;
        int start;
        int end; // 3 s at 500 Hz
        int value;
    };
    // 7600 samples on a window of about 10 s: V1's run on the page being
    // drawn, V4's on the rest of the previous page, right of the cursor.
    const Run runs[] = {
        { 6, 5300, 6800, 32767 }, // V1
        { 9, 2600, 4100, -32768 }, // V4
    };
    for (const bool filters : { false, true }) {
        SCOPED_TRACE(filters ? "filters on" : "filters off");
        auto raw = makeRing(12, 500);
        TFirFilterSet chain(raw.get());
        chain.build(filters, filters, filters);
        TClipSource clips(raw.get());
        QSignalMonitorDisplay display;
        display.resize(kSize);
        for (int c = 0; c < 6; ++c)
            display.setChannelVisible(c, false); // V1 to V6, as the second display shows them
        display.setSignal(chain.output());
        display.setAutoCenter(!filters);
        display.setOutOfRangeSource(&clips);
        display.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
        auto value = [&runs](int c, int i) {
            for (const Run& run : runs)
                if (c == run.channel && i >= run.start && i < run.end)
                    return run.value;
            return static_cast<int>(80.0 * std::sin(i * 0.03)); // 0.7 mV
        };
        while (raw->length() < 7600) {
            appendFrames(*raw, 50, value);
            chain.process();
            display.refresh();
        }
        const QImage refreshed = display.picture().toImage();
        const QImage full = fullRendering(display, display);
        EXPECT_EQ(refreshed, full);

        // The sweep as the picture lays it out.
        const TEcgGeometry g
            = display.geometryFor(display.picture().size(), display.picture().widthMM());
        TSignal& shown = *chain.output();
        const int length = shown.length();
        const int window = shown.secondsToSamples(g.window);
        const int pageStart
            = shown.secondsToSamples(std::floor(shown.duration() / g.window) * g.window);
        ASSERT_GT(pageStart, 0);
        const int cursor = (length - 1 - pageStart) * g.sweepWidth / window;
        const int height = full.height();
        auto rowOf = [height](int y) {
            int row = 0;
            while (row < 5 && height * (row + 1) / 6 <= y)
                ++row;
            return row;
        };
        for (const Run& run : runs) {
            SCOPED_TRACE(run.channel);
            const bool thisPage = run.start >= pageStart;
            const int origin = thisPage ? pageStart : pageStart - window;
            const int row = run.channel - 6;
            const int top = height * row / 6;
            const int bottom = height * (row + 1) / 6 - 1;
            const int x0 = std::max(0, (run.start - origin) * g.sweepWidth / window);
            const int x1 = std::min(g.sweepWidth, (run.end - origin) * g.sweepWidth / window);
            int seen = 0;
            for (int x = x0 + 1; x <= x1 - 1; ++x) {
                if (thisPage ? x >= cursor : x <= cursor + 4)
                    continue; // not drawn yet, or drawn over by the new page
                for (const QImage* picture : { &refreshed, &full }) {
                    bool marked = false;
                    for (int y = top; y <= bottom && !marked; ++y)
                        marked = isMarkColour(picture->pixel(g.sweepLeft + x, y));
                    EXPECT_TRUE(marked) << "column " << x;
                }
                ++seen;
            }
            EXPECT_GT(seen, 200); // 3 s of a 10 s window on 960 columns: about 290
        }
        // No mark spills into another lead's row.
        int spilt = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < full.width(); ++x)
                spilt += isMarkColour(full.pixel(x, y)) && rowOf(y) != 0 && rowOf(y) != 3 ? 1 : 0;
        EXPECT_EQ(spilt, 0);
    }
}
