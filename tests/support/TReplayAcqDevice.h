#pragma once

#include "TFrameAcqDevice.h"

#include <atomic>

// Replays a raw recording (interleaved little-endian int16 frames of the
// table's first channels) in a loop, as fast as the engine takes it: at most
// a second of frames beyond what the engine has confirmed, one 200 ms chunk
// per read, so the GUI thread's queue never runs away.
class TReplayAcqDevice : public TFrameAcqDevice
{
public:
    // Throws std::runtime_error("Cannot open file") for a missing or empty file.
    TReplayAcqDevice(const std::string& path, int channels, int rate, double fullScale);
    // Frames already in memory (a converted record); at least one.
    TReplayAcqDevice(std::vector<int16_t> frames, int channels, int rate, double fullScale);

    // GUI thread: frames the engine has processed so far.
    void confirm(int frames) { m_confirmed.store(frames); }
    int fileFrames() const { return totalFrames(); }

    int bytesAvailable() override;
    int read(char* buffer, int maxBytes) override;

private:
    int m_ahead;
    std::atomic<int> m_confirmed { 0 };
    std::atomic<int> m_read { 0 }; // frames handed out, across loops
};
