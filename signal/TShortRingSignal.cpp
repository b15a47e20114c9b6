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
    int16_t* samples = new int16_t[m_blockSize];
    const int low = std::max(0, m_length - m_capacity);
    const int first = block * m_blockSize;
    const int16_t* ring = m_ring[channel].get();
    for (int j = 0; j < m_blockSize; ++j) {
        const int i = first + j;
        samples[j] = (i >= low && i < m_length) ? ring[i % m_capacity] : 0;
    }
    return samples;
}

void TShortRingSignal::appendInterleaved(const int16_t* frames, int byteCount)
{
    const int n = byteCount > 0 ? byteCount / (m_channelCount * 2) : 0;
    // A channel at a time, in stretches up to the ring's end.
    const int channels = m_channelCount;
    for (int c = 0; c < channels; ++c) {
        int16_t* ring = m_ring[c].get();
        int pos = m_writePos;
        for (int f = 0; f < n;) {
            const int run = std::min(n - f, m_capacity - pos);
            const int16_t* from = frames + static_cast<size_t>(f) * channels + c;
            for (int k = 0; k < run; ++k)
                ring[pos + k] = from[static_cast<size_t>(k) * channels];
            f += run;
            pos += run;
            if (pos == m_capacity)
                pos = 0;
        }
    }
    m_writePos = static_cast<int>((static_cast<long long>(m_writePos) + n) % m_capacity);
    appended(n);
}

void TShortRingSignal::appendChannels(int16_t** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}

void TShortRingSignal::appendChannelsDouble(double** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}
