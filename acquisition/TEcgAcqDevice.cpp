/*
 * Runs a serial reader thread that decodes frames into a byte queue, and presents both as an
 * acquisition device. Every constructor ends in init, which creates the queue and then the reader
 * that writes to it. Data calls are served from the queue; electrode, battery and error queries go
 * to the reader. Bluetooth scanning is static and separate: it opens ports of its own and touches
 * no device object.
 */
#include "TEcgAcqDevice.h"

#include "TByteFifo.h"
#include "TEcgAcqThread.h"
#include "TSerialPort.h"
#include "TSerialPortList.h"
#include "TUsbPortDetector.h"

#include <QRegularExpression>
#include <QString>

#include <future>
#include <map>
#include <stdexcept>

TEcgAcqDevice::TEcgAcqDevice(int channelMask)
    : TEcgAcqDevice(channelMask, TSerialPortList::system())
{
}

TEcgAcqDevice::TEcgAcqDevice(int channelMask, const TSerialPortList& ports)
    : m_ports(&ports)
{
    // findPort runs first, so a missing unit throws before any reader exists. Having m_ports set
    // is what lets start search again.
    init(TUsbPortDetector::findPort(ports), defaultBaud, channelMask);
}

TEcgAcqDevice::TEcgAcqDevice(const char* portName, int baud, int channelMask)
{
    // m_ports stays null, so each start tries this same name.
    init(portName ? portName : "", baud, channelMask);
}

void TEcgAcqDevice::init(const std::string& portName, int baud, int channelMask)
{
    m_fifo = std::make_unique<TByteFifo>();
    m_reader = std::make_unique<TEcgAcqThread>(m_fifo.get(), portName, baud, channelMask);
    m_channelNames = acqMaskedChannelNames(channelMask, TEcgFrame::channels);
    m_channelCount = static_cast<int>(m_channelNames.size());
}

TEcgAcqDevice::~TEcgAcqDevice()
{
    stop();
}

const std::string& TEcgAcqDevice::portName() const
{
    return m_reader->portName();
}

void TEcgAcqDevice::start()
{
    if (m_reader->isRunning())
        return;
    // The name is changed only here, while the reader thread is not running.
    if (m_ports && m_reader->openFailed()) {
        try {
            m_reader->setPortName(TUsbPortDetector::findPort(*m_ports));
        } catch (const std::runtime_error&) {
            // Not back yet: the old name fails again, and the driver retries.
        }
    }
    // isRunning reports the reader's recorded state, not the thread's, so an old failure must be
    // cleared before the restart.
    m_reader->clearFailure();
    m_reader->start(QThread::InheritPriority);
}

bool TEcgAcqDevice::isRunning()
{
    return m_reader->isOk();
}

int TEcgAcqDevice::bytesAvailable()
{
    return m_fifo->bytesAvailable();
}

int TEcgAcqDevice::read(char* buffer, int maxBytes)
{
    return m_fifo->read(buffer, maxBytes);
}

bool TEcgAcqDevice::isElectrodeOff(int channel)
{
    if (channel < 0 || channel >= TEcgFrame::channels)
        return false;
    // 249 saturated frames in a row still count as connected, 250 as off: half a second at 500
    // frames per second.
    return m_reader->saturationCount(channel) >= electrodeOffFrames;
}

bool TEcgAcqDevice::isElectrodeOff(const char* electrode)
{
    return m_reader->isElectrodeOff(electrode);
}

void TEcgAcqDevice::stop()
{
    m_reader->requestInterruption();
    m_reader->wait();
}

const char* TEcgAcqDevice::errorString()
{
    // Kept in a member so that the returned pointer stays valid until the next call.
    m_errorText = m_reader->errorMessage();
    return m_errorText.c_str();
}

double TEcgAcqDevice::batteryVoltage()
{
    return m_reader->batteryVoltage();
}

const char* TEcgAcqDevice::channelName(int i)
{
    if (i < 0 || i >= m_channelCount)
        return "";
    return m_channelNames[static_cast<size_t>(i)].c_str();
}

bool TEcgAcqDevice::probeBluetoothPort(std::string portName)
{
    try {
        TSerialPort port(portName.c_str(), defaultBaud);
        const QString reply
            = QString::fromLatin1(QByteArray::fromStdString(port.identify())).trimmed().toLower();
        if (reply.isEmpty())
            return false;
        return reply.contains("ergo") || reply.contains("ecg");
    } catch (...) {
        return false;
    }
}

std::list<std::string> TEcgAcqDevice::scanBluetoothPorts()
{
    return scanBluetoothPorts(TSerialPortList::system());
}

std::list<std::string> TEcgAcqDevice::scanBluetoothPorts(const TSerialPortList& ports)
{
    // Matches rfcomm0 and /dev/rfcomm12, but not rfcomm without a number.
    static const QRegularExpression rfcomm("(^|/)rfcomm[0-9]+$");
    // One thread per candidate: a probe may wait its full read time-out, and
    // a pool sized to the cores would queue the rest behind it.
    std::map<std::string, std::future<bool>> probes;
    for (const TSerialPortEntry& e : ports.ports()) {
        const QString name = QString::fromStdString(e.portName);
        const bool candidate
            = QString::fromStdString(e.description).contains("bluetooth", Qt::CaseInsensitive)
            || rfcomm.match(name).hasMatch();
        // The count is tested before std::async because emplace evaluates its arguments first: a
        // port listed twice would otherwise be opened by two probes.
        if (candidate && probes.count(e.portName) == 0)
            probes.emplace(
                e.portName, std::async(std::launch::async, probeBluetoothPort, e.portName));
    }
    std::list<std::string> found;
    // get waits for each probe in turn, yet all are already running, so the total wait is about
    // that of the slowest.
    for (auto& [name, probe] : probes)
        if (probe.get())
            found.push_back(name);
    return found;
}
