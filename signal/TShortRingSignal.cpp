/*
 * Stores samples in the base class's rings, which also advance the length and notify listeners,
 * while getBlock copies a block back out.
 */
#include "TShortRingSignal.h"

#include <algorithm>

TShortRingSignal::TShortRingSignal(int blockSize, int capacity, int channelCount, int samplingRate)
    : TRingSignal(blockSize, capacity, channelCount, samplingRate)
{
}

TShortRingSignal::~TShortRingSignal() = default;

int16_t* TShortRingSignal::getBlock(int channel, int block)
{
    if (block < 0 || block >= m_blockCount || channel < 0 || channel >= m_channelCount)
        return nullptr;
    // The caller owns this array; TSignal::freeBlock releases it with delete[].
    int16_t* samples = new int16_t[m_blockSize];
    const int low = std::max(0, m_length - m_capacity);
    const int first = block * m_blockSize;
    const int16_t* ring = m_ring[channel].get();
    for (int j = 0; j < m_blockSize; ++j) {
        const int i = first + j;
        // With capacity 10 and length 25, low is 15: in block 1 of size 8, samples 8 to 14 give 0
        // and sample 15 comes from slot 5.
        samples[j] = (i >= low && i < m_length) ? ring[i % m_capacity] : 0;
    }
    return samples;
}

void TShortRingSignal::appendInterleaved(const int16_t* frames, int byteCount)
{
    appendShortFrames(frames, byteCount);
}

void TShortRingSignal::appendChannels(int16_t** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}

void TShortRingSignal::appendChannelsDouble(double** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}
