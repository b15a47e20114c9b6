#pragma once

#include <algorithm>
#include <vector>

// Signed QRS slope marks (+1, -1, 0) by sample position over a sliding
// window: the `size` samples before the start of the current chunk and
// `size` from it. Positions outside read as 0 and writes to them are dropped.
// The slots are a ring, so sliding clears only the slots it frees.
class TQrsMarkStore
{
public:
    void init(int size, int offset)
    {
        m_size = size;
        m_offset = offset;
        m_base = 0;
        m_marks.assign(2 * static_cast<size_t>(size), 0);
    }
    void release() { std::vector<int>().swap(m_marks); }

    int get(int p) const
    {
        const long slot = static_cast<long>(p) - m_offset + m_size;
        return slot >= 0 && slot < total() ? m_marks[at(slot)] : 0;
    }
    void set(int p, int mark)
    {
        const long slot = static_cast<long>(p) - m_offset + m_size;
        if (slot >= 0 && slot < total())
            m_marks[at(slot)] = mark;
    }
    void erase(int p) { set(p, 0); }
    // The marks at [p, p + count) into out, as get gives them.
    void read(int p, int count, int* out) const
    {
        long slot = static_cast<long>(p) - m_offset + m_size;
        for (int i = 0; i < count;) {
            if (slot < 0 || slot >= total()) {
                out[i++] = 0;
                ++slot;
                continue;
            }
            const long first = at(slot);
            const long run
                = std::min({ static_cast<long>(count - i), total() - slot, total() - first });
            std::copy(m_marks.begin() + first, m_marks.begin() + first + run, out + i);
            i += static_cast<int>(run);
            slot += run;
        }
    }
    // Erases every mark at p or later.
    void clearFrom(int p)
    {
        const long slot = std::max(0L, static_cast<long>(p) - m_offset + m_size);
        clearSlots(slot, total());
    }

    // The window moves on by n samples; the freed top slots are 0.
    void slide(int n)
    {
        if (n <= 0)
            return;
        const long t = total();
        if (t > 0) {
            const long step = std::min<long>(n, t);
            m_base = at(step);
            clearSlots(t - step, t);
        }
        m_offset += n;
    }

    int size() const { return m_size; }
    int offset() const { return m_offset; }

private:
    long total() const { return static_cast<long>(m_marks.size()); }
    // Where logical slot 0 <= slot < total lives.
    long at(long slot) const
    {
        const long i = m_base + slot;
        return i >= total() ? i - total() : i;
    }
    void clearSlots(long from, long to)
    {
        if (from >= to)
            return;
        const long first = at(from);
        const long n = to - from;
        const long run = std::min(n, total() - first);
        std::fill(m_marks.begin() + first, m_marks.begin() + first + run, 0);
        std::fill(m_marks.begin(), m_marks.begin() + (n - run), 0);
    }

    int m_size = 0;
    int m_offset = 0;
    long m_base = 0; // ring position of logical slot 0
    std::vector<int> m_marks;
};

// Sum of squared scale values over a window [from, to), kept up to date as
// the window slides. Squares of whole numbers add exactly in a double while
// the total stays below 2^53, so this integer sum gives the very bits that
// summing the window afresh would.
struct TQrsWindowEnergy
{
    bool valid = false;
    int from = 0;
    int to = 0;
    long long sum = 0;
};

// Per-channel state of the wavelet QRS detector, carried between chunks.
struct TQrsChannelState
{
    TQrsMarkStore marks;
    double rate = 0.0;
    double period = 0.0;
    double matchWindow = 0.05;
    double redundancyWindow = 0.2;
    double meanRR = 0.75; // s
    int lastSearchStart = 0; // last mark examined as the second of a pair
    bool haveCandidate = false;
    int candidatePos = 0; // where pairing resumes
    bool haveLastR = false; // accepted, not yet reported
    int lastR = 0;
    int placedUntil = 0; // W4 extrema before it have placed their marks
    double eps2 = 0.0; // W2 threshold of the current chunk, for delineation
    TQrsWindowEnergy energy[4]; // per scale, for the thresholds
};
