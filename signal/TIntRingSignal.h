#pragma once

#include "TRingSignal.h"

#include <cstdint>

// A ring of whole numbers in the int range: doubles appended are truncated
// toward zero and saturated (NaN gives 0) once, as getSample would give them,
// so that readers that look at a sample many times convert it only once.
// Blocks for the block cache are int16, saturated.
class TIntRingSignal : public TRingSignal<int>
{
public:
    TIntRingSignal(int blockSize, int capacity, int channelCount, int samplingRate);
    ~TIntRingSignal() override;

    int getSample(int channel, int index) override { return stored(channel, index); }
    int16_t* getBlock(int channel, int block) override;
    // Interleaved int16 frames, as a short ring takes them.
    void appendInterleaved(const int16_t* frames, int byteCount) override;
    void appendChannels(int16_t** perChannel, int count) override;
    void appendChannelsDouble(double** perChannel, int count) override;

    // The stored value, 0 outside the kept window.
    int value(int channel, int index) const { return stored(channel, index); }
};
