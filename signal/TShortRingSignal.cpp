#include "TShortRingSignal.h"

#include "TError.h"
#include "TSampleConversion.h"

#include <algorithm>

TShortRingSignal::TShortRingSignal(int blockSize, int capacity, int channelCount, int samplingRate)
    : TSignal(channelCount, samplingRate, blockSize)
    , m_capacity(capacity)
{
    if (capacity < 1)
        throw TError("Invalid ring capacity");
    // Not cleared: a ring position is never read before it is written.
    for (int c = 0; c < m_channelCount; ++c)
        m_ring[c].reset(new int16_t[capacity]);
}

TShortRingSignal::~TShortRingSignal() = default;

int TShortRingSignal::getSample(int channel, int index)
{
    if (channel < 0 || channel >= m_channelCount || index < 0 || index >= m_length
        || index < m_length - m_capacity)
        return 0;
    // Counted back from the write position: cheaper than index % capacity.
    int pos = m_writePos - (m_length - index);
    if (pos < 0)
        pos += m_capacity;
    return m_ring[channel][pos];
}

void TShortRingSignal::getSamples(int channel, int start, int count, double* out)
{
    if (count < 1)
        return;
    const int low = std::max(0, m_length - m_capacity);
    const int last = start + count - 1;
    if (channel < 0 || channel >= m_channelCount || last < low || start >= m_length) {
        std::fill(out, out + count, 0.0);
        return;
    }
    const int from = std::max(start, low);
    const int to = std::min(last, m_length - 1);
    std::fill(out, out + (from - start), 0.0);
    const int16_t* ring = m_ring[channel].get();
    int pos = from % m_capacity;
    for (int i = from; i <= to; ++i) {
        out[i - start] = ring[pos];
        if (++pos == m_capacity)
            pos = 0;
    }
    std::fill(out + (to - start + 1), out + count, 0.0);
}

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
    for (int f = 0; f < n; ++f) {
        const int16_t* frame = frames + static_cast<size_t>(f) * m_channelCount;
        for (int c = 0; c < m_channelCount; ++c)
            m_ring[c][m_writePos] = frame[c];
        if (++m_writePos == m_capacity)
            m_writePos = 0;
    }
    appended(n);
}

void TShortRingSignal::appendChannels(int16_t** perChannel, int count)
{
    const int n = std::max(0, count);
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < m_channelCount; ++c)
            m_ring[c][m_writePos] = perChannel[c][f];
        if (++m_writePos == m_capacity)
            m_writePos = 0;
    }
    appended(n);
}

void TShortRingSignal::appendChannelsDouble(double** perChannel, int count)
{
    const int n = std::max(0, count);
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < m_channelCount; ++c)
            m_ring[c][m_writePos] = clampToInt16(perChannel[c][f]);
        if (++m_writePos == m_capacity)
            m_writePos = 0;
    }
    appended(n);
}

void TShortRingSignal::appended(int frames)
{
    m_length += frames;
    m_blockCount = m_length / m_blockSize;
    notifyListeners();
}
