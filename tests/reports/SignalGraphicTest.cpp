/*
 * Draws ECG graphics with SignalGraphic and checks the result in two ways: as recorded paint
 * operations with exact coordinates, and as rendered pixels of images and PDF pages. Most tests
 * build a synthetic signal, hand raw pointers to it and to optional beats and an average to a
 * SignalGraphic, set its public fields, and call draw. TPaper then returns the log of that single
 * draw, which the helpers reduce to polylines, black lines or texts. Fields a test leaves alone
 * keep their defaults, and the expected numbers build on these: 25 mm/s and 10 mm/mV. The signal,
 * beats and average stay owned by the test and must outlive the drawing.
 */
#include "SignalGraphic.h"

#include "TPaperTestKit.h"
#include "TPdfTools.h"
#include "TRecordingDevice.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// 10 pixels a millimetre both ways: 1000 × 400 pixels are 100 × 40 mm.
struct TPaper
{
    // 254 dots per inch divided by 25.4 mm per inch gives the 10 pixels a millimetre, which keeps
    // expected coordinates whole: 2.5 mm is exactly 25.
    TRecordingDevice device { 1000, 400, 100, 254 };

    TPaintLog draw(SignalGraphic& graphic, const QRect& rect = QRect(0, 0, 1000, 400))
    {
        // The device is reused between calls, so without this the log would also hold the
        // operations of earlier draws, and tests that count lines or index polylines would see
        // both.
        device.clear();
        {
            // The inner scope ends the painter before the log is read.
            QPainter painter(&device);
            graphic.draw(painter, rect);
        }
        return device.log();
    }
};

// Every sample is zero at 500 Hz, so a trace is a straight line on its row's centre. The default
// of 10 s is more than the 4 s that fit on 100 mm at 25 mm/s, so the paper width and not the
// signal's end limits the trace.
std::unique_ptr<TShortRingSignal> flatSignal(int channels, int seconds = 10)
{
    return paperSignal(channels, 500, seconds * 500, [](int, int) { return 0; });
}

// The polylines of a log: traces, pulses and average beats, in drawing order.
std::vector<QPolygonF> polylines(const TPaintLog& log)
{
    std::vector<QPolygonF> out;
    for (const TPaintOp& op : log.ofKind(TPaintOp::Polygon))
        out.push_back(op.polygon);
    return out;
}

// Lines in the trace pen: the panel border.
std::vector<QLineF> blackLines(const TPaintLog& log)
{
    std::vector<QLineF> out;
    for (const TPaintOp& op : log.ofKind(TPaintOp::Line))
        if (op.pen.color() == QColor(Qt::black))
            out.push_back(op.line);
    return out;
}

// Returns the first match or nullptr. The pointer leads into log.ops, so the log must be a named
// object that lives as long as the pointer is used, not the temporary result of a draw.
const TPaintOp* findText(const TPaintLog& log, const QString& text)
{
    for (const TPaintOp& op : log.ops)
        if (op.kind == TPaintOp::Text && op.text == text)
            return &op;
    return nullptr;
}

// An average of one beat whose R wave is at t.
std::unique_ptr<TAverageBeat> singleBeatAverage(TSignal* signal, double t)
{
    auto average = std::make_unique<TAverageBeat>(signal, 10.0);
    TBeat beat(0, signal);
    beat.setGlobalValue(TBeat::GlobalBeatTime, t);
    beat.setGlobalValue(TBeat::GlobalRr, 0.8);
    beat.setMeasurement(0, TBeat::KindR, t);
    average->setSingleBeat(beat);
    return average;
}

// Beats at the given times, each with the RR interval to the one before.
std::unique_ptr<TMemoryBeatList> beatsAt(
    TSignal* signal, const std::vector<double>& times, const std::vector<double>& rr)
{
    // Both vectors are indexed together, so rr needs at least as many entries as times. The
    // interval is stored as given and not computed from the times, which lets a test choose the
    // two independently.
    auto list = std::make_unique<TMemoryBeatList>(signal, 100);
    for (size_t i = 0; i < times.size(); ++i) {
        TBeat beat(0, signal);
        beat.startTime = times[i] - 0.1;
        beat.duration = 0.3;
        beat.setGlobalValue(TBeat::GlobalBeatTime, times[i]);
        beat.setGlobalValue(TBeat::GlobalRr, rr[i]);
        list->append(beat);
    }
    return list;
}

// Scans column x from fromY up to but not including toY and returns the midpoint between the first
// and last black pixel, or -1 if there is none. Gaps between the two go unnoticed, so the column
// must cross a single black stroke: black rows 117 and 118 give 117. The grey grid does not count,
// as Qt::gray has a grey value of about 160, well above 64.
int blackRunMiddle(const QImage& image, int x, int fromY, int toY)
{
    int first = -1;
    int last = -1;
    for (int y = fromY; y < toY; ++y) {
        if (qGray(image.pixel(x, y)) < 64) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return first < 0 ? -1 : (first + last) / 2;
}

} // namespace

TEST(SignalGraphic, PaintsOnImagesAndPdfPages)
{
    // Two flat leads, 100 × 40 mm: the rows are centred 10 mm and 30 mm down.
    auto signal = flatSignal(2);
    SignalGraphic graphic;
    graphic.signal = signal.get();
    graphic.setChannels({ 0, 1 });
    graphic.showRRIntervals = false;
    // At 300 dpi 10 mm are 118 pixels and 5 mm are 59, after truncation. The point (3 * 59, 59) is
    // therefore a crossing of two 5 mm lines, and 6 pixels further on is about half a millimetre
    // away from it.
    const int centre = static_cast<int>(10 * kPaperPixelsPerMm);
    const int gridLine = static_cast<int>(5 * kPaperPixelsPerMm);

    {
        SCOPED_TRACE("300 dpi colour image");
        QImage image = paperImage(100, 40);
        {
            QPainter painter(&image);
            graphic.draw(painter, image.rect());
        }
        EXPECT_EQ(qGray(image.pixel(500, centre)), 0) << "black trace";
        const QRgb grid = image.pixel(gridLine * 3, gridLine);
        EXPECT_EQ(grid, QColor(Qt::gray).rgb()) << "5 mm line crossing";
        EXPECT_EQ(image.pixel(gridLine * 3 + 6, gridLine + 6), qRgb(255, 255, 255))
            << "between millimetre dots";
    }
    {
        SCOPED_TRACE("two-colour image: no grid, background bits 0, trace bits 1");
        QImage image = paperImage(100, 40, QImage::Format_Mono);
        {
            QPainter painter(&image);
            graphic.draw(painter, image.rect());
        }
        EXPECT_EQ(image.pixelIndex(500, centre), 1);
        int stroke = 0;
        // Sums the bits of nine pixels down the column around the centre. The window is wider than
        // the stroke, so a thicker line would raise the sum above 2 and a line that has moved out
        // would lower it.
        for (int y = centre - 4; y <= centre + 4; ++y)
            stroke += image.pixelIndex(500, y);
        EXPECT_EQ(stroke, 2) << "2 pixels wide";
        int ones = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ones += image.pixelIndex(x, y);
        // Two 2-pixel traces and two small labels; a grid would add thousands.
        EXPECT_LT(ones, 2 * 2 * image.width() + 2000);
        EXPECT_EQ(image.pixelIndex(gridLine * 3, gridLine), 0) << "no grid";
    }
    {
        SCOPED_TRACE("PDF page");
        QTemporaryDir dir;
        const QString path = dir.filePath("page.pdf");
        {
            // The painter is declared after the writer and so is destroyed first; the end of the
            // scope then finishes the file before it is opened for reading. The rectangle of 1181
            // × 472 pixels is 100 × 40 mm at 300 dpi.
            QPdfWriter pdf(path);
            pdf.setResolution(300);
            QPainter painter(&pdf);
            graphic.draw(painter, QRect(0, 0, 1181, 472));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("%PDF"));
    }
}

TEST(SignalGraphic, CalibrationPulseIsOneMillivoltAndSevenMillimetres)
{
    auto signal = flatSignal(1);
    SignalGraphic graphic;
    graphic.signal = signal.get();
    graphic.setChannels({ 0 });
    graphic.showCalibration = true;
    graphic.showRRIntervals = false;

    // True scale on a 300 dpi image: 10 mm at 10 mm/mV, within one pixel.
    QImage image = paperImage(100, 40);
    {
        QPainter painter(&image);
        graphic.draw(painter, image.rect());
    }
    // The pulse starts at 93 mm, runs level for 2 mm and then stays at the top from 95 to 98 mm,
    // so 96.5 mm is the middle of the top. The base is measured at 50 mm, on the flat trace.
    const int pulseTop = static_cast<int>(96.5 * kPaperPixelsPerMm); // 3.5 mm into the pulse
    const int top = blackRunMiddle(image, pulseTop, 0, image.height());
    const int base
        = blackRunMiddle(image, static_cast<int>(50 * kPaperPixelsPerMm), 0, image.height());
    EXPECT_NEAR(base - top, 10 * kPaperPixelsPerMm, 1.0);

    // 100 mm at 25 mm/s: 93 mm of trace (3.72 s), then the 7 mm pulse.
    TPaper paper;
    const std::vector<QPolygonF> lines = polylines(paper.draw(graphic));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first().x(), 0);
    EXPECT_EQ(lines[0].last().x(), 930);
    // 3.72 s at 500 Hz are 1860 steps of half a pixel, and both end samples are vertices, hence
    // 1861 points.
    EXPECT_EQ(lines[0].size(), 3 * 620 + 1) << "samples 0 to 1860 at 500 Hz";
    const QPolygonF pulse = lines[1];
    // Six points describe the pulse: level from 930 to 950, up 100 pixels, across to 980, down,
    // and level again to 1000. It begins where the trace ends, on the same centre line at 200.
    ASSERT_EQ(pulse.size(), 6);
    EXPECT_EQ(pulse.first(), QPointF(930, 200));
    EXPECT_EQ(pulse.last(), QPointF(1000, 200));
    EXPECT_EQ(pulse[2], QPointF(950, 100)) << "2 mm level, then 10 mm up";
    EXPECT_EQ(pulse[3], QPointF(980, 100)) << "3 mm at the top";

    graphic.ampScale = 20.0;
    // At 20 mm/mV the pulse rises 200 pixels from the centre at 200, which brings its top exactly
    // to the upper edge of the paper.
    EXPECT_EQ(polylines(paper.draw(graphic))[1][2], QPointF(950, 0)) << "20 mm/mV";
}

// A millivolt of trace is ampScale millimetres on the paper.
TEST(SignalGraphic, TracesAtTheAmplitudeScale)
{
    // 218 steps of 600/65536 mV: a square wave of 1.996 mV. Each side of the
    // mean is truncated to whole pixels, so the height is within two.
    auto signal = paperSignal(1, 500, 5000, [](int, int i) { return i % 500 < 250 ? 0 : 218; });
    SignalGraphic graphic;
    graphic.signal = signal.get();
    graphic.setChannels({ 0 });
    graphic.showRRIntervals = false;
    TPaper paper;
    for (double mmPerMv : { 5.0, 10.0, 20.0 }) {
        graphic.ampScale = mmPerMv;
        // The single row's trace is the first polyline. It is copied out of the temporary vector,
        // so the iterators taken below stay valid.
        const QPolygonF trace = polylines(paper.draw(graphic)).at(0);
        const auto range = std::minmax_element(trace.begin(), trace.end(),
            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        const double pixelsPerMm = 10.0;
        // The expected heights are about 99.8, 199.6 and 399.2 pixels for the three scales. The
        // last one just fits the 400 pixels of the paper. Since y grows downwards, range.first is
        // the top of the wave.
        EXPECT_NEAR(
            range.second->y() - range.first->y(), 218 * 600.0 / 65536 * mmPerMv * pixelsPerMm, 2.0)
            << mmPerMv;
    }
}

// Checks which list entries become rows and where these rows lie. Invalid entries still count
// towards the row height but take up no slot: { 0, 20, 1 } gives rows of 133 pixels, with channel
// 0 centred at 66 and channel 1 at 200, in the second slot and not the third.
TEST(SignalGraphic, RowsFollowTheRowList)
{
    struct Case
    {
        const char* name;
        int channels;
        std::vector<int> rows;
        std::vector<QString> labels; // in drawn order
        std::vector<int> centres;
    };
    // 400 pixels high; the row height is the height over the list's entries.
    const Case cases[] = {
        { "a row past the channels is skipped and leaves no gap", 12, { 0, 20, 1 }, { "I", "II" },
            { 66, 200 } },
        { "a negative row is skipped like a large one", 12, { -1, 2 }, { "III" }, { 100 } },
        // Signals stop at 16 channels, so a 17th never reaches the per-channel tables.
        { "rows 20, -1 and 16 on 16 channels: none drawn", 16, { 20, -1, 16 }, {}, {} },
        { "the last channel of 16", 16, { 20, -1, 15 }, { "X15" }, { 66 } },
        { "an empty list draws no row", 12, {}, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto signal = paperSignal(c.channels, 500, 5000, [](int, int i) { return i % 7; });
        SignalGraphic graphic;
        graphic.signal = signal.get();
        graphic.setChannels(c.rows);
        // The valid channel indices are 0 to 15. Writes with index 16 must leave no trace, and
        // reads outside the range give the neutral values false and 0.0.
        graphic.setChannelInverted(16, true); // off the table: ignored
        graphic.setChannelValue(16, 2.0);
        EXPECT_FALSE(graphic.isChannelInverted(16));
        EXPECT_EQ(graphic.channelValue(-1), 0.0);
        TPaper paper;
        const TPaintLog log = paper.draw(graphic);
        EXPECT_EQ(log.texts(), c.labels);
        const std::vector<QPolygonF> lines = polylines(log);
        ASSERT_EQ(lines.size(), c.centres.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            // Row k's mean sits on its centre: samples 0..6 around a mean of 2 or 3.
            double sum = 0.0;
            for (const QPointF& p : lines[k])
                sum += p.y();
            EXPECT_NEAR(sum / lines[k].size(), c.centres[k], 2.0) << k;
        }
        // The check also protects the arithmetic: a case with labels has at least one entry in
        // rows, so back() has an element and the division by the row count is never by zero.
        if (!c.labels.empty()) {
            const TPaintOp* last = findText(log, c.labels.back());
            ASSERT_NE(last, nullptr);
            // Rebuilds the row's upper edge from its centre with the same integer divisions: for
            // three entries 400 / 3 / 2 is 66, so the row centred at 200 starts at 134. The
            // label's baseline lies one font height below that edge.
            const int rowTop = c.centres.back() - 400 / static_cast<int>(c.rows.size()) / 2;
            EXPECT_NEAR(last->point.y(), rowTop + QFontMetrics(last->font).height(), 2.0);
        }
    }
}

TEST(SignalGraphic, InvertedChannelIsMirroredAndLabelled)
{
    // Only channel 3 carries a wave, a ramp that is not symmetric about its mean, so a trace that
    // was not mirrored, or one taken from another channel, would fail the comparison.
    auto signal = paperSignal(12, 500, 5000, [](int c, int i) { return c == 3 ? i % 100 : 0; });
    SignalGraphic graphic;
    graphic.signal = signal.get();
    graphic.setChannels({ 3 });
    TPaper paper;
    const QPolygonF upright = polylines(paper.draw(graphic)).at(0);
    graphic.setChannelInverted(3, true);
    const TPaintLog log = paper.draw(graphic);
    const QPolygonF mirrored = polylines(log).at(0);
    ASSERT_EQ(upright.size(), mirrored.size());
    // One row on 400 pixels is centred at 200, and distances from it must match exactly, not
    // within a pixel: truncation has to work alike above and below the mean. The stride of 37
    // shares no factor with the ramp's 100 samples, so the checked points fall on different phases
    // of it.
    for (int i = 0; i < upright.size(); i += 37)
        EXPECT_EQ(mirrored[i].y() - 200, 200 - upright[i].y()) << i;
    EXPECT_EQ(log.texts(), std::vector<QString> { "-aVR" });
}

TEST(SignalGraphic, AveragePanelAndStValues)
{
    struct Case
    {
        double value;
        const char* text; // nullptr: nothing printed
    };
    // A value is printed from a magnitude of 1.0 upwards, with its sign and one decimal. The limit
    // applies to the value before rounding, so 0.95 stays blank even though it is close to 1.0.
    const Case cases[] = { { 0.95, nullptr }, { -0.95, nullptr }, { -1.0, "-1.0" }, { 1.0, "+1.0" },
        { 1.26, "+1.3" }, { -2.44, "-2.4" } };
    auto signal = paperSignal(
        2, 500, 5000, [](int, int i) { return std::abs(i % 400 - 200) < 10 ? 100 : 0; });
    auto average = singleBeatAverage(signal.get(), 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SignalGraphic graphic;
        graphic.signal = signal.get();
        graphic.averageBeat = average.get();
        graphic.setChannels({ 0, 1 });
        graphic.setChannelValue(1, c.value);
        TPaper paper;
        const TPaintLog log = paper.draw(graphic);
        std::vector<QString> texts = log.texts();
        // Removes the two lead labels, so that what remains must be the printed value of channel
        // 1. Channel 0 has no value set and must add no text.
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                        [](const QString& t) { return t == "I" || t == "II"; }),
            texts.end());
        if (c.text == nullptr) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.text);
        const TPaintOp* st = findText(log, c.text);
        EXPECT_EQ(st->point.x(), 150) << "15 mm in";
        EXPECT_EQ(st->pen.color(), QColor(Qt::darkRed));
    }

    // The panel: 5 mm plus one second at 25 mm/s over 100 mm, so the traces
    // start 30 mm in, the border on their left edge, the beat 2.5 mm in.
    SignalGraphic graphic;
    graphic.signal = signal.get();
    graphic.averageBeat = average.get();
    graphic.setChannels({ 0 });
    TPaper paper;
    TPaintLog log = paper.draw(graphic);
    // With a single row the trace comes first and the average beat second, which the indices below
    // depend on.
    std::vector<QPolygonF> lines = polylines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first().x(), 300) << "trace";
    EXPECT_EQ(lines[1].first().x(), 25) << "average beat";
    // One second at 500 Hz gives 500 vertices half a pixel apart. The last lies at most 499 steps
    // from x = 25, at 274.5, and so before 275.
    EXPECT_EQ(lines[1].size(), 500);
    EXPECT_LT(lines[1].last().x(), 275);
    EXPECT_EQ(blackLines(log), std::vector<QLineF> { QLineF(300, 0, 300, 399) }) << "border";

    // No beat yet: one dotted line per row instead of the average.
    TAverageBeat empty(signal.get(), 10.0);
    graphic.averageBeat = &empty;
    log = paper.draw(graphic);
    lines = polylines(log);
    EXPECT_EQ(lines.size(), 1u);
    bool dotted = false;
    // The placeholder is searched for by pen style and exact position, as other lines such as the
    // border are in the log too. It runs at the row's centre from 25 to 275, the 25 mm the average
    // beat would take up.
    for (const TPaintOp& op : log.ofKind(TPaintOp::Line))
        dotted = dotted || (op.pen.style() == Qt::DotLine && op.line == QLineF(25, 200, 275, 200));
    EXPECT_TRUE(dotted);

    // No average set: the traces take the whole width, the border stays at its left.
    graphic.averageBeat = nullptr;
    log = paper.draw(graphic);
    EXPECT_EQ(polylines(log).at(0).first().x(), 0);
    EXPECT_EQ(blackLines(log), std::vector<QLineF> { QLineF(0, 0, 0, 399) });
}

// Compares the RR texts, the heart rate box and the beat ticks. The first beat gets a tick but no
// interval text, as there is no beat before it on the paper, so three beats give two texts. In the
// second case 1.001 s and 0.599 s average 0.8 s, and 60 / 0.8 is 75 bpm.
TEST(SignalGraphic, RrRulerAndHeartRate)
{
    struct Case
    {
        const char* name;
        std::vector<double> times;
        std::vector<double> rr;
        std::vector<QString> texts; // after the lead label
    };
    const Case cases[] = {
        { "three beats: two RR texts and the rate of their mean, rounded (74.99...)",
            { 0.5, 1.3, 2.1 }, { 0.8, 0.8, 0.8 }, { "800", "800", "HR 75 bpm" } },
        { "whole milliseconds rounded: 1.001 s is 1001, not 1000", { 0.5, 1.501, 2.1 },
            { 0.8, 1.001, 0.599 }, { "1001", "599", "HR 75 bpm" } },
        { "intervals of 2 s or more are not counted: no box", { 0.5, 2.5 }, { 2.0, 2.0 },
            { "2000" } },
    };
    auto signal = flatSignal(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto beats = beatsAt(signal.get(), c.times, c.rr);
        SignalGraphic graphic;
        graphic.signal = signal.get();
        graphic.beats = beats.get();
        graphic.setChannels({ 0 });
        graphic.heartRateText = "HR %1 bpm";
        TPaper paper;
        const TPaintLog log = paper.draw(graphic);
        std::vector<QString> texts = log.texts();
        // The lead label is the first text drawn; removing it leaves the RR texts in time order,
        // followed by the rate if there is one.
        texts.erase(texts.begin());
        EXPECT_EQ(texts, c.texts);
        int ticks = 0;
        // Ticks are the blue lines that start at the top edge. The test on y1 keeps other blue
        // lines out of the count.
        for (const TPaintOp& op : log.ofKind(TPaintOp::Line))
            ticks += op.pen.color() == QColor(Qt::blue) && op.line.y1() == 0 ? 1 : 0;
        EXPECT_EQ(ticks, static_cast<int>(c.times.size()));
        // 25 mm/s at 10 px/mm: the first tick 0.5 s in is 125 pixels in.
        const std::vector<TPaintOp> lines = log.ofKind(TPaintOp::Line);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
            [](const TPaintOp& op) { return op.line.x1() == 125 && op.line.y1() == 0; }));
    }
}

TEST(SignalGraphic, NoUsableWidthDrawsNoTraceButStillTheFrame)
{
    // 6 mm with calibration on: nothing left for samples, the pulse or the ruler.
    auto signal = flatSignal(2);
    auto beats = beatsAt(signal.get(), { 0.1, 0.2 }, { 0.1, 0.1 });
    SignalGraphic graphic;
    graphic.signal = signal.get();
    graphic.beats = beats.get();
    graphic.setChannels({ 0, 1 });
    graphic.showCalibration = true;
    graphic.heartRateText = "HR %1";
    // The calibration pulse needs 7 mm. A width of 60 pixels falls 1 mm short of that, while 70
    // leaves exactly zero for the samples, so both the negative and the zero remainder are
    // covered. Neither the beats nor the heart rate text may add a text to the two labels.
    for (int width : { 60, 70 }) {
        SCOPED_TRACE(width);
        TPaper paper;
        const TPaintLog log = paper.draw(graphic, QRect(0, 0, width, 400));
        EXPECT_TRUE(polylines(log).empty());
        EXPECT_EQ(log.texts(), (std::vector<QString> { "I", "II" }));
        EXPECT_FALSE(log.ofKind(TPaintOp::Point).empty()) << "the grid";
    }
}

TEST(SignalGraphic, PolylineAndOneLinePerSampleGiveTheSamePicture)
{
    {
        // The same vertices: line k of one row joins polyline points k and k + 1.
        auto signal = paperSignal(2, 500, 5000, [](int c, int i) { return (i * 7 + c * 13) % 90; });
        SignalGraphic graphic;
        graphic.signal = signal.get();
        graphic.setChannels({ 0, 1 });
        // Turns off the average panel together with its border. The border is a black line as well
        // and would otherwise be counted among the trace segments below.
        graphic.showAverage = false;
        TPaper paper;
        const std::vector<QPolygonF> rows = polylines(paper.draw(graphic));
        graphic.stroke = TTraceStroke::LinePerSample;
        const TPaintLog log = paper.draw(graphic);
        EXPECT_TRUE(polylines(log).empty());
        std::vector<QLineF> lines;
        for (const TPaintOp& op : log.ofKind(TPaintOp::Line))
            if (op.pen.color() == QColor(Qt::black))
                lines.push_back(op.line);
        ASSERT_EQ(rows.size(), 2u);
        // A row of n points has n - 1 segments, and no segment may join the end of one row to the
        // start of the next. Index k therefore runs on across the rows while i starts again for
        // each.
        ASSERT_EQ(lines.size(), static_cast<size_t>(rows[0].size() - 1 + rows[1].size() - 1));
        size_t k = 0;
        for (const QPolygonF& row : rows)
            for (int i = 0; i + 1 < row.size(); ++i, ++k)
                ASSERT_EQ(lines[k], QLineF(row[i], row[i + 1])) << k;
    }

    TDemoRecording demo;
    ASSERT_TRUE(demo.load()) << "res/ecg500.dat missing";
    SignalGraphic graphic;
    graphic.signal = demo.signal.get();
    graphic.beats = demo.beats.get();
    graphic.setChannels({ 0, 1, 2 });
    graphic.showAverage = false;
    graphic.showCalibration = true;
    QImage images[2];
    const TTraceStroke strokes[2] = { TTraceStroke::Polyline, TTraceStroke::LinePerSample };
    for (int k = 0; k < 2; ++k) {
        images[k] = paperImage(100, 60);
        graphic.stroke = strokes[k];
        QPainter painter(&images[k]);
        graphic.draw(painter, images[k].rect());
    }
    int differing = 0;
    for (int y = 0; y < images[0].height(); ++y)
        for (int x = 0; x < images[0].width(); ++x)
            differing += images[0].pixel(x, y) != images[1].pixel(x, y) ? 1 : 0;
    // The joins and caps differ by a pixel here and there, nothing more.
    EXPECT_LT(differing, images[0].width() * images[0].height() / 200);
}

namespace {

// Ink: visibly darker than the paper.
bool inkAt(const QImage& grey, int x, int y)
{
    // Reads one byte a pixel, so the image must be in an 8-bit grey format. The limit of 224 lets
    // the lighter edge pixels of a smoothed stroke count as ink.
    return grey.constScanLine(y)[x] < 224;
}

// Ink pixels of a with no ink of b at most one pixel away.
int strayInk(const QImage& a, const QImage& b)
{
    // The search covers the 3 × 3 pixels around each ink pixel, clipped to b's borders, and stops
    // at the first hit. The count is one-sided: it finds ink that a has in excess, not ink that a
    // lacks, so a full comparison needs a second call with the images swapped.
    int stray = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!inkAt(a, x, y))
                continue;
            bool near = false;
            for (int v = std::max(0, y - 1); v <= std::min(b.height() - 1, y + 1) && !near; ++v)
                for (int u = std::max(0, x - 1); u <= std::min(b.width() - 1, x + 1) && !near; ++u)
                    near = inkAt(b, u, v);
            stray += near ? 0 : 1;
        }
    return stray;
}

} // namespace

// A PDF page is written in fewer primitives than the paper is described in
// (a dotted line a row of millimetre dots, no vertices inside straight runs
// of a trace); rasterised at 300 dpi it shows the same ink, within a pixel,
// as the page written dot by dot and vertex by vertex.
TEST(SignalGraphic, APdfPageShowsTheInkOfEveryDotAndVertex)
{
    TDemoRecording demo;
    ASSERT_TRUE(demo.load()) << "res/ecg500.dat missing";
    struct Case
    {
        const char* name;
        int dpi;
        QRectF mm; // where the graphic goes on an A4 landscape page
        std::vector<int> channels;
        double timeScale;
    };
    // The first width is filled exactly: 30 mm of average panel, 250 mm for 10 s at 25 mm/s and 7
    // mm of calibration pulse make 287 mm. In the last case one second covers only about 59 pixel
    // columns at 300 dpi.
    const Case cases[] = {
        { "12 leads of 10 s at 25 mm/s, as the reports print them", 300, QRectF(5, 15, 287, 180),
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 25.0 },
        { "three leads off the millimetre raster, on a 600 dpi page", 600,
            QRectF(13.3, 7.7, 101.1, 57.4), { 6, 7, 8 }, 25.0 },
        { "28 s at 5 mm/s: many samples a pixel column", 300, QRectF(10, 10, 150, 60), { 1, 7 },
            5.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalGraphic graphic;
        graphic.signal = demo.signal.get();
        graphic.beats = demo.beats.get();
        graphic.averageBeat = demo.average.get();
        graphic.setChannels(c.channels);
        graphic.showCalibration = true;
        graphic.heartRateText = "HR %1 bpm";
        graphic.timeScale = c.timeScale;
        QTemporaryDir dir;
        // Writes one A4 landscape page with the given drawing function and returns its path. With
        // zero margins the writer's width is that of the whole page, so c.mm counts from the
        // paper's corner. The painter and then the writer are destroyed on return, so the file is
        // complete when the caller gets the path.
        auto page
            = [&](const QString& name, const std::function<void(QPainter&, const QRect&)>& draw) {
                  const QString path = previewPath(dir.path(), name);
                  QPdfWriter pdf(path);
                  pdf.setPageSize(QPageSize(QPageSize::A4));
                  pdf.setPageOrientation(QPageLayout::Landscape);
                  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
                  pdf.setResolution(c.dpi);
                  const double perMm = double(pdf.width()) / pdf.widthMM();
                  const QRect rect(int(c.mm.x() * perMm), int(c.mm.y() * perMm),
                      int(c.mm.width() * perMm), int(c.mm.height() * perMm));
                  QPainter painter(&pdf);
                  draw(painter, rect);
                  return path;
              };
        const QString suffix = QStringLiteral("-%1dpi-%2.pdf").arg(c.dpi).arg(c.timeScale);
        const QString compact = page("compact" + suffix,
            [&](QPainter& painter, const QRect& rect) { graphic.draw(painter, rect); });
        bool replayed = false;
        const QString full = page("full" + suffix, [&](QPainter& painter, const QRect& rect) {
            const QPaintDevice* pdf = painter.device();
            // The recording device takes over the PDF's size and resolution, so the graphic lays
            // itself out on it as on the page. Not being a PDF, it receives each dot and vertex,
            // and replay then writes these to the real page.
            TRecordingDevice device(pdf->width(), pdf->height(), pdf->widthMM(), c.dpi);
            {
                QPainter recorder(&device);
                graphic.draw(recorder, rect);
            }
            replayed = device.log().replay(painter);
        });
        // The outcome is carried out of the lambda because an ASSERT in there would leave just the
        // lambda and let the test go on with an incomplete page.
        ASSERT_TRUE(replayed);
        // Both pages are rasterised at 300 dpi whatever their own resolution, so one pixel of
        // tolerance means the same distance in each case.
        const QImage compactImage = pdfGreyPage(compact, 1, 300);
        const QImage fullImage = pdfGreyPage(full, 1, 300);
        ASSERT_FALSE(compactImage.isNull());
        ASSERT_EQ(compactImage.size(), fullImage.size());
        EXPECT_EQ(strayInk(compactImage, fullImage), 0);
        EXPECT_EQ(strayInk(fullImage, compactImage), 0);
        EXPECT_LT(QFileInfo(compact).size(), QFileInfo(full).size() / 2);
    }
}

namespace {

// Global because qInstallMessageHandler takes a plain function, which cannot capture a local list.
// The list has no lock, so it is to be read after the worker has been joined.
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Warnings and anything more severe are collected; debug and info messages are dropped.
    // Nothing is passed on to the previous handler.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

} // namespace

TEST(SignalGraphic, PaintsOnAWorkerThread)
{
    // The stage print renders on a pool thread: no pixmap, no widget, no
    // warning from Qt about either.
    auto signal = paperSignal(3, 500, 5000, [](int c, int i) { return (i % 250) * (c + 1) / 8; });
    auto beats = beatsAt(signal.get(), { 0.5, 1.0, 1.5 }, { 0.5, 0.5, 0.5 });
    auto average = singleBeatAverage(signal.get(), 1.0);
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QImage image = paperImage(100, 40);
    QImage strip = paperImage(100, 40, QImage::Format_Mono);
    // The graphic is created, used and destroyed on the worker, while the signal, beats, average
    // and images belong to the test's thread. The lambda refers to them by reference, so the join
    // must come before any of them is read or goes out of scope.
    std::thread worker([&] {
        SignalGraphic graphic;
        graphic.signal = signal.get();
        graphic.beats = beats.get();
        graphic.averageBeat = average.get();
        graphic.setChannels({ 0, 1, 2 });
        graphic.showCalibration = true;
        graphic.heartRateText = "HR %1";
        for (QImage* target : { &image, &strip }) {
            QPainter painter(target);
            graphic.draw(painter, target->rect());
        }
    });
    worker.join();
    // The handler applies to the whole process, so the previous one is put back before the checks;
    // otherwise messages of later tests would end up in the list.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("\n").toStdString();
    // The last row's pulse starts on its centre line 93 mm in.
    const int centre = static_cast<int>(2.5 * 40 * kPaperPixelsPerMm / 3);
    EXPECT_EQ(qGray(image.pixel(static_cast<int>(94 * kPaperPixelsPerMm), centre)), 0);
    EXPECT_EQ(strip.pixelIndex(static_cast<int>(94 * kPaperPixelsPerMm), centre), 1);
}
