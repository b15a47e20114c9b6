#pragma once

#include "TBeat.h"
#include "TVector.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

class TSignal;

// Per-channel one-second average of the regular, upright beats of a sliding
// window, the R wave at 0.45 s, each segment with its own mean removed; plus
// a stored reference average. Everything is in the signal's sample units.
// The average is recomputed lazily, only when read after beats were added,
// from running sums: a beat's segments are read once, when it is first
// accepted, kept in a reused slot, and subtracted when it leaves the window.
class TAverageBeat
{
public:
    static constexpr int MaxChannels = 16;

    TAverageBeat(TSignal* signal, double window); // signal not owned; may be null

    void addBeat(const TBeat& beat);
    // An empty vector for a channel outside the signal's channels.
    TVector channelAverage(int channel);
    TVector referenceAverage(int channel) const;
    int beatCount();
    void storeReference();
    void reset(bool alsoReference);
    void setSignal(TSignal* signal);
    // The average of one beat; callers reset first (beats and dirty stay).
    void setSingleBeat(const TBeat& beat);
    // segmentLength samples of the channel from int((t - 0.45) * rate), minus
    // their mean; samples outside the signal read 0. Empty for a bad channel.
    TVector segment(int channel, double t) const;
    bool recompute();

    TSignal* signal() const { return m_signal; }
    double window() const { return m_window; }
    int segmentLength() const { return m_segmentLength; }
    int preSamples() const { return m_preSamples; }
    int referenceChannel() const { return m_referenceChannel; }
    double meanRR() const { return m_meanRR; }
    bool hasReference() const { return m_hasReference; }
    bool isDirty() const { return m_dirty; }
    int heldBeats() const { return static_cast<int>(m_beats.size()); }
    // Moves with every change that can alter the averages, the reference or
    // the beat count, so that a reader can tell them unchanged without a copy.
    long long revision() const { return m_revision; }

private:
    // A beat of the window and its share of the running sums.
    struct TEntry
    {
        TBeat beat;
        bool evaluated = false; // accepted or not for m_sumReference
        int slot = -1; // its segments in m_slots while it is in the sums
        bool complete = false; // its segments lay wholly inside the signal when read
        double tR = 0.0;
        unsigned uprightR = 0; // per channel, whether the beat has an upright R there
    };

    int channelLimit() const; // channels of the signal, at most MaxChannels
    bool validChannel(int channel) const { return channel >= 0 && channel < channelLimit(); }
    // segment() into out (segmentLength values); true when it lay wholly inside the signal.
    bool readSegment(int channel, double t, double* out) const;
    double* slotData(int slot, int channel)
    {
        return m_slots[static_cast<std::size_t>(slot)].get()
            + static_cast<std::size_t>(channel) * m_segmentLength;
    }
    void addToSums(int slot, double sign);
    void readSlot(TEntry& entry);
    void dropSums(); // releases every slot; the sums are rebuilt on the next recompute

    double m_window;
    TSignal* m_signal; // not owned
    int m_segmentLength = 0;
    int m_preSamples = 0;
    int m_referenceChannel = 0;
    double m_meanRR = 0.0;
    int m_beatCount = 0;
    TVector m_average[MaxChannels];
    std::deque<TEntry> m_beats; // oldest first
    // Per slot MaxChannels segments, reused across beats; apart, so that a
    // new one moves none of the others.
    std::vector<std::unique_ptr<double[]>> m_slots;
    std::vector<int> m_freeSlots;
    std::vector<double> m_sums[MaxChannels];
    int m_sumReference = -1; // the reference channel the sums are aligned on; -1: none
    int m_removals = 0; // subtractions since the sums were last added up afresh
    bool m_dirty = false;
    long long m_revision = 0;
    bool m_hasReference = false;
    TVector m_reference[MaxChannels];
};
