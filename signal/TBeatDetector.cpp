#include "TBeatDetector.h"

#include "TBeatList.h"
#include "TBeatListener.h"
#include "TCpuVariant.h"
#include "TSignal.h"
#include "TVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {

// The smallest and largest of v[0, n), n > 0, as a loop that starts from
// v[0] and applies std::min and std::max finds them, but in four lanes that
// each start from v[0]: either way a NaN after the first value is passed
// over and a NaN first value stays, and equal values are equal.
void minMax(const double* v, int n, double& lo, double& hi)
{
    double l[4] = { v[0], v[0], v[0], v[0] };
    double h[4] = { v[0], v[0], v[0], v[0] };
    int i = 1;
    for (; i + 4 <= n; i += 4) {
        for (int q = 0; q < 4; ++q) {
            l[q] = std::min(l[q], v[i + q]);
            h[q] = std::max(h[q], v[i + q]);
        }
    }
    for (; i < n; ++i) {
        l[0] = std::min(l[0], v[i]);
        h[0] = std::max(h[0], v[i]);
    }
    lo = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
    hi = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
}

} // namespace

bool TBeatDetector::isSaturated(const TVector& window, int samplingRate, int resolutionBits)
{
    const int n = window.count();
    if (n == 0)
        return false;
    double max = 0.0;
    double min = 0.0;
    minMax(window.values(), n, min, max);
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

// Combining the channels' detections into beats.

namespace {

// 48-tap symmetric low-pass for the amplitude test; the second half mirrors the first.
const double kSmoothingHalf[24] = { -0.00416575, -0.00435634, -0.00486754, -0.00561775, -0.0064733,
    -0.00725617, -0.00775638, -0.00774813, -0.00700871, -0.00533848, -0.00258033, 0.00136292,
    0.00651498, 0.01281743, 0.02012703, 0.02821945, 0.03679935, 0.04551617, 0.05398476, 0.06180921,
    0.06860835, 0.0740408, 0.07782786, 0.07977242 };

const TVector& smoothingKernel()
{
    static const TVector kernel = [] {
        TVector k(48);
        for (int i = 0; i < 24; ++i) {
            k[i] = kSmoothingHalf[i];
            k[47 - i] = kSmoothingHalf[i];
        }
        return k;
    }();
    return kernel;
}

typedef double TQuad __attribute__((vector_size(32)));

// The valid part of the convolution of x with the kernel: out[i - (taps - 1)]
// for i in [taps - 1, count). Each value adds its terms from 0.0 in the order
// TVector::convolve does (kernel index ascending), sixteen outputs side by
// side and no fused multiply-add in either build, so the bits are the same.
inline __attribute__((always_inline)) void convolveValid(
    const double* x, int count, const double* kernel, int taps, double* out)
{
    int i = taps - 1;
    for (; i + 16 <= count; i += 16) {
        TQuad acc[4] = {};
        for (int j = 0; j < taps; ++j) {
            const TQuad k = TQuad {} + kernel[j];
            for (int q = 0; q < 4; ++q) {
                TQuad v;
                __builtin_memcpy(&v, x + i + 4 * q - j, sizeof v); // unaligned load
                acc[q] += k * v;
            }
        }
        __builtin_memcpy(out + i - (taps - 1), acc, sizeof acc);
    }
    for (; i < count; ++i) {
        double acc = 0.0;
        for (int j = 0; j < taps; ++j)
            acc += kernel[j] * x[i - j];
        out[i - (taps - 1)] = acc;
    }
}

__attribute__((target("avx2"))) void convolveValidAvx2(
    const double* x, int count, const double* kernel, int taps, double* out)
{
    noteBuildRan(TCpuVariant::Avx2);
    convolveValid(x, count, kernel, taps, out);
}

void convolveValidPlain(const double* x, int count, const double* kernel, int taps, double* out)
{
    noteBuildRan(TCpuVariant::Plain);
    convolveValid(x, count, kernel, taps, out);
}

void convolveValidChosen(const double* x, int count, const double* kernel, int taps, double* out)
{
    chooseVariant(convolveValidAvx2, convolveValidAvx2, convolveValidPlain)(
        x, count, kernel, taps, out);
}

// Agreement weights with twelve or more channels: limb leads 1, V1-V3 5, V4-V6 10.
int agreementWeight(int channel)
{
    if (channel < 6)
        return 1;
    if (channel < 9)
        return 5;
    if (channel < 12)
        return 10;
    return 0;
}

} // namespace

// Declared only for the tests (tests/signal/TBeatDetectorForTests.h): the
// amplitude test's valid convolution, in the chosen variant's build.
void convolveValidForTests(const double* x, int count, const double* kernel, int taps, double* out)
{
    convolveValidChosen(x, count, kernel, taps, out);
}

void TBeatDetector::combineDetections(
    const TQrsDetection* const* detections, const int* counts, bool endOfInput)
{
    const int channels = std::min(m_signal->channelCount(), MaxChannels);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < counts[c]; ++i)
            m_queues[c].push_back(detections[c][i]);
    }

    if (m_previous.valid && m_previous.globalValue(0) > 0.0) {
        const int oldest = m_signal->secondsToSamples(m_previous.globalValue(0) + 0.2);
        for (int c = 0; c < channels; ++c) {
            while (!m_queues[c].empty() && m_queues[c].front().position < oldest)
                m_queues[c].pop_front();
        }
    }

    const int tolerance = static_cast<int>(0.075 * m_signal->samplingRate());
    TQrsDetection records[MaxChannels];
    bool taken[MaxChannels];
    for (;;) {
        // A channel's latest detection is used only once a later one exists,
        // unless the input has ended.
        bool ready = false;
        for (int c = 0; c < channels && !ready; ++c)
            ready = m_queues[c].size() >= (endOfInput ? 1u : 2u);
        if (!ready)
            return;

        int count = 0;
        int earliest = -1;
        for (int c = 0; c < channels; ++c) {
            taken[c] = !m_queues[c].empty();
            if (!taken[c])
                continue;
            ++count;
            if (earliest < 0 || m_queues[c].front().position < m_queues[earliest].front().position)
                earliest = c;
        }

        // Let the other channels catch up for up to two passes.
        if (!endOfInput && channels > 4 && count <= channels / 2 && m_waitCount < 2) {
            ++m_waitCount;
            return;
        }
        m_waitCount = 0;

        const int earliestPos = m_queues[earliest].front().position;
        int positions[MaxChannels];
        int kept = 0;
        for (int c = 0; c < channels; ++c) {
            if (taken[c] && m_queues[c].front().position > earliestPos + tolerance)
                taken[c] = false; // belongs to a later group
            if (taken[c]) {
                records[c] = m_queues[c].front();
                positions[kept++] = records[c].position;
            } else {
                records[c] = TQrsDetection();
                records[c].reset();
            }
        }
        // The median index comes from the detections still taken, never past them.
        std::sort(positions, positions + kept);
        const int groupPos = positions[kept / 2];
        for (int c = 0; c < channels; ++c)
            records[c].position = groupPos;

        analyzeBeat(records, taken);

        for (int c = 0; c < channels; ++c) {
            if (taken[c])
                m_queues[c].pop_front();
        }
    }
}

void TBeatDetector::emitBeat(TBeat& beat)
{
    beat.setIndex(m_beatCounter++, m_signal);
    m_beats->append(beat);
    // The engine refines the fiducial times of what it is handed; were that
    // the previous beat, the next RR would mix refined and unrefined R times.
    TBeat handed = beat;
    for (TBeatListener* listener : m_listeners)
        listener->onBeat(this, handed);
}

const double* TBeatDetector::smoothWindow(int channel, int first, int n)
{
    // A smoothed value depends only on the samples under the kernel. The
    // windows of neighbouring beats overlap by most of their length, so the
    // values of the last window are taken over where its samples are the
    // same, bit for bit, and only the rest is computed.
    const TVector& kernel = smoothingKernel();
    const int taps = kernel.count();
    TSmoothedWindow& last = m_smoothedWindows[channel];
    TSmoothedWindow& next = m_nextWindow;
    next.first = first;
    // Read straight into the window kept for the next beat.
    next.samples.resize(static_cast<size_t>(n));
    m_signal->getSamples(channel, first, n, next.samples.data());
    const double* wide = next.samples.data();
    next.smooth.resize(static_cast<size_t>(n - taps + 1));
    // Output at window index i (taps - 1 <= i < n) is smooth[i - (taps - 1)].
    int reuseFrom = taps - 1;
    int reuseTo = taps - 1;
    const int lo = std::max(first, last.first);
    const int hi = std::min(first + n, last.first + static_cast<int>(last.samples.size()));
    if (hi - lo >= taps
        && std::memcmp(wide + (lo - first), last.samples.data() + (lo - last.first),
               sizeof(double) * (hi - lo))
            == 0) {
        reuseFrom = std::max(taps - 1, lo - first + taps - 1);
        reuseTo = hi - first;
        std::copy(last.smooth.begin() + (first + reuseFrom - last.first - (taps - 1)),
            last.smooth.begin() + (first + reuseTo - last.first - (taps - 1)),
            next.smooth.begin() + (reuseFrom - (taps - 1)));
    }
    auto compute = [&](int from, int to) { // window indices [from, to)
        if (to > from)
            convolveValidChosen(wide + from - (taps - 1), to - from + taps - 1, kernel.values(),
                taps, next.smooth.data() + (from - (taps - 1)));
    };
    compute(taps - 1, reuseFrom);
    compute(reuseTo, n);
    std::swap(last, next);
    return last.smooth.data();
}

bool TBeatDetector::isBeatTimeFree(double t)
{
    if (t < m_startTime || (m_endTime > 0.0 && t > m_endTime))
        return false;
    if (m_previous.valid && m_previous.globalValue(0) > 0.0 && m_previous.globalValue(0) + 0.2 >= t)
        return false;
    if (m_held.valid && m_held.globalValue(0) > 0.0 && m_held.globalValue(0) + 0.15 >= t)
        m_held.valid = false; // discarded, never appended
    return true;
}

void TBeatDetector::acceptLiveChannels(TQrsDetection* records, double t, bool* accepted)
{
    const int channels = std::min(m_signal->channelCount(), MaxChannels);
    if (channels < 2)
        return;
    const int rate = m_signal->samplingRate();
    const int bits = m_signal->resolution();
    const long long full = 1LL << std::clamp(bits, 0, 62);
    const double level = static_cast<double>(bits <= 12 ? full / 32 : full / 2048);
    TVector window(rate);
    // The amplitude window, 3 s from t - 2 s, only where the signal has
    // samples: the zeros read outside it would make a flat lead with a
    // DC offset look like a live one (near the start, and at a flush).
    const int wideFirst = std::max(0, m_signal->secondsToSamples(t - 2.0));
    const int wideEnd
        = std::min(m_signal->length(), m_signal->secondsToSamples(t - 2.0) + 3 * rate);
    const int wide = std::max(0, wideEnd - wideFirst);
    const TVector& kernel = smoothingKernel();
    for (int c = 0; c < channels; ++c) {
        m_signal->getSamples(c, m_signal->secondsToSamples(t - 0.5), rate, window.values());
        if (isSaturated(window, rate, bits)) {
            records[c].reset();
            continue;
        }
        // Max - min over the valid part of the convolution only, where the
        // kernel lies wholly inside the window.
        double lo = 0.0, hi = 0.0;
        if (wide >= kernel.count()) {
            const int valid = wide - kernel.count() + 1;
            minMax(smoothWindow(c, wideFirst, wide), valid, lo, hi);
        }
        if (hi - lo < level) {
            records[c].reset();
            continue;
        }
        accepted[c] = true;
    }
}

bool TBeatDetector::channelAgreement(
    const TQrsDetection* records, const bool* accepted, double& ratio) const
{
    const int channels = std::min(m_signal->channelCount(), MaxChannels);
    const bool weighted = channels >= 12;
    const int counted = weighted ? 12 : channels;
    int found = 0, acceptedSum = 0;
    for (int c = 0; c < counted; ++c) {
        const int w = weighted ? agreementWeight(c) : 1;
        if (records[c].qrsPolarity != 0)
            found += w;
        if (accepted[c])
            acceptedSum += w;
    }
    if (acceptedSum == 0)
        return false;
    ratio = static_cast<double>(found) / acceptedSum;
    return ratio >= (weighted ? 0.3 : 0.2);
}

double TBeatDetector::measureBeat(
    TBeat& beat, const TQrsDetection* records, const bool* taken, double t) const
{
    const int channels = std::min(m_signal->channelCount(), MaxChannels);
    beat.setGlobalValue(0, t);
    double rrs[MaxChannels];
    int rrCount = 0;
    long long qSum = 0, rSum = 0, sSum = 0;
    int qCount = 0, rCount = 0, sCount = 0;
    const double prevTime = m_previous.globalValue(0);
    for (int c = 0; c < channels; ++c) {
        const TQrsDetection& d = records[c];
        const bool hasQ = d.q != TQrsDetection::NotFound;
        const bool hasR = d.r != TQrsDetection::NotFound;
        const bool hasS = d.s != TQrsDetection::NotFound;
        const double qT = hasQ ? m_signal->sampleToSeconds(d.q) : 0.0;
        const double rT = hasR ? m_signal->sampleToSeconds(d.r) : 0.0;
        const double sT = hasS ? m_signal->sampleToSeconds(d.s) : 0.0;
        if (hasQ) {
            beat.setMeasurement(c, 2, qT);
            qSum += d.q;
            ++qCount;
        }
        if (hasR) {
            beat.setMeasurement(c, 3, rT);
            rSum += d.r;
            ++rCount;
        }
        if (hasS) {
            beat.setMeasurement(c, 4, sT);
            sSum += d.s;
            ++sCount;
        }
        beat.setMeasurement(c, 6, d.qrsPolarity);
        beat.setMeasurement(c, 7, d.pPolarity);
        beat.setMeasurement(c, 8, d.tPolarity);
        if (hasQ && hasS)
            beat.setMeasurement(c, 9, (sT + 0.02) - (qT - 0.01));
        else if (hasR && hasS)
            beat.setMeasurement(c, 9, (sT + 0.02) - (rT - 0.02));
        else if (hasQ && hasR)
            beat.setMeasurement(c, 9, (rT + 0.02) - (qT - 0.01));
        if (m_previous.valid) {
            const double rr = rT > 0.0 && m_previous.hasMeasurement(c, 3)
                ? rT - m_previous.measurement(c, 3)
                : t - prevTime;
            if (rr > 0.0)
                rrs[rrCount++] = rr;
        }
        beat.setMeasurement(c, 0, taken[c] ? 1.0 : 0.0);
    }

    // Window from the mean Q, R and S; a mean of 0 counts as missing.
    const int meanQ = qCount ? static_cast<int>(qSum / qCount) : 0;
    const int meanR = rCount ? static_cast<int>(rSum / rCount) : 0;
    const int meanS = sCount ? static_cast<int>(sSum / sCount) : 0;
    const double start = meanQ != 0 ? m_signal->sampleToSeconds(meanQ) - 0.1
        : meanR != 0                ? m_signal->sampleToSeconds(meanR) - 0.15
                                    : t - 0.2;
    const double end = meanS != 0 ? m_signal->sampleToSeconds(meanS) + 0.15
        : meanR != 0              ? m_signal->sampleToSeconds(meanR) + 0.2
                                  : t + 0.25;
    beat.startTime = start;
    beat.duration = end - start;

    std::sort(rrs, rrs + rrCount);
    const double rr = rrCount ? rrs[rrCount / 2] : 0.0;
    beat.setGlobalValue(1, rr);
    beat.setGlobalValue(2, 0.0);
    return rr;
}

bool TBeatDetector::classifyPrematurity(double ratio, double rr, bool& normal) const
{
    normal = true;
    const double m = m_previous.globalValue(2);
    if (ratio < 0.6 && rr > 0.0 && rr < 1.0 && m > 0.0 && m < 2.0) {
        if (ratio >= 0.4) {
            if (rr < 0.5 * m)
                return false;
            if (rr < 0.75 * m)
                normal = false;
        } else {
            if (rr < 0.6 * m)
                return false;
            if (rr < 0.85 * m)
                normal = false;
        }
    }
    return true;
}

void TBeatDetector::resolveHeldBeat(TBeat& beat, double rr)
{
    const double m = m_previous.globalValue(2);
    if (rr > 0.0 && m > 0.0 && rr / m > 1.7 && rr / m < 4.0) {
        // An early beat followed by a pause: it was real.
        emitBeat(m_held);
        beat.setGlobalValue(1, rr - m_held.globalValue(1));
        m_previous = m_held;
    } else {
        m_held.status = -1;
        m_held.valid = false;
        emitBeat(m_held);
    }
    m_held.valid = false;
}

double TBeatDetector::updateRrMean(double rr, bool normal)
{
    const double stored = m_rrAverage->mean();
    if (m_beatCounter >= 8 && m_beatCounter - m_lastRrUpdate <= 3) {
        if (normal
            && (stored == 0.0
                || (rr > 0.0 && rr < 2.0 && rr > 0.7 * stored && rr < 1.4 * stored))) {
            m_lastRrUpdate = m_beatCounter;
            return m_rrAverage->add(rr);
        }
        return stored;
    }
    if (m_beatCounter - m_lastRrUpdate > 3)
        m_rrAverage->reset();
    if (rr > 0.0 && rr < 2.0) {
        m_lastRrUpdate = m_beatCounter;
        return m_rrAverage->add(rr);
    }
    return 0.0;
}

void TBeatDetector::analyzeBeat(TQrsDetection* records, const bool* taken)
{
    const double t = m_signal->sampleToSeconds(records[0].position);
    if (!m_beats || !isBeatTimeFree(t))
        return;

    bool accepted[MaxChannels] = {};
    acceptLiveChannels(records, t, accepted);
    double ratio = 0.0;
    if (!channelAgreement(records, accepted, ratio))
        return;

    TBeat beat(m_beatCounter, m_signal);
    const double rr = measureBeat(beat, records, taken, t);
    if (m_beatCounter == 0) {
        emitBeat(beat);
        m_previous = beat;
        return;
    }

    bool normal = true;
    if (!classifyPrematurity(ratio, rr, normal))
        return;
    if (m_held.valid)
        resolveHeldBeat(beat, rr);

    const double mean = updateRrMean(rr, normal);
    beat.setGlobalValue(2, m_rrAverage->positiveCount() >= 5 ? mean : 0.0);
    beat.setGlobalValue(3, ratio);
    if (normal) {
        emitBeat(beat);
        m_previous = beat;
    } else {
        m_held = beat;
        m_held.valid = true;
    }
}
