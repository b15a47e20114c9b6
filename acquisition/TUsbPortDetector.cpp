/*
 * Picks the acquisition unit's port from a port list in two passes, first by description and then
 * by USB ids. The second pass leaves out the ports that the settings assign to the treadmill and
 * the ergometer.
 */
#include "TUsbPortDetector.h"

#include "TSerialPortList.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <stdexcept>

namespace {

std::string withoutDevPrefix(const std::string& name)
{
    static const std::string dev = "/dev/";
    return name.compare(0, dev.size(), dev) == 0 ? name.substr(dev.size()) : name;
}

} // namespace

std::string TUsbPortDetector::findPort(const TSerialPortList& ports)
{
    return findPort(ports, equipmentPorts());
}

std::string TUsbPortDetector::findPort(
    const TSerialPortList& ports, const std::vector<std::string>& excluded)
{
    const std::vector<TSerialPortEntry> entries = ports.ports();
    // This pass covers the whole list before ids are looked at, so a port with a matching
    // description wins over an earlier one that only has the right ids. The excluded ports play no
    // part here.
    for (const TSerialPortEntry& e : entries) {
        // "Velmarix_ECG 2" becomes "VELMARIX ECG 2" and so matches.
        const QString d = QString::fromStdString(e.description).toUpper().replace('_', ' ');
        if (d.startsWith("VELMARIX ECG") || d.startsWith("VELMARIX ERGO"))
            return e.portName;
    }
    for (const TSerialPortEntry& e : entries) {
        const bool equipment = std::any_of(excluded.begin(), excluded.end(),
            [&](const std::string& x) { return samePort(x, e.portName); });
        if (!equipment && e.hasVendorId && e.vendorId == vendorId && e.hasProductId
            && e.productId == productId)
            return e.portName;
    }
    throw std::runtime_error("Device not found");
}

std::vector<std::string> TUsbPortDetector::equipmentPorts()
{
    std::vector<std::string> ports;
    const QSettings settings;
    for (const char* key : { "Config/TreadmillPort", "Config/ErgometerPort" }) {
        const QString port = settings.value(key).toString().trimmed();
        if (!port.isEmpty())
            ports.push_back(port.toLocal8Bit().toStdString());
    }
    return ports;
}

bool TUsbPortDetector::samePort(const std::string& a, const std::string& b)
{
    // An empty name matches nothing, not even another empty name, so an unset port cannot exclude
    // an unnamed entry.
    return !a.empty() && withoutDevPrefix(a) == withoutDevPrefix(b);
}
