#pragma once

#include <cstdint>

class TSignal;

// Source blocks b - 1, b and b + 1 of one channel, locked while held, as the
// input of a filter kernel. sample(j) counts from the first sample of block b
// and reads 0 where a block does not exist or j is outside [-B, 2B).
class TBlockWindow
{
public:
    explicit TBlockWindow(TSignal* source); // source outlives the window
    TBlockWindow(const TBlockWindow&) = delete;
    TBlockWindow& operator=(const TBlockWindow&) = delete;
    ~TBlockWindow(); // releases what is held

    // Locks the new blocks before unlocking the old ones, so shared blocks stay cached.
    void moveTo(int block, int channel);
    void release();

    int sample(int j) const
    {
        if (j < 0) {
            if (j < -m_blockSize || !m_previous)
                return 0;
            return m_previous[m_blockSize + j];
        }
        if (j < m_blockSize)
            return m_current ? m_current[j] : 0;
        if (j >= 2 * m_blockSize || !m_next)
            return 0;
        return m_next[j - m_blockSize];
    }

    int blockSize() const { return m_blockSize; }
    TSignal* source() const { return m_source; }
    int channel() const { return m_channel; }
    int block() const { return m_block; } // -1 while nothing is held
    const int16_t* previous() const { return m_previous; }
    const int16_t* current() const { return m_current; }
    const int16_t* next() const { return m_next; }

private:
    int m_blockSize;
    int16_t* m_previous = nullptr;
    int16_t* m_current = nullptr;
    int16_t* m_next = nullptr;
    TSignal* m_source;
    int m_channel = 0;
    int m_block = -1;
};
