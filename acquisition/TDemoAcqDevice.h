#pragma once

#include "TAcqDevice.h"

#include <memory>
#include <string>
#include <vector>

class TByteFifo;
class TDemoAcqThread;

// Replays a recording file ("ecg500.dat" when the acquisition mode is demo)
// in real time. It never fails once built: isRunning is always true.
class TDemoAcqDevice : public TAcqDevice
{
public:
    // Throws std::runtime_error("Cannot open file") when the recording cannot
    // be opened or holds less than one frame.
    TDemoAcqDevice(const char* path, int fileChannels, int rate, int sampleBytes, int bits,
        double fullScale, int dataOffset, int channelMask);
    ~TDemoAcqDevice() override;

    void start() override;
    bool isRunning() override { return true; }
    int statusCode() override { return 0; }
    int bytesAvailable() override;
    int read(char* buffer, int maxBytes) override;
    int nextPacemakerOffset() override { return 0; }
    void reset() override { }
    bool isElectrodeOff(int) override { return false; }
    bool isElectrodeOff(const char*) override { return false; }
    void stop() override;
    const char* errorString() override { return ""; }
    double batteryVoltage() override { return 0.0; }
    int channelCount() override { return m_deliveredChannels; }
    const char* channelName(int i) override;
    int samplingRate() override { return m_rate; }
    int bytesPerSample() override { return m_sampleBytes; }
    int resolutionBits() override { return m_bits; }
    double minimumValue() override { return -m_fullScale; }
    double maximumValue() override { return m_fullScale; }

private:
    // The queue is declared first so that it outlives the reader writing to it.
    std::unique_ptr<TByteFifo> m_fifo;
    std::unique_ptr<TDemoAcqThread> m_reader;
    int m_deliveredChannels;
    int m_rate;
    int m_sampleBytes;
    int m_bits;
    double m_fullScale;
    std::vector<std::string> m_names;
};
