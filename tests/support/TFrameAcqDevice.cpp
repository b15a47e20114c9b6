/*
 * Keeps a recording as one interleaved array and copies stretches of it as raw bytes into a
 * caller's buffer, either straight or wrapping round at the end.
 */
#include "TFrameAcqDevice.h"

#include <algorithm>
#include <cstring>

TFrameAcqDevice::TFrameAcqDevice(std::vector<std::string> names, int rate, double fullScale,
    std::vector<int16_t> frames, int chunkFrames)
    : m_names(std::move(names))
    , m_rate(rate)
    , m_fullScale(fullScale)
    , m_frames(std::move(frames))
    , m_totalFrames(static_cast<int>(m_frames.size() / std::max<size_t>(1, m_names.size())))
    , m_chunk(chunkFrames)
{
}

int TFrameAcqDevice::copyFrames(char* buffer, int first, int count, bool loop) const
{
    const size_t channels = m_names.size();
    const size_t bytes = static_cast<size_t>(frameBytes());
    // One block copy, so first + count must stay within m_totalFrames.
    if (!loop) {
        std::memcpy(buffer, m_frames.data() + static_cast<size_t>(first) * channels,
            static_cast<size_t>(count) * bytes);
        return count * frameBytes();
    }
    // With 1000 frames, first 998 and count 4 copy frames 998, 999, 0 and 1.
    for (int k = 0; k < count; ++k)
        std::memcpy(buffer + static_cast<size_t>(k) * bytes,
            m_frames.data() + static_cast<size_t>((first + k) % m_totalFrames) * channels, bytes);
    return count * frameBytes();
}
