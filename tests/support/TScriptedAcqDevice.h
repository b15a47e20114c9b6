#pragma once

#include "TFrameAcqDevice.h"

#include <atomic>
#include <set>

// A device that serves a prepared recording, but only as far as the test has
// released it and at most one chunk per read, so that blocks reach the engine
// at known boundaries. The test thread releases frames and sets the
// electrode and battery state; the driver's thread reads.
class TScriptedAcqDevice : public TFrameAcqDevice
{
public:
    // frames: interleaved samples of names.size() channels.
    TScriptedAcqDevice(
        std::vector<std::string> names, int rate, std::vector<int16_t> frames, int chunkFrames);

    void release(int frames); // makes that many more frames readable
    int released() const { return m_released.load(); }

    std::set<int> offChannels; // table indexes
    std::set<std::string> offElectrodes;
    double battery = 0.0;

    int bytesAvailable() override;
    int read(char* buffer, int maxBytes) override;
    bool isElectrodeOff(int channel) override { return offChannels.count(channel) > 0; }
    bool isElectrodeOff(const char* electrode) override
    {
        return offElectrodes.count(electrode) > 0;
    }
    double batteryVoltage() override { return battery; }

private:
    std::atomic<int> m_released { 0 };
    std::atomic<int> m_readFrames { 0 };
};
