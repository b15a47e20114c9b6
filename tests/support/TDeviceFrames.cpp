/*
 * Worker threads claim blocks of 4096 frames in order, fetch each channel's inputs through
 * m_source, resample and round them, and write the codes into one shared array. Blocks may finish
 * out of order, so m_blockDone marks them and m_readyBlocks advances only over an unbroken run
 * from the start. waitFor() returns once that run covers the request, or rethrows a worker's
 * failure. The destructor sets m_stop and joins the workers before any member they use is
 * destroyed.
 */
#include "TDeviceFrames.h"

#include "TResampler.h"
#include "TWfdbRecord.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr long kBlock = 4096; // frames made at a time, about 8 s at 500 Hz

// Rounds half away from zero like std::round, without the library call: the
// bounds are whole numbers, so holding before rounding gives what holding
// after does, and x - trunc(x) is exact.
inline int16_t roundedCode(double mv, double fullScale)
{
    // With fullScale 10, 1 mV gives 3276.8: whole 3276, rest 0.8, code 3277. -1 mV mirrors it to
    // -3277, and +10 mV gives 32768, held to 32767.
    double x = mv * 65536.0 / (2.0 * fullScale);
    x = x < -32768.0 ? -32768.0 : x;
    x = x > 32767.0 ? 32767.0 : x;
    x = x == x ? x : 0.0; // NaN has no code; a cast of it would be undefined
    const int whole = static_cast<int>(x);
    const double rest = x - whole;
    return static_cast<int16_t>(whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0));
}

} // namespace

int16_t TDeviceFrames::toCode(double mv, double fullScale)
{
    return roundedCode(mv, fullScale);
}

TDeviceFrames::TDeviceFrames(int channels, long inputLength, int inRate, int outRate,
    long frameLimit, double fullScale, Source source, int threads)
    : m_channels(channels)
    , m_inputLength(inputLength)
    , m_fullScale(fullScale)
    , m_source(std::move(source))
    , m_resampler(std::make_unique<TResampler>(inRate, outRate))
{
    if (channels < 1 || inputLength < 0)
        throw std::runtime_error("device frames: bad channel or input count");
    m_frameCount = m_resampler->outputLength(inputLength);
    if (frameLimit >= 0)
        m_frameCount = std::min(m_frameCount, frameLimit);
    m_frames.reset(new int16_t[static_cast<size_t>(m_frameCount) * channels]);
    // Rounded up: 10000 frames make 3 blocks, the last of 1808 frames.
    m_blocks = (m_frameCount + kBlock - 1) / kBlock;
    m_blockDone.assign(m_blocks, 0);
    // Without blocks no worker starts, so the source is released here instead of after the last
    // block.
    if (m_blocks == 0) {
        m_source = nullptr;
        return;
    }
    if (threads <= 0)
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U));
    threads = static_cast<int>(std::min<long>(threads, m_blocks));
    // If a thread cannot be started, the constructor throws and the destructor does not run. The
    // threads already started must be joined here, because destroying a joinable std::thread ends
    // the program.
    try {
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_workers)
            t.join();
        throw;
    }
}

std::unique_ptr<TDeviceFrames> TDeviceFrames::fromRecord(std::shared_ptr<const TWfdbRecord> record,
    int outRate, long frameLimit, double fullScale, int threads)
{
    const double rate = record->samplingRate();
    if (std::fabs(rate - std::round(rate)) > 1e-9)
        throw std::runtime_error(record->path() + ": only whole sampling rates are supported");
    const int channels = static_cast<int>(record->channels().size());
    std::vector<double> toMv(channels, 1.0);
    for (int c = 0; c < channels; ++c) {
        const std::string& units = record->channels()[c].units;
        if (units == "uV")
            toMv[c] = 0.001;
        else if (units == "V")
            toMv[c] = 1000.0;
    }
    // Read before the capture below moves record away and leaves it null.
    const long length = record->frameCount();
    // physical(), unchecked; the difference in doubles is the same number and cannot overflow.
    auto source = [record = std::move(record), toMv](int c, long from, long to, double* mv) {
        const TWfdbRecord::Channel& ch = record->channels()[c];
        const int* samples = ch.samples.data();
        const double baseline = ch.baseline;
        // A stored 1224 with baseline 1024 and gain 200 gives 1.0, which becomes 0.001 mV if the
        // units are uV and 1000 mV if they are V.
        for (long t = from; t < to; ++t)
            *mv++ = (samples[t] - baseline) / ch.gain * toMv[c];
    };
    return std::make_unique<TDeviceFrames>(channels, length, static_cast<int>(std::round(rate)),
        outRate, frameLimit, fullScale, std::move(source), threads);
}

TDeviceFrames::~TDeviceFrames()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

const int16_t* TDeviceFrames::waitFor(long end) const
{
    // The acquire pairs with the release store in work(), so codes written before that store are
    // visible here without the lock. An end past the recording counts as its last frame. Frames
    // already made are returned even if a later block has failed.
    if (m_readyFrames.load(std::memory_order_acquire) >= std::min(end, m_frameCount))
        return m_frames.get();
    // Rounded up to whole blocks: an end of 5000 needs 2.
    const long blocks = std::min(m_blocks, (std::max(0L, end) + kBlock - 1) / kBlock);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A failed worker leaves its block unfinished, so without the failure test a reader could wait
    // forever.
    m_changed.wait(lock, [&] { return m_failure || m_readyBlocks >= blocks; });
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_frames.get();
}

void TDeviceFrames::work()
{
    try {
        // Each block converts the inputs it reads: no whole channel in doubles,
        // and no block waits for another.
        std::vector<double> mv;
        std::vector<double> values(kBlock);
        for (;;) {
            long block = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Stopping takes effect between blocks; a block already claimed is carried
                // through.
                if (m_stop || m_nextBlock == m_blocks)
                    break;
                block = m_nextBlock++;
            }
            const long first = block * kBlock;
            const long count = std::min(kBlock, m_frameCount - first);
            // mv holds only the inputs this block needs, so resample() is also given span.first,
            // the place of mv[0] in the channel.
            const std::pair<long, long> span = m_resampler->inputSpan(m_inputLength, first, count);
            mv.resize(static_cast<size_t>(span.second - span.first));
            for (int c = 0; c < m_channels; ++c) {
                m_source(c, span.first, span.second, mv.data());
                m_resampler->resample(
                    mv.data(), span.first, m_inputLength, first, count, values.data());
                // The offset picks the block and channel: block 1, channel 3 of 12 starts at 4096
                // * 12 + 3 = 49155. No two workers write the same element, so the lock is not
                // needed here.
                int16_t* to = m_frames.get() + first * m_channels + c;
                for (long k = 0; k < count; ++k)
                    to[k * m_channels] = roundedCode(values[k], m_fullScale);
            }
            bool last = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_blockDone[block] = 1;
                const long before = m_readyBlocks;
                // With blocks 0 and 2 done the count stays at 1; when block 1 comes it goes
                // straight to 3.
                while (m_readyBlocks < m_blocks && m_blockDone[m_readyBlocks])
                    ++m_readyBlocks;
                // Exactly one worker sees the count reach m_blocks, and by then no other is inside
                // m_source.
                last = ++m_blocksDone == m_blocks;
                if (m_readyBlocks != before) {
                    // The last block may be short: 3 blocks of a 10000-frame recording are 10000
                    // frames, not 12288.
                    m_readyFrames.store(
                        std::min(m_frameCount, m_readyBlocks * kBlock), std::memory_order_release);
                    m_changed.notify_all();
                }
            }
            // Nobody reads the inputs any more: free them here, not on the reader's thread.
            if (last)
                m_source = nullptr;
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The first failure is the one readers get; m_stop keeps the other workers from
            // claiming more blocks.
            if (!m_failure)
                m_failure = std::current_exception();
            m_stop = true;
        }
        m_changed.notify_all();
    }
}
