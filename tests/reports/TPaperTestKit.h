#pragma once

#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatDetector.h"
#include "TBeatListener.h"
#include "TChannel.h"
#include "TDecimator.h"
#include "TMemoryBeatList.h"
#include "TShortRingSignal.h"
#include "TWaveletQrsDetector.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// 11800 dots a metre (299.7 dpi): 11.8 pixels a millimetre exactly, so sizes in
// multiples of 5 mm are whole pixels and the device reports whole millimetres.
constexpr int kPaperDotsPerMeter = 11800;
constexpr double kPaperPixelsPerMm = 11.8;

inline QImage paperImage(int widthMM, int heightMM, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(static_cast<int>(widthMM * kPaperPixelsPerMm + 0.5),
        static_cast<int>(heightMM * kPaperPixelsPerMm + 0.5), format);
    image.setDotsPerMeterX(kPaperDotsPerMeter);
    image.setDotsPerMeterY(kPaperDotsPerMeter);
    image.fill(Qt::gray);
    return image;
}

// An in-memory signal scaled as the devices are (±300 over 16 bits, so 1 mV
// is about 109 steps), channel c sample i = value(c, i).
inline std::unique_ptr<TShortRingSignal> paperSignal(
    int channels, int rate, int samples, const std::function<int(int, int)>& value)
{
    static const char* names[] = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4",
        "V5", "V6", "CM5", "CR5" };
    auto signal = std::make_unique<TShortRingSignal>(512, std::max(samples, 512), channels, rate);
    for (int c = 0; c < channels; ++c) {
        const std::string name = c < 14 ? names[c] : "X" + std::to_string(c);
        signal->channel(c)->setName(name.c_str());
    }
    signal->setRange(-300.0, 300.0);
    std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(samples));
    std::vector<int16_t*> pointers(channels);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < samples; ++i)
            data[c][i] = static_cast<int16_t>(value(c, i));
        pointers[c] = data[c].data();
    }
    if (samples > 0)
        signal->appendChannels(pointers.data(), samples);
    return signal;
}

// The demo recording (res/ecg500.dat: 14 channels of 16-bit little-endian
// frames at 500 Hz), its beats as the engine's detector finds them and their
// average.
struct TDemoRecording : TBeatListener
{
    static constexpr int Channels = 14;
    static constexpr int Rate = 500;

    std::unique_ptr<TShortRingSignal> signal;
    std::unique_ptr<TShortRingSignal> analysis; // 250 Hz; the beats point to it
    std::unique_ptr<TMemoryBeatList> beats;
    std::unique_ptr<TAverageBeat> average;

    bool load()
    {
        QFile file(SOURCE_ROOT "/res/ecg500.dat");
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        const int frames = bytes.size() / (2 * Channels);
        if (frames < Rate)
            return false;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        signal = paperSignal(Channels, Rate, frames,
            [&](int c, int i) { return qFromLittleEndian<qint16>(data + 2 * (i * Channels + c)); });
        beats = std::make_unique<TMemoryBeatList>(signal.get(), 10000);
        average = std::make_unique<TAverageBeat>(signal.get(), 10.0);
        analysis = std::make_unique<TShortRingSignal>(4096, frames, Channels, 250);
        TDecimator decimator(Rate / 250);
        decimator.setSource(signal.get(), 0);
        decimator.setDestination(analysis.get());
        decimator.process();
        TWaveletQrsDetector detector;
        detector.setBeatList(beats.get());
        detector.addListener(this);
        detector.init(analysis.get(), 0.0, 0.0);
        detector.update();
        detector.clear();
        return beats->count() > 0;
    }
    void onBeat(TBeatDetector*, TBeat& beat) override
    {
        if (beat.valid)
            average->addBeat(beat);
    }
};

// Where a test leaves the pictures a person looks at: $VX_PREVIEW_DIR when
// set, else nowhere (the caller's temporary folder).
inline QString previewPath(const QString& fallbackDir, const QString& name)
{
    const QString dir = qEnvironmentVariable("VX_PREVIEW_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        return dir + "/" + name;
    }
    return fallbackDir + "/" + name;
}
