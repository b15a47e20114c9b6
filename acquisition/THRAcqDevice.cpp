/*
 * Puts a background reader behind the acquisition device interface. The reader gets the queue that
 * read() and bytesAvailable() take from, so callers never touch the port. Every constructor ends
 * in init(), so the other methods can rely on both objects being there.
 */
#include "THRAcqDevice.h"

#include "TByteFifo.h"
#include "THRAcqThread.h"
#include "TSerialPortList.h"
#include "TUsbPortDetector.h"

THRAcqDevice::THRAcqDevice()
    : THRAcqDevice(TSerialPortList::system())
{
}

THRAcqDevice::THRAcqDevice(const TSerialPortList& ports)
{
    init(TUsbPortDetector::findPort(ports), defaultBaud);
}

THRAcqDevice::THRAcqDevice(const char* portName, int baud)
{
    // A std::string must not be built from a null pointer, hence the empty name.
    init(portName ? portName : "", baud);
}

void THRAcqDevice::init(const std::string& portName, int baud)
{
    m_fifo = std::make_unique<TByteFifo>();
    m_reader = std::make_unique<THRAcqThread>(m_fifo.get(), portName, baud);
}

THRAcqDevice::~THRAcqDevice()
{
    stop();
}

const std::string& THRAcqDevice::portName() const
{
    return m_reader->portName();
}

void THRAcqDevice::start()
{
    if (m_reader->isRunning())
        return;
    // Done while no thread runs, so that an earlier failure does not carry into the new run.
    m_reader->clearFailure();
    m_reader->start(QThread::InheritPriority);
}

bool THRAcqDevice::isRunning()
{
    return m_reader->isOk();
}

int THRAcqDevice::bytesAvailable()
{
    return m_fifo->bytesAvailable();
}

int THRAcqDevice::read(char* buffer, int maxBytes)
{
    return m_fifo->read(buffer, maxBytes);
}

bool THRAcqDevice::isElectrodeOff(const char* electrode)
{
    return m_reader->isElectrodeOff(electrode);
}

void THRAcqDevice::stop()
{
    m_reader->requestInterruption();
    m_reader->wait();
}

const char* THRAcqDevice::errorString()
{
    // The member keeps the text alive; the returned pointer holds only until the next call.
    m_errorText = m_reader->errorMessage();
    return m_errorText.c_str();
}

double THRAcqDevice::batteryVoltage()
{
    return m_reader->batteryVoltage();
}

const char* THRAcqDevice::channelName(int i)
{
    if (i < 0 || i >= TEcgFrame::channels)
        return "";
    return acqChannelTable[i];
}
