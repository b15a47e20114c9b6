#pragma once

#include <string>
#include <vector>

// One serial port as the system lists it.
struct TSerialPortEntry
{
    std::string portName; // "ttyUSB0", "rfcomm0"; a name with '/' is a path
    std::string description;
    bool hasVendorId = false;
    int vendorId = 0;
    bool hasProductId = false;
    int productId = 0;
};

// Where device detection and the Bluetooth scan get the port list from. The
// system list comes from QSerialPortInfo; tests hand in their own, since
// pseudo-terminals are not listed there.
class TSerialPortList
{
public:
    virtual ~TSerialPortList() = default;
    virtual std::vector<TSerialPortEntry> ports() const = 0;

    static const TSerialPortList& system();
};

// A fixed list, for callers that already know their ports.
class TFixedSerialPortList : public TSerialPortList
{
public:
    explicit TFixedSerialPortList(std::vector<TSerialPortEntry> entries)
        : m_entries(std::move(entries))
    {
    }
    std::vector<TSerialPortEntry> ports() const override { return m_entries; }

private:
    std::vector<TSerialPortEntry> m_entries;
};
