/*
 * Reads one frame at a time from the serial port, counts saturation per channel, publishes the
 * status and pushes the selected samples. The counters are written by the reader thread and read
 * through saturationCount from others, hence the atomics; each stands alone, so relaxed order is
 * enough.
 */
#include "TEcgAcqThread.h"

namespace {

// A day of saturated frames; the counter stops there instead of overflowing.
constexpr int saturationCap = 1 << 30;

} // namespace

TEcgAcqThread::TEcgAcqThread(TByteFifo* fifo, std::string portName, int baud, int channelMask)
    : TSerialAcqThread(fifo, std::move(portName), baud, 30000)
    , m_channelMask(channelMask)
{
    for (std::atomic<int>& s : m_saturation)
        s.store(0);
}

TEcgAcqThread::~TEcgAcqThread()
{
    // The thread must end here, not in the base destructor: it uses readFrame and m_saturation,
    // which are gone by then.
    requestInterruption();
    wait();
}

int TEcgAcqThread::saturationCount(int channel) const
{
    if (channel < 0 || channel >= TEcgFrame::channels)
        return 0;
    return m_saturation[channel].load(std::memory_order_relaxed);
}

void TEcgAcqThread::beginRun()
{
    for (std::atomic<int>& s : m_saturation)
        s.store(0, std::memory_order_relaxed);
}

TSerialAcqThread::FrameResult TEcgAcqThread::readFrame(TSerialPort& port)
{
    uint8_t b;
    uint8_t a[TEcgFrame::blockBytes], c[TEcgFrame::blockBytes], d[TEcgFrame::blockBytes];
    uint8_t tail[4];
    const uint8_t markers[3] = { 0x01, 0x02, 0x03 };
    uint8_t* blocks[3] = { a, c, d };
    for (int k = 0; k < 3; ++k) {
        if (!readByte(port, b))
            return FrameResult::failed;
        if (b != markers[k])
            return FrameResult::mismatch;
        if (!readByte(port, b))
            return FrameResult::failed;
        if (b != 0xC0)
            return FrameResult::mismatch;
        if (!readBytes(port, blocks[k], TEcgFrame::blockBytes))
            return FrameResult::failed;
    }
    // Only tail[0] is decoded; the other three bytes are read so that the next frame starts at its
    // marker.
    if (!readBytes(port, tail, 4))
        return FrameResult::failed;

    TEcgFrame frame = TEcgFrame::decode(a, c, d, tail[0]);
    // Counts on the samples as decoded, before zeroLeadsOff, since a zeroed sample would reset the
    // count. A value of 32001 adds one; 32000 sets the count back to 0.
    for (int ch = 0; ch < TEcgFrame::channels; ++ch) {
        const int v = frame.sample[ch];
        std::atomic<int>& s = m_saturation[ch];
        const int n = (v < -saturationLimit || v > saturationLimit)
            ? std::min(s.load(std::memory_order_relaxed) + 1, saturationCap)
            : 0;
        s.store(n, std::memory_order_relaxed);
    }
    publishStatus(frame);
    frame.zeroLeadsOff();
    pushSamples(frame.sample, m_channelMask);
    return FrameResult::frame;
}
