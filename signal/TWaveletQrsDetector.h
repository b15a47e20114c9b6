#pragma once

#include "TBeatDetector.h"
#include "TQrsChannelState.h"

#include <memory>
#include <vector>

class TDoubleKernelFilter;
class TIntRingSignal;

// QRS detection by modulus maxima of a quadratic-spline dyadic wavelet
// transform at scales 2^1 to 2^4, each channel on its own. A QRS shows as a
// pair of opposite-sign extrema across the scales; its fiducial point is the
// zero crossing between the pair on scale 2^2. A complex is reported when the
// next one is accepted, so detections leave one beat late; the last one before
// a pause leaves at the pause, and at the end of input on flush.
class TWaveletQrsDetector : public TBeatDetector
{
public:
    static constexpr int Scales = 4;

    TWaveletQrsDetector();
    ~TWaveletQrsDetector() override;

    int detect(int channel, int from, int to, TQrsDetection* out) override;
    void init(TSignal* signal, double startTime, double endTime) override;
    void clear() override;

    // Whether scale value i is strictly above, or strictly below, both values d away.
    bool isLocalExtremum(int scale, int channel, int i, int d) const;

    const TQrsChannelState& channelState(int channel) const { return m_states[channel]; }
    TSignal* scaleSignal(int scale) const;

protected:
    int flushChannel(int channel, TQrsDetection* out) override;

private:
    int w(int scale, int channel, int i) const; // scale value, truncated; 0 outside
    // w over [from, from + count) through block reads.
    void readScale(int scale, int channel, int from, int count, int* out) const;
    // Sum of w(scale, channel, i)^2 over [from, to), as a double sum in index order gives it.
    double windowEnergy(int scale, int channel, int from, int to);
    int detectChannel(int channel, int from, int to, TQrsDetection* out, int room);
    // Places marks for the W4 extrema in [from, to), then prunes the marks in [from, to).
    void findCandidates(int channel, double eps2, double eps3, double eps4, int from, int to);
    void placeMarks(int channel, double eps2, double eps3, double eps4, int from, int to);
    void pruneMarks(int channel, int from, int to);
    void delineateBeat(int channel, int r, TQrsDetection& out);
    // W2 values read into a buffer, indexed by sample.
    struct TScaleWindow
    {
        const int* values;
        int first;
        int operator()(int i) const { return values[i - first]; }
        bool isLocal(int i, int d) const
        {
            const int v = (*this)(i), a = (*this)(i - d), b = (*this)(i + d);
            return (v > a && v > b) || (v < a && v < b);
        }
        bool isExtremum(int i) const { return isLocal(i, 2) || isLocal(i, 3); } // as W2's
    };
    // The W2 extremum walking from `from` by step over span samples that is most
    // negative below -t (negative) or largest above t; -1 when none.
    int extremumNear(
        const TScaleWindow& w2, int from, double span, int step, bool negative, double t) const;
    int nextMark(const TQrsChannelState& state, int after, int to) const;

    double m_matchWindow = 0.05;
    double m_redundancyWindow = 0.2;
    std::unique_ptr<TDoubleKernelFilter> m_filters[Scales];
    std::unique_ptr<TIntRingSignal> m_scales[Scales];
    TQrsChannelState m_states[MaxChannels];
    // placeMarks' reads of W4, W3 and W2 and its W3 extrema to follow, reused.
    std::vector<int> m_w4;
    std::vector<int> m_w3;
    std::vector<int> m_w2;
    std::vector<char> m_active;
    struct TSpan
    {
        int low;
        int high;
    };
    std::vector<TSpan> m_reach[3]; // placeMarks' reaches per sign + 1
    std::vector<int> m_nearMarks; // pruneMarks' copy of the marks it looks at
    struct TMark
    {
        int position;
        int value;
    };
    std::vector<TMark> m_markList; // and the marks in it
    std::vector<int> m_nearW2; // delineateBeat's W2 around R
};
