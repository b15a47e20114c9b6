/*
 * Keeps samples as doubles in the base class's ring and narrows them only when they are read as
 * int or int16 blocks.
 */
#include "TDoubleRingSignal.h"

#include "TSampleConversion.h"

#include <algorithm>
#include <cstring>

TDoubleRingSignal::TDoubleRingSignal(
    int blockSize, int capacity, int channelCount, int samplingRate)
    : TRingSignal(blockSize, capacity, channelCount, samplingRate)
{
    m_resolution = 64;
    setRange(-1.0, 1.0);
}

TDoubleRingSignal::~TDoubleRingSignal() = default;

int TDoubleRingSignal::getSample(int channel, int index)
{
    return clampToInt(value(channel, index));
}

int16_t* TDoubleRingSignal::getBlock(int channel, int block)
{
    return savedBlock(channel, block);
}

void TDoubleRingSignal::appendInterleaved(const int16_t* frames, int byteCount)
{
    // The parameter type says int16, but a frame is one double per channel: with 2 channels a
    // frame is 16 bytes, so 40 bytes give 2 frames and the last 8 are ignored.
    const int frameBytes = m_channelCount * static_cast<int>(sizeof(double));
    const int n = byteCount > 0 ? byteCount / frameBytes : 0;
    const char* bytes = reinterpret_cast<const char*>(frames);
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < m_channelCount; ++c) {
            double v;
            // Copied bytewise because an int16 pointer need not be aligned for a double.
            std::memcpy(&v, bytes + static_cast<size_t>(f) * frameBytes + c * sizeof(double),
                sizeof(double));
            m_ring[c][m_writePos] = v;
        }
        // Moves on only after every channel is written, since they share m_writePos.
        nextFrame();
    }
    appended(n);
}

void TDoubleRingSignal::appendChannels(int16_t** perChannel, int count)
{
    appendChannelsDouble(reinterpret_cast<double**>(perChannel), count);
}

void TDoubleRingSignal::appendChannelsDouble(double** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}
