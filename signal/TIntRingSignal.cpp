#include "TIntRingSignal.h"

#include "TSampleConversion.h"

TIntRingSignal::TIntRingSignal(int blockSize, int capacity, int channelCount, int samplingRate)
    : TRingSignal(blockSize, capacity, channelCount, samplingRate)
{
    m_resolution = 32;
    setRange(-1.0, 1.0);
}

TIntRingSignal::~TIntRingSignal() = default;

int16_t* TIntRingSignal::getBlock(int channel, int block)
{
    if (block < 0 || block >= m_blockCount || channel < 0 || channel >= m_channelCount)
        return nullptr;
    int16_t* samples = new int16_t[m_blockSize];
    const int first = block * m_blockSize;
    for (int j = 0; j < m_blockSize; ++j)
        samples[j] = clampToInt16(value(channel, first + j));
    return samples;
}

void TIntRingSignal::appendInterleaved(const int16_t* frames, int byteCount)
{
    const int n = byteCount > 0 ? byteCount / (m_channelCount * 2) : 0;
    for (int f = 0; f < n; ++f) {
        const int16_t* frame = frames + static_cast<size_t>(f) * m_channelCount;
        for (int c = 0; c < m_channelCount; ++c)
            m_ring[c][m_writePos] = frame[c];
        nextFrame();
    }
    appended(n);
}

void TIntRingSignal::appendChannels(int16_t** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}

void TIntRingSignal::appendChannelsDouble(double** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}
