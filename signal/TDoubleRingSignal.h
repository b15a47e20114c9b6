#pragma once

#include "TRingSignal.h"

#include <cstdint>

// The double counterpart of TShortRingSignal (the wavelet scales and other
// intermediate results). getSample truncates toward zero, saturating to the
// int range; blocks for the block cache are int16, saturated.
class TDoubleRingSignal : public TRingSignal<double>
{
public:
    TDoubleRingSignal(int blockSize, int capacity, int channelCount, int samplingRate);
    ~TDoubleRingSignal() override;

    int getSample(int channel, int index) override;
    int16_t* getBlock(int channel, int block) override;
    // Interleaved doubles: frames = byteCount / (channelCount * 8).
    void appendInterleaved(const int16_t* frames, int byteCount) override;
    // The arrays are read as doubles (each pointer is a double array cast to
    // int16_t*); appendChannelsDouble is the typed way to say the same.
    void appendChannels(int16_t** perChannel, int count) override;
    void appendChannelsDouble(double** perChannel, int count) override;

    // The stored double, 0.0 outside the kept window.
    double value(int channel, int index) const { return stored(channel, index); }
};
