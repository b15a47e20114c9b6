#pragma once

#include <cstdint>

class TSignal;

// One detected heartbeat: its window, four whole-beat values and up to twelve
// measurements per channel. A fixed-size value, copied whole, never
// allocating. Times are seconds on the time axis of `signal`.
class TBeat
{
public:
    static constexpr int MaxChannels = 16;
    static constexpr int GlobalCount = 4;
    static constexpr int KindCount = 12;

    // Global values.
    static constexpr int GlobalBeatTime = 0;
    static constexpr int GlobalRr = 1;
    static constexpr int GlobalMeanRr = 2; // 0.0 while fewer than five RR values are held
    static constexpr int GlobalAgreement = 3; // 0.0 to 1.0

    // Measurement kinds per channel.
    static constexpr int KindPresent = 0; // 1.0 when the channel took part
    static constexpr int KindPPeak = 1;
    static constexpr int KindQ = 2;
    static constexpr int KindR = 3; // the fiducial point of averaging
    static constexpr int KindS = 4;
    static constexpr int KindTPeak = 5;
    static constexpr int KindQrsPolarity = 6; // +1 upright, -1 inverted, 0 none
    static constexpr int KindPPolarity = 7;
    static constexpr int KindTPolarity = 8;
    static constexpr int KindQrsWidth = 9;
    static constexpr int KindPq = 10;
    static constexpr int KindQt = 11;

    TBeat();
    TBeat(int index, TSignal* signal);

    // The stored value whether set or not; 0.0 without a signal, for a
    // channel outside the signal's channels or a kind outside 0..11.
    double measurement(int channel, int kind) const;
    bool hasMeasurement(int channel, int kind) const;
    void setMeasurement(int channel, int kind, double value); // ignored on bad arguments
    double globalValue(int k) const; // 0.0 for k outside 0..3
    bool hasGlobalValue(int k) const;
    void setGlobalValue(int k, double value);
    void setIndex(int index, TSignal* signal);
    // Moves the beat by dt: start, beat time (then marked set) and every set
    // time measurement (kinds 1 to 5). Durations and intervals stay.
    void shiftTime(double dt);

    int32_t index = 0; // position in the list it was read from or appended to
    TSignal* signal = nullptr; // not owned; bounds every channel index
    double startTime = 0.0;
    double duration = 0.0;
    int32_t status = 0; // 0 normal, -1 excluded
    bool valid = true; // on reading from a list: status >= 0

private:
    bool validChannel(int channel, int kind) const;

    double m_globalValue[GlobalCount];
    bool m_globalValid[GlobalCount];
    double m_measurement[MaxChannels][KindCount];
    bool m_measurementValid[MaxChannels][KindCount];
};
