#pragma once

#include "TSerialAcqThread.h"

// Reader of the 12-lead unit: 40-byte frames at 500 per second with three
// marked blocks (01 C0, 02 C0, 03 C0), lead-off zeroing and saturation
// counting, the selected channels pushed to the byte queue.
class TEcgAcqThread : public TSerialAcqThread
{
    Q_OBJECT

public:
    static constexpr int frameBytes = 40;
    static constexpr int saturationLimit = 32000;

    TEcgAcqThread(TByteFifo* fifo, std::string portName, int baud, int channelMask);
    ~TEcgAcqThread() override;

    // Consecutive frames whose sample of channel lay outside ±32000.
    int saturationCount(int channel) const;

protected:
    void beginRun() override;
    FrameResult readFrame(TSerialPort& port) override;

private:
    int m_channelMask;
    std::array<std::atomic<int>, TEcgFrame::channels> m_saturation {};
};
