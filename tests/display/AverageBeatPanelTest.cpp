#include "QBeatDisplay.h"
#include "QSignalMonitorDisplay.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TDisplayTestKit.h"
#include "TMonitorPainter.h"
#include "TRecordingDevice.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

// The displays read the engine's own average beat through the same accessors
// as the small test average.
TEST(AverageBeatPanel, ReadsTheAverageBeat)
{
    auto signal = makeRing(2, 500);
    // A spike every second at 0.5 s into each second.
    appendFrames(*signal, 5000, [](int c, int i) { return i % 500 == 250 ? 4000 * (c + 1) : 0; });
    TAverageBeat average(signal.get(), 20.0);

    QSignalMonitorDisplay monitor;
    monitor.setSignal(signal.get());
    monitor.setAverageBeat(&average);
    monitor.setAverageBeatVisible(true);
    EXPECT_NEAR(monitor.geometryFor(QSize(960, 400), 254).window, 8.96, 1e-12);
    auto panelLines = [&](bool dotted) {
        TRecordingDevice device(960, 400, 254);
        {
            QPainter painter(&device);
            monitor.render(painter, QSize(960, 400), 254);
        }
        int n = 0;
        for (const TPaintOp& o : device.ofKind(TPaintOp::Line))
            n += o.line.x1() < 113 && o.pen.color() == QColor(Qt::darkBlue)
                    && (o.pen.style() == Qt::DotLine) == dotted
                ? 1
                : 0;
        return n;
    };
    EXPECT_EQ(panelLines(true), 2); // no beats yet

    for (int second = 1; second < 9; ++second) {
        TBeat b(second, signal.get());
        b.startTime = second + 0.3;
        b.setGlobalValue(TBeat::GlobalRr, 1.0);
        b.setGlobalValue(TBeat::GlobalMeanRr, 1.0);
        for (int c = 0; c < 2; ++c) {
            b.setMeasurement(c, TBeat::KindR, second + 0.5);
            b.setMeasurement(c, TBeat::KindQrsPolarity, 1.0);
        }
        average.addBeat(b);
    }
    ASSERT_GT(average.beatCount(), 0);
    EXPECT_EQ(panelLines(true), 0);
    EXPECT_EQ(panelLines(false), 2 * 94);

    QBeatDisplay beatDisplay;
    beatDisplay.resize(500, 300);
    beatDisplay.show();
    beatDisplay.setAverageBeat(&average);
    beatDisplay.setChannel(1);
    TRecordingDevice device(500, 300);
    {
        QPainter painter(&device);
        beatDisplay.draw(painter, QSize(500, 300));
    }
    const std::vector<QString> texts = device.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "II"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[RR 1000]"), texts.end());
    // The 8000-step spike at 0.45 s of the segment, at 200 px a millivolt,
    // reaches above the top of the picture.
    double highest = 300;
    for (const TPaintOp& o : device.ofKind(TPaintOp::Polygon))
        for (const QPointF& p : o.polygon)
            highest = std::min(highest, p.y());
    EXPECT_LT(highest, 0.0);
}

// A lead's level text is the level's own, whatever the lead showed before:
// levels drifting across tenths, halfway values, the 1 mm threshold both
// ways and a level that is not a number, on three leads in turn.
TEST(AverageBeatPanel, ALeadsLevelTextIsItsLevelsWhateverCameBefore)
{
    std::vector<double> levels = { 0.0, 0.099, 0.1, 0.1049, 0.105, 0.1051, 0.115, 0.125, 0.1249999,
        -0.1, -0.0999, -0.115, -0.125, 1.25, -3.35, 0.35, std::nan(""), 0.2 };
    double level = 0.0;
    unsigned state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        // Steps of up to ±0.0049 mV (0.049 mm): most stay inside a tenth, some cross one.
        level += (static_cast<double>(state >> 16 & 0x7fff) / 0x7fff - 0.5) * 0.0098;
        levels.push_back(level);
    }
    TMonitorPainter painter;
    for (size_t i = 0; i < levels.size(); ++i) {
        const int lead = static_cast<int>(i % 3);
        ASSERT_EQ(painter.levelTextOf(lead, levels[i]), TMonitorPainter::levelText(levels[i]))
            << "level " << levels[i] << " on lead " << lead;
    }
}
