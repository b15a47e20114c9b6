#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TResampler;
class TWfdbRecord;

// A recording as the device would have sent it: every channel's physical
// values (mV) resampled to the device rate and rounded to 16-bit codes over
// +-fullScale, interleaved frame by frame. Worker threads make the frames a
// block of all channels at a time, so a reader can start on the first blocks
// while later ones are still being made; the codes are those of resampling
// each channel whole and rounding every value with toCode().
class TDeviceFrames
{
public:
    // Writes the channel's physical values (mV) of inputs [from, to) to
    // mv[0, to - from). Called from several worker threads at once, for
    // stretches that overlap a little.
    using Source = std::function<void(int channel, long from, long to, double* mv)>;

    // inputLength values a channel at inRate give the resampler's frames at
    // outRate, or only the first frameLimit of them when that is not negative.
    // threads 0: one for each core, up to eight. Throws std::runtime_error on
    // bad rates or counts.
    TDeviceFrames(int channels, long inputLength, int inRate, int outRate, long frameLimit,
        double fullScale, Source source, int threads = 0);
    // Every signal of a record, its values in mV from the stored ones
    // (uV and V are scaled); throws std::runtime_error on a rate that is not whole.
    static std::unique_ptr<TDeviceFrames> fromRecord(std::shared_ptr<const TWfdbRecord> record,
        int outRate, long frameLimit, double fullScale, int threads = 0);
    ~TDeviceFrames(); // stops the workers and waits for them
    TDeviceFrames(const TDeviceFrames&) = delete;
    TDeviceFrames& operator=(const TDeviceFrames&) = delete;

    int channels() const { return m_channels; }
    long frameCount() const { return m_frameCount; }

    // The frames, once the first end of them are made; rethrows what stopped a worker.
    const int16_t* waitFor(long end) const;
    const int16_t* frames() const { return waitFor(m_frameCount); }

    // std::round(mv x 65536 / (2 fullScale)) held to the 16-bit range; 0 for NaN.
    static int16_t toCode(double mv, double fullScale);

private:
    void work();

    int m_channels;
    long m_inputLength;
    long m_frameCount = 0;
    double m_fullScale;
    Source m_source;
    std::unique_ptr<TResampler> m_resampler;
    std::unique_ptr<int16_t[]> m_frames; // uninitialised: every code is written once

    // Blocks of frames, handed out in order.
    long m_blocks = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    long m_nextBlock = 0; // guarded by m_mutex from here on
    long m_blocksDone = 0;
    std::vector<char> m_blockDone;
    long m_readyBlocks = 0; // blocks [0, m_readyBlocks) are all made
    std::atomic<long> m_readyFrames { 0 }; // the same in frames, read without the lock
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_workers;
};
