#pragma once

#include "TRingSignal.h"

#include <cstdint>

// Keeps the newest `capacity` samples of each channel as int16. Sample i lives
// at ring position i mod capacity; the kept window is
// [max(0, length - capacity), length) and everything outside it reads as 0.
class TShortRingSignal : public TRingSignal<int16_t>
{
public:
    TShortRingSignal(int blockSize, int capacity, int channelCount, int samplingRate);
    ~TShortRingSignal() override;

    int getSample(int channel, int index) override { return stored(channel, index); }
    // Blocks past the last whole one are null; samples of a block that have
    // left the kept window read as 0, the rest come from the ring.
    int16_t* getBlock(int channel, int block) override;
    void appendInterleaved(const int16_t* frames, int byteCount) override;
    void appendChannels(int16_t** perChannel, int count) override;
    // Each value truncated toward zero and saturated to int16 (NaN gives 0).
    void appendChannelsDouble(double** perChannel, int count) override;
};
