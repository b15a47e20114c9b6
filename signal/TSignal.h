#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class TChannel;
class TSignalListener;

// One cached block of one channel; a block with lockCount above 0 is never evicted.
struct TBlockEntry
{
    int16_t* samples = nullptr; // from getBlock, owned by the cache; null when not loaded
    int lockCount = 0;
};

// A fixed number of channels of equally spaced integer samples. Every sample
// stream (live rings, filtered views, the study's sample file) is one, and
// every consumer reads through this interface. Single-threaded: no locks.
//
// Subclasses call the protected constructor, then set m_length and
// m_blockCount; block-oriented ones serve reads through lockBlock/unlockBlock.
// The base destructor deletes the channels, releases every cached block with
// the shared freeBlock body and frees the block tables.
class TSignal
{
public:
    static constexpr int MaxChannels = 16;
    static constexpr int MaxBlocks = 4096; // block table entries per channel
    static constexpr int CacheBound = 1024; // cached blocks of all channels before eviction

    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    virtual int getSample(int channel, int index) = 0;
    // count samples from start; positions with no data are 0.0.
    virtual void getSamples(int channel, int start, int count, double* out) = 0;
    // A new array of blockSize samples, or null past the last block. Only the cache calls it.
    virtual int16_t* getBlock(int channel, int block) = 0;
    virtual void freeBlock(int16_t* block);
    virtual ~TSignal();
    // Whole interleaved frames; a trailing partial frame is ignored.
    virtual void appendInterleaved(const int16_t* frames, int byteCount);
    virtual void appendChannels(int16_t** perChannel, int count);
    virtual void appendChannelsDouble(double** perChannel, int count);

    int channelCount() const { return m_channelCount; }
    TChannel* channel(int index) const;
    int length() const { return m_length; }
    int samplingRate() const { return m_samplingRate; }
    int resolution() const { return m_resolution; }
    double unitsPerLsb() const { return m_unitsPerLsb; }
    double gainMin() const { return m_gainMin; }
    double gainMax() const { return m_gainMax; }
    int blockSize() const { return m_blockSize; }
    int blockCount() const { return m_blockCount; }

    double duration() const;
    double sampleToSeconds(int i) const;
    int secondsToSamples(double t) const;
    TChannel* findChannel(const char* name) const;
    void setRange(double min, double max);
    void setResolution(int bits);

    void addListener(TSignalListener* listener);
    void removeListener(TSignalListener* listener);
    void notifyListeners();

    int16_t* lockBlock(int channel, int block);
    void unlockBlock(int channel, int block);
    void updateBlocks(bool countPartialBlock);
    int cachedBlocks() const { return static_cast<int>(m_cache.size()); }

protected:
    // Channels 0..channelCount-1 (1 to 16, else TError), resolution 16, range
    // -1.0 to 1.0, zeroed block tables, length and block count 0.
    TSignal(int channelCount, int samplingRate, int blockSize);

    void allocBlockTable();
    void freeBlockTable(); // releases every cached block first

    int m_channelCount = 0;
    std::unique_ptr<TChannel> m_channels[MaxChannels];
    int m_blockSize = 0;
    int m_blockCount = 0;
    std::unique_ptr<TBlockEntry[]> m_blockTable[MaxChannels];
    std::list<TBlockEntry*> m_cache; // entries holding a block, oldest first
    std::vector<TSignalListener*> m_listeners; // not owned
    int m_length = 0;
    int m_samplingRate = 0;
    int m_resolution = 16;
    double m_unitsPerLsb = 0.0;
    double m_gainMin = -1.0;
    double m_gainMax = 1.0;

private:
    void evictOne();
    void releaseUnlocked();
};
