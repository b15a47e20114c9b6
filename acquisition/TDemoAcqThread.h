#pragma once

#include <QFile>
#include <QThread>

class TByteFifo;

// Reader of the demo device: replays a recording of interleaved little-endian
// int16 frames in a loop, keeping near real time by sleeping for the data it
// has produced rather than by reading a clock.
class TDemoAcqThread : public QThread
{
    Q_OBJECT

public:
    // Throws std::runtime_error("Cannot open file") when the file cannot be
    // opened or holds less than one frame after dataOffset.
    TDemoAcqThread(TByteFifo* fifo, const char* path, int fileChannels, int rate, int sampleBytes,
        int dataOffset, int channelMask);
    ~TDemoAcqThread() override;

protected:
    void run() override;

private:
    TByteFifo* m_fifo; // not owned; outlives the thread
    QFile m_file;
    int m_dataOffset;
    int m_dataSize;
    int m_fileChannels;
    int m_channelMask;
    int m_rate;
    int m_sampleBytes;
    qint64 m_bytesRead = 0;
    qint64 m_pacedMs = 0; // data time already slept for
};
