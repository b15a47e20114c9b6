#pragma once

#include "TAcqDevice.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// A device that serves a prepared recording, but only as far as the test has
// released it and at most one chunk per read, so that blocks reach the engine
// at known boundaries. The test thread releases frames and sets the
// electrode and battery state; the driver's thread reads.
class TScriptedAcqDevice : public TAcqDevice
{
public:
    // frames: interleaved samples of names.size() channels.
    TScriptedAcqDevice(
        std::vector<std::string> names, int rate, std::vector<int16_t> frames, int chunkFrames);

    void release(int frames); // makes that many more frames readable
    int released() const { return m_released.load(); }
    int totalFrames() const { return m_totalFrames; }

    std::set<int> offChannels; // table indexes
    std::set<std::string> offElectrodes;
    double battery = 0.0;

    void start() override { }
    bool isRunning() override { return true; }
    int statusCode() override { return 0; }
    int bytesAvailable() override;
    int read(char* buffer, int maxBytes) override;
    int nextPacemakerOffset() override { return 0; }
    void reset() override { }
    bool isElectrodeOff(int channel) override { return offChannels.count(channel) > 0; }
    bool isElectrodeOff(const char* electrode) override
    {
        return offElectrodes.count(electrode) > 0;
    }
    void stop() override { }
    const char* errorString() override { return ""; }
    double batteryVoltage() override { return battery; }
    int channelCount() override { return static_cast<int>(m_names.size()); }
    const char* channelName(int i) override { return m_names.at(static_cast<size_t>(i)).c_str(); }
    int samplingRate() override { return m_rate; }
    int bytesPerSample() override { return 2; }
    int resolutionBits() override { return 16; }
    double minimumValue() override { return -300.0; }
    double maximumValue() override { return 300.0; }

private:
    int frameBytes() const { return 2 * static_cast<int>(m_names.size()); }

    std::vector<std::string> m_names;
    int m_rate;
    std::vector<int16_t> m_frames;
    int m_totalFrames;
    int m_chunk;
    std::atomic<int> m_released { 0 };
    std::atomic<int> m_readFrames { 0 };
};
