#include "TAverageBeat.h"

#include "TSampleConversion.h"
#include "TSignal.h"

#include <algorithm>
#include <vector>

namespace {

constexpr double kPreSeconds = 0.45;

bool isUprightR(const TBeat& beat, int channel)
{
    return beat.hasMeasurement(channel, TBeat::KindR)
        && beat.measurement(channel, TBeat::KindQrsPolarity) == 1.0;
}

} // namespace

TAverageBeat::TAverageBeat(TSignal* signal, double window)
    : m_window(window)
    , m_signal(signal)
{
    const int rate = signal ? std::max(0, signal->samplingRate()) : 0;
    m_segmentLength = rate;
    m_preSamples = static_cast<int>(kPreSeconds * rate);
    reset(true);
}

int TAverageBeat::channelLimit() const
{
    return m_signal ? std::min(m_signal->channelCount(), MaxChannels) : 0;
}

void TAverageBeat::addBeat(const TBeat& beat)
{
    m_beats.push_back(beat);
    while (!m_beats.empty() && beat.startTime - m_beats.front().startTime >= m_window)
        m_beats.pop_front();
    m_dirty = true;
}

TVector TAverageBeat::channelAverage(int channel)
{
    if (m_dirty)
        recompute();
    return validChannel(channel) ? m_average[channel] : TVector(0);
}

TVector TAverageBeat::referenceAverage(int channel) const
{
    return validChannel(channel) ? m_reference[channel] : TVector(0);
}

int TAverageBeat::beatCount()
{
    if (m_dirty)
        recompute();
    return m_beatCount;
}

void TAverageBeat::storeReference()
{
    if (m_dirty)
        recompute();
    for (int c = 0; c < MaxChannels; ++c)
        m_reference[c] = m_average[c];
    m_hasReference = true;
}

void TAverageBeat::reset(bool alsoReference)
{
    m_beats.clear();
    m_beatCount = 0;
    for (TVector& v : m_average)
        v = TVector(m_segmentLength);
    if (alsoReference) {
        for (TVector& v : m_reference)
            v = TVector(m_segmentLength);
        m_hasReference = false;
    }
    m_dirty = false;
}

void TAverageBeat::setSignal(TSignal* signal)
{
    m_signal = signal;
    reset(true);
}

void TAverageBeat::setSingleBeat(const TBeat& beat)
{
    m_beatCount = 1;
    m_meanRR = beat.globalValue(TBeat::GlobalRr);
    m_referenceChannel = 0;
    const int channels = channelLimit();
    for (int c = 0; c < channels; ++c) {
        if (beat.hasMeasurement(c, TBeat::KindR)) {
            m_referenceChannel = c;
            break;
        }
    }
    // Unset, the R time reads -1.0: every segment lies before the signal and is zero.
    const double tR = beat.measurement(m_referenceChannel, TBeat::KindR);
    for (int c = 0; c < channels; ++c)
        m_average[c] = segment(c, tR);
}

TVector TAverageBeat::segment(int channel, double t) const
{
    if (!validChannel(channel))
        return TVector(0);
    const int n = m_segmentLength;
    TVector out(n);
    const int start = clampToInt((t - kPreSeconds) * m_signal->samplingRate());
    // Wholly outside the signal: zeros, without reading (and without start + n overflowing).
    if (n == 0 || start >= m_signal->length() || start <= -n)
        return out;
    m_signal->getSamples(channel, start, n, out.values());
    const double mean = TVector::mean(out);
    for (int i = 0; i < n; ++i)
        out[i] -= mean;
    return out;
}

bool TAverageBeat::recompute()
{
    m_dirty = false;
    for (TVector& v : m_average)
        v = TVector(m_segmentLength);

    const int channels = channelLimit();
    int best = -1;
    m_referenceChannel = 0;
    for (int c = 0; c < channels; ++c) {
        int count = 0;
        for (const TBeat& beat : m_beats)
            count += isUprightR(beat, c) ? 1 : 0;
        if (count > best) {
            best = count;
            m_referenceChannel = c;
        }
    }

    const int ref = m_referenceChannel;
    m_beatCount = 0;
    m_meanRR = 0.0;
    if (channels == 0) // no signal to average
        return false;
    std::vector<const TBeat*> accepted;
    double rrSum = 0.0;
    for (const TBeat& beat : m_beats) {
        if (!isUprightR(beat, ref))
            continue;
        const double rr = beat.globalValue(TBeat::GlobalRr);
        const double meanRr = beat.globalValue(TBeat::GlobalMeanRr);
        if (!(rr > 0.2 && rr < 2.0))
            continue;
        const double ratio = rr > 0.0 && meanRr > 0.0 ? rr / meanRr : 0.0;
        if (!(ratio > 0.85 && ratio < 1.2))
            continue;
        accepted.push_back(&beat);
        rrSum += rr;
    }

    m_beatCount = static_cast<int>(accepted.size());
    m_meanRR = m_beatCount > 0 ? rrSum / m_beatCount : 0.0;
    if (m_beatCount == 0)
        return false;
    const double k = 1.0 / m_beatCount;
    for (const TBeat* beat : accepted) {
        const double tR = beat->measurement(ref, TBeat::KindR);
        for (int c = 0; c < channels; ++c) {
            const TVector s = segment(c, tR);
            TVector& avg = m_average[c];
            for (int i = 0; i < avg.count(); ++i)
                avg[i] += s[i] * k;
        }
    }
    return true;
}
