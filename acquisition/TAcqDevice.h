#pragma once

#include <string>
#include <vector>

// The one table every device names its channels from; bit i of a channel
// mask selects entry i.
inline constexpr int acqChannelTableSize = 16;
inline constexpr const char* acqChannelTable[acqChannelTableSize] = {
    "I",
    "II",
    "III",
    "aVR",
    "aVL",
    "aVF",
    "V1",
    "V2",
    "V3",
    "V4",
    "V5",
    "V6",
    "CM5",
    "CR5",
    "XX1",
    "XX2",
};

// Channels II, V2 and V5: what a tilt test records.
inline constexpr int acqTiltTestMask = 0x482;
inline constexpr int acqAllChannelsMask = -1;

// Names of the channels among the first `channels` of the table whose mask
// bit is set, in table order.
inline std::vector<std::string> acqMaskedChannelNames(int mask, int channels)
{
    std::vector<std::string> names;
    for (int i = 0; i < channels && i < acqChannelTableSize; ++i)
        if (mask & (1 << i))
            names.emplace_back(acqChannelTable[i]);
    return names;
}

// An acquisition device: a reader thread of its own fills a byte queue with
// frames of interleaved little-endian samples (one per delivered channel, in
// channelName order). A sample code c is the physical value
// c * (maximumValue - minimumValue) / 2^resolutionBits.
//
// Threads: the driver's thread calls start, isRunning, bytesAvailable, read,
// reset, nextPacemakerOffset, errorString and stop; the GUI thread calls the
// electrode and battery queries. The shape (channelCount, samplingRate,
// bytesPerSample, resolutionBits, range) never changes while running.
class TAcqDevice
{
public:
    TAcqDevice() = default;
    TAcqDevice(const TAcqDevice&) = delete;
    TAcqDevice& operator=(const TAcqDevice&) = delete;
    // The driver stops the device before it is deleted.
    virtual ~TAcqDevice() = default;

    // Starts the reader thread; may be called again after stop.
    virtual void start() = 0;
    // False once the reader has met an error; the driver then restarts it.
    virtual bool isRunning() = 0;
    virtual int statusCode() = 0;
    virtual int bytesAvailable() = 0;
    // Moves up to maxBytes queued bytes into buffer; returns how many.
    virtual int read(char* buffer, int maxBytes) = 0;
    // Sample offset of the next pending pacemaker pulse, removed; 0 if none.
    virtual int nextPacemakerOffset() = 0;
    // Run once by the driver's thread after a reset request.
    virtual void reset() = 0;
    virtual bool isElectrodeOff(int channel) = 0;
    // Electrode by name: "RA", "LA", "LL", "V1" to "V6".
    virtual bool isElectrodeOff(const char* electrode) = 0;
    // Asks the reader to stop and waits for it.
    virtual void stop() = 0;
    // The reader's last error, shown to the user; "" when none.
    virtual const char* errorString() = 0;
    // Volts; 0.0 when unknown.
    virtual double batteryVoltage() = 0;
    virtual int channelCount() = 0;
    virtual const char* channelName(int i) = 0;
    virtual int samplingRate() = 0;
    virtual int bytesPerSample() = 0;
    virtual int resolutionBits() = 0;
    virtual double minimumValue() = 0;
    virtual double maximumValue() = 0;
};
