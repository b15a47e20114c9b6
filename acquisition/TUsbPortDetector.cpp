#include "TUsbPortDetector.h"

#include "TSerialPortList.h"

#include <QString>

#include <stdexcept>

std::string TUsbPortDetector::findPort(const TSerialPortList& ports)
{
    const std::vector<TSerialPortEntry> entries = ports.ports();
    for (const TSerialPortEntry& e : entries) {
        const QString d = QString::fromStdString(e.description).toUpper().replace('_', ' ');
        if (d.startsWith("VELMARIX ECG") || d.startsWith("VELMARIX ERGO"))
            return e.portName;
    }
    for (const TSerialPortEntry& e : entries)
        if (e.hasVendorId && e.vendorId == vendorId && e.hasProductId && e.productId == productId)
            return e.portName;
    throw std::runtime_error("Device not found");
}
