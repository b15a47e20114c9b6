/*
 * Serves a recording held in memory as an endless device stream, paced by its consumer. The path
 * constructor loads the file and delegates to the one taking frames, which checks the result. From
 * then on two running counts govern the flow: frames handed out and frames confirmed. Their
 * distance limits what bytesAvailable offers, and read copies no more than that.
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
    const size_t fileFrames = bytes.size() / (2 * static_cast<size_t>(channels));
    std::vector<int16_t> frames(fileFrames * channels);
    if (!frames.empty()) // less than a frame is refused by the other constructor
        std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    return frames;
}

} // namespace

TReplayAcqDevice::TReplayAcqDevice(
    const std::string& path, int channels, int rate, double fullScale)
    : TReplayAcqDevice(readFrames(path, channels, rate), channels, rate, fullScale)
{
}

int TReplayAcqDevice::bytesAvailable()
{
    // At 500 frames/s, with 1000 confirmed and 1450 read, 1000 + 500 - 1450 leaves 50 frames,
    // below the 100-frame chunk; two channels make that 200 bytes.
    const int room = m_confirmed.load() + m_ahead - m_read.load();
    return std::max(0, std::min(room, m_chunk)) * 2 * m_channels;
}

int TReplayAcqDevice::read(char* buffer, int maxBytes)
{
    const int frameBytes = 2 * m_channels;
    const int frames = std::min(maxBytes / frameBytes, bytesAvailable() / frameBytes);
    int done = m_read.load();
    // The modulo is taken per frame, so one read may run over the end of the recording into its
    // start.
    for (int k = 0; k < frames; ++k, ++done)
        std::memcpy(buffer + static_cast<size_t>(k) * frameBytes,
            m_frames.data() + static_cast<size_t>(done % m_fileFrames) * m_channels, frameBytes);
    m_read.store(done);
    return frames * frameBytes;
}

TReplayAcqDevice::TReplayAcqDevice(
    std::vector<int16_t> frames, int channels, int rate, double fullScale)
    : m_channels(channels)
    , m_rate(rate)
    , m_fullScale(fullScale)
    , m_names(acqMaskedChannelNames(acqAllChannelsMask, channels))
    , m_frames(std::move(frames))
    , m_fileFrames(static_cast<int>(m_frames.size() / std::max(1, channels)))
    , m_chunk(std::max(1, rate / 5)) // 200 ms blocks, as a live device gives
    , m_ahead(rate)
{
    // The initialisers run before this check, which is why the division above guards against zero
    // channels.
    if (m_fileFrames < 1 || channels < 1 || channels > acqChannelTableSize || rate < 1)
        throw std::runtime_error("Cannot open file");
}
