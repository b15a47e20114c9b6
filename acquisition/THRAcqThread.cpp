/*
 * Reads one frame at a time from the serial port and halves the rate by averaging neighbours. An
 * even-numbered frame waits in m_pending; the odd one after it completes the pair and is pushed.
 */
#include "THRAcqThread.h"

#include <algorithm>

THRAcqThread::THRAcqThread(TByteFifo* fifo, std::string portName, int baud)
    : TSerialAcqThread(fifo, std::move(portName), baud, 60000)
{
}

THRAcqThread::~THRAcqThread()
{
    // The thread must end here, while m_pending and this class's readFrame() still exist.
    requestInterruption();
    wait();
}

TSerialAcqThread::FrameResult THRAcqThread::readFrame(TSerialPort& port)
{
    uint8_t b;
    uint8_t a[TEcgFrame::blockBytes], c[TEcgFrame::blockBytes], d[TEcgFrame::blockBytes];
    uint8_t* blocks[3] = { a, c, d };
    // Three markers, three blocks and the battery byte make up the 34 bytes, so a block is 10.
    for (uint8_t* block : blocks) {
        if (!readByte(port, b))
            return FrameResult::failed;
        if (b != 0xC0)
            return FrameResult::mismatch;
        if (!readBytes(port, block, TEcgFrame::blockBytes))
            return FrameResult::failed;
    }
    uint8_t battery;
    if (!readByte(port, battery))
        return FrameResult::failed;

    const TEcgFrame frame = TEcgFrame::decode(a, c, d, battery);
    publishStatus(frame);
    // Pairs start with the first whole frame of a run; a frame lost to
    // resynchronisation simply lets the next one take its place.
    if (m_frameNumber % 2 == 0) {
        std::copy(frame.sample, frame.sample + TEcgFrame::channels, m_pending);
    } else {
        int16_t out[TEcgFrame::channels];
        for (int ch = 0; ch < TEcgFrame::channels; ++ch)
            out[ch] = TEcgFrame::floorAverage(frame.sample[ch], m_pending[ch]);
        // One bit per channel: with 14 channels the mask is 16383, all of them present.
        pushSamples(out, (1 << TEcgFrame::channels) - 1);
    }
    ++m_frameNumber;
    return FrameResult::frame;
}
