/*
 * Hands out recorded frames under a flow limit built from two running counts: m_read, advanced by
 * read(), and m_confirmed, set by the engine's side. bytesAvailable() turns their distance into
 * the size of the next block, and read() applies the same limit. Both counts run on past the
 * recording's end, so they stay comparable while it loops.
 */
#include "TReplayAcqDevice.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// The whole frames of the file; a partial last frame is dropped.
std::vector<int16_t> readFrames(const std::string& path, int channels, int rate)
{
    std::ifstream in(path, std::ios::binary);
    if (!in || channels < 1 || channels > acqChannelTableSize || rate < 1)
        throw std::runtime_error("Cannot open file");
    const std::vector<char> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // For example, 20 bytes of 3 channels give 20 / 6 = 3 frames, so 18 bytes are copied.
    const size_t fileFrames = bytes.size() / (2 * static_cast<size_t>(channels));
    std::vector<int16_t> frames(fileFrames * channels);
    if (!frames.empty()) // less than a frame is refused by the other constructor
        std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    return frames;
}

std::vector<std::string> tableNames(int channels)
{
    if (channels < 1 || channels > acqChannelTableSize)
        throw std::runtime_error("Cannot open file");
    return acqMaskedChannelNames(acqAllChannelsMask, channels);
}

} // namespace

TReplayAcqDevice::TReplayAcqDevice(
    const std::string& path, int channels, int rate, double fullScale)
    : TReplayAcqDevice(readFrames(path, channels, rate), channels, rate, fullScale)
{
}

TReplayAcqDevice::TReplayAcqDevice(
    std::vector<int16_t> frames, int channels, int rate, double fullScale)
    : TFrameAcqDevice(tableNames(channels), rate, fullScale, std::move(frames),
        std::max(1, rate / 5)) // 200 ms blocks, as a live device gives
    , m_ahead(rate)
{
    // Repeats the rate check because frames passed in memory never went through readFrames().
    if (totalFrames() < 1 || rate < 1)
        throw std::runtime_error("Cannot open file");
}

int TReplayAcqDevice::bytesAvailable()
{
    // At rate 1000 with 2000 confirmed and 2900 read, room is 100, less than the 200-frame block,
    // so 100 are offered.
    const int room = m_confirmed.load() + m_ahead - m_read.load();
    return std::max(0, std::min(room, chunkFrames())) * frameBytes();
}

int TReplayAcqDevice::read(char* buffer, int maxBytes)
{
    const int frames = std::min(maxBytes / frameBytes(), bytesAvailable() / frameBytes());
    const int first = m_read.load();
    const int bytes = copyFrames(buffer, first, frames, true);
    m_read.store(first + frames);
    return bytes;
}
