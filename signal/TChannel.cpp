#include "TChannel.h"

#include "TSignal.h"

#include <algorithm>
#include <cstdint>

namespace {

// The end of the next bin: step samples, and one more each time the spread
// remainder fills a bin.
void advanceBinEnd(int& e, int& a, int step, int remainder, int bins)
{
    a += remainder;
    e += step;
    if (a >= bins) {
        a -= bins;
        e += 1;
    }
}

// The stride-sampled low and high of [p, e), started from v, the last sample
// read, so that adjacent bins join. Leaves v at the last sample read.
void scanBin(TSignal* signal, int channel, int& p, int e, int stride, int& v, int& lo, int& hi)
{
    lo = v;
    hi = v;
    while (p < e) {
        v = signal->getSample(channel, p);
        if (v > hi)
            hi = v;
        else
            lo = std::min(lo, v);
        p += stride;
    }
}

} // namespace

TChannel::TChannel(int index, TSignal* owner)
    : m_index(index)
    , m_owner(owner)
{
}

TChannel::~TChannel() = default;

void TChannel::getEnvelope(
    int start, int count, int* minOut, int* maxOut, int offset, int bins, bool wrap)
{
    if (count <= 0 || bins <= 0 || count < bins)
        return;
    const int step = count / bins;
    const int remainder = count % bins;
    const int stride = ((step - 1) >> 4) + 1;
    const int length = m_owner->length();

    int v = m_owner->getSample(m_index, start);
    int p = start;
    int e = start;
    int a = 0;
    for (int k = 0; k < bins; ++k) {
        advanceBinEnd(e, a, step, remainder, bins);
        int lo, hi;
        scanBin(m_owner, m_index, p, e, stride, v, lo, hi);
        if (wrap && e >= length)
            e -= count;
        minOut[offset + k] = lo;
        maxOut[offset + k] = hi;
        p = e - 1;
    }
}

void TChannel::getEnvelopeBins(
    int start, int count, int* minOut, int* maxOut, int bins, bool wrap, int firstBin, int lastBin)
{
    if (count <= 0 || bins <= 0 || count < bins)
        return;
    firstBin = std::max(firstBin, 0);
    lastBin = std::min(lastBin, bins - 1);
    if (firstBin > lastBin)
        return;
    // getEnvelope's walk, from the bin before firstBin on.
    const int step = count / bins;
    const int remainder = count % bins;
    const int stride = ((step - 1) >> 4) + 1;
    const int length = m_owner->length();

    int v = firstBin == 0 ? m_owner->getSample(m_index, start) : 0;
    int p = start;
    int e = start;
    int a = 0;
    int k = 0;
    if (firstBin >= 2 && start < length) {
        // Straight to the bin before firstBin: after k bins the end has moved
        // k steps and one more for each bin the spread remainder filled, and
        // once it passed the newest sample it wrapped back one window, which
        // from a start inside the signal happens at most once.
        auto rawEnd = [&](int bins_) {
            return start + bins_ * step
                + static_cast<int>(static_cast<long long>(bins_) * remainder / bins);
        };
        k = firstBin - 1;
        const int shift = wrap && rawEnd(k) >= length ? count : 0;
        p = rawEnd(k) - shift - 1;
        e = rawEnd(k + 1) - shift;
        a = static_cast<int>(static_cast<long long>(k + 1) * remainder % bins);
        if (p < e)
            v = m_owner->getSample(m_index, p + (e - 1 - p) / stride * stride);
        if (wrap && e >= length)
            e -= count;
        p = e - 1;
        k = firstBin;
    }
    for (; k <= lastBin; ++k) {
        advanceBinEnd(e, a, step, remainder, bins);
        if (k >= firstBin) {
            int lo, hi;
            scanBin(m_owner, m_index, p, e, stride, v, lo, hi);
            minOut[k] = lo;
            maxOut[k] = hi;
        } else if (k == firstBin - 1 && p < e) {
            // The last sample this bin reads starts the next one. (Every bin
            // reads at least one: it begins one sample before its end.)
            v = m_owner->getSample(m_index, p + (e - 1 - p) / stride * stride);
        }
        if (wrap && e >= length)
            e -= count;
        p = e - 1;
    }
}

int TChannel::mean(int start, int count) const
{
    if (count <= 0)
        return 0;
    // 64-bit sum: a 32-bit one overflows past 65536 full-scale samples.
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += m_owner->getSample(m_index, start + i);
    return static_cast<int>(sum / count);
}

bool TChannel::findOutOfRange(
    int start, int end, int low, int high, int* runStart, int* runEnd) const
{
    if (end <= start)
        return false;
    constexpr int Chunk = 4096;
    double buffer[Chunk];
    bool inRun = false;
    int first = 0;
    for (int pos = start; pos < end; pos += Chunk) {
        const int n = std::min(Chunk, end - pos);
        m_owner->getSamples(m_index, pos, n, buffer);
        for (int j = 0; j < n; ++j) {
            const bool outside = buffer[j] < low || buffer[j] > high;
            if (!inRun && outside) {
                inRun = true;
                first = pos + j;
            } else if (inRun && !outside) {
                *runStart = first;
                *runEnd = pos + j;
                return true;
            }
        }
    }
    if (!inRun)
        return false;
    *runStart = first;
    *runEnd = end;
    return true;
}
