/*
 * Times how long the monitor display takes to redraw after each new 100 ms of a 14-channel signal.
 * The demo recording is split into one array per channel and looped block by block into a ring
 * signal that the display draws from, while a fixed average beat supplies the side panel and ST
 * marks. Filling the ring is kept out of the timing; only the redraw is measured. Each pass is
 * also clocked separately, because the median, 95th percentile and maximum cannot be had from the
 * framework's mean.
 */
#include "QSignalMonitorDisplay.h"
#include "TChannel.h"
#include "TDisplaySources.h"
#include "TShortRingSignal.h"
#include "TVector.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

const int kChannels = 14;
const int kRate = 500;
const int kBlock = kRate / 10; // 100 ms

QApplication& application()
{
    // Must precede the QApplication constructor, which reads the variable; a platform set by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication holds references to argc and argv for its whole life, so they are static like
    // the object itself.
    static int argc = 1;
    static char name[] = "bench_display";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    return app;
}

// The demo recording, one array per channel.
std::vector<std::vector<int16_t>> loadDemo()
{
    std::vector<std::vector<int16_t>> channels(kChannels);
    QFile file(SOURCE_ROOT "/res/ecg500.dat");
    // On failure the caller still gets 14 arrays, all empty, so it can look at demo[0] and find
    // zero frames.
    if (!file.open(QIODevice::ReadOnly))
        return channels;
    const QByteArray bytes = file.readAll();
    const int frames = bytes.size() / (2 * kChannels);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // Samples are interleaved by frame: channel 3 of frame 2 starts at byte 2 * (2 * 14 + 3) = 62.
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < frames; ++i)
            channels[c].push_back(qFromLittleEndian<qint16>(data + 2 * (i * kChannels + c)));
    return channels;
}

// A fixed one-second average with a reference and ST points on every lead.
class TBenchAverage : public TStMeasureSource
{
public:
    explicit TBenchAverage(TSignal* signal)
        : m_signal(signal)
        , m_values(kRate)
    {
        // A flat line with one pulse on samples 216 to 234, 38 ms wide at 500 samples/s.
        for (int i = 0; i < kRate; ++i)
            m_values[i] = i > 215 && i < 235 ? 3000.0 : 0.0;
    }
    int segmentLength() const { return kRate; }
    TSignal* signal() const { return m_signal; }
    int beatCount() const { return 20; }
    bool hasReference() const { return true; }
    double meanRR() const { return 0.8; }
    TVector channelAverage(int) const { return m_values; }
    TVector referenceAverage(int) const { return m_values; }
    bool stMeasurement(int, int* iso, int* j, int* st, double* level) override
    {
        *iso = 185;
        *j = 255;
        *st = 295;
        *level = -0.12;
        return true;
    }

private:
    TSignal* m_signal;
    TVector m_values;
};

} // namespace

// refresh() after each 100 ms block of a 14-lead live test at full HD with
// the average-beat panel and ST marks on; the GUI thread pays this per block.
static void BM_MonitorRefreshPerBlock(benchmark::State& state)
{
    // Qt needs the application object before any widget or pixmap is made.
    application();
    const std::vector<std::vector<int16_t>> demo = loadDemo();
    const int frames = static_cast<int>(demo[0].size());
    if (frames < kBlock) {
        state.SkipWithError("res/ecg500.dat missing");
        return;
    }
    TShortRingSignal signal(512, 1 << 16, kChannels, kRate);
    signal.setRange(-300.0, 300.0);
    const char* names[] = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5",
        "V6", "CM5", "CR5" };
    for (int c = 0; c < kChannels; ++c)
        signal.channel(c)->setName(names[c]);
    TBenchAverage average(&signal);

    // Declared after the signal and the average, so it is destroyed before the objects it was
    // given pointers to.
    QSignalMonitorDisplay display;
    display.resize(1920, 1080);
    display.show();
    display.setSignal(&signal);
    display.setAverageBeat(&average);
    display.setAverageBeatVisible(true);
    display.setStMeasureSource(&average);
    applyColorSchemeToMonitor(&display, "Black");

    std::vector<int16_t> block[kChannels];
    int16_t* pointers[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        block[c].resize(kBlock);
        // Stays valid because the blocks are not resized again.
        pointers[c] = block[c].data();
    }
    const bool renderOnly = state.range(0) == 1;
    QPixmap picture(1920, 1080);
    std::vector<double> times;
    int position = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The position wraps at the recording's end, even in the middle of a block.
        for (int i = 0; i < kBlock; ++i, position = (position + 1) % frames)
            for (int c = 0; c < kChannels; ++c)
                block[c][i] = demo[c][position];
        signal.appendChannels(pointers, kBlock);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (renderOnly) {
            // The painter's scope closes before the clock is read, so finishing the painting is
            // counted too.
            QPainter painter(&picture);
            display.render(painter, picture.size(), picture.widthMM());
        } else {
            display.refresh();
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // Sorted, the times can be picked by rank: of 600 passes, index 300 is the median and index
    // 570 the 95th percentile.
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    state.counters["max_ms"] = times.back();
}
// Argument 0: refresh as the window calls it (render, synchronous repaint);
// 1: the rendering alone into a picture, without the repaint.
BENCHMARK(BM_MonitorRefreshPerBlock)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);
