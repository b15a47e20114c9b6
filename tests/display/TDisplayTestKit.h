#pragma once

#include "TChannel.h"
#include "TShortRingSignal.h"
#include "TSignal.h"
#include "TVector.h"

#include <cstdint>
#include <memory>
#include <vector>

// A live ring signal of the given channels, named I, II, III, ... as the
// devices name them, scaled as the demo device is (±300 over 16 bits).
inline std::unique_ptr<TShortRingSignal> makeRing(int channels, int rate, int capacity = 1 << 16)
{
    static const char* names[] = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4",
        "V5", "V6", "CM5", "CR5", "XX1", "XX2" };
    auto signal = std::make_unique<TShortRingSignal>(512, capacity, channels, rate);
    for (int c = 0; c < channels; ++c)
        signal->channel(c)->setName(names[c]);
    signal->setRange(-300.0, 300.0);
    return signal;
}

// Appends count frames whose channel c sample i is value(c, i).
template <class F> void appendFrames(TSignal& signal, int count, F value)
{
    const int channels = signal.channelCount();
    std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(count));
    std::vector<int16_t*> pointers(channels);
    const int start = signal.length();
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < count; ++i)
            data[c][i] = static_cast<int16_t>(value(c, start + i));
        pointers[c] = data[c].data();
    }
    signal.appendChannels(pointers.data(), count);
}

// A small average beat with the accessors the displays read.
class TTestAverage
{
public:
    TTestAverage(TSignal* signal, int segmentLength)
        : m_signal(signal)
        , m_segmentLength(segmentLength)
    {
    }
    int segmentLength() const { return m_segmentLength; }
    TSignal* signal() const { return m_signal; }
    int beatCount() const { return m_beatCount; }
    bool hasReference() const { return m_hasReference; }
    double meanRR() const { return m_meanRR; }
    TVector channelAverage(int channel) const { return values(channel, 1.0); }
    TVector referenceAverage(int channel) const { return values(channel, 0.5); }

    int m_beatCount = 0;
    bool m_hasReference = false;
    double m_amplitude = 1000.0;
    double m_meanRR = 0.0;

private:
    // A triangle that peaks at 0.45 of the segment.
    TVector values(int channel, double factor) const
    {
        TVector v(m_segmentLength);
        const int peak = m_segmentLength * 45 / 100;
        for (int i = 0; i < m_segmentLength; ++i)
            v[i] = factor * m_amplitude * (channel + 1)
                * std::max(0.0, 1.0 - std::abs(i - peak) / (0.05 * m_segmentLength));
        return v;
    }

    TSignal* m_signal;
    int m_segmentLength;
};
