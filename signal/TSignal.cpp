/*
 * Holds what signals share: channels, scaling, listeners and a cache of sample blocks. lockBlock
 * loads a block through getBlock on first use and counts its users; unlockBlock lowers that count
 * but leaves the samples cached. Memory comes back through evictOne when the cache is past its
 * bound, through releaseUnlocked when the block count is updated, or at destruction. The cache
 * list points at entries of the per-channel block tables, so both must change together.
 */
#include "TSignal.h"

#include "TChannel.h"
#include "TError.h"
#include "TSampleConversion.h"
#include "TSignalListener.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TSignal::TSignal(int channelCount, int samplingRate, int blockSize)
{
    if (channelCount < 1 || channelCount > MaxChannels)
        throw TError("Invalid channel count");
    if (blockSize < 1)
        throw TError("Invalid block size");
    m_channelCount = channelCount;
    for (int i = 0; i < channelCount; ++i)
        m_channels[i] = std::make_unique<TChannel>(i, this);
    m_samplingRate = samplingRate;
    m_resolution = 16;
    // Needs m_resolution set beforehand: a range of 2.0 over 2^16 steps gives about 0.0000305
    // units per step.
    setRange(-1.0, 1.0);
    allocBlockTable();
    m_blockSize = blockSize;
    m_length = 0;
    m_blockCount = 0;
}

TSignal::~TSignal()
{
    freeBlockTable();
}

void TSignal::freeBlock(int16_t* block)
{
    delete[] block;
}

// The base versions of the append methods store nothing and leave the length alone; they just tell
// the listeners.
void TSignal::appendInterleaved(const int16_t*, int)
{
    notifyListeners();
}

void TSignal::appendChannels(int16_t**, int)
{
    notifyListeners();
}

void TSignal::appendChannelsDouble(double**, int)
{
    notifyListeners();
}

TChannel* TSignal::channel(int index) const
{
    if (index < 0 || index >= m_channelCount)
        return nullptr;
    return m_channels[index].get();
}

double TSignal::duration() const
{
    return static_cast<double>(m_length) / m_samplingRate;
}

double TSignal::sampleToSeconds(int i) const
{
    return static_cast<double>(i) / m_samplingRate;
}

int TSignal::secondsToSamples(double t) const
{
    // Adding 0.5 before truncation rounds non-negative times to the nearest sample: at 500 samples
    // per second, 0.0035 s gives 1.75 + 0.5 = 2.25, so 2.
    return clampToInt(m_samplingRate * t + 0.5);
}

TChannel* TSignal::findChannel(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < m_channelCount; ++i)
        if (std::strcmp(m_channels[i]->name(), name) == 0)
            return m_channels[i].get();
    return nullptr;
}

void TSignal::setRange(double min, double max)
{
    m_gainMin = min;
    m_gainMax = max;
    m_unitsPerLsb = (m_gainMax - m_gainMin) / std::pow(2.0, m_resolution);
}

void TSignal::setResolution(int bits)
{
    m_resolution = bits;
    m_unitsPerLsb = (m_gainMax - m_gainMin) / std::pow(2.0, m_resolution);
}

void TSignal::addListener(TSignalListener* listener)
{
    m_listeners.push_back(listener);
}

void TSignal::removeListener(TSignalListener* listener)
{
    // Drops every registration of this listener, as addListener accepts duplicates.
    m_listeners.erase(
        std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void TSignal::notifyListeners()
{
    // By index: a listener may register another one while being told.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->signalChanged();
}

int16_t* TSignal::lockBlock(int channel, int block)
{
    // The table has MaxBlocks entries per channel, so later blocks cannot be locked even when the
    // signal has them.
    if (block < 0 || block >= m_blockCount || block >= MaxBlocks || channel < 0
        || channel >= m_channelCount)
        return nullptr;
    TBlockEntry& entry = m_blockTable[channel][block];
    if (!entry.samples) {
        // Tested before the new block is added, so the cache can reach CacheBound + 1 entries, and
        // more while no block is free to evict.
        if (m_cache.size() > static_cast<size_t>(CacheBound))
            evictOne();
        int16_t* samples = getBlock(channel, block);
        // A failed load leaves the entry empty, so a later call tries again.
        if (!samples)
            return nullptr;
        entry.samples = samples;
        entry.lockCount = 0;
        m_cache.push_back(&entry);
    }
    // Each successful lock needs its own unlockBlock, or the block can be neither evicted nor
    // released.
    entry.lockCount += 1;
    return entry.samples;
}

void TSignal::unlockBlock(int channel, int block)
{
    if (block < 0 || block >= MaxBlocks || channel < 0 || channel >= m_channelCount)
        return;
    TBlockEntry& entry = m_blockTable[channel][block];
    // A surplus unlock is ignored, which keeps the count from going negative.
    if (entry.lockCount > 0)
        entry.lockCount -= 1;
}

// Evict at most one block: locked blocks stay, even past the bound.
void TSignal::evictOne()
{
    // Searches in loading order, since a repeated lock does not move an entry; the oldest unlocked
    // block goes.
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        TBlockEntry* entry = *it;
        if (entry->lockCount == 0 && entry->samples) {
            freeBlock(entry->samples);
            entry->samples = nullptr;
            m_cache.erase(it);
            return;
        }
    }
}

void TSignal::releaseUnlocked()
{
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        TBlockEntry* entry = *it;
        if (entry->lockCount == 0 && entry->samples) {
            freeBlock(entry->samples);
            entry->samples = nullptr;
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

void TSignal::updateBlocks(bool countPartialBlock)
{
    // With length 1001 and block size 500 this gives 3 blocks when the partial one counts,
    // otherwise 2.
    m_blockCount
        = countPartialBlock ? (m_length + m_blockSize - 1) / m_blockSize : m_length / m_blockSize;
    // A last block that has grown must be read afresh.
    releaseUnlocked();
}

void TSignal::allocBlockTable()
{
    for (int c = 0; c < m_channelCount; ++c)
        m_blockTable[c] = std::make_unique<TBlockEntry[]>(MaxBlocks);
}

// The cache points into the tables, so its blocks go first.
void TSignal::freeBlockTable()
{
    // Locked blocks are freed too, so pointers obtained from lockBlock are invalid from here on.
    for (TBlockEntry* entry : m_cache) {
        TSignal::freeBlock(entry->samples);
        entry->samples = nullptr;
    }
    m_cache.clear();
    for (auto& table : m_blockTable)
        table.reset();
}
