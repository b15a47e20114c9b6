/*
 * Averages one-second signal segments around the R time of recent beats, channel by channel.
 * addBeat only files a beat, drops those that have left the time window and marks the result
 * stale; the next call that needs the average runs recompute. That reads each accepted beat once
 * into a slot and keeps running sums, so a beat leaving the window is subtracted instead of
 * everything being added again. The slot contents must therefore stay exactly as they were added
 * until they are subtracted.
 */
#include "TAverageBeat.h"

#include "TSampleConversion.h"
#include "TSignal.h"

#include <algorithm>
#include <vector>

namespace {

constexpr double kPreSeconds = 0.45;
// Subtractions after which the sums are added up afresh from the kept
// segments, so that rounding cannot creep over a long recording.
constexpr int kResumAfter = 64;

// Both conditions matter: an R time must exist, and the polarity must be exactly 1.0.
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
    // One second of samples: at 500 Hz a segment holds 500, about 225 of them before R. It must be
    // set before reset, which sizes the averages by it.
    m_segmentLength = rate;
    m_preSamples = static_cast<int>(kPreSeconds * rate);
    reset(true);
}

// Without a signal the limit is 0, so loops over the channels never reach the null pointer.
int TAverageBeat::channelLimit() const
{
    return m_signal ? std::min(m_signal->channelCount(), MaxChannels) : 0;
}

void TAverageBeat::addBeat(const TBeat& beat)
{
    TEntry entry { beat };
    const int channels = channelLimit();
    // One bit per channel, stored once so that recompute can count upright beats without querying
    // the measurements again. The shift needs channel numbers below the width of unsigned.
    for (int c = 0; c < channels; ++c)
        entry.uprightR |= isUprightR(beat, c) ? 1u << c : 0u;
    m_beats.push_back(std::move(entry));
    // Beats are expected in time order. With a window of 10 s, a beat at 20 s removes those that
    // started at 10 s or earlier.
    while (!m_beats.empty() && beat.startTime - m_beats.front().beat.startTime >= m_window) {
        TEntry& old = m_beats.front();
        if (old.slot >= 0) {
            // Subtract before the slot is freed, since a reused slot no longer holds what was
            // added. Rejected or not yet evaluated beats have no slot and are not in the sums.
            addToSums(old.slot, -1.0);
            m_freeSlots.push_back(old.slot);
            ++m_removals;
        }
        m_beats.pop_front();
    }
    m_dirty = true;
    ++m_revision;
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
    // Brings the average up to date first, so the reference includes beats added since the last
    // read.
    if (m_dirty)
        recompute();
    for (int c = 0; c < MaxChannels; ++c)
        m_reference[c] = m_average[c];
    m_hasReference = true;
    ++m_revision;
}

void TAverageBeat::reset(bool alsoReference)
{
    m_beats.clear();
    dropSums();
    m_beatCount = 0;
    for (TVector& v : m_average)
        v = TVector(m_segmentLength);
    if (alsoReference) {
        for (TVector& v : m_reference)
            v = TVector(m_segmentLength);
        m_hasReference = false;
    }
    // Zero averages already match the empty window, so there is nothing to recompute.
    m_dirty = false;
    ++m_revision;
}

void TAverageBeat::setSignal(TSignal* signal)
{
    m_signal = signal;
    reset(true);
}

// Fills the averages straight from one beat and leaves the window and its sums alone; the next
// addBeat marks them stale, and the windowed average returns.
void TAverageBeat::setSingleBeat(const TBeat& beat)
{
    ++m_revision;
    m_beatCount = 1;
    m_meanRR = beat.globalValue(TBeat::GlobalRr);
    m_referenceChannel = 0;
    const int channels = channelLimit();
    // The first channel with an R time sets the alignment for all channels; polarity is not
    // considered here.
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
    TVector out(m_segmentLength);
    readSegment(channel, t, out.values());
    return out;
}

bool TAverageBeat::readSegment(int channel, double t, double* out) const
{
    const int n = m_segmentLength;
    const int start = clampToInt((t - kPreSeconds) * m_signal->samplingRate());
    // Wholly outside the signal: zeros, without reading (and without start + n overflowing).
    if (n == 0 || start >= m_signal->length() || start <= -n) {
        std::fill(out, out + n, 0.0);
        return false;
    }
    m_signal->getSamples(channel, start, n, out);
    // Summed in the order TVector::mean sums, so the segment is the same to the bit.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += out[i];
    // Removing each segment's own mean keeps differing baseline offsets out of the average.
    const double mean = sum / n;
    for (int i = 0; i < n; ++i)
        out[i] -= mean;
    // True only when the whole segment lies inside the signal. With 500 samples and a signal of
    // 10000, a start of 9700 exceeds 9500 and gives false, so the beat is read again later.
    return start >= 0 && start <= m_signal->length() - n;
}

void TAverageBeat::addToSums(int slot, double sign)
{
    const int channels = channelLimit();
    for (int c = 0; c < channels; ++c) {
        const double* s = slotData(slot, c);
        double* sum = m_sums[c].data();
        if (sign > 0.0)
            for (int i = 0; i < m_segmentLength; ++i)
                sum[i] += s[i];
        else
            for (int i = 0; i < m_segmentLength; ++i)
                sum[i] -= s[i];
    }
}

void TAverageBeat::readSlot(TEntry& entry)
{
    const int channels = channelLimit();
    bool complete = true;
    // The read stands first in the condition so that it runs for every channel, even after one was
    // incomplete.
    for (int c = 0; c < channels; ++c)
        complete = readSegment(c, entry.tR, slotData(entry.slot, c)) && complete;
    entry.complete = complete;
}

void TAverageBeat::dropSums()
{
    // No channel equals -1, so the next recompute with a signal starts the sums afresh.
    m_sumReference = -1;
    // Every slot is free again; their memory is kept.
    m_freeSlots.clear();
    // Pushed from the highest down, because slots are taken from the back and 0 should go out
    // first.
    for (size_t i = m_slots.size(); i > 0; --i)
        m_freeSlots.push_back(static_cast<int>(i - 1));
    for (TEntry& e : m_beats) {
        // Beats still in the window must be judged and read again, for the acceptance test and R
        // time depend on the reference channel.
        e.evaluated = false;
        e.slot = -1;
    }
    for (std::vector<double>& sum : m_sums)
        sum.assign(static_cast<size_t>(m_segmentLength), 0.0);
    m_removals = 0;
}

bool TAverageBeat::recompute()
{
    m_dirty = false;
    const int channels = channelLimit();
    int best = -1;
    m_referenceChannel = 0;
    // The reference is the channel with the most upright R waves; a tie keeps the lowest, and
    // starting at -1 lets channel 0 win even with no upright beat.
    for (int c = 0; c < channels; ++c) {
        int count = 0;
        for (const TEntry& e : m_beats)
            count += (e.uprightR >> c) & 1u;
        if (count > best) {
            best = count;
            m_referenceChannel = c;
        }
    }

    const int ref = m_referenceChannel;
    m_beatCount = 0;
    m_meanRR = 0.0;
    if (channels == 0) { // no signal to average
        for (TVector& v : m_average)
            v = TVector(m_segmentLength);
        dropSums();
        return false;
    }
    // Another reference channel moves every segment: start the sums over.
    if (ref != m_sumReference) {
        dropSums();
        m_sumReference = ref;
    }

    const size_t slotSize = static_cast<size_t>(MaxChannels) * m_segmentLength;
    double rrSum = 0.0;
    for (TEntry& e : m_beats) {
        if (!e.evaluated) {
            // Set before the tests, so a rejected beat is not judged again until the sums are
            // dropped.
            e.evaluated = true;
            const TBeat& beat = e.beat;
            if (((e.uprightR >> ref) & 1u) == 0)
                continue;
            const double rr = beat.globalValue(TBeat::GlobalRr);
            const double meanRr = beat.globalValue(TBeat::GlobalMeanRr);
            // Written as a negated range so that NaN is rejected too.
            if (!(rr > 0.2 && rr < 2.0))
                continue;
            // Keeps only beats close to the mean rhythm: RR 0.70 s against a mean of 0.80 s gives
            // 0.875 and passes, while 0.60 s gives 0.75 and is rejected. A mean of zero gives 0
            // and is rejected as well.
            const double ratio = rr > 0.0 && meanRr > 0.0 ? rr / meanRr : 0.0;
            if (!(ratio > 0.85 && ratio < 1.2))
                continue;
            if (m_freeSlots.empty()) {
                // The new slot's index is the size before the vector grows, so this must come
                // first.
                m_freeSlots.push_back(static_cast<int>(m_slots.size()));
                m_slots.emplace_back(new double[std::max<size_t>(1, slotSize)]);
            }
            e.slot = m_freeSlots.back();
            m_freeSlots.pop_back();
            // One R time, taken from the reference channel, places the segments of all channels,
            // which keeps them aligned with each other.
            e.tR = beat.measurement(ref, TBeat::KindR);
            readSlot(e);
            addToSums(e.slot, 1.0);
        } else if (e.slot >= 0 && !e.complete) {
            // Read before the signal covered it all: read it again.
            addToSums(e.slot, -1.0);
            ++m_removals;
            // This overwrites the slot, so its old samples had to leave the sums beforehand.
            readSlot(e);
            addToSums(e.slot, 1.0);
        }
        if (e.slot < 0)
            continue;
        // Beats with an incomplete segment count too; only those without a slot are left out.
        ++m_beatCount;
        rrSum += e.beat.globalValue(TBeat::GlobalRr);
    }
    if (m_removals >= kResumAfter) {
        for (std::vector<double>& sum : m_sums)
            std::fill(sum.begin(), sum.end(), 0.0);
        for (const TEntry& e : m_beats)
            if (e.slot >= 0)
                addToSums(e.slot, 1.0);
        m_removals = 0;
    }

    m_meanRR = m_beatCount > 0 ? rrSum / m_beatCount : 0.0;
    const double k = m_beatCount > 0 ? 1.0 / m_beatCount : 0.0;
    for (int c = 0; c < MaxChannels; ++c) {
        TVector& avg = m_average[c];
        if (avg.count() != m_segmentLength)
            avg = TVector(m_segmentLength);
        // Channels beyond the signal's, and all channels when no beat was accepted, are filled
        // with zeros.
        for (int i = 0; i < m_segmentLength; ++i)
            avg[i] = c < channels && m_beatCount > 0 ? m_sums[c][static_cast<size_t>(i)] * k : 0.0;
    }
    return m_beatCount > 0;
}
