/*
 * Keeps two counts, frames released and frames read; their difference, capped at one chunk, is
 * what a read may take. Both are atomic because different threads advance them.
 */
#include "TScriptedAcqDevice.h"

#include <algorithm>

TScriptedAcqDevice::TScriptedAcqDevice(
    std::vector<std::string> names, int rate, std::vector<int16_t> frames, int chunkFrames)
    : TFrameAcqDevice(std::move(names), rate, 300.0, std::move(frames), chunkFrames)
{
}

void TScriptedAcqDevice::release(int frames)
{
    // Capped at the recording's length: with 900 of 1000 released, 200 more gives 1000.
    m_released.store(std::min(totalFrames(), m_released.load() + frames));
}

int TScriptedAcqDevice::bytesAvailable()
{
    const int waiting = m_released.load() - m_readFrames.load();
    return std::min(waiting, chunkFrames()) * frameBytes();
}

int TScriptedAcqDevice::read(char* buffer, int maxBytes)
{
    const int frames = std::min(maxBytes / frameBytes(), bytesAvailable() / frameBytes());
    const int first = m_readFrames.load();
    const int bytes = copyFrames(buffer, first, frames, false);
    m_readFrames.store(first + frames);
    return bytes;
}
