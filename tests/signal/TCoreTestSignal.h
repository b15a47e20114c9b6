/*
 * Serves samples from vectors of int so that tests choose the data and can measure the cost of
 * reading it. getSample finds the block of an index, locks it, copies one value out and unlocks
 * it; getBlock builds such a block from the vector. The two counters tell samples asked for from
 * blocks built.
 */
#pragma once

#include "TSignal.h"

#include <algorithm>
#include <vector>

// A block-oriented in-memory signal: reads go through the block cache, and
// getBlock calls are counted so that cache behaviour can be checked.
class TCoreTestSignal : public TSignal
{
public:
    TCoreTestSignal(int channelCount, int samplingRate, int blockSize, int length,
        bool countPartialBlock = true)
        : TSignal(channelCount, samplingRate, blockSize)
        , m_data(channelCount, std::vector<int>(length, 0))
    {
        m_length = length;
        updateBlocks(countPartialBlock);
    }

    void set(int channel, int index, int value) { m_data[channel][index] = value; }
    // Replaces one channel but sets the length of the whole signal. A channel with fewer values
    // reads as 0 beyond its own end.
    void fill(int channel, const std::vector<int>& values)
    {
        m_data[channel] = values;
        m_length = static_cast<int>(values.size());
        updateBlocks(true);
    }

    int getSample(int channel, int index) override
    {
        // Counted before the range check, so reads outside the signal count too.
        ++reads;
        if (index < 0 || index >= m_length)
            return 0;
        int16_t* block = lockBlock(channel, index / m_blockSize);
        if (!block)
            return 0;
        const int v = block[index % m_blockSize];
        unlockBlock(channel, index / m_blockSize);
        return v;
    }

    void getSamples(int channel, int start, int count, double* out) override
    {
        for (int k = 0; k < count; ++k)
            out[k] = getSample(channel, start + k);
    }

    int16_t* getBlock(int channel, int block) override
    {
        if (block >= m_blockCount)
            return nullptr;
        ++blockLoads;
        // The parentheses zero the array, so the part of a last block beyond the data reads as 0.
        int16_t* samples = new int16_t[m_blockSize]();
        for (int j = 0; j < m_blockSize; ++j) {
            const int i = block * m_blockSize + j;
            if (i < static_cast<int>(m_data[channel].size()))
                samples[j] = static_cast<int16_t>(m_data[channel][i]);
        }
        return samples;
    }

    int blockLoads = 0;
    int reads = 0;

private:
    std::vector<std::vector<int>> m_data;
};
