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
    return savedBlock(channel, block);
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
