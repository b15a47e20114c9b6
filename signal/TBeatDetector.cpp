#include "TBeatDetector.h"

#include "TBeatList.h"
#include "TBeatListener.h"
#include "TSignal.h"
#include "TVector.h"

#include <algorithm>
#include <cmath>

TBeatDetector::TBeatDetector()
{
    m_previous.valid = false;
    m_held.valid = false;
}

TBeatDetector::~TBeatDetector() = default;

void TBeatDetector::init(TSignal* signal, double startTime, double endTime)
{
    clear(); // a second init must not carry the queues of the first
    m_signal = signal;
    m_position = signal ? signal->secondsToSamples(startTime) : 0;
    m_beatCounter = 0;
    m_waitCount = 0;
    m_startTime = startTime;
    m_endTime = endTime > startTime ? endTime : 0.0;
    m_rrAverage = std::make_unique<TRrAverage>(8);
    m_lastRrUpdate = 0;
    m_previous = TBeat();
    m_previous.valid = false;
    m_held = TBeat();
    m_held.valid = false;
    if (signal)
        m_buffer.resize(static_cast<size_t>(signal->channelCount()) * signal->blockSize());
}

void TBeatDetector::clear()
{
    for (std::deque<TQrsDetection>& queue : m_queues)
        std::deque<TQrsDetection>().swap(queue);
    m_rrAverage.reset();
}

void TBeatDetector::addListener(TBeatListener* listener)
{
    m_listeners.push_back(listener);
}

double TBeatDetector::positionTime() const
{
    return m_signal ? m_signal->sampleToSeconds(m_position) : 0.0;
}

double TBeatDetector::delayTime() const
{
    return m_signal ? m_signal->sampleToSeconds(m_delaySamples) : 0.0;
}

int TBeatDetector::queuedDetections(int channel) const
{
    return channel >= 0 && channel < MaxChannels ? static_cast<int>(m_queues[channel].size()) : 0;
}

void TBeatDetector::update()
{
    if (!m_signal || !m_rrAverage)
        return; // not initialised
    analyseTo(m_signal->length() - m_delaySamples);
}

void TBeatDetector::flush()
{
    if (!m_signal || !m_rrAverage)
        return;
    analyseTo(m_signal->length());
    const int channels = std::min(m_signal->channelCount(), MaxChannels);
    const int room = m_signal->blockSize();
    const TQrsDetection* detections[MaxChannels] = {};
    int counts[MaxChannels] = {};
    for (int c = 0; c < channels; ++c) {
        TQrsDetection* out = m_buffer.data() + static_cast<size_t>(c) * room;
        counts[c] = std::clamp(flushChannel(c, out), 0, room);
        detections[c] = out;
    }
    combineDetections(detections, counts, true);
    if (m_held.valid) {
        m_held.status = -1;
        m_held.valid = false;
        emitBeat(m_held);
    }
}

int TBeatDetector::flushChannel(int, TQrsDetection*)
{
    return 0;
}

void TBeatDetector::analyseTo(int end)
{
    const int channels = std::min(m_signal->channelCount(), MaxChannels);
    const int room = m_signal->blockSize();
    if (m_buffer.size() < static_cast<size_t>(channels) * room)
        m_buffer.resize(static_cast<size_t>(channels) * room);
    const TQrsDetection* detections[MaxChannels] = {};
    int counts[MaxChannels] = {};
    while (end > m_position) {
        // A long catch-up is cut into pieces the detector can hold, so no
        // detection is dropped for want of room.
        const int to = m_maxChunk > 0 ? std::min(end, m_position + m_maxChunk) : end;
        for (int c = 0; c < channels; ++c) {
            TQrsDetection* out = m_buffer.data() + static_cast<size_t>(c) * room;
            counts[c] = std::clamp(detect(c, m_position, to, out), 0, room);
            detections[c] = out;
        }
        combineDetections(detections, counts);
        m_position = to;
    }
}

bool TBeatDetector::isSaturated(const TVector& window, int samplingRate, int resolutionBits)
{
    const int n = window.count();
    if (n == 0)
        return false;
    double max = window[0];
    double min = window[0];
    for (int i = 1; i < n; ++i) {
        max = std::max(max, window[i]);
        min = std::min(min, window[i]);
    }
    const double hi = max - 2.0;
    const double lo = min + 2.0;
    const double level = std::ldexp(1.0, resolutionBits - 2); // half the positive full scale
    if (hi < level && lo > -level)
        return false;

    const int limit = samplingRate * 35 / 100;
    int lowRuns = 0, highRuns = 0, lowSum = 0, highSum = 0;
    int lowLen = 0, highLen = 0;
    auto endRun = [](int& len, int& runs, int& sum) {
        if (len >= 2) {
            ++runs;
            sum += len;
        }
        len = 0;
    };
    for (int i = 0; i < n; ++i) {
        if (window[i] <= lo)
            ++lowLen;
        else
            endRun(lowLen, lowRuns, lowSum);
        if (window[i] >= hi)
            ++highLen;
        else
            endRun(highLen, highRuns, highSum);
    }
    endRun(lowLen, lowRuns, lowSum);
    endRun(highLen, highRuns, highSum);
    return highRuns >= 4 || lowRuns >= 4 || lowSum > limit || highSum > limit;
}
