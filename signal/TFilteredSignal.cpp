/*
 * Presents a source signal through filter kernels, computing each block on request from the source
 * block and its two neighbours. Single and bulk reads both go through lockBlock, while getBlock
 * does the filtering. Length and block count are copies, refreshed when the source reports a
 * change. The source must outlive this object, whose destructor still unregisters from it.
 */
#include "TFilteredSignal.h"

#include "TBlockWindow.h"
#include "TChannel.h"
#include "TError.h"
#include "TFilterKernel.h"

#include <algorithm>
#include <cstring>

namespace {

TSignal* checked(TSignal* source)
{
    if (!source)
        throw TError("No source signal");
    return source;
}

} // namespace

TFilteredSignal::TFilteredSignal(TSignal* source, TFilterKernel** channelKernels)
    : TFilteredSignal(source, nullptr, channelKernels)
{
}

TFilteredSignal::TFilteredSignal(TSignal* source, TFilterKernel* kernel)
    : TFilteredSignal(source, kernel, nullptr)
{
}

TFilteredSignal::TFilteredSignal(
    TSignal* source, TFilterKernel* kernel, TFilterKernel** channelKernels)
    : TSignal(checked(source)->channelCount(), source->samplingRate(), source->blockSize())
    , m_source(source)
    , m_wholeKernel(kernel)
{
    for (int c = 0; c < m_channelCount; ++c) {
        m_channels[c]->setName(source->channel(c)->name());
        // The array needs one entry per channel; a null entry passes that channel through
        // unfiltered.
        if (channelKernels)
            m_channelKernels[c] = channelKernels[c];
    }
    setResolution(source->resolution());
    setRange(source->gainMin(), source->gainMax());
    // Taken here as well as in signalChanged, so samples already in the source are readable at
    // once.
    m_blockCount = source->blockCount();
    m_length = source->length();
    source->addListener(this);
}

TFilteredSignal::~TFilteredSignal()
{
    m_source->removeListener(this);
}

int TFilteredSignal::getSample(int channel, int index)
{
    if (index < 0 || index >= m_length)
        return 0;
    const int block = index / m_blockSize;
    if (block >= m_blockCount)
        return 0;
    const int16_t* samples = lockBlock(channel, block);
    if (!samples)
        return 0;
    const int v = samples[index % m_blockSize];
    unlockBlock(channel, block);
    return v;
}

void TFilteredSignal::getSamples(int channel, int start, int count, double* out)
{
    if (count <= 0)
        return;
    // 64-bit, because start + count can pass the int range. The limit is whole blocks, not
    // m_length.
    const long long spanEnd = static_cast<long long>(m_blockCount) * m_blockSize;
    const long long last = static_cast<long long>(start) + count - 1;
    // Zeros first, so positions outside the span and blocks that cannot be locked need no further
    // handling.
    std::fill(out, out + count, 0.0);
    if (last < 0 || start >= spanEnd)
        return;
    int i = std::max(start, 0);
    const int end = static_cast<int>(std::min(last + 1, spanEnd));
    while (i < end) {
        const int block = i / m_blockSize;
        const int offset = i % m_blockSize;
        // Stops at the block's end: with blocks of 100, start 250 and count 100 take 50 samples
        // from block 2, then 50 from block 3.
        const int n = std::min(m_blockSize - offset, end - i);
        const int16_t* samples = lockBlock(channel, block);
        if (samples) {
            for (int k = 0; k < n; ++k)
                out[i - start + k] = samples[offset + k];
            unlockBlock(channel, block);
        }
        i += n;
    }
}

int16_t* TFilteredSignal::getBlock(int channel, int block)
{
    if (block < 0 || block >= m_blockCount || channel < 0 || channel >= m_channelCount)
        return nullptr;
    // A new array for each call, handed over to the caller.
    int16_t* result = new int16_t[m_blockSize];
    // A kernel for the whole signal takes precedence over the per-channel ones.
    TFilterKernel* kernel = m_wholeKernel ? m_wholeKernel : m_channelKernels[channel];
    if (kernel) {
        TBlockWindow window(m_source);
        window.moveTo(block, channel);
        kernel->apply(window, result);
        window.release();
    } else {
        const int16_t* samples = m_source->lockBlock(channel, block);
        if (samples) {
            std::memcpy(result, samples, sizeof(int16_t) * m_blockSize);
            m_source->unlockBlock(channel, block);
        } else {
            std::fill(result, result + m_blockSize, int16_t(0));
        }
    }
    return result;
}

void TFilteredSignal::signalChanged()
{
    m_blockCount = m_source->blockCount();
    m_length = m_source->length();
}
