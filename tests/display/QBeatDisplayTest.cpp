/*
 * Checks which interval and amplitude texts, grid lines and cursor marks a beat display draws, and
 * how the mouse hovers and drags its cursors. TBeatFixture links a signal, an average over it and
 * the display; place() sets cursors in seconds and refreshes, and record() paints into a
 * TRecordingDevice whose log the tests search. Texts are compared as whole strings, while the grid
 * is judged by pen width and colour. Mouse tests send events straight to the widget and read its
 * state at once.
 */
#include "QBeatDisplay.h"

#include "TDisplayTestKit.h"
#include "TRecordingDevice.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// sendEvent delivers synchronously, so the hover state can be tested on the next line. A held
// button goes into buttons; the single-button argument stays NoButton because no button causes a
// move.
void moveMouse(QWidget* widget, int x, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(x, 100), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// 500 x 450 with a one-second segment: 20 px a millimetre, a box a ninth high.
struct TBeatFixture
{
    // The average is built on the raw signal pointer and the display is given the average's
    // address, so this order of declaration destroys the display first and the signal last.
    std::unique_ptr<TShortRingSignal> signal = makeRing(2, 500);
    TTestAverage average { signal.get(), 500 };
    QBeatDisplay display;

    TBeatFixture()
    {
        average.m_beatCount = 10;
        // 0.8125 s is 812.5 ms, a half that is exact in binary, so the expected [RR 813] shows a
        // half going up.
        average.m_meanRR = 0.8125;
        display.resize(500, 450);
        display.show();
        display.setAverageBeat(&average);
    }
    // Leaves the P and T peak cursors alone; a test that checks amplitudes sets those itself.
    void place(double pOn, double qrsOn, double qrsOff, double tOff)
    {
        display.setCursorPosition(QBeatDisplay::POn, pOn);
        display.setCursorPosition(QBeatDisplay::QrsOn, qrsOn);
        display.setCursorPosition(QBeatDisplay::QrsOff, qrsOff);
        display.setCursorPosition(QBeatDisplay::TOff, tOff);
        display.refresh();
    }
    TPaintLog record()
    {
        // The inner block ends the painter before the log is read and before the device is
        // destroyed, as a QPainter must not outlive its device.
        TRecordingDevice device(500, 450);
        {
            QPainter painter(&device);
            display.draw(painter, QSize(500, 450));
        }
        return device.log();
    }
    std::vector<QString> texts()
    {
        std::vector<QString> t = record().texts();
        t.erase(std::remove(t.begin(), t.end(), QString("I")), t.end()); // the lead name
        return t;
    }
};

// Matches whole strings, so "QRS" is not found in "(QRS", the mark of a cursor.
bool has(const std::vector<QString>& texts, const char* text)
{
    return std::find(texts.begin(), texts.end(), QString(text)) != texts.end();
}

} // namespace

TEST(QBeatDisplay, IntervalsFollowTheCursors)
{
    struct Case
    {
        const char* name;
        double pOn, qrsOn, qrsOff, tOff;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // PR runs from P on to QRS on, ST from QRS off to T off, QT from QRS on to T off. In normal
    // order that gives 0.25 - 0.125 = 125 ms, 0.75 - 0.375 = 375 ms and 0.75 - 0.25 = 500 ms. An
    // interval that would be zero or negative is left out, as ST is at 0.3125 - 0.375 s.
    const Case cases[] = {
        { "every cursor at 0: only the RR text", 0, 0, 0, 0, { "[RR 813]" },
            { "PR", "QRS", "ST 0", "QT 0" } },
        { "normal order", 0.125, 0.25, 0.375, 0.75,
            { "PR", "125", "QRS", "ST 375", "QT 500", "[RR 813]" }, {} },
        { "gaps not exact in binary round to the millisecond", 0.28, 0.39, 0.49, 0.89,
            { "PR", "110", "QRS", "100", "ST 400", "QT 500" }, { "109", "99" } },
        { "P on left at 0 gives no PR", 0, 0.25, 0.375, 0.75, { "QRS", "ST 375", "QT 500" },
            { "PR" } },
        { "T off before QRS off", 0.125, 0.25, 0.375, 0.3125, { "PR", "QRS", "QT 63" },
            { "ST -63" } },
        { "QRS off before QRS on", 0.125, 0.375, 0.25, 0.75, { "PR", "ST 500", "QT 375" },
            { "QRS" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBeatFixture f;
        f.place(c.pOn, c.qrsOn, c.qrsOff, c.tOff);
        const std::vector<QString> texts = f.texts();
        for (const char* t : c.shown)
            EXPECT_TRUE(has(texts, t)) << t;
        for (const char* t : c.hidden)
            EXPECT_FALSE(has(texts, t)) << t;
    }
}

// The mean RR in whole milliseconds, rounded as the intervals and the paper
// round it, not cut.
TEST(QBeatDisplay, RrTextRoundsToTheNearestMillisecond)
{
    // Rounding the product for 0.5005 directly would give 500, so that row holds only if the
    // binary error is absorbed before rounding.
    const struct
    {
        double meanRR;
        const char* text;
    } cases[] = {
        { 0.7354, "[RR 735]" },
        { 0.7355, "[RR 736]" },
        { 0.7286, "[RR 729]" },
        { 0.5005, "[RR 501]" }, // 500.49999999999994 ms in double
        { 0.8, "[RR 800]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanRR);
        TBeatFixture f;
        f.average.m_meanRR = c.meanRR;
        f.display.refresh();
        EXPECT_TRUE(has(f.texts(), c.text)) << c.text;
    }
}

TEST(QBeatDisplay, Amplitudes)
{
    TBeatFixture f;
    // The test average peaks at 0.45 s with 1000 steps of 600/65536 mV: 9.16 mV.
    f.place(0.125, 0.25, 0.5, 0.75);
    f.display.setCursorPosition(QBeatDisplay::PPeak, 0.45);
    f.display.setCursorPosition(QBeatDisplay::TPeak, 0.45);
    // P and T waves from their base cursor to the peak; the QRS amplitude
    // spans the whole triangle between its two cursors.
    std::vector<QString> texts = f.texts();
    // The three amplitudes share one peak: the P and T peak cursors sit on it, and 0.45 s lies
    // between the QRS cursors at 0.25 and 0.5 s. 1000 × 600 / 65536 = 9.155, printed as 9.16.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("9.16 mV")), 3);

    // Both QRS cursors on one sample: no QRS amplitude.
    f.place(0.125, 0.25, 0.2505, 0.75);
    // With 500 samples a second, 0.25 s and 0.2505 s both fall on sample 125. The interval of half
    // a millisecond still gets its text, and the two amplitudes left are P and T.
    texts = f.texts();
    EXPECT_TRUE(has(texts, "QRS"));
    int amplitudes = 0;
    for (const QString& t : texts)
        amplitudes += t.endsWith(" mV") ? 1 : 0;
    EXPECT_EQ(amplitudes, 2);
}

TEST(QBeatDisplay, CursorsAtOrPastTheEndReadInsideTheAverage)
{
    TBeatFixture f;
    // 1.0 s maps to index 500, one past the last sample, 499; the peaks set below lie further out
    // on either side.
    f.place(0.125, 0.25, 1.0, 1.0);
    f.display.setCursorPosition(QBeatDisplay::TPeak, 1.5);
    f.display.setCursorPosition(QBeatDisplay::PPeak, -0.5);
    const std::vector<QString> texts = f.texts(); // sanitizers catch a read past the end
    EXPECT_TRUE(has(texts, "0.00 mV"));
}

TEST(QBeatDisplay, HoverTiesAndDrag)
{
    TBeatFixture f;
    f.place(0.2, 0.6, 0.8, 0.9); // P on at column 100
    // A cursor is caught from up to 3 pixels away on both sides: 97 to 103 for column 100.
    for (int x = 90; x <= 110; ++x) {
        moveMouse(&f.display, x);
        EXPECT_EQ(f.display.hoveredCursor(), x >= 97 && x <= 103 ? 0 : -1) << x;
    }
    // Two cursors within reach: the earlier in the list wins.
    f.place(0.2, 0.204, 0.8, 0.9);
    // QRS on is now at column 102, so column 103 is within 3 pixels of both cursors, while column
    // 104 is 4 pixels from P on and 2 from QRS on.
    moveMouse(&f.display, 103);
    EXPECT_EQ(f.display.hoveredCursor(), QBeatDisplay::POn);
    moveMouse(&f.display, 104);
    EXPECT_EQ(f.display.hoveredCursor(), QBeatDisplay::QrsOn);
    EXPECT_EQ(f.display.cursor().shape(), Qt::SplitHCursor);

    TPaintLog log = f.record();
    bool mark = false;
    for (const TPaintOp& o : log.ofKind(TPaintOp::Text))
        mark = mark || (o.text == "(QRS" && o.pen.color() == QColor(255, 0, 0));
    EXPECT_TRUE(mark);

    // Dragging past the right edge stops at the last column.
    QSignalSpy spy(&f.display, &QBeatDisplay::cursorChanged);
    // No press is sent: a move with the left button held drags the cursor that was hovered. On its
    // way to column 499 QRS on passes QRS off at 0.8 and T off at 0.9, so dragging does not
    // enforce an order of cursors.
    moveMouse(&f.display, 300, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(f.display.cursorPosition(QBeatDisplay::QrsOn), 300.0 / 500);
    moveMouse(&f.display, 900, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(f.display.cursorPosition(QBeatDisplay::QrsOn), 499.0 / 500);
    moveMouse(&f.display, -40, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(f.display.cursorPosition(QBeatDisplay::QrsOn), 0.0);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(f.display.hoveredCursor(), QBeatDisplay::QrsOn);

    moveMouse(&f.display, 480);
    EXPECT_EQ(f.display.hoveredCursor(), -1);
    EXPECT_EQ(f.display.cursor().shape(), Qt::ArrowCursor);
}

TEST(QBeatDisplay, GridPassesThroughTheCentre)
{
    TBeatFixture f;
    const TPaintLog log = f.record();
    bool centre = false;
    bool minor = false;
    // Column 250 is the middle of 500 pixels and column 270 lies one millimetre to its right. The
    // pen width picks the line, then its colour is compared.
    for (const TPaintOp& o : log.ofKind(TPaintOp::Line)) {
        if (o.line.x1() == 250 && o.line.x2() == 250 && o.pen.widthF() == 1.25)
            centre = o.pen.color() == QColor(160, 160, 164);
        if (o.line.x1() == 270 && o.line.x2() == 270 && o.pen.widthF() == 0.75)
            minor = o.pen.color() == QColor(192, 192, 192);
    }
    EXPECT_TRUE(centre);
    EXPECT_TRUE(minor);
}

TEST(QBeatDisplay, NoAverageDrawsNothing)
{
    struct Case
    {
        const char* name;
        bool withSignal;
        int segment;
    };
    for (const Case& c : { Case { "no signal", false, 500 }, Case { "empty segment", true, 0 } }) {
        SCOPED_TRACE(c.name);
        auto signal = makeRing(1, 500);
        TTestAverage average(c.withSignal ? signal.get() : nullptr, c.segment);
        QBeatDisplay display;
        display.resize(300, 200);
        display.show();
        display.setAverageBeat(&average);
        TRecordingDevice device(300, 200);
        {
            QPainter painter(&device);
            display.draw(painter, QSize(300, 200));
        }
        // Not even a background is painted, so the list of operations must be empty.
        EXPECT_TRUE(device.ops().empty());
        moveMouse(&display, 10, Qt::LeftButton); // ignored
    }
    QBeatDisplay display;
    display.setAverageBeat(nullptr);
    EXPECT_EQ(display.hoveredCursor(), -1);
}

// A picture of every annotation with a cursor hovered, for comparing by eye
// or pixel by pixel: written only when VX_SCREENSHOT_DIR is set.
TEST(QBeatDisplay, GrabsCursorsAndIntervals)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VX_SCREENSHOT_DIR is not set";
    TBeatFixture f;
    f.place(0.125, 0.25, 0.5, 0.75);
    f.display.setCursorPosition(QBeatDisplay::PPeak, 0.2);
    f.display.setCursorPosition(QBeatDisplay::TPeak, 0.45);
    f.display.refresh();
    moveMouse(&f.display, 250);
    ASSERT_EQ(f.display.hoveredCursor(), QBeatDisplay::QrsOff);
    EXPECT_TRUE(f.display.grab().save(folder + "/beat-display-cursors.png"));
}
