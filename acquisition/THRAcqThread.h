#pragma once

#include "TSerialAcqThread.h"

// Reader of the second frame format: 34-byte frames (three C0-marked blocks)
// at 1000 per second, each pair averaged into one 500 Hz frame of all 14
// channels. No lead-off zeroing and no saturation counting.
class THRAcqThread : public TSerialAcqThread
{
    Q_OBJECT

public:
    static constexpr int frameBytes = 34;

    THRAcqThread(TByteFifo* fifo, std::string portName, int baud);
    ~THRAcqThread() override;

protected:
    void beginRun() override { m_frameNumber = 0; }
    FrameResult readFrame(TSerialPort& port) override;

private:
    long m_frameNumber = 0; // reader thread only
    int16_t m_pending[TEcgFrame::channels] = {};
};
