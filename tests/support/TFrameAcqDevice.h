#pragma once

#include "TAcqDevice.h"

#include <cstdint>
#include <string>
#include <vector>

// A device that serves frames held in memory (interleaved int16 samples of
// its channels) with a healthy link, no pacemaker and 16-bit samples of the
// given full scale. Subclasses decide how many bytes are readable and when.
class TFrameAcqDevice : public TAcqDevice
{
public:
    TFrameAcqDevice(std::vector<std::string> names, int rate, double fullScale,
        std::vector<int16_t> frames, int chunkFrames);

    const std::vector<int16_t>& frames() const { return m_frames; }
    int totalFrames() const { return m_totalFrames; }

    void start() override { }
    bool isRunning() override { return true; }
    int statusCode() override { return 0; }
    int nextPacemakerOffset() override { return 0; }
    void reset() override { }
    bool isElectrodeOff(int) override { return false; }
    bool isElectrodeOff(const char*) override { return false; }
    void stop() override { }
    const char* errorString() override { return ""; }
    double batteryVoltage() override { return 0.0; }
    int channelCount() override { return static_cast<int>(m_names.size()); }
    const char* channelName(int i) override { return m_names.at(static_cast<size_t>(i)).c_str(); }
    int samplingRate() override { return m_rate; }
    int bytesPerSample() override { return 2; }
    int resolutionBits() override { return 16; }
    double minimumValue() override { return -m_fullScale; }
    double maximumValue() override { return m_fullScale; }

protected:
    int frameBytes() const { return 2 * static_cast<int>(m_names.size()); }
    int chunkFrames() const { return m_chunk; }
    // Copies count frames from frame `first` on (modulo the recording when
    // `loop`), returns the bytes written.
    int copyFrames(char* buffer, int first, int count, bool loop) const;

private:
    std::vector<std::string> m_names;
    int m_rate;
    double m_fullScale;
    std::vector<int16_t> m_frames;
    int m_totalFrames;
    int m_chunk;
};
