#include "TDemoAcqThread.h"

#include "TAcqDevice.h"
#include "TByteFifo.h"

#include <climits>
#include <stdexcept>
#include <vector>

TDemoAcqThread::TDemoAcqThread(TByteFifo* fifo, const char* path, int fileChannels, int rate,
    int sampleBytes, int dataOffset, int channelMask)
    : m_fifo(fifo)
    , m_file(QString::fromLocal8Bit(path ? path : ""))
    , m_dataOffset(dataOffset)
    , m_dataSize(0)
    , m_fileChannels(fileChannels)
    , m_channelMask(channelMask)
    , m_rate(rate)
    , m_sampleBytes(sampleBytes)
{
    if (fileChannels <= 0 || sampleBytes <= 0 || rate <= 0 || dataOffset < 0
        || !m_file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file");
    // A file without one whole frame would make the loop spin without ever
    // producing data.
    const qint64 size = m_file.size() - dataOffset;
    if (size < static_cast<qint64>(fileChannels) * sampleBytes || size > INT_MAX)
        throw std::runtime_error("Cannot open file");
    m_dataSize = static_cast<int>(size);
}

TDemoAcqThread::~TDemoAcqThread()
{
    // A QThread must never be destroyed while it runs.
    requestInterruption();
    wait();
}

void TDemoAcqThread::run()
{
    const int frameBytes = m_fileChannels * m_sampleBytes;
    m_file.seek(m_dataOffset);
    m_bytesRead = 0;
    m_pacedMs = 0;
    if (isInterruptionRequested())
        return;

    std::vector<char> frame(frameBytes);
    std::vector<char> out(frameBytes);
    const qint64 bytesPerSecond = static_cast<qint64>(m_rate) * frameBytes;

    while (!isInterruptionRequested()) {
        // At the end of the data (a trailing partial frame included) the
        // file plays again from its first frame.
        if (m_file.pos() + frameBytes > static_cast<qint64>(m_dataOffset) + m_dataSize)
            m_file.seek(m_dataOffset);
        if (m_file.read(frame.data(), frameBytes) < frameBytes) {
            m_file.seek(m_dataOffset);
            if (m_file.read(frame.data(), frameBytes) < frameBytes)
                return; // the file was cut while playing; nothing sane to send
        }

        int outBytes = 0;
        if (m_sampleBytes == 2) {
            for (int ch = 0; ch < m_fileChannels; ++ch) {
                if (ch < acqChannelTableSize && (m_channelMask & (1 << ch))) {
                    out[outBytes] = frame[2 * ch];
                    out[outBytes + 1] = frame[2 * ch + 1];
                    outBytes += 2;
                }
            }
        }
        m_fifo->write(out.data(), outBytes);

        // Whole milliseconds in integers: a double t truncated would sleep
        // 25 ms for 26 ms of data and run 4 % fast.
        m_bytesRead += frameBytes;
        const qint64 dataMs = m_bytesRead * 1000 / bytesPerSecond;
        if (dataMs > m_pacedMs + 25) {
            msleep(static_cast<unsigned long>(dataMs - m_pacedMs));
            m_pacedMs = dataMs;
        }
    }
}
