#pragma once

#include "TAcqDevice.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Replays a raw recording (interleaved little-endian int16 frames of the
// table's first channels) in a loop, as fast as the engine takes it: at most
// `aheadFrames` beyond what the engine has confirmed, one chunk per read, so
// the GUI thread's queue never runs away.
class TReplayAcqDevice : public TAcqDevice
{
public:
    // Throws std::runtime_error("Cannot open file") for a missing or empty file.
    TReplayAcqDevice(const std::string& path, int channels, int rate, double fullScale);
    // Frames already in memory (a converted record); at least one.
    TReplayAcqDevice(std::vector<int16_t> frames, int channels, int rate, double fullScale);

    // GUI thread: frames the engine has processed so far.
    void confirm(int frames) { m_confirmed.store(frames); }
    const std::vector<int16_t>& frames() const { return m_frames; }
    int fileFrames() const { return m_fileFrames; }

    void start() override { }
    bool isRunning() override { return true; }
    int statusCode() override { return 0; }
    int bytesAvailable() override;
    int read(char* buffer, int maxBytes) override;
    int nextPacemakerOffset() override { return 0; }
    void reset() override { }
    bool isElectrodeOff(int) override { return false; }
    bool isElectrodeOff(const char*) override { return false; }
    void stop() override { }
    const char* errorString() override { return ""; }
    double batteryVoltage() override { return 0.0; }
    int channelCount() override { return m_channels; }
    const char* channelName(int i) override { return m_names.at(static_cast<size_t>(i)).c_str(); }
    int samplingRate() override { return m_rate; }
    int bytesPerSample() override { return 2; }
    int resolutionBits() override { return 16; }
    double minimumValue() override { return -m_fullScale; }
    double maximumValue() override { return m_fullScale; }

private:
    int m_channels;
    int m_rate;
    double m_fullScale;
    std::vector<std::string> m_names;
    std::vector<int16_t> m_frames;
    int m_fileFrames = 0;
    int m_chunk;
    int m_ahead;
    std::atomic<int> m_confirmed { 0 };
    std::atomic<int> m_read { 0 }; // frames handed out, across loops
};
