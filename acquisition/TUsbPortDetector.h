#pragma once

#include <string>

class TSerialPortList;

// Finds the USB port of an ECG or ergometer acquisition unit.
class TUsbPortDetector
{
public:
    static constexpr int vendorId = 0x04D8;
    static constexpr int productId = 0x00DF;

    // First port whose description, upper-cased with '_' read as ' ', starts
    // with "VELMARIX ECG" or "VELMARIX ERGO"; else the first with the unit's
    // USB vendor and product ids. Throws std::runtime_error("Device not found").
    static std::string findPort(const TSerialPortList& ports);
};
