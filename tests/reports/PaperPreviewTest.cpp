// Whole pages as a reader sees them: the demo recording's 12 leads and a
// stress test's five trends. Set VX_PREVIEW_DIR to keep the PNGs.
#include "PlotGraphic.h"
#include "SignalGraphic.h"
#include "TPaperTestKit.h"
#include "TReportFont.h"
#include "TResultSet.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Both helpers copy a trend, read by index, into the parallel vectors that setData takes: element
// i of each comes from the same sample. An empty trend gives empty vectors.
std::vector<double> xs(const TResultTrend& trend)
{
    std::vector<double> v;
    for (int i = 0; i < trend.count(); ++i)
        v.push_back(trend.x(i));
    return v;
}

std::vector<double> ys(const TResultTrend& trend)
{
    std::vector<double> v;
    for (int i = 0; i < trend.count(); ++i)
        v.push_back(trend.y(i));
    return v;
}

// A 30-minute treadmill test: 3 min rest, seven 3-minute stages, 6 min
// recovery; heart rate every 5 s, pressures every stage, ST of V5 sinking to
// -0.15 mV at peak.
void fillStressResults(TResultSet& results)
{
    // Times are in seconds: 1440 is 180 of rest plus 7 × 180 of stages, and 1800 adds 360 of
    // recovery.
    const double rest = 180.0;
    const double peak = 1440.0;
    const double end = 1800.0;
    // Share of the exercise done: at 810 s it is 630 / 1260 = 0.5. From the peak on it is 0 again,
    // so the curves below bring their own decay for the recovery.
    auto effort = [&](double t) {
        return t < rest ? 0.0 : t < peak ? (t - rest) / (peak - rest) : 0.0;
    };
    auto heartRate = [&](double t) {
        if (t < rest)
            return 72.0 + 2.0 * std::sin(t / 17.0);
        if (t < peak)
            return 72.0 + 96.0 * effort(t) + 3.0 * std::sin((t - rest) / 23.0);
        // The recovery starts at 95 + 73 = 168, where the ramp of 72 + 96 ends, and sinks to about
        // 96 by 1800 s.
        return 95.0 + 73.0 * std::exp(-(t - peak) / 90.0);
    };
    for (double t = 0.0; t <= end; t += 5.0) {
        results.m_BPMTrend->append(t, heartRate(t));
        const double st = t < peak ? -0.15 * effort(t) : -0.15 * std::exp(-(t - peak) / 120.0);
        results.m_STLevelTrend[10]->append(t, st);
    }
    // Ten readings, at 60, 240 and so on to 1680 s. Both pressures are appended in the same turn,
    // so they share count and times, which the pairs plot below relies on.
    for (double t = 60.0; t <= end; t += 180.0) {
        const double e = t < peak ? effort(t) : 0.4 * std::exp(-(t - peak) / 150.0);
        const double sys = 120.0 + 75.0 * e;
        const double dia = 78.0 + 8.0 * e;
        results.m_sysBPTrend->append(t, sys);
        results.m_diaBPTrend->append(t, dia);
        // The highest product falls at 1320 s: about 157 × 188 = 29 500, just inside the plot's 0
        // to 30000 axis.
        results.m_DPTrend->append(t, heartRate(t) * sys);
    }
    const double mets[] = { 1.0, 4.6, 7.0, 10.1, 12.9, 15.0, 16.5, 18.3 };
    for (double t = 0.0; t <= end; t += 30.0) {
        // Entry 0 serves rest and recovery, 1 to 7 the stages: 1410 s gives 1 + 6 = 7, hence 18.3,
        // and 1440 s returns to 0. The min below keeps the index inside the table.
        const int stage = t < rest ? 0 : t < peak ? 1 + static_cast<int>((t - rest) / 180.0) : 0;
        results.m_METSTrend->append(t, mets[std::min(stage, 7)]);
    }
}

} // namespace

TEST(PaperPreview, TwelveLeadsOfTheDemoRecording)
{
    TDemoRecording demo;
    ASSERT_TRUE(demo.load()) << "res/ecg500.dat missing";
    ASSERT_GT(demo.average->beatCount(), 0);
    SignalGraphic graphic;
    // The graphic gets plain pointers to what demo owns; demo is declared first and so outlives
    // it.
    graphic.signal = demo.signal.get();
    graphic.beats = demo.beats.get();
    graphic.averageBeat = demo.average.get();
    graphic.setChannels({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
    graphic.showCalibration = true;
    graphic.heartRateText = "HR %1 bpm";
    graphic.startTime = 2.0;
    // ST 80 ms after the R wave against 80 ms before it, in mm at 10 mm/mV.
    const int pre = demo.average->preSamples();
    for (int c = 0; c < 12; ++c) {
        const TVector v = demo.average->channelAverage(c);
        // 40 samples for 80 ms means 500 samples a second. A drop of 0.1 mV shows as -1 mm.
        graphic.setChannelValue(c, (v[pre + 40] - v[pre - 40]) * demo.signal->unitsPerLsb() * 10.0);
    }

    // 290 × 200 mm at 300 dpi: a 30 mm panel, 253 mm (10.1 s) of traces, the pulse.
    QImage page = paperImage(290, 200);
    {
        QPainter painter(&page);
        graphic.draw(painter, page.rect());
    }
    QTemporaryDir dir;
    EXPECT_TRUE(page.save(previewPath(dir.path(), "ecg-12-leads.png")));
    // The panel and the first beats at full resolution.
    const QRect detail(
        0, 0, static_cast<int>(75 * kPaperPixelsPerMm), static_cast<int>(45 * kPaperPixelsPerMm));
    EXPECT_TRUE(page.copy(detail).save(previewPath(dir.path(), "ecg-12-leads-detail.png")));

    // The same page as a PDF, as the full report prints it.
    {
        // At the block's end the painter goes first, then the writer, so the PDF is complete
        // before its size is read.
        QPdfWriter pdf(previewPath(dir.path(), "ecg-12-leads.pdf"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(300);
        QPainter painter(&pdf);
        // Read after page size, orientation, margins and resolution are set, as the width depends
        // on them: about 11.8 pixels a mm. With its offsets the drawing ends at 293 × 205 mm,
        // inside A4's 297 × 210.
        const double perMm = static_cast<double>(pdf.width()) / pdf.widthMM();
        graphic.draw(painter,
            QRect(static_cast<int>(3 * perMm), static_cast<int>(5 * perMm),
                static_cast<int>(290 * perMm), static_cast<int>(200 * perMm)));
    }
    QFile pdfFile(previewPath(dir.path(), "ecg-12-leads.pdf"));
    EXPECT_GT(pdfFile.size(), 10000);

    // Every row carries a trace: dark pixels along each 16.7 mm band.
    const int rowHeight = page.height() / 12;
    // The sample is 200 columns from the middle of the page. More than 200 near-black pixels means
    // over one a column on average, so this proves ink in the row, not the shape of the wave.
    for (int row = 0; row < 12; ++row) {
        int dark = 0;
        for (int y = row * rowHeight; y < (row + 1) * rowHeight; ++y)
            for (int x = page.width() / 2; x < page.width() / 2 + 200; ++x)
                dark += qGray(page.pixel(x, y)) < 40 ? 1 : 0;
        EXPECT_GT(dark, 200) << "row " << row;
    }
}

TEST(PaperPreview, FiveTrendsOfAStressTest)
{
    TResultSet results;
    fillStressResults(results);
    const double duration = 1800.0;

    // A4 portrait at 300 dpi, the five plots stacked as on the trend page.
    QImage page = paperImage(210, 295);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setFont(TReportFont::font(10, true));
    const int left = static_cast<int>(10 * kPaperPixelsPerMm);
    const int width = static_cast<int>(190 * kPaperPixelsPerMm);
    const int height = static_cast<int>(50 * kPaperPixelsPerMm);
    const int gap = static_cast<int>(7 * kPaperPixelsPerMm);
    int top = static_cast<int>(10 * kPaperPixelsPerMm);
    // Writes the caption 10 pixels above the frame, then moves top down by 57 mm for the next one.
    // Each call takes a new place, so it must run once a plot and in page order: the frames start
    // at 10, 67, 124, 181 and 238 mm.
    auto field = [&](const char* caption) {
        painter.setPen(Qt::black);
        painter.drawText(left, top - 10, caption);
        const QRect r(left, top, width, height);
        top += height + gap;
        return r;
    };

    PlotGraphic hr;
    hr.setData(xs(*results.m_BPMTrend), ys(*results.m_BPMTrend));
    hr.setXFormat("mm:ss");
    hr.setXRange(0.0, duration);
    hr.setYRange(50.0, 200.0);
    hr.setYFormat("%.0f");
    hr.showXLabels = false;
    hr.draw(&painter, field("FC"));

    std::vector<double> bpX;
    std::vector<double> bpY;
    // Systolic and diastolic alternate at the same time, so samples 2i and 2i + 1 form the pair
    // that the style joins into one bar.
    for (int i = 0; i < results.m_sysBPTrend->count(); ++i) {
        bpX.insert(bpX.end(), { results.m_sysBPTrend->x(i), results.m_diaBPTrend->x(i) });
        bpY.insert(bpY.end(), { results.m_sysBPTrend->y(i), results.m_diaBPTrend->y(i) });
    }
    PlotGraphic bp;
    bp.setData(bpX, bpY);
    bp.style = PlotGraphic::Pairs;
    bp.setXFormat("mm:ss");
    bp.setXRange(0.0, duration);
    bp.setYRange(50.0, 250.0);
    bp.setYFormat("%.0f");
    bp.showXLabels = false;
    bp.draw(&painter, field("PA"));

    PlotGraphic dp;
    dp.setData(xs(*results.m_DPTrend), ys(*results.m_DPTrend));
    dp.style = PlotGraphic::Points;
    dp.setXFormat("mm:ss");
    dp.setXRange(0.0, duration);
    dp.setYRange(0.0, 30000.0);
    dp.setYFormat("%.0f");
    dp.showXLabels = false;
    dp.draw(&painter, field("DP"));

    PlotGraphic st;
    st.setData(xs(*results.m_STLevelTrend[10]), ys(*results.m_STLevelTrend[10]));
    st.setXFormat("mm:ss");
    st.setXRange(0.0, duration);
    st.setYRange(-0.5, 0.5);
    st.setYFormat("%.1f");
    st.showXLabels = false;
    st.draw(&painter, field("ST (V5)"));

    // Kept in a variable because max_element needs both iterators from one vector, and each call
    // of ys returns a new one. The axis ends at ceil(18.3 + 1) = 20, which leaves room over the
    // curve.
    const std::vector<double> metsY = ys(*results.m_METSTrend);
    PlotGraphic mets;
    mets.setData(xs(*results.m_METSTrend), metsY);
    mets.setXFormat("mm:ss");
    mets.setXRange(0.0, duration);
    mets.setYRange(0.0, std::ceil(*std::max_element(metsY.begin(), metsY.end()) + 1.0));
    mets.setYFormat("%.0f");
    const QRect metsField = field("METS");
    mets.draw(&painter, metsField);
    // This painter has no block of its own, so it is ended by hand before the image is saved and
    // copied.
    painter.end();

    QTemporaryDir dir;
    EXPECT_TRUE(page.save(previewPath(dir.path(), "stress-trends.png")));
    // From 230 mm down to the page's end: the left part of the METS plot, the one with time
    // labels.
    const QRect detail(0, static_cast<int>(230 * kPaperPixelsPerMm),
        static_cast<int>(100 * kPaperPixelsPerMm), static_cast<int>(65 * kPaperPixelsPerMm));
    EXPECT_TRUE(page.copy(detail).save(previewPath(dir.path(), "stress-trends-detail.png")));
    // Every plot has the same physical frame: 10 mm of labels, 5 mm of times.
    EXPECT_EQ(mets.plotArea().left() - metsField.left(), static_cast<int>(10 * kPaperPixelsPerMm));
    EXPECT_EQ(
        metsField.bottom() - mets.plotArea().bottom(), static_cast<int>(5 * kPaperPixelsPerMm));
    // With its time labels off, the plot keeps no band below: grid and value labels end on the
    // same row.
    EXPECT_EQ(hr.plotArea().bottom(), hr.valueLabelArea().bottom());
}
