/*
 * Serves a recording through two frame counters: release() advances one, read() the other, and
 * their difference, capped at one chunk, is what can be read.
 */
#include "TScriptedAcqDevice.h"

#include <algorithm>
#include <cstring>

// m_totalFrames divides the moved-in members' sizes, so it must stay declared after them; names
// must not be empty.
TScriptedAcqDevice::TScriptedAcqDevice(
    std::vector<std::string> names, int rate, std::vector<int16_t> frames, int chunkFrames)
    : m_names(std::move(names))
    , m_rate(rate)
    , m_frames(std::move(frames))
    , m_totalFrames(static_cast<int>(m_frames.size() / m_names.size()))
    , m_chunk(chunkFrames)
{
}

void TScriptedAcqDevice::release(int frames)
{
    // Load and store are separate steps: only one thread may release.
    m_released.store(std::min(m_totalFrames, m_released.load() + frames));
}

int TScriptedAcqDevice::bytesAvailable()
{
    const int waiting = m_released.load() - m_readFrames.load();
    return std::min(waiting, m_chunk) * frameBytes();
}

int TScriptedAcqDevice::read(char* buffer, int maxBytes)
{
    // Whole frames only: with 2 channels, maxBytes 10 gives 10 / 4 = 2 frames.
    const int frames = std::min(maxBytes / frameBytes(), bytesAvailable() / frameBytes());
    const int first = m_readFrames.load();
    std::memcpy(buffer, m_frames.data() + static_cast<size_t>(first) * m_names.size(),
        static_cast<size_t>(frames) * frameBytes());
    m_readFrames.store(first + frames);
    return frames * frameBytes();
}
