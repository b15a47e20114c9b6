/*
 * Turns Qt's list of available serial ports into plain entries, asked for again at each ports()
 * call, and hands out one shared lister.
 */
#include "TSerialPortList.h"

#include <QSerialPortInfo>

namespace {

class TSystemSerialPortList : public TSerialPortList
{
public:
    std::vector<TSerialPortEntry> ports() const override
    {
        std::vector<TSerialPortEntry> result;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            TSerialPortEntry e;
            // The name is kept in the local 8-bit encoding, while the description is UTF-8, which
            // QString::fromStdString() expects when the port detector reads it back.
            e.portName = info.portName().toLocal8Bit().toStdString();
            e.description = info.description().toStdString();
            e.hasVendorId = info.hasVendorIdentifier();
            e.vendorId = info.vendorIdentifier();
            e.hasProductId = info.hasProductIdentifier();
            e.productId = info.productIdentifier();
            result.push_back(std::move(e));
        }
        return result;
    }
};

} // namespace

const TSerialPortList& TSerialPortList::system()
{
    static const TSystemSerialPortList list;
    return list;
}
