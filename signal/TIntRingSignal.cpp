/*
 * Passes each kind of append on to the shared ring storage, which holds the samples as int; blocks
 * for the cache come from savedBlock().
 */
#include "TIntRingSignal.h"

#include "TSampleConversion.h"

TIntRingSignal::TIntRingSignal(int blockSize, int capacity, int channelCount, int samplingRate)
    : TRingSignal(blockSize, capacity, channelCount, samplingRate)
{
    // Starting values for a new ring: 32-bit resolution and a range of -1 to 1.
    m_resolution = 32;
    setRange(-1.0, 1.0);
}

TIntRingSignal::~TIntRingSignal() = default;

int16_t* TIntRingSignal::getBlock(int channel, int block)
{
    return savedBlock(channel, block);
}

void TIntRingSignal::appendInterleaved(const int16_t* frames, int byteCount)
{
    appendShortFrames(frames, byteCount);
}

void TIntRingSignal::appendChannels(int16_t** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}

void TIntRingSignal::appendChannelsDouble(double** perChannel, int count)
{
    appendPerChannel(perChannel, count);
}
