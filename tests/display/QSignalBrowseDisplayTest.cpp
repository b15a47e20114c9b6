/*
 * Checks a scrolling signal browser: scroll range and start time, ruler, beat marks, traces, mouse
 * modes, keys, caliper and average panel. Drawing is tested through renderOn(), which by default
 * renders 960 × 400 pixels as 254 mm, so times fall on known columns. Tests with the mouse show
 * the widget first, since its picture gets its size from the resize event, and ask columnAt() or
 * columnOfSample() where to click. The start time in seconds and the scroll bar's value in
 * hundredths follow each other, and many expected values rest on that conversion.
 */
#include "QSignalBrowseDisplay.h"

#include "TBeat.h"
#include "TBeatList.h"
#include "TDisplaySources.h"
#include "TDisplayTestKit.h"
#include "TRecordingDevice.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// 960 px over 254 mm: 38.4 px/cm, a 10.16 s window at 25 mm/s.
const QSize kSize(960, 400);
const int kWidthMM = 254;

// A beat list over a vector, with beats that can be marked invalid.
class TTestBeatList : public TBeatList
{
public:
    // The signal may be null; one test builds such a list to try the keys without a recording.
    explicit TTestBeatList(TSignal* signal)
        : TBeatList(signal)
    {
    }
    // A beat at beatTime spanning [beatTime - 0.35, beatTime + span - 0.35).
    void add(double beatTime, double rr, bool valid = true, double span = 1.0)
    {
        // The index is the size before the push, so a beat's index equals its position. Beats must
        // be added in order of time for tests that walk them.
        TBeat beat(static_cast<int>(m_beats.size()), m_signal);
        beat.startTime = beatTime - 0.35;
        beat.duration = span;
        // get() derives validity from this status: 0 or more is valid, a negative one is not.
        beat.status = valid ? 0 : -1;
        beat.setGlobalValue(TBeat::GlobalBeatTime, beatTime);
        beat.setGlobalValue(TBeat::GlobalRr, rr);
        m_beats.push_back(beat);
    }
    int count() const override { return static_cast<int>(m_beats.size()); }
    // Returns true for an invalid beat as well, with out.valid false, so a caller has to look at
    // both. An index outside the list returns false and leaves out untouched.
    bool get(int index, TBeat& out) override
    {
        if (index < 0 || index >= count())
            return false;
        out = m_beats[index];
        out.index = index;
        out.valid = out.status >= 0;
        return true;
    }
    int append(const TBeat& beat) override
    {
        m_beats.push_back(beat);
        return count() - 1;
    }
    void update(const TBeat&) override { }
    void markDeleted(int) override { }
    void unmarkDeleted(int) override { }

    // Public so that tests can compute an expected beat from the stored times.
    std::vector<TBeat> m_beats;
};

// One beat a second at 0.5 s, 1.5 s, ... over the whole recording.
void addRegularBeats(TTestBeatList& beats, double duration)
{
    // Beat i lies at i + 0.5 s, so 60 s give beats 0 to 59, the last at 59.5 s.
    for (double t = 0.5; t < duration; t += 1.0)
        beats.add(t, 1.0);
}

// Calls render() directly, so the browser need not be shown. The painter ends in the inner block
// before the log is read.
TPaintLog renderOn(QSignalBrowseDisplay& display, QSize size = kSize, int widthMM = kWidthMM)
{
    TRecordingDevice device(size.width(), size.height(), widthMM);
    {
        QPainter painter(&device);
        display.render(painter, size, widthMM);
    }
    return device.log();
}

// What the widget's own next paint would draw.
TPaintLog renderAsWidget(QSignalBrowseDisplay& display)
{
    // Uses the picture's own pixels and millimetres, so a caliper placed with the mouse lands on
    // the same columns in this drawing.
    return renderOn(display, display.picture().size(), display.picture().widthMM());
}

// Matches the vertical strokes drawn when several samples share a column. Traces drawn as a
// polyline are logged as polygons and do not count here.
bool isTrace(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.widthF() == 0.0 && o.line.x1() == o.line.x2()
        && o.pen.color() == QColor(Qt::black);
}

bool isBeatTick(const TPaintOp& o)
{
    return o.kind == TPaintOp::Line && o.pen.widthF() == 2.0 && o.pen.color() == QColor(Qt::blue);
}

// Takes texts that start with a digit and hold no colon: RR numbers, but also caliper readings
// such as "840 ms". Tests therefore use it where only one of the two can appear.
std::vector<QString> numberTexts(const TPaintLog& log)
{
    std::vector<QString> texts;
    for (const QString& t : log.texts())
        if (!t.contains(':') && !t.isEmpty() && t[0].isDigit())
            texts.push_back(t);
    return texts;
}

// The colon in "mm:ss" is what sets ruler labels apart from the other texts.
std::vector<QString> rulerTexts(const TPaintLog& log)
{
    std::vector<QString> texts;
    for (const QString& t : log.texts())
        if (t.contains(':'))
            texts.push_back(t);
    return texts;
}

// Opaque pure red stands for the caliper in these tests, so no other element may be given that
// colour.
std::vector<TPaintOp> caliperLines(const TPaintLog& log)
{
    std::vector<TPaintOp> lines;
    for (const TPaintOp& o : log.ofKind(TPaintOp::Line))
        if (o.pen.color() == QColor(255, 0, 0))
            lines.push_back(o);
    return lines;
}

void sendMouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    // The global position is filled in from the widget, and the event is handled before the call
    // returns. button is the one that changed, buttons those held afterwards: a release passes
    // NoButton for the second.
    QMouseEvent event(type, pos, widget.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void move(QWidget& widget, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

// The first picture column whose time maps to sample i, or -1.
int columnOfSample(const QSignalBrowseDisplay& display, const TSignal& signal, int i)
{
    // A column can cover several samples, so at a slow speed a sample may have no column of its
    // own and the result is -1. The cast is there because secondsToSamples is not a const method.
    for (int x = 0; x < display.picture().width(); ++x)
        if (const_cast<TSignal&>(signal).secondsToSamples(display.timeAtX(x)) == i)
            return x;
    return -1;
}

// The first column at or after time t.
int columnAt(const QSignalBrowseDisplay& display, double t)
{
    // Gives -1 when t lies right of the picture; the times passed in have to be inside the visible
    // window.
    for (int x = 0; x < display.picture().width(); ++x)
        if (display.timeAtX(x) >= t)
            return x;
    return -1;
}

// A browser of 976 × 416 pixels: a picture of 976 × 400 above the scroll bar.
struct TBrowserFixture
{
    // The beat list starts empty and is not attached: a test fills it and calls setBeatList()
    // itself. Members are declared so that the browser is destroyed before the beats and the
    // signal it points to.
    TBrowserFixture(int channels = 3, int rate = 500, double seconds = 60.0)
        : signal(makeRing(channels, rate, 1 << 17))
        , beats(signal.get())
    {
        // Channel c is a sawtooth from 100c to 100c + 49, so the channels differ in level.
        appendFrames(*signal, static_cast<int>(rate * seconds),
            [](int c, int i) { return 100 * c + (i % 50); });
        browser.resize(976, 416);
        browser.show(); // a hidden widget gets its resize event only when shown
        browser.setSignal(signal.get());
    }
    std::unique_ptr<TShortRingSignal> signal;
    TTestBeatList beats;
    QSignalBrowseDisplay browser;
};

} // namespace

TEST(QSignalBrowseDisplay, StartsWithTheBrowserDefaults)
{
    QSignalBrowseDisplay browser;
    EXPECT_EQ(browser.color(DisplayColor::Label), QColor(160, 160, 164));
    EXPECT_EQ(browser.color(DisplayColor::Reference), QColor(0, 128, 0));
    EXPECT_EQ(browser.color(DisplayColor::BeatMark), QColor(Qt::blue));
    EXPECT_EQ(browser.color(DisplayColor::SelectedBeat), QColor(128, 128, 128, 128));
    // An invalid colour here means that the browser is given no sweep cursor colour by default.
    EXPECT_FALSE(browser.color(DisplayColor::SweepCursor).isValid());
    EXPECT_EQ(browser.startTime(), 0.0);
    EXPECT_EQ(browser.selectedBeat(), -1);
    EXPECT_EQ(browser.scrollBar()->focusPolicy(), Qt::ClickFocus);
    browser.resize(500, 300);
    browser.show(); // a hidden widget gets its resize event only when shown
    // The scroll bar takes 16 of the 300 rows at the bottom, which leaves 284 for the picture.
    EXPECT_EQ(browser.picture().size(), QSize(500, 284));
    EXPECT_EQ(browser.scrollBar()->geometry(), QRect(0, 284, 500, 16));
}

TEST(QSignalBrowseDisplay, SchemesLeaveTheSelectedBeatBandAlone)
{
    QSignalBrowseDisplay browser;
    browser.resize(400, 200);
    browser.show(); // a hidden widget gets its resize event only when shown
    browser.grab(); // renders: the picture is no longer stale
    ASSERT_FALSE(browser.isDirty());
    // Scheme names are case-sensitive: "blue" is refused where "Blue" is accepted. A refused name
    // returns false and changes neither colours nor the dirty flag.
    EXPECT_FALSE(applyColorSchemeToBrowser(&browser, "blue"));
    EXPECT_FALSE(applyColorSchemeToBrowser(&browser, ""));
    EXPECT_FALSE(browser.isDirty());
    EXPECT_EQ(browser.color(DisplayColor::Trace), QColor(Qt::black));
    for (const char* name : { "Black", "Blue", "Light" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(applyColorSchemeToBrowser(&browser, name));
        EXPECT_TRUE(browser.isDirty());
        EXPECT_EQ(browser.color(DisplayColor::SelectedBeat), QColor(128, 128, 128, 128));
        // Painting clears the dirty flag, so the next scheme has to set it again by itself, and
        // the check after the loop starts from a fresh picture.
        browser.grab();
    }
    EXPECT_EQ(browser.color(DisplayColor::BeatMark), QColor(Qt::blue));
    // The colour for out-of-range columns is forced to half transparency whatever alpha is passed
    // in. setColor() alone does not mark the picture as stale, unlike applying a scheme.
    browser.setColor(DisplayColor::OutOfRange, Qt::red);
    EXPECT_EQ(browser.color(DisplayColor::OutOfRange), QColor(255, 0, 0, 128));
    EXPECT_FALSE(browser.isDirty());
}

TEST(QSignalBrowseDisplay, RendersOnlyAtThePaintAfterChanges)
{
    TBrowserFixture f;
    f.browser.grab();
    ASSERT_FALSE(f.browser.isDirty());
    // The setters only mark the picture; three changes in a row cost one rendering, done by the
    // next paint.
    f.browser.setGain(20.0);
    f.browser.setSpeed(50.0);
    f.browser.setChannelVisible(1, false);
    EXPECT_TRUE(f.browser.isDirty());
    f.browser.grab();
    EXPECT_FALSE(f.browser.isDirty());
    // Unchanged channel settings mark nothing.
    f.browser.setChannelVisible(1, false);
    f.browser.setChannelOrder(0, 0);
    f.browser.setChannelInverted(2, false);
    EXPECT_FALSE(f.browser.isDirty());
}

TEST(QSignalBrowseDisplay, ScrollBarCoversTheRecording)
{
    struct Case
    {
        const char* name;
        double seconds;
        double speed;
    };
    const Case cases[] = {
        { "shorter than the window", 4.0, 25.0 },
        { "a minute at 25 mm/s", 60.0, 25.0 },
        { "a minute at 12.5 mm/s", 60.0, 12.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBrowserFixture f(2, 500, c.seconds);
        f.browser.setSpeed(c.speed);
        // The window depends on the picture's width in millimetres, so the expected values are
        // derived from it and not written as constants.
        const double v = f.browser.visibleDuration();
        ASSERT_GT(v, 0.0);
        EXPECT_NEAR(v, f.browser.picture().widthMM() / c.speed, 1e-9);
        QScrollBar* bar = f.browser.scrollBar();
        // The bar counts hundredths of a second, and its maximum is the last start that still
        // fills the window. With a window of 10.16 s, 60 s give 4984, a page step of 1016 and a
        // single step of 101. The 1e-6 keeps a product just below a whole number from being cut to
        // the one before.
        const int maximum = c.seconds > v ? static_cast<int>((c.seconds - v) * 100 + 1e-6) : 0;
        EXPECT_EQ(bar->maximum(), maximum);
        EXPECT_EQ(bar->isEnabled(), maximum >= 1);
        EXPECT_EQ(bar->pageStep(), static_cast<int>(v * 100 + 1e-6));
        EXPECT_EQ(bar->singleStep(), static_cast<int>(v * 10 + 1e-6));
    }
}

TEST(QSignalBrowseDisplay, TracesEndAtTheLastSample)
{
    // 4 s at 500 Hz in a 10.16 s window of 5080 samples.
    auto signal = makeRing(2, 500);
    appendFrames(*signal, 2000, [](int, int i) { return i % 100; });
    QSignalBrowseDisplay browser;
    browser.setSignal(signal.get());
    // The set merges the strokes of both channels, as only the columns matter here.
    const std::set<int> columns = [&] {
        std::set<int> set;
        for (const TPaintOp& o : renderOn(browser).ops)
            if (isTrace(o))
                set.insert(static_cast<int>(o.line.x1()));
        return set;
    }();
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(*columns.begin(), 0);
    // 2000 × 960 / 5080 = 377.95, so column 377 is filled only in part and the last stroke is in
    // 376.
    EXPECT_EQ(*columns.rbegin(), 2000 * 960 / 5080 - 1);
}

TEST(QSignalBrowseDisplay, StartTimeConvertsWithoutDrift)
{
    TBrowserFixture f;
    QSignalSpy spy(&f.browser, &QSignalBrowseDisplay::startTimeChanged);

    // From another value the start becomes a multiple of 0.01 s.
    f.browser.setStartTime(12.345);
    // 12.345 s is 1234.5 hundredths, cut to 1234; the bar's change then sets the start to 12.34.
    EXPECT_DOUBLE_EQ(f.browser.startTime(), 12.34);
    EXPECT_EQ(f.browser.scrollBar()->value(), 1234);
    EXPECT_EQ(spy.count(), 1);
    // With the value already 1234 it stays exact and nothing is emitted.
    f.browser.setStartTime(12.345);
    // The bar already holds 1234 and reports no change, so the exact value passed in survives.
    EXPECT_EQ(f.browser.startTime(), 12.345);
    EXPECT_EQ(spy.count(), 1);

    // 0.29 × 100 truncates to 28 without the epsilon.
    f.browser.scrollBar()->setValue(29);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(f.browser.startTime(), 0.29);
    // Each of the calls below sets up the bar again from the start time. Cutting
    // 28.999999999999996 to 28 in one of them would move the window by a hundredth and emit a
    // signal, so value, start and signal count are checked after the whole series.
    f.browser.setSpeed(12.5);
    f.browser.setSignal(f.signal.get());
    f.browser.resize(900, 300);
    f.browser.setAverageBeatVisible(true);
    f.browser.setSpeed(25.0);
    EXPECT_EQ(f.browser.scrollBar()->value(), 29);
    EXPECT_DOUBLE_EQ(f.browser.startTime(), 0.29);
    EXPECT_EQ(spy.count(), 2);

    // A negative start is clamped to the start of the recording.
    f.browser.setStartTime(-1.0);
    EXPECT_EQ(f.browser.startTime(), 0.0);
    const std::vector<QString> ruler = rulerTexts(renderAsWidget(f.browser));
    ASSERT_FALSE(ruler.empty());
    EXPECT_EQ(ruler.front(), "00:00");
}

TEST(QSignalBrowseDisplay, ShrinkingTheRangeMovesTheStartBack)
{
    TBrowserFixture f;
    f.browser.setStartTime(55.0); // beyond duration - window: clamped by the bar
    const double v = f.browser.visibleDuration();
    EXPECT_NEAR(f.browser.startTime(), std::floor((60.0 - v) * 100 + 1e-6) / 100, 1e-9);
    QSignalSpy spy(&f.browser, &QSignalBrowseDisplay::startTimeChanged);
    // Halving the speed doubles the window and lowers the bar's maximum below its value. With a
    // window of 10.16 s the start goes from 49.84 back to 39.68 s, reported by one signal.
    f.browser.setSpeed(12.5); // a longer window, a smaller maximum
    EXPECT_EQ(spy.count(), 1);
    EXPECT_NEAR(f.browser.startTime(),
        std::floor((60.0 - f.browser.visibleDuration()) * 100 + 1e-6) / 100, 1e-9);
}

TEST(QSignalBrowseDisplay, RulerLabelsFollowTheStep)
{
    struct Case
    {
        const char* name;
        double speed;
        double start;
        std::vector<QString> first; // the first labels, in order
    };
    // 960 px: at 25 mm/s 10.16 s (about 0.4 s per label), at 5 mm/s 50.8 s
    // (about 2 s per label).
    const Case cases[] = {
        { "every second", 25.0, 0.0, { "00:00", "00:01", "00:02" } },
        { "every 5 s from 7.3 s", 5.0, 7.3, { "00:10", "00:15", "00:20" } },
        { "hours dropped", 25.0, 3720.0, { "02:00", "02:01", "02:02", "02:03", "02:04", "02:05" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 3720 s is far past what a short recording would allow, so the case needs a browser
        // without a signal. 3720 s is 1 h 2 min and reads 02:00.
        QSignalBrowseDisplay browser; // no signal: the start is not clamped
        browser.setSpeed(c.speed);
        browser.setStartTime(c.start);
        ASSERT_EQ(browser.startTime(), c.start);
        const TPaintLog log = renderOn(browser);
        const std::vector<QString> ruler = rulerTexts(log);
        // Needed before the iterators below: with fewer labels than expected, the range would run
        // past the end of the vector.
        ASSERT_GE(ruler.size(), c.first.size());
        EXPECT_EQ(std::vector<QString>(ruler.begin(), ruler.begin() + c.first.size()), c.first);
        // Each label is centred on its second; baselines at height - 5.
        for (const TPaintOp& o : log.ofKind(TPaintOp::Text)) {
            if (o.text == c.first[1]) {
                EXPECT_EQ(o.point.y(), kSize.height() - 5);
            }
        }
    }
}

// The step follows the seconds one label's width covers, each limit
// included: w the width of "00:00", the picture n × w pixels wide.
TEST(QSignalBrowseDisplay, RulerStepAtEachLimit)
{
    QFont font("Helvetica", 10);
    font.setBold(true);
    const TRecordingDevice probe(100, 100, 100);
    // Widths are given in multiples of the label's measured width, so the limits are hit exactly
    // whatever font is installed. The font has to match the ruler's own.
    const int w = QFontMetrics(font, &probe).horizontalAdvance("00:00");
    ASSERT_GT(w, 0);
    struct Case
    {
        const char* name;
        int widthMM; // over the speed: the seconds shown
        double speed;
        int width;
        int step;
    };
    // Seconds a label are the window times w over the picture width. 250 mm at 25 mm/s are 10 s;
    // on 10w pixels that is 1 s and the step stays 1. With w = 40, one pixel less gives 400 / 399
    // = 1.003 s and the step goes up to 5.
    const Case cases[] = {
        { "10 s on 20 labels: 0.5 s a label", 250, 25.0, 20 * w, 1 },
        { "10 s on 10 labels: 1 s", 250, 25.0, 10 * w, 1 },
        { "a pixel less: just over 1 s", 250, 25.0, 10 * w - 1, 5 },
        { "50 s on 10 labels: 5 s", 250, 5.0, 10 * w, 5 },
        { "just over 5 s", 250, 5.0, 10 * w - 1, 10 },
        { "100 s on 10 labels: 10 s", 250, 2.5, 10 * w, 10 },
        { "just over 10 s", 250, 2.5, 10 * w - 1, 30 },
        { "300 s on 10 labels: 30 s", 300, 1.0, 10 * w, 30 },
        { "just over 30 s", 300, 1.0, 10 * w - 1, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalBrowseDisplay browser;
        browser.setSpeed(c.speed);
        const std::vector<QString> ruler
            = rulerTexts(renderOn(browser, QSize(c.width, 200), c.widthMM));
        ASSERT_GE(ruler.size(), 2u);
        EXPECT_EQ(ruler[0], "00:00");
        // The start is 0, so the second label equals the step; a step of 60 s prints as 01:00.
        EXPECT_EQ(ruler[1], QString::asprintf("%02d:%02d", c.step / 60, c.step % 60));
    }
}

TEST(QSignalBrowseDisplay, RrNumbersSitBetweenTicks)
{
    auto signal = makeRing(2, 500);
    appendFrames(*signal, 15000, [](int, int) { return 0; });
    TTestBeatList beats(signal.get());
    // Alternating RR so each number names its right-hand beat; the list ends
    // inside the window, so the walk must stop at its last beat.
    const double times[] = { 0.5, 1.2, 2.1, 2.8, 3.7 };
    // Each value from the second on is the distance to the beat before, 2.1 - 1.2 = 0.9 s for
    // instance. The first, 0.8, has no beat on its left in the list and must not appear as a
    // number.
    const double rr[] = { 0.8, 0.7, 0.9, 0.7, 0.9 };
    for (int i = 0; i < 5; ++i)
        beats.add(times[i], rr[i]);
    QSignalBrowseDisplay browser;
    browser.setSignal(signal.get());
    browser.setBeatList(&beats);

    for (double speed : { 25.0, 50.0 }) {
        SCOPED_TRACE(speed);
        browser.setSpeed(speed);
        const TPaintLog log = renderOn(browser);
        std::vector<double> ticks;
        for (const TPaintOp& o : log.ops)
            if (isBeatTick(o))
                ticks.push_back(o.line.x1());
        // Five ticks leave four gaps, and number n has to lie in the gap between tick n and tick n
        // + 1; the loop below indexes ticks by that rule.
        ASSERT_EQ(ticks.size(), 5u);
        const std::vector<QString> numbers = numberTexts(log);
        ASSERT_EQ(numbers, (std::vector<QString> { "700", "900", "700", "900" }));
        int n = 0;
        for (const TPaintOp& o : log.ofKind(TPaintOp::Text)) {
            // The same filter as in numberTexts(), repeated because the position is needed along
            // with the text. If the two differ, n gets out of step with the gaps.
            if (o.text.isEmpty() || !o.text[0].isDigit() || o.text.contains(':'))
                continue;
            // The logged point is the left end of the baseline, so half the text's width is added
            // to get its centre.
            const double centre
                = o.point.x() + QFontMetrics(o.font).horizontalAdvance(o.text) / 2.0;
            EXPECT_GT(centre, ticks[n]);
            EXPECT_LT(centre, ticks[n + 1]);
            ++n;
        }
    }
    // At 12.5 mm/s the numbers are dropped while the ticks stay.
    browser.setSpeed(12.5);
    const TPaintLog slow = renderOn(browser);
    EXPECT_TRUE(numberTexts(slow).empty());
    EXPECT_EQ(std::count_if(slow.ops.begin(), slow.ops.end(), isBeatTick), 5);
}

TEST(QSignalBrowseDisplay, InvalidBeatsGetNoMark)
{
    auto signal = makeRing(1, 500);
    appendFrames(*signal, 5000, [](int, int) { return 0; });
    TTestBeatList beats(signal.get());
    beats.add(1.0, 0.9);
    beats.add(2.0, 1.0, false);
    beats.add(3.0, 1.0);
    QSignalBrowseDisplay browser;
    browser.setSignal(signal.get());
    browser.setBeatList(&beats);
    const TPaintLog log = renderOn(browser);
    // The invalid beat gives no tick and no number. The first beat gives a tick but no number,
    // since none precedes it, so the one number left is the 1000 ms of the beat at 3 s.
    EXPECT_EQ(std::count_if(log.ops.begin(), log.ops.end(), isBeatTick), 2);
    EXPECT_EQ(numberTexts(log), std::vector<QString> { "1000" });
}

TEST(QSignalBrowseDisplay, SelectedBandIsClippedToTheTraces)
{
    auto signal = makeRing(2, 500);
    appendFrames(*signal, 30000, [](int, int) { return 0; });
    TTestAverage average(signal.get(), 500);
    average.m_beatCount = 3;
    TTestBeatList beats(signal.get());
    // The beat lies 0.1 s inside a window that starts at 20 s, so a band reaching 0.2 s to each
    // side sticks out on the left.
    beats.add(20.1, 1.0);
    QSignalBrowseDisplay browser;
    browser.resize(976, 416);
    browser.show(); // a hidden widget gets its resize event only when shown
    browser.setSignal(signal.get());
    browser.setBeatList(&beats);
    browser.setAverageBeat(&average);
    browser.setAverageBeatVisible(true);
    browser.setStartTime(20.0);
    ASSERT_DOUBLE_EQ(browser.startTime(), 20.0);
    // Select the beat by clicking on it.
    browser.setMouseMode(QSignalBrowseDisplay::MouseSelectBeat);
    const int x = columnAt(browser, 20.1);
    QTest::mouseClick(&browser, Qt::LeftButton, Qt::NoModifier, QPoint(x, 50));
    ASSERT_EQ(browser.selectedBeat(), 0);

    const TEcgGeometry g = browser.geometryFor(kSize, kWidthMM);
    // The traces start after the panel and a gap of half a centimetre; the rest of the width is
    // spread over the window. The geometry is asked for kSize, the size renderOn() uses, and not
    // for the widget's size.
    const int left = g.panelBeatWidth + static_cast<int>(g.pixelsPerCm * 0.5);
    const double pps = (kSize.width() - left) / g.window;
    int bands = 0;
    for (const TPaintOp& o : renderOn(browser).ofKind(TPaintOp::Rect)) {
        if (o.brush.color() != QColor(128, 128, 128, 128))
            continue;
        ++bands;
        EXPECT_TRUE(o.clipped);
        EXPECT_EQ(o.clip.boundingRect(), QRect(left, 0, kSize.width() - left, kSize.height()));
        // The band covers 19.9 to 20.3 s, the beat time plus and minus 0.2 s and not the beat's
        // own span. Its left edge lies 0.1 s before the traces begin, so the clip keeps it off the
        // panel and the gap.
        EXPECT_EQ(o.rect.left(), left + static_cast<int>(-0.1 * pps));
        EXPECT_EQ(o.rect.left() + o.rect.width() - 1, left + static_cast<int>(0.3 * pps) - 1);
    }
    EXPECT_EQ(bands, 1);
}

TEST(QSignalBrowseDisplay, TracesAreCentredOnTheirWindowMean)
{
    struct Case
    {
        const char* name;
        int frames;
        double speed;
        int value;
    };
    // The second case has 1000 samples in a window of 5080: counting the absent ones as zeros
    // would give a mean near 3937 in place of 20000. In the third, 127000 × 30000 = 3.81e9 is more
    // than a signed 32-bit sum can hold.
    const Case cases[] = {
        { "far from zero", 30000, 25.0, 20000 },
        { "ends inside the window", 1000, 25.0, 20000 },
        // 254 s of full-scale samples: the sum leaves 32 bits.
        { "a window of 127000 samples", 130000, 1.0, 30000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto signal = makeRing(1, 500, 1 << 18);
        // Alternating +10 and -10 cancel out, so the mean is exactly the case's value.
        appendFrames(*signal, c.frames, [&](int, int i) { return c.value + (i % 2 ? 10 : -10); });
        QSignalBrowseDisplay browser;
        browser.setSignal(signal.get());
        browser.setSpeed(c.speed);
        const TPaintLog log = renderOn(browser);
        EXPECT_EQ(browser.channelOffset(0), c.value);
        // Every column stays near the row centre (200).
        int traces = 0;
        for (const TPaintOp& o : log.ops) {
            if (!isTrace(o))
                continue;
            ++traces;
            EXPECT_NEAR(o.line.y1(), 200, 10);
            EXPECT_NEAR(o.line.y2(), 200, 10);
        }
        EXPECT_GT(traces, 0);
    }
}

TEST(QSignalBrowseDisplay, DrawsNoTracesWithoutWindowSamples)
{
    TBrowserFixture f;
    // 254 mm at this speed are 0.254 ms, while samples at 500 Hz are 2 ms apart. The mean over no
    // samples has to come out as 0 and not as a division by zero.
    f.browser.setSpeed(1.0e6); // 0.25 ms: no whole sample in the window
    const TPaintLog log = renderOn(f.browser);
    EXPECT_EQ(std::count_if(log.ops.begin(), log.ops.end(), isTrace), 0);
    EXPECT_TRUE(log.ofKind(TPaintOp::Polygon).empty());
    EXPECT_EQ(f.browser.channelOffset(0), 0);
}

TEST(QSignalBrowseDisplay, FewSamplesDrawOnePolylinePerChannel)
{
    auto signal = makeRing(2, 50);
    // 10 s at 50 Hz are 500 samples, fewer than the 508 that fit the window, so a complete
    // polyline has 500 points.
    appendFrames(*signal, 500, [](int c, int i) { return 1000 * c + i % 5; });
    QSignalBrowseDisplay browser;
    browser.setSignal(signal.get());
    const TPaintLog log = renderOn(browser); // 508 samples on 960 columns
    int polylines = 0;
    // With fewer samples than columns there is no need to merge samples into strokes, and each
    // channel becomes one antialiased polyline.
    for (const TPaintOp& o : log.ofKind(TPaintOp::Polygon))
        if (o.antialiased && o.polygon.size() == 500)
            ++polylines;
    EXPECT_EQ(polylines, 2);
}

TEST(QSignalBrowseDisplay, ClickSelectsTheBeatWithinAFifthOfASecond)
{
    TBrowserFixture f;
    addRegularBeats(f.beats, 60.0);
    f.browser.setBeatList(&f.beats);
    f.browser.setMouseMode(QSignalBrowseDisplay::MouseSelectBeat);
    QSignalSpy spy(&f.browser, &QSignalBrowseDisplay::selectedBeatChanged);

    // 3.65 s is 0.15 s after beat 3 at 3.5 s, within the fifth of a second.
    QTest::mouseClick(
        &f.browser, Qt::LeftButton, Qt::NoModifier, QPoint(columnAt(f.browser, 3.65), 50));
    EXPECT_EQ(f.browser.selectedBeat(), 3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 3);

    // 0.25 s after beat 5's time, inside its span: cleared once.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(
            &f.browser, Qt::LeftButton, Qt::NoModifier, QPoint(columnAt(f.browser, 5.75), 50));
    // The second click finds nothing selected already and stays silent, so there is one signal for
    // two clicks.
    EXPECT_EQ(f.browser.selectedBeat(), -1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), -1);

    // A selection drag follows the mouse.
    sendMouse(f.browser, QEvent::MouseButtonPress, QPoint(columnAt(f.browser, 1.5), 50),
        Qt::LeftButton, Qt::LeftButton);
    // 2.55 s is 0.05 s from beat 2, so the move alone changes the selection made by the press near
    // beat 1.
    move(f.browser, QPoint(columnAt(f.browser, 2.55), 50), Qt::LeftButton);
    EXPECT_EQ(f.browser.selectedBeat(), 2);
    EXPECT_TRUE(f.browser.hasMouseTracking());
}

TEST(QSignalBrowseDisplay, KeysWalkTheBeats)
{
    TBrowserFixture f;
    addRegularBeats(f.beats, 60.0);
    f.beats.add(60.2, 1.0, false); // the last beat is not valid
    f.browser.setBeatList(&f.beats);
    QSignalSpy spy(&f.browser, &QSignalBrowseDisplay::selectedBeatChanged);
    const double v = f.browser.visibleDuration();
    // The list holds 61 beats; index 60 is the invalid one at 60.2 s, so the last valid index is
    // 59.
    const int lastValid = f.beats.count() - 2;

    // Without a selection the keys scroll.
    QTest::keyClick(&f.browser, Qt::Key_PageDown);
    // With no beat selected the keys act on the bar by its own page and single steps and emit no
    // selection signal.
    EXPECT_EQ(f.browser.scrollBar()->value(), f.browser.scrollBar()->pageStep());
    QTest::keyClick(&f.browser, Qt::Key_Left);
    EXPECT_EQ(f.browser.scrollBar()->value(),
        f.browser.scrollBar()->pageStep() - f.browser.scrollBar()->singleStep());
    QTest::keyClick(&f.browser, Qt::Key_End);
    EXPECT_EQ(f.browser.scrollBar()->value(), f.browser.scrollBar()->maximum());
    QTest::keyClick(&f.browser, Qt::Key_Home);
    EXPECT_EQ(f.browser.startTime(), 0.0);
    EXPECT_EQ(spy.count(), 0);

    f.browser.setMouseMode(QSignalBrowseDisplay::MouseSelectBeat);
    QTest::mouseClick(
        &f.browser, Qt::LeftButton, Qt::NoModifier, QPoint(columnAt(f.browser, 0.5), 50));
    ASSERT_EQ(f.browser.selectedBeat(), 0);
    spy.clear();

    // End selects the last valid beat (at 59.5 s) and puts it 0.3 s inside
    // the right edge.
    QTest::keyClick(&f.browser, Qt::Key_End);
    EXPECT_EQ(f.browser.selectedBeat(), lastValid);
    // 59.5 + 0.3 = 59.8 s has to be the right edge, so the start is 59.8 minus the window, cut to
    // hundredths as the bar holds it.
    EXPECT_NEAR(f.browser.startTime(), std::floor((59.8 - v) * 100 + 1e-6) / 100, 1e-9);
    // Right on the last valid beat selects it again and still tells.
    spy.clear();
    QTest::keyClick(&f.browser, Qt::Key_Right);
    EXPECT_EQ(f.browser.selectedBeat(), lastValid);
    // Unlike a second click on empty ground, a key press emits the signal even though the selected
    // beat stays the same.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), lastValid);

    // Home moves the window back to 0.3 s before the first beat.
    QTest::keyClick(&f.browser, Qt::Key_Home);
    EXPECT_EQ(f.browser.selectedBeat(), 0);
    EXPECT_DOUBLE_EQ(f.browser.startTime(), 0.2);

    // Page Down from the beat at 20.5 s: the first beat starting after 20.5 + v.
    f.browser.setStartTime(15.0);
    // Beat 0 is selected after Home, and moving the start leaves that alone, so 20 presses reach
    // beat 20 at 20.5 s.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(&f.browser, Qt::Key_Right);
    ASSERT_EQ(f.browser.selectedBeat(), 20);
    const double startBefore = f.browser.startTime();
    QTest::keyClick(&f.browser, Qt::Key_PageDown);
    int expected = 0;
    // Works out the target independently of the browser. With a window of 10.16 s the limit is
    // 30.66 s; beat 31 starts at 31.15 s and is the first one past it, so the start becomes 31.5 +
    // 0.3 - 10.16 = 21.64 s.
    while (f.beats.m_beats[expected].startTime <= 20.5 + v)
        ++expected;
    EXPECT_EQ(f.browser.selectedBeat(), expected);
    const double t = f.beats.m_beats[expected].globalValue(TBeat::GlobalBeatTime);
    EXPECT_GT(f.browser.startTime(), startBefore);
    EXPECT_NEAR(f.browser.startTime(), std::floor((t + 0.3 - v) * 100 + 1e-6) / 100, 1e-9);
    // The start is cut down to a hundredth, so the right edge can fall up to 0.01 s short of the
    // margin.
    EXPECT_LE(t + 0.3, f.browser.startTime() + v + 0.01);
    // Page Up walks back a window.
    QTest::keyClick(&f.browser, Qt::Key_PageUp);
    EXPECT_LT(f.browser.selectedBeat(), expected);
    const double back
        = f.beats.m_beats[f.browser.selectedBeat()].globalValue(TBeat::GlobalBeatTime);
    // Going back, the margin of 0.3 s applies on the left side of the beat.
    EXPECT_LE(f.browser.startTime(), back - 0.3 + 1e-9);

    // The browser leaves every key to the enclosing window too.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&f.browser, &key);
    EXPECT_FALSE(key.isAccepted());
}

TEST(QSignalBrowseDisplay, HomeNeverMovesBeforeTheRecording)
{
    TBrowserFixture f;
    // The extra beat spans -0.25 to 0.15 s, ending where the first regular beat begins. Its time
    // less the margin is 0.1 - 0.3 = -0.2 s, which has to be cut to 0.
    f.beats.add(0.1, 0.0, true, 0.4);
    addRegularBeats(f.beats, 60.0);
    f.browser.setBeatList(&f.beats);
    // The start must differ from 0, or Home would have nothing to move and no signal could be
    // counted.
    f.browser.setStartTime(0.05);
    ASSERT_DOUBLE_EQ(f.browser.startTime(), 0.05);
    f.browser.setMouseMode(QSignalBrowseDisplay::MouseSelectBeat);
    QTest::mouseClick(
        &f.browser, Qt::LeftButton, Qt::NoModifier, QPoint(columnAt(f.browser, 3.5), 50));
    ASSERT_GE(f.browser.selectedBeat(), 0);
    QSignalSpy spy(&f.browser, &QSignalBrowseDisplay::startTimeChanged);
    QTest::keyClick(&f.browser, Qt::Key_Home);
    EXPECT_EQ(f.browser.selectedBeat(), 0);
    EXPECT_EQ(f.browser.startTime(), 0.0);
    EXPECT_EQ(spy.count(), 1);
}

TEST(QSignalBrowseDisplay, KeysDoNothingWithoutASignal)
{
    QSignalBrowseDisplay browser;
    browser.resize(976, 416);
    browser.show(); // a hidden widget gets its resize event only when shown
    // The beats are there, so it is the absent signal that has to stop the keys.
    TTestBeatList beats(nullptr);
    beats.add(1.0, 1.0);
    browser.setBeatList(&beats);
    QSignalSpy spy(&browser, &QSignalBrowseDisplay::selectedBeatChanged);
    for (Qt::Key key : { Qt::Key_Right, Qt::Key_End, Qt::Key_PageDown })
        QTest::keyClick(&browser, key);
    move(browser, QPoint(100, 100));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(browser.startTime(), 0.0);
}

TEST(QSignalBrowseDisplay, PanningStaysInsideTheRecording)
{
    TBrowserFixture f;
    const double v = f.browser.visibleDuration();
    // 5 s is less than the window's length, so a drag across the picture asks for a start below 0.
    f.browser.setStartTime(5.0);
    // Drag right by a whole picture width: the window would start before 0.
    sendMouse(
        f.browser, QEvent::MouseButtonPress, QPoint(10, 50), Qt::MiddleButton, Qt::MiddleButton);
    move(f.browser, QPoint(500, 50), Qt::MiddleButton);
    move(f.browser, QPoint(970, 50), Qt::MiddleButton);
    EXPECT_EQ(f.browser.startTime(), 0.0);
    sendMouse(
        f.browser, QEvent::MouseButtonRelease, QPoint(970, 50), Qt::MiddleButton, Qt::NoButton);

    // Drag left many times: never past duration - window.
    f.browser.setStartTime(30.0);
    // Several passes are made so that the later ones push against the end of the recording; the
    // limit is checked after each.
    for (int i = 0; i < 5; ++i) {
        sendMouse(f.browser, QEvent::MouseButtonPress, QPoint(970, 50), Qt::MiddleButton,
            Qt::MiddleButton);
        move(f.browser, QPoint(500, 50), Qt::MiddleButton);
        move(f.browser, QPoint(10, 50), Qt::MiddleButton);
        sendMouse(
            f.browser, QEvent::MouseButtonRelease, QPoint(10, 50), Qt::MiddleButton, Qt::NoButton);
        EXPECT_LE(f.browser.startTime(), 60.0 - v + 1e-9);
    }
    // The bar holds whole hundredths, so the start may stop up to 0.01 s short of the exact end.
    EXPECT_NEAR(f.browser.startTime(), 60.0 - v, 0.011);
    // After the release the middle button no longer pans.
    const double start = f.browser.startTime();
    // The move claims a held middle button but no press came before it: panning depends on the
    // press and not on the button state of the move.
    move(f.browser, QPoint(900, 50), Qt::MiddleButton);
    EXPECT_EQ(f.browser.startTime(), start);
}

TEST(QSignalBrowseDisplay, CaliperMeasuresATrace)
{
    // 100 Hz at 50 mm/s: about half a sample per pixel, so every sample can be hit.
    auto signal = makeRing(2, 100);
    signal->setRange(-327.68, 327.68); // 0.01 mV per step
    // The level jumps by 120 steps at sample 300, between the two points measured: 120 × 0.01 =
    // 1.2 mV.
    appendFrames(*signal, 2000, [](int, int i) { return i < 300 ? 0 : 120; });
    QSignalBrowseDisplay browser;
    browser.resize(976, 416);
    browser.show(); // a hidden widget gets its resize event only when shown
    browser.setSignal(signal.get());
    browser.setSpeed(50.0);
    browser.setMouseMode(QSignalBrowseDisplay::MouseCaliper);
    // Samples 250 and 334 are 84 apart, at 100 Hz 840 ms. The columns are looked up after the
    // speed is set, since that changes the scale.
    const int xA = columnOfSample(browser, *signal, 250);
    const int xB = columnOfSample(browser, *signal, 334); // 840 ms later
    ASSERT_GE(xA, 0);
    ASSERT_GE(xB, 0);

    // A click turns mouse tracking on; then hovering shows a mark only.
    QTest::mouseClick(&browser, Qt::LeftButton, Qt::NoModifier, QPoint(xA, 300));
    move(browser, QPoint(xA, 300));
    EXPECT_TRUE(browser.caliperShown());
    EXPECT_FALSE(browser.caliperDragging());
    // Two channels share 400 rows, so row 300 lies in the lower half, which belongs to channel 1.
    EXPECT_EQ(browser.caliperChannel(), 1);
    EXPECT_TRUE(numberTexts(renderAsWidget(browser)).empty());

    sendMouse(browser, QEvent::MouseButtonPress, QPoint(xA, 300), Qt::LeftButton, Qt::LeftButton);
    move(browser, QPoint(xA, 300), Qt::LeftButton);
    // Row 100 is in channel 0's half, yet the caliper keeps the channel it was anchored on for the
    // whole drag.
    move(browser, QPoint(xB, 100), Qt::LeftButton);
    EXPECT_TRUE(browser.caliperDragging());
    EXPECT_EQ(browser.caliperChannel(), 1);
    EXPECT_EQ(browser.caliperStart(), 250);
    EXPECT_EQ(browser.caliperEnd(), 334);
    std::vector<QString> texts = renderAsWidget(browser).texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "840 ms"), texts.end());
    // The step of 1.2 mV is shown as 12 mm, so the gain in force is 10 mm a millivolt.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "1.2 mv (12 mm)"), texts.end());

    // Still shown after the release, until the next move.
    sendMouse(browser, QEvent::MouseButtonRelease, QPoint(xB, 100), Qt::LeftButton, Qt::NoButton);
    texts = renderAsWidget(browser).texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "840 ms"), texts.end());
    move(browser, QPoint(xB, 100));
    EXPECT_FALSE(browser.caliperDragging());

    // Only drawn in caliper mode.
    browser.setMouseMode(QSignalBrowseDisplay::MouseNone);
    // The caliper's state may remain, but with the mode off its end marks are not drawn.
    EXPECT_EQ(renderAsWidget(browser).ofKind(TPaintOp::Ellipse).size(), 0u);
}

TEST(QSignalBrowseDisplay, CaliperSwitchesToThePanelOnlyWithoutTheButton)
{
    auto signal = makeRing(2, 500);
    appendFrames(*signal, 30000, [](int, int i) { return i % 200; });
    TTestAverage average(signal.get(), 500);
    average.m_beatCount = 4;
    QSignalBrowseDisplay browser;
    browser.resize(976, 416);
    browser.show(); // a hidden widget gets its resize event only when shown
    browser.setSignal(signal.get());
    browser.setAverageBeat(&average);
    browser.setAverageBeatVisible(true);
    browser.setMouseMode(QSignalBrowseDisplay::MouseCaliper);
    browser.setStartTime(40.0);
    const TEcgGeometry g
        = browser.geometryFor(browser.picture().size(), browser.picture().widthMM());
    // The middle of the panel and a point 20 pixels from the right edge, which is well inside the
    // traces.
    const int panelX = g.panelBeatWidth / 2;
    const int traceX = browser.picture().width() - 20;

    // Anchored on a trace far into the recording, dragged, released, then
    // moved onto the panel: re-anchored there, never reading the average
    // at the recording's indices.
    sendMouse(
        browser, QEvent::MouseButtonPress, QPoint(traceX, 100), Qt::LeftButton, Qt::LeftButton);
    move(browser, QPoint(traceX, 100), Qt::LeftButton);
    move(browser, QPoint(traceX - 50, 100), Qt::LeftButton);
    ASSERT_TRUE(browser.caliperDragging());
    // At 40 s the anchor is past sample 20000, while the average has 500 samples: such an index
    // must not be carried over to the panel.
    ASSERT_GT(browser.caliperStart(), 500);
    sendMouse(browser, QEvent::MouseButtonRelease, QPoint(traceX - 50, 100), Qt::LeftButton,
        Qt::NoButton);
    move(browser, QPoint(panelX, 100));
    EXPECT_TRUE(browser.caliperOnPanel());
    EXPECT_TRUE(browser.caliperShown());
    EXPECT_FALSE(browser.caliperDragging());
    EXPECT_LT(browser.caliperStart(), 500);
    // Equal ends mean a single mark, with nothing measured yet.
    EXPECT_EQ(browser.caliperStart(), browser.caliperEnd());
    renderAsWidget(browser);

    // Measured on the panel with the button held.
    sendMouse(
        browser, QEvent::MouseButtonPress, QPoint(panelX, 100), Qt::LeftButton, Qt::LeftButton);
    move(browser, QPoint(panelX, 100), Qt::LeftButton);
    move(browser, QPoint(panelX + 10, 150), Qt::LeftButton);
    EXPECT_TRUE(browser.caliperOnPanel());
    EXPECT_TRUE(browser.caliperDragging());
    EXPECT_GT(browser.caliperEnd(), browser.caliperStart());
    const TPaintLog log = renderAsWidget(browser);
    // One ellipse for each end of the measured stretch.
    EXPECT_EQ(log.ofKind(TPaintOp::Ellipse).size(), 2u);
    // With the button held it stays on the panel: over the traces it hides.
    move(browser, QPoint(traceX, 150), Qt::LeftButton);
    EXPECT_TRUE(browser.caliperOnPanel());
    EXPECT_FALSE(browser.caliperShown());
    sendMouse(
        browser, QEvent::MouseButtonRelease, QPoint(traceX, 150), Qt::LeftButton, Qt::NoButton);

    // Hiding the panel leaves the panel caliper undrawn.
    move(browser, QPoint(panelX, 100));
    ASSERT_TRUE(browser.caliperShown());
    EXPECT_FALSE(caliperLines(renderAsWidget(browser)).empty());
    // The panel caliper is still placed when its panel goes away, so the drawing has to test
    // whether the panel is visible.
    browser.setAverageBeatVisible(false);
    EXPECT_TRUE(caliperLines(renderAsWidget(browser)).empty());
}

TEST(QSignalBrowseDisplay, CaliperHidesOutsideTheRecording)
{
    // The picture shows more time than the 4 s recorded, so columns exist at 6 s that have no
    // sample.
    TBrowserFixture f(2, 500, 4.0); // ends inside the window
    f.browser.setMouseMode(QSignalBrowseDisplay::MouseCaliper);
    QTest::mouseClick(&f.browser, Qt::LeftButton, Qt::NoModifier, QPoint(10, 50));
    move(f.browser, QPoint(columnAt(f.browser, 2.0), 50));
    EXPECT_TRUE(f.browser.caliperShown());
    move(f.browser, QPoint(columnAt(f.browser, 6.0), 50));
    EXPECT_FALSE(f.browser.caliperShown());
    // A shorter signal set afterwards leaves the old points unread.
    move(f.browser, QPoint(columnAt(f.browser, 3.0), 50));
    ASSERT_TRUE(f.browser.caliperShown());
    auto shorter = makeRing(2, 500);
    // 100 samples are 0.2 s, so the point left at 3 s is far past the new signal's end.
    appendFrames(*shorter, 100, [](int, int) { return 0; });
    // Proves that the caliper was drawn before the change; otherwise the empty result below would
    // say nothing.
    EXPECT_FALSE(caliperLines(renderAsWidget(f.browser)).empty());
    f.browser.setSignal(shorter.get());
    EXPECT_TRUE(caliperLines(renderAsWidget(f.browser)).empty());
}

TEST(QSignalBrowseDisplay, NarrowWidgetsIgnoreTheMouse)
{
    struct Case
    {
        const char* name;
        QSize size;
        double speed;
        bool panel;
    };
    // Ten rows are fewer than the scroll bar's 16. At 500 mm/s an average of one second is 500 mm
    // wide, which leaves no column for traces.
    const Case cases[] = {
        { "under a centimetre", QSize(20, 100), 25.0, false },
        { "no picture height", QSize(400, 10), 25.0, false },
        { "panel takes the whole width", QSize(400, 200), 500.0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto signal = makeRing(2, 500);
        appendFrames(*signal, 30000, [](int, int) { return 0; });
        TTestBeatList beats(signal.get());
        addRegularBeats(beats, 60.0);
        TTestAverage average(signal.get(), 500);
        QSignalBrowseDisplay browser;
        browser.resize(c.size);
        browser.show(); // a hidden widget gets its resize event only when shown
        browser.setSignal(signal.get());
        browser.setBeatList(&beats);
        browser.setSpeed(c.speed);
        if (c.panel) {
            browser.setAverageBeat(&average);
            browser.setAverageBeatVisible(true);
        }
        browser.setStartTime(10.0);
        // Read back because the requested 10 s may have been limited; what counts is that the
        // mouse does not change it.
        const double start = browser.startTime();
        QSignalSpy spy(&browser, &QSignalBrowseDisplay::selectedBeatChanged);
        for (int mode : { 1, 2 }) {
            browser.setMouseMode(mode);
            for (Qt::MouseButton button : { Qt::LeftButton, Qt::MiddleButton }) {
                sendMouse(browser, QEvent::MouseButtonPress, QPoint(3, 3), button, button);
                move(browser, QPoint(1, 2), button);
                move(browser, QPoint(2, 2));
                sendMouse(browser, QEvent::MouseButtonRelease, QPoint(2, 2), button, Qt::NoButton);
            }
        }
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(browser.startTime(), start);
        EXPECT_FALSE(browser.caliperShown());
        // Painting at these sizes has to get through as well.
        browser.grab();
    }
}

TEST(QSignalBrowseDisplay, MarksOutOfRangeColumns)
{
    // Reports the part of the run inside the half-open range [from, to), or false when the two do
    // not meet. The object is declared before the browser, so it outlives the browser that is
    // given its address.
    struct TRuns : TOutOfRangeSource
    {
        bool findOutOfRange(int, int from, int to, int* runStart, int* runEnd) override
        {
            // One run of 100 samples at 20 s + 1000 samples, on every channel.
            const int first = 11000;
            const int end = 11100;
            if (end <= from || first >= to)
                return false;
            *runStart = std::max(first, from);
            *runEnd = std::min(end, to);
            return true;
        }
    } runs;
    auto signal = makeRing(2, 500);
    appendFrames(*signal, 30000, [](int, int i) { return i % 40; });
    QSignalBrowseDisplay browser;
    browser.setSignal(signal.get());
    browser.setOutOfRangeSource(&runs);
    browser.setStartTime(20.0);
    ASSERT_DOUBLE_EQ(browser.startTime(), 20.0); // sample 10000
    // A set, because both channels report the same run and mark the same columns.
    std::set<int> marked;
    for (const TPaintOp& o : renderOn(browser).ofKind(TPaintOp::Line))
        if (o.pen.widthF() == 2.0 && o.pen.color() == QColor(255, 128, 0, 128))
            marked.insert(static_cast<int>(o.line.x1()));
    // Columns (sample - 10000) × 960 / 5080: 188 to 207, inner ones marked.
    const int x0 = 1000 * 960 / 5080;
    const int x1 = 1100 * 960 / 5080;
    ASSERT_FALSE(marked.empty());
    // 1000 × 960 / 5080 = 188.98 and 1100 × 960 / 5080 = 207.87. The run covers columns 188 and
    // 207 only in part, so the marks go from 189 to 206.
    EXPECT_EQ(*marked.begin(), x0 + 1);
    EXPECT_EQ(*marked.rbegin(), x1 - 1);
}

TEST(QSignalBrowseDisplay, PanelDrawsTheAverages)
{
    struct Case
    {
        const char* name;
        int beats;
        bool reference;
        int dotted;
        int polylines;
    };
    // Counts are for two channels: without beats one dotted line each, even though a reference is
    // available; with beats one polyline each for the current average and one more for the
    // reference.
    const Case cases[] = {
        { "no beats yet", 0, true, 2, 0 },
        { "current only", 5, false, 0, 2 },
        { "with reference", 5, true, 0, 4 },
    };
    auto signal = makeRing(2, 500);
    appendFrames(*signal, 30000, [](int, int) { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestAverage average(signal.get(), 500);
        average.m_beatCount = c.beats;
        average.m_hasReference = c.reference;
        QSignalBrowseDisplay browser;
        browser.setSignal(signal.get());
        browser.setAverageBeat(&average);
        // The panel shows one second, and the gap of half a centimetre is 0.2 s at 25 mm/s. Both
        // come off the window, also while there are no beats.
        browser.setAverageBeatVisible(true);
        const TPaintLog log = renderOn(browser);
        int dotted = 0;
        int polylines = 0;
        for (const TPaintOp& o : log.ops) {
            if (o.kind == TPaintOp::Line && o.pen.style() == Qt::DotLine
                && o.pen.color() == QColor(Qt::darkBlue))
                ++dotted;
            // The recording's own traces have 10 times as many samples as that and are drawn as
            // column strokes, so a polygon of 500 points can only be an average.
            if (o.kind == TPaintOp::Polygon && o.polygon.size() == 500 && o.antialiased
                && o.pen.widthF() == 0.0)
                ++polylines;
        }
        EXPECT_EQ(dotted, c.dotted);
        EXPECT_EQ(polylines, c.polylines);
        // The panel narrows the window: 10.16 - 1 - 0.2 s.
        EXPECT_NEAR(browser.geometryFor(kSize, kWidthMM).window, 8.96, 1e-9);
    }
}
