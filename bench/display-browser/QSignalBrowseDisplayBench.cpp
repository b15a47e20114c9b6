#include "QSignalBrowseDisplay.h"
#include "TBeat.h"
#include "TChannel.h"
#include "TEcgFile.h"
#include "TMemoryBeatList.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const int kChannels = 14;
const int kRate = 500;
const int kSeconds = 3600;

QApplication& application()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_display_browser";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    return app;
}

// One hour of the demo recording, looped, in a sample file of its own,
// reopened read-only so that every page is read through the block cache.
struct TRecording
{
    TRecording()
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        path = dir.filePath("hour.vxecg").toStdString();
        QFile demo(SOURCE_ROOT "/res/ecg500.dat");
        if (!demo.open(QIODevice::ReadOnly))
            throw std::runtime_error("no demo recording");
        const QByteArray bytes = demo.readAll();
        const int frameBytes = 2 * kChannels;
        const int demoFrames = bytes.size() / frameBytes;
        if (demoFrames == 0)
            throw std::runtime_error("empty demo recording");
        {
            TEcgFile file(path, kChannels, kRate, TEcgFile::HeaderSize, true);
            int written = 0;
            const int total = kSeconds * kRate;
            while (written < total) {
                const int frames = std::min(demoFrames, total - written);
                file.appendInterleaved(
                    reinterpret_cast<const int16_t*>(bytes.constData()), frames * frameBytes);
                written += frames;
            }
            file.flush();
        }
        signal = std::make_unique<TEcgFile>(path, kChannels, kRate, TEcgFile::HeaderSize, false);
        static const char* names[] = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3",
            "V4", "V5", "V6", "CM5", "CR5" };
        for (int c = 0; c < kChannels; ++c)
            signal->channel(c)->setName(names[c]);
        signal->setRange(-300.0, 300.0);
        // A beat every 0.8 s.
        beats = std::make_unique<TMemoryBeatList>(signal.get(), kSeconds * 2);
        for (double t = 0.4; t < kSeconds; t += 0.8) {
            TBeat beat(0, signal.get());
            beat.startTime = t - 0.3;
            beat.duration = 0.8;
            beat.setGlobalValue(TBeat::GlobalBeatTime, t);
            beat.setGlobalValue(TBeat::GlobalRr, 0.8);
            beats->append(beat);
        }
    }

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<TEcgFile> signal;
    std::unique_ptr<TMemoryBeatList> beats;
};

TRecording& recording()
{
    static TRecording r;
    return r;
}

// Runs the paint handler over the picture, as a window's paint would.
void paint(QSignalBrowseDisplay& browser)
{
    const QPixmap shown = browser.grab(QRect(QPoint(0, 0), browser.picture().size()));
    benchmark::DoNotOptimize(shown.cacheKey());
}

// A full-screen review browser: 1600 × 900 pixels of picture.
std::unique_ptr<QSignalBrowseDisplay> makeBrowser(double speed)
{
    application();
    auto browser = std::make_unique<QSignalBrowseDisplay>();
    browser->resize(1600, 900 + QSignalBrowseDisplay::ScrollBarHeight);
    browser->show();
    browser->setSignal(recording().signal.get());
    browser->setBeatList(recording().beats.get());
    browser->setMouseMode(QSignalBrowseDisplay::MouseCaliper);
    browser->setSpeed(speed);
    paint(*browser);
    return browser;
}

// Paging through the hour: each page is painted for the first time, its
// samples read from the file (the block cache holds far less than an hour).
void BM_BrowserFirstPaint(benchmark::State& state)
{
    const double speed = state.range(0) / 10.0;
    auto browser = makeBrowser(speed);
    const double window = browser->visibleDuration();
    double start = 0.0;
    for (auto _ : state) {
        start += window;
        if (start + window > kSeconds)
            start = 0.0;
        browser->setStartTime(start);
        paint(*browser);
    }
    state.counters["window_s"] = window;
}
BENCHMARK(BM_BrowserFirstPaint)->Arg(125)->Arg(250)->Unit(benchmark::kMillisecond);

// The same page painted again (a colour, gain or caliper change).
void BM_BrowserRepaint(benchmark::State& state)
{
    const double speed = state.range(0) / 10.0;
    auto browser = makeBrowser(speed);
    browser->setStartTime(1800.0);
    paint(*browser);
    for (auto _ : state) {
        browser->refresh();
        paint(*browser);
    }
    state.counters["window_s"] = browser->visibleDuration();
}
BENCHMARK(BM_BrowserRepaint)->Arg(125)->Arg(250)->Unit(benchmark::kMillisecond);

} // namespace
