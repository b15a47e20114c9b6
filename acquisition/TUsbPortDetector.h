#pragma once

#include <string>
#include <vector>

class TSerialPortList;

// Finds the USB port of an ECG or ergometer acquisition unit.
class TUsbPortDetector
{
public:
    static constexpr int vendorId = 0x04D8;
    static constexpr int productId = 0x00DF;

    // First port whose description, upper-cased with '_' read as ' ', starts
    // with "VELMARIX ECG" or "VELMARIX ERGO"; else the first with the unit's
    // USB vendor and product ids that is not one of the equipment ports
    // (another device on the same USB chip must not be taken for the ECG
    // unit). Throws std::runtime_error("Device not found").
    static std::string findPort(const TSerialPortList& ports);
    static std::string findPort(
        const TSerialPortList& ports, const std::vector<std::string>& excluded);

    // The ports the settings give the treadmill and the ergometer
    // ("Config/TreadmillPort", "Config/ErgometerPort"), those that are set.
    static std::vector<std::string> equipmentPorts();
    // Whether two names are the same port: "ttyUSB0" is "/dev/ttyUSB0".
    static bool samePort(const std::string& a, const std::string& b);
};
