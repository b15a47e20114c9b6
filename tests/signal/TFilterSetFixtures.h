#pragma once

#include "TChannel.h"
#include "TShortRingSignal.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// Shared fixtures of the filter-chain tests: rings filled from a wave function,
// and the amplitude of one frequency in a stretch of a signal.
namespace TFilterSetFixtures {

const double Pi = 3.14159265358979323846;

inline void appendWave(TSignal& ring, int count, const std::function<double(int, int)>& wave)
{
    const int channels = ring.channelCount();
    std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(count));
    std::vector<int16_t*> pointers;
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < count; ++i)
            data[c][i] = static_cast<int16_t>(std::lround(wave(c, ring.length() + i)));
        pointers.push_back(data[c].data());
    }
    ring.appendChannels(pointers.data(), count);
}

// A ring large enough never to wrap, with channel names, resolution and range set.
inline std::unique_ptr<TShortRingSignal> makeSource(
    int rate, int channels, int blockSize = 256, int capacityBlocks = 2000)
{
    auto ring
        = std::make_unique<TShortRingSignal>(blockSize, blockSize * capacityBlocks, channels, rate);
    ring->setResolution(12);
    ring->setRange(-5.0, 5.0);
    const char* names[] = { "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5",
        "V6", "CM5", "CR5", "X", "Y" };
    for (int c = 0; c < channels; ++c)
        ring->channel(c)->setName(names[c]);
    return ring;
}

// Amplitude of the sine of `frequency` in samples [start, start + count) of a
// channel, by projection (count should span whole periods).
inline double amplitude(TSignal& signal, int channel, int start, int count, double frequency)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i) {
        const double v = signal.getSample(channel, start + i);
        const double phase = 2.0 * Pi * frequency * i / signal.samplingRate();
        re += v * std::cos(phase);
        im += v * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / count;
}

} // namespace TFilterSetFixtures
