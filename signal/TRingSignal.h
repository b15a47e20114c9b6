#pragma once

#include "TError.h"
#include "TSampleConversion.h"
#include "TSignal.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

// The ring a ring signal keeps per channel. Sample i lives at ring position
// i mod capacity; the kept window is [max(0, length - capacity), length) and
// everything outside it reads as 0.
template <class Sample> class TRingSignal : public TSignal
{
public:
    void getSamples(int channel, int start, int count, double* out) override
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
        // At most two contiguous stretches of the ring.
        const Sample* ring = m_ring[channel].get();
        const int pos = from % m_capacity;
        const int first = std::min(to - from + 1, m_capacity - pos);
        std::copy(ring + pos, ring + pos + first, out + (from - start));
        std::copy(ring, ring + (to - from + 1 - first), out + (from - start) + first);
        std::fill(out + (to - start + 1), out + count, 0.0);
    }

    int capacity() const { return m_capacity; }

    // Samples [start, start + count) in order without a copy: f(offset,
    // values, n) for each stretch the ring holds, and f(offset, nullptr, n)
    // for each that reads as 0. For the readers that run once a sample.
    template <class F> void forEachStretch(int channel, int start, int count, F&& f) const
    {
        if (count < 1)
            return;
        const int low = std::max(0, m_length - m_capacity);
        const int last = start + count - 1;
        if (channel < 0 || channel >= m_channelCount || last < low || start >= m_length) {
            f(0, static_cast<const Sample*>(nullptr), count);
            return;
        }
        const int from = std::max(start, low);
        const int to = std::min(last, m_length - 1);
        if (from > start)
            f(0, static_cast<const Sample*>(nullptr), from - start);
        const Sample* ring = m_ring[channel].get();
        const int pos = from % m_capacity;
        const int first = std::min(to - from + 1, m_capacity - pos);
        f(from - start, static_cast<const Sample*>(ring + pos), first);
        if (to - from + 1 > first)
            f(from - start + first, static_cast<const Sample*>(ring), to - from + 1 - first);
        if (last > to)
            f(to - start + 1, static_cast<const Sample*>(nullptr), last - to);
    }

protected:
    TRingSignal(int blockSize, int capacity, int channelCount, int samplingRate)
        : TSignal(channelCount, samplingRate, blockSize)
        , m_capacity(capacity)
    {
        if (capacity < 1)
            throw TError("Invalid ring capacity");
        // Not cleared: a ring position is never read before it is written.
        for (int c = 0; c < m_channelCount; ++c)
            m_ring[c].reset(new Sample[capacity]);
    }

    Sample stored(int channel, int index) const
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

    // A cache block of the stored values, each saturated to int16; null past
    // the last whole block.
    int16_t* savedBlock(int channel, int block) const
    {
        if (block < 0 || block >= m_blockCount || channel < 0 || channel >= m_channelCount)
            return nullptr;
        int16_t* samples = new int16_t[m_blockSize];
        const int first = block * m_blockSize;
        for (int j = 0; j < m_blockSize; ++j)
            samples[j] = clampToInt16(static_cast<double>(stored(channel, first + j)));
        return samples;
    }

    void nextFrame()
    {
        if (++m_writePos == m_capacity)
            m_writePos = 0;
    }

    // Doubles stored as integers are truncated toward zero and saturated.
    template <class Value> void appendPerChannel(Value** perChannel, int count)
    {
        const int n = std::max(0, count);
        // Channel by channel, in stretches up to the ring's end; the same
        // slots as frame by frame, each written in frame order.
        for (int c = 0; c < m_channelCount; ++c) {
            Sample* ring = m_ring[c].get();
            const Value* from = perChannel[c];
            int pos = m_writePos;
            for (int f = 0; f < n;) {
                const int run = std::min(n - f, m_capacity - pos);
                for (int k = 0; k < run; ++k) {
                    if constexpr (std::is_same_v<Sample, int16_t> && std::is_same_v<Value, double>)
                        ring[pos + k] = clampToInt16(from[f + k]);
                    else if constexpr (std::is_same_v<Sample, int> && std::is_same_v<Value, double>)
                        ring[pos + k] = clampToInt(from[f + k]);
                    else
                        ring[pos + k] = from[f + k];
                }
                f += run;
                pos += run;
                if (pos == m_capacity)
                    pos = 0;
            }
        }
        m_writePos = static_cast<int>((static_cast<long long>(m_writePos) + n) % m_capacity);
        appended(n);
    }

    // Interleaved int16 frames: frames = byteCount / (channelCount * 2). A
    // channel at a time, in stretches up to the ring's end.
    void appendShortFrames(const int16_t* frames, int byteCount)
    {
        const int n = byteCount > 0 ? byteCount / (m_channelCount * 2) : 0;
        const int channels = m_channelCount;
        for (int c = 0; c < channels; ++c) {
            Sample* ring = m_ring[c].get();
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

    void appended(int frames)
    {
        m_length += frames;
        m_blockCount = m_length / m_blockSize;
        notifyListeners();
    }

    int m_capacity;
    std::unique_ptr<Sample[]> m_ring[MaxChannels];
    int m_writePos = 0;
};
