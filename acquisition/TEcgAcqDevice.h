#pragma once

#include "TAcqDevice.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class TByteFifo;
class TEcgAcqThread;
class TSerialPortList;

// The 12-lead acquisition unit on a USB or Bluetooth serial port: 500 frames
// per second, the channels of the mask (0x482 for a tilt test, -1 for all 14)
// delivered as little-endian int16 in channel order.
class TEcgAcqDevice : public TAcqDevice
{
public:
    static constexpr int defaultBaud = 230400;

    // Finds the port by USB detection; throws std::runtime_error("Device not found").
    // When a later start fails to open the port, it is looked for again: a unit
    // unplugged and plugged in again may come back under another name. The
    // port list outlives the device.
    explicit TEcgAcqDevice(int channelMask);
    TEcgAcqDevice(int channelMask, const TSerialPortList& ports);
    TEcgAcqDevice(const char* portName, int baud, int channelMask);
    ~TEcgAcqDevice() override; // stops a reader still running

    void setRange(double fullScale) { m_fullScale = fullScale; }
    const std::string& portName() const;

    void start() override;
    bool isRunning() override;
    int statusCode() override { return 0; }
    int bytesAvailable() override;
    int read(char* buffer, int maxBytes) override;
    int nextPacemakerOffset() override { return 0; }
    void reset() override { }
    // Channel in channel order (not among the selected ones): off after 250
    // consecutive saturated frames.
    bool isElectrodeOff(int channel) override;
    bool isElectrodeOff(const char* electrode) override;
    void stop() override;
    const char* errorString() override;
    double batteryVoltage() override;
    int channelCount() override { return m_channelCount; }
    const char* channelName(int i) override;
    int samplingRate() override { return 500; }
    int bytesPerSample() override { return 2; }
    int resolutionBits() override { return 16; }
    double minimumValue() override { return -m_fullScale; }
    double maximumValue() override { return m_fullScale; }

    // Ports of paired Bluetooth units that answer the identify command, in
    // port-name order. Candidates are ports described as Bluetooth, and on
    // Linux the rfcomm<N> ports (listed without a description). All probes
    // run at once, each on its own thread and bounded by the port time-outs;
    // blocks until all have ended.
    static std::list<std::string> scanBluetoothPorts();
    static std::list<std::string> scanBluetoothPorts(const TSerialPortList& ports);
    // True when the unit on the port identifies as an ECG or ergometer
    // amplifier; any failure gives false.
    static bool probeBluetoothPort(std::string portName);

    static constexpr int electrodeOffFrames = 250;

private:
    void init(const std::string& portName, int baud, int channelMask);

    // Declared before the reader so that it outlives the thread writing to it.
    std::unique_ptr<TByteFifo> m_fifo;
    std::unique_ptr<TEcgAcqThread> m_reader;
    const TSerialPortList* m_ports = nullptr; // not owned; set when the port was detected
    std::string m_errorText;
    double m_fullScale = 450.0;
    int m_channelCount = 0;
    std::vector<std::string> m_channelNames;
};
