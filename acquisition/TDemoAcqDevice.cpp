/*
 * Connects a file-replaying reader thread to the driver's interface through a byte queue, from
 * which read and bytesAvailable are served. Channel names come from the same mask the reader
 * filters by, so names and samples follow one order.
 */
#include "TDemoAcqDevice.h"

#include "TByteFifo.h"
#include "TDemoAcqThread.h"

TDemoAcqDevice::TDemoAcqDevice(const char* path, int fileChannels, int rate, int sampleBytes,
    int bits, double fullScale, int dataOffset, int channelMask)
    : m_fifo(std::make_unique<TByteFifo>())
    , m_reader(std::make_unique<TDemoAcqThread>(
          m_fifo.get(), path, fileChannels, rate, sampleBytes, dataOffset, channelMask))
    , m_deliveredChannels(0)
    , m_rate(rate)
    , m_sampleBytes(sampleBytes)
    , m_bits(bits)
    , m_fullScale(fullScale)
    , m_names(acqMaskedChannelNames(channelMask, fileChannels))
{
    // Counted from the names, not the mask: mask -1 with 12 file channels delivers 12.
    m_deliveredChannels = static_cast<int>(m_names.size());
}

TDemoAcqDevice::~TDemoAcqDevice()
{
    // The driver stops the device first; stopping again here is harmless and
    // keeps a forgotten stop from deleting a running thread.
    stop();
}

void TDemoAcqDevice::start()
{
    if (!m_reader->isRunning())
        m_reader->start();
}

int TDemoAcqDevice::bytesAvailable()
{
    return m_fifo->bytesAvailable();
}

int TDemoAcqDevice::read(char* buffer, int maxBytes)
{
    return m_fifo->read(buffer, maxBytes);
}

void TDemoAcqDevice::stop()
{
    // This only asks; the reader notices at its next loop test, so wait may last through one
    // pacing sleep.
    m_reader->requestInterruption();
    m_reader->wait();
}

const char* TDemoAcqDevice::channelName(int i)
{
    if (i < 0 || i >= m_deliveredChannels)
        return "";
    return m_names[i].c_str();
}
