/*
 * Draws real ECG samples through the sweep display and the beat display and checks the resulting
 * pixels. loadDemo() fills a signal from the recording, a peak search on channel 1 picks one beat,
 * and TSingleBeat cuts segments around that peak to serve as the average beat and the source of
 * its ST measurement. The test grabs the sweep once per colour scheme, compares background and
 * trace colours, and ends with the beat display on a signal of its own. The displays are handed
 * plain pointers, so signal and beat are declared before them and outlive them.
 */
#include "QBeatDisplay.h"
#include "QSignalMonitorDisplay.h"
#include "TDisplaySources.h"
#include "TDisplayTestKit.h"

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

const int kChannels = 14;
const int kRate = 500;

// The demo recording: interleaved little-endian 16-bit frames of 14 channels.
bool loadDemo(TSignal& signal, double seconds)
{
    QFile file(SOURCE_ROOT "/res/ecg500.dat");
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // The integer division drops an incomplete last frame, and a file shorter than the request
    // gives fewer frames. At 28 bytes a frame, 3 s ask for 1500 frames, or 42000 bytes.
    const int frames = std::min<int>(bytes.size() / (2 * kChannels), seconds * kRate);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    appendFrames(signal, frames,
        [&](int c, int i) { return qFromLittleEndian<qint16>(data + 2 * (i * kChannels + c)); });
    return frames > 0;
}

// One beat of the recording as the average, so the panel shows real data.
class TSingleBeat : public TStMeasureSource
{
public:
    TSingleBeat(TSignal* signal, int r)
        : m_signal(signal)
        , m_r(r)
    {
    }
    int segmentLength() const { return kRate; }
    TSignal* signal() const { return m_signal; }
    int beatCount() const { return 1; }
    bool hasReference() const { return true; }
    double meanRR() const { return 0.8; }
    TVector channelAverage(int channel) const { return segment(channel, 0); }
    // The reference is the stretch 400 samples after the beat, 0.8 s at this rate, which matches
    // meanRR().
    TVector referenceAverage(int channel) const { return segment(channel, 4 * kRate / 5); }

    // Works with indices inside the segment, where the peak sits at 225: iso is 185, j 255 and st
    // 295. The level is a difference of two samples, so the mean that segment() takes off cancels
    // out.
    bool stMeasurement(int channel, int* iso, int* j, int* st, double* level) override
    {
        const int pre = kRate * 45 / 100;
        *iso = pre - 40;
        *j = pre + 30;
        *st = pre + 70;
        const TVector v = channelAverage(channel);
        *level = (v[*st] - v[*iso]) * m_signal->unitsPerLsb();
        return true;
    }

private:
    TVector segment(int channel, int shift) const
    {
        TVector v(kRate);
        // Puts the peak 225 samples, or 0.45 s, into the segment. A peak at 749 gives a start of
        // 524, or 924 for the reference, whose last sample is 1423 and so lies within 3 s of
        // signal.
        const int start = m_r + shift - kRate * 45 / 100;
        m_signal->getSamples(channel, start, kRate, v.values());
        const double mean = TVector::mean(v);
        for (int i = 0; i < kRate; ++i)
            v[i] -= mean;
        return v;
    }

    TSignal* m_signal;
    int m_r;
};

// Counts the pixels of every third row and column and returns the most frequent colour. On a tie
// the lowest QRgb value wins, since the map is ordered and only a larger count replaces the best.
// The image must not be empty.
QColor dominantColor(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ++counts[image.pixel(x, y)];
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    return QColor::fromRgb(best->first);
}

// One lead of a real beat with its cursors and annotations.
void checkBeatDisplay()
{
    auto signal = makeRing(kChannels, kRate);
    ASSERT_TRUE(loadDemo(*signal, 3.0));
    int r = kRate;
    // Searching samples 250 to 749 keeps the start of the segment at 25 or later.
    for (int i = kRate / 2; i < 3 * kRate / 2; ++i)
        if (std::abs(signal->getSample(1, i)) > std::abs(signal->getSample(1, r)))
            r = i;
    TSingleBeat beat(signal.get(), r);
    QBeatDisplay display;
    display.resize(600, 500);
    display.show();
    display.setAverageBeat(&beat);
    display.setChannel(7);
    const double cursors[][2] = { { QBeatDisplay::POn, 0.28 }, { QBeatDisplay::QrsOn, 0.41 },
        { QBeatDisplay::QrsOff, 0.51 }, { QBeatDisplay::TOff, 0.84 },
        { QBeatDisplay::TPeak, 0.70 } };
    for (const auto& c : cursors)
        display.setCursorPosition(static_cast<int>(c[0]), c[1]);
    display.refresh();
    const QImage image = display.grab().toImage();
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        image.save(folder + "/beat-V2.png");
    // The black trace crosses the centre column band.
    int black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 200; x < 400; ++x)
            black += image.pixelColor(x, y) == QColor(Qt::black) ? 1 : 0;
    EXPECT_GT(black, 100);
}

} // namespace

// A 14-lead sweep of the demo recording in each scheme at full HD, and one
// beat of it in the beat display. Saved as PNG files when VX_SCREENSHOT_DIR
// names a folder.
TEST(DemoSweep, FourteenLeadsInEachSchemeAndOneBeat)
{
    auto signal = makeRing(kChannels, kRate);
    ASSERT_TRUE(loadDemo(*signal, 25.0)) << "res/ecg500.dat missing";
    int r = kRate;
    for (int i = kRate / 2; i < 3 * kRate / 2; ++i)
        if (std::abs(signal->getSample(1, i)) > std::abs(signal->getSample(1, r)))
            r = i;
    TSingleBeat beat(signal.get(), r);

    QSignalMonitorDisplay display;
    display.resize(1920, 1080);
    display.show();
    display.setSignal(signal.get());
    display.setAverageBeat(&beat);
    display.setAverageBeatVisible(true);
    display.setStMeasureSource(&beat);
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    for (const QString& name : colorSchemeNames()) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(applyColorSchemeToMonitor(&display, name));
        const QImage image = display.grab().toImage();
        if (!folder.isEmpty())
            image.save(folder + "/sweep-" + name + ".png");
        const TDisplayColorMap& scheme = colorSchemeTable().at(name);
        EXPECT_EQ(dominantColor(image), scheme.at(DisplayColor::Background));
        // Every lead row holds trace pixels.
        const QColor trace = scheme.at(DisplayColor::Trace);
        // Integer division makes a row 77 pixels high; the last one covers 1002 to 1078, inside
        // the image. Sampling every second column looks at 750 of them per row.
        for (int row = 0; row < kChannels; ++row) {
            int hits = 0;
            const int top = 1080 * row / kChannels;
            for (int y = top; y < top + 1080 / kChannels; ++y)
                for (int x = 400; x < 1900; x += 2)
                    hits += image.pixelColor(x, y) == trace ? 1 : 0;
            EXPECT_GT(hits, 300) << "row " << row;
        }
    }
    SCOPED_TRACE("beat display");
    checkBeatDisplay();
}
