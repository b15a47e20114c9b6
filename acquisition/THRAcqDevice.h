#pragma once

#include "TAcqDevice.h"

#include <memory>
#include <string>

class TByteFifo;
class THRAcqThread;
class TSerialPortList;

// The amplifier variant speaking the second frame format: all 14 channels at
// 500 frames per second, averaged from 1000 device frames per second on a
// 570000 baud line.
class THRAcqDevice : public TAcqDevice
{
public:
    static constexpr int defaultBaud = 570000;

    // Finds the port by USB detection; throws std::runtime_error("Device not found").
    THRAcqDevice();
    explicit THRAcqDevice(const TSerialPortList& ports);
    THRAcqDevice(const char* portName, int baud);
    ~THRAcqDevice() override; // stops a reader still running

    void setRange(double fullScale) { m_fullScale = fullScale; }
    const std::string& portName() const;

    void start() override;
    bool isRunning() override;
    int statusCode() override { return 0; }
    int bytesAvailable() override;
    int read(char* buffer, int maxBytes) override;
    int nextPacemakerOffset() override { return 0; }
    void reset() override { }
    bool isElectrodeOff(int) override { return false; }
    bool isElectrodeOff(const char* electrode) override;
    void stop() override;
    const char* errorString() override;
    double batteryVoltage() override;
    int channelCount() override { return 14; }
    const char* channelName(int i) override;
    int samplingRate() override { return 500; }
    int bytesPerSample() override { return 2; }
    int resolutionBits() override { return 16; }
    double minimumValue() override { return -m_fullScale; }
    double maximumValue() override { return m_fullScale; }

private:
    void init(const std::string& portName, int baud);

    // Declared before the reader so that it outlives the thread writing to it.
    std::unique_ptr<TByteFifo> m_fifo;
    std::unique_ptr<THRAcqThread> m_reader;
    std::string m_errorText;
    double m_fullScale = 300.0;
};
