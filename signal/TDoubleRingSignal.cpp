#include "TDoubleRingSignal.h"

#include "TError.h"
#include "TSampleConversion.h"

#include <algorithm>
#include <cstring>

TDoubleRingSignal::TDoubleRingSignal(
    int blockSize, int capacity, int channelCount, int samplingRate)
    : TSignal(channelCount, samplingRate, blockSize)
    , m_capacity(capacity)
{
    if (capacity < 1)
        throw TError("Invalid ring capacity");
    m_resolution = 64;
    setRange(-1.0, 1.0);
    for (int c = 0; c < m_channelCount; ++c)
        m_ring[c].reset(new double[capacity]);
}

TDoubleRingSignal::~TDoubleRingSignal() = default;

double TDoubleRingSignal::value(int channel, int index) const
{
    if (channel < 0 || channel >= m_channelCount || index < 0 || index >= m_length
        || index < m_length - m_capacity)
        return 0.0;
    int pos = m_writePos - (m_length - index);
    if (pos < 0)
        pos += m_capacity;
    return m_ring[channel][pos];
}

int TDoubleRingSignal::getSample(int channel, int index)
{
    return clampToInt(value(channel, index));
}

void TDoubleRingSignal::getSamples(int channel, int start, int count, double* out)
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
    const double* ring = m_ring[channel].get();
    int pos = from % m_capacity;
    for (int i = from; i <= to; ++i) {
        out[i - start] = ring[pos];
        if (++pos == m_capacity)
            pos = 0;
    }
    std::fill(out + (to - start + 1), out + count, 0.0);
}

int16_t* TDoubleRingSignal::getBlock(int channel, int block)
{
    if (block < 0 || block >= m_blockCount || channel < 0 || channel >= m_channelCount)
        return nullptr;
    int16_t* samples = new int16_t[m_blockSize];
    const int first = block * m_blockSize;
    for (int j = 0; j < m_blockSize; ++j)
        samples[j] = clampToInt16(value(channel, first + j));
    return samples;
}

void TDoubleRingSignal::appendInterleaved(const int16_t* frames, int byteCount)
{
    const int frameBytes = m_channelCount * static_cast<int>(sizeof(double));
    const int n = byteCount > 0 ? byteCount / frameBytes : 0;
    const char* bytes = reinterpret_cast<const char*>(frames);
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < m_channelCount; ++c) {
            double v;
            std::memcpy(&v, bytes + static_cast<size_t>(f) * frameBytes + c * sizeof(double),
                sizeof(double));
            m_ring[c][m_writePos] = v;
        }
        if (++m_writePos == m_capacity)
            m_writePos = 0;
    }
    appended(n);
}

void TDoubleRingSignal::appendChannels(int16_t** perChannel, int count)
{
    appendChannelsDouble(reinterpret_cast<double**>(perChannel), count);
}

void TDoubleRingSignal::appendChannelsDouble(double** perChannel, int count)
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

void TDoubleRingSignal::appended(int frames)
{
    m_length += frames;
    m_blockCount = m_length / m_blockSize;
    notifyListeners();
}
