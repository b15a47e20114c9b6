/*
 * Times SignalGraphic::draw on one recorded ECG page for two devices, a PDF written to memory and
 * a 300 dpi raster image. Each benchmark makes the application, checks that the demo recording has
 * loaded, configures a graphic through setUp and draws into the rectangle that pageRect derives
 * from the device. The application and the recording are function-local statics shared by both
 * benchmarks, so neither start-up nor loading falls inside a timed loop.
 */
#include "SignalGraphic.h"
#include "TPaperTestKit.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

QGuiApplication& application()
{
    // The platform is chosen before the application is constructed, because Qt reads the variable
    // then; a value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they are static and live as long as it
    // does.
    static int argc = 1;
    static char name[] = "bench_reports";
    static char* argv[] = { name, nullptr };
    static QGuiApplication app(argc, argv);
    return app;
}

TDemoRecording& demo()
{
    static TDemoRecording recording;
    // The static initializer runs load() once. Its result is dropped, and the benchmarks detect a
    // failure by the null signal.
    static const bool loaded = recording.load();
    (void)loaded;
    return recording;
}

// 12 leads × 10 s at 25 mm/s and 10 mm/mV, with the average-beat panel, the RR
// ruler and the pulses: 30 + 250 + 7 mm wide, 180 mm high.
void setUp(SignalGraphic& graphic, TTraceStroke stroke)
{
    graphic.signal = demo().signal.get();
    graphic.beats = demo().beats.get();
    graphic.averageBeat = demo().average.get();
    graphic.setChannels({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
    graphic.showCalibration = true;
    graphic.heartRateText = "HR %1 bpm";
    graphic.stroke = stroke;
}

QRect pageRect(const QPaintDevice& device)
{
    // The horizontal density also scales the heights, so the device needs square pixels. The
    // 3508-pixel, 297 mm image gives 11.81 pixels per mm: a rectangle at (59, 177), 3389 by 2126.
    const double perMm = static_cast<double>(device.width()) / device.widthMM();
    return QRect(static_cast<int>(5 * perMm), static_cast<int>(15 * perMm),
        static_cast<int>(287 * perMm), static_cast<int>(180 * perMm));
}

// One A4 landscape PDF page in memory; "kB" is the size of the file.
void BM_PdfPage(benchmark::State& state)
{
    application();
    if (demo().signal == nullptr) {
        state.SkipWithError("res/ecg500.dat missing");
        return;
    }
    SignalGraphic graphic;
    setUp(graphic, state.range(0) == 1 ? TTraceStroke::LinePerSample : TTraceStroke::Polyline);
    // This must follow setUp, which fills in the twelve leads.
    if (state.range(0) == 2)
        graphic.setChannels({});
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner scope destroys the painter and then the writer, so the PDF is complete
            // before its size is read.
            QPdfWriter pdf(&buffer);
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setPageOrientation(QPageLayout::Landscape);
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf.setResolution(300);
            QPainter painter(&pdf);
            graphic.draw(painter, pageRect(pdf));
        }
        bytes = buffer.size();
    }
    state.counters["kB"] = bytes / 1024.0;
    const char* labels[] = { "one polyline per row", "one line per sample", "grid only" };
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_PdfPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same page on a 300 dpi A4 landscape image (the stage print's device).
void BM_Image300Dpi(benchmark::State& state)
{
    application();
    if (demo().signal == nullptr) {
        state.SkipWithError("res/ecg500.dat missing");
        return;
    }
    SignalGraphic graphic;
    setUp(graphic, TTraceStroke::Polyline);
    QImage image(3508, 2480, QImage::Format_RGB32);
    // 11811 dots per metre is 300 dpi; pageRect depends on it through widthMM().
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    for (auto _ : state) {
        QPainter painter(&image);
        graphic.draw(painter, pageRect(image));
    }
}
BENCHMARK(BM_Image300Dpi)->Unit(benchmark::kMillisecond);

} // namespace
