#pragma once

#include "TBeat.h"
#include "TVector.h"

#include <deque>

class TSignal;

// Per-channel one-second average of the regular, upright beats of a sliding
// window, the R wave at 0.45 s, each segment with its own mean removed; plus
// a stored reference average. Everything is in the signal's sample units.
// The average is recomputed lazily, only when read after beats were added.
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

private:
    int channelLimit() const; // channels of the signal, at most MaxChannels
    bool validChannel(int channel) const { return channel >= 0 && channel < channelLimit(); }

    double m_window;
    TSignal* m_signal; // not owned
    int m_segmentLength = 0;
    int m_preSamples = 0;
    int m_referenceChannel = 0;
    double m_meanRR = 0.0;
    int m_beatCount = 0;
    TVector m_average[MaxChannels];
    std::deque<TBeat> m_beats; // oldest first
    bool m_dirty = false;
    bool m_hasReference = false;
    TVector m_reference[MaxChannels];
};
