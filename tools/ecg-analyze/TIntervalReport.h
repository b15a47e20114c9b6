#pragma once

// --intervals of the analysis harness: per lead, the delineation points of
// the average beat at the end of the record and its P duration, PR, QRS and
// QT; where the record has reference wave annotations, the differences of
// every point and interval from them (ms), per record and in total.
//
// The engine's wavelet delineator gives the P wave and the QRS boundaries,
// the review's slope delineator the T end (the only one that finds it), so
// QT runs from the wavelet QRS onset to the slope T end.

#include "TBeatDelineator.h"
#include "TIntervalChain.h"
#include "TSampleConversion.h"
#include "TVector.h"
#include "TWaveAnnotations.h"
#include "TWaveletDelineator.h"
#include "TWfdbRecord.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TIntervalReport
{
public:
    // Mean and standard deviation of differences, ms.
    struct Stats
    {
        double sum = 0.0;
        double sumSq = 0.0;
        long n = 0;
        void add(double v)
        {
            sum += v;
            sumSq += v * v;
            ++n;
        }
        double mean() const { return n ? sum / n : 0.0; }
        double sd() const
        {
            return n > 1 ? std::sqrt(std::max(0.0, (sumSq - sum * sum / n) / (n - 1))) : 0.0;
        }
    };

    // frames: interleaved 16-bit codes at rate; wfdbPath empty for raw input.
    void run(const std::string& name, const std::string& wfdbPath, int channels,
        const std::vector<std::string>& names, const int16_t* frames, long frameCount, int rate,
        double fullScale, double blockSeconds);

    void printTotals() const;

private:
    static constexpr double kMinSpan = 30.0; // s of signal the average needs to settle

    enum Point {
        WaveletPOn,
        WaveletPPeak,
        WaveletPOff,
        WaveletQrsOn,
        WaveletQrsOff,
        SlopePOn,
        SlopeQrsOn,
        SlopeQrsOff,
        SlopeTOff,
        PointCount
    };

    struct Points
    {
        int points[PointCount] = {};
    };

    struct Reference
    {
        std::string source;
        std::string extension;
        std::vector<TWave> waves;
    };

    static std::string lower(std::string s);

    // Indexes into the average at its own rate, 0 where not found.
    static Points delineate(const TAverageSnapshot& s, int channel);

    // P duration, PR, QRS, QT in samples; 0 where a point is missing.
    static std::vector<int> intervals(const Points& p);

    // period > 0: the record was replayed; beat times are folded back into it.
    // The reference waves of the beat whose R is at t: P, QRS and T.
    struct RefBeat
    {
        bool found = false;
        TWave p, qrs, t;
    };

    static RefBeat refBeat(const std::vector<TWave>& waves, double t);

    // Over the leads, for an onset the earliest and for an end the latest
    // after setting aside the outer sixth of the leads, so that one lead's
    // stray point does not move the whole measurement; for a peak the median.
    // Ours and the reference's are formed alike.
    enum class Pick { Onset, Peak, End };

    template <class T> static T pick(std::vector<T> v, Pick how)
    {
        std::sort(v.begin(), v.end());
        const int n = static_cast<int>(v.size());
        return how == Pick::Peak ? v[n / 2] : how == Pick::Onset ? v[n / 6] : v[n - 1 - n / 6];
    }

    static RefBeat globalRefBeat(const std::vector<Reference>& refs, double t);

    static Points globalPoints(const std::vector<Points>& leads);

    template <class RefFor>
    void compare(const std::string& lead, const std::string& source, const std::string& label,
        const Points& p, RefFor refFor, const TAverageSnapshot& s, double period)
    {
        static const char* pointNames[PointCount]
            = { "wavelet Pon", "wavelet Ppeak", "wavelet Poff", "wavelet QRSon", "wavelet QRSoff",
                  "slope Pon", "slope QRSon", "slope QRSoff", "slope Toff" };
        static const char* intervalNames[4] = { "P", "PR", "QRS", "QT" };
        const std::vector<int> ours = intervals(p);
        Stats points[PointCount];
        Stats spans[4];
        int matched = 0;
        for (const double tR : s.rTimes) {
            const double shift = period > 0.0 ? std::floor(tR / period) * period : 0.0;
            const RefBeat b = refFor(tR - shift);
            if (!b.found)
                continue;
            ++matched;
            const double refTimes[PointCount] = { b.p.onset, b.p.peak, b.p.end, b.qrs.onset,
                b.qrs.end, b.p.onset, b.qrs.onset, b.qrs.end, b.t.end };
            // Index i of the average is sample start + i of this beat, as the average cuts it.
            const int start = clampToInt((tR - 0.45) * s.rate);
            for (int k = 0; k < PointCount; ++k) {
                if (p.points[k] != 0 && refTimes[k] >= 0.0)
                    points[k].add(
                        1000.0 * ((start + p.points[k]) / double(s.rate) - shift - refTimes[k]));
            }
            auto span = [](double from, double to) {
                return from >= 0.0 && to >= 0.0 ? to - from : -1.0;
            };
            const double refSpans[4] = { span(b.p.onset, b.p.end), span(b.p.onset, b.qrs.onset),
                span(b.qrs.onset, b.qrs.end), span(b.qrs.onset, b.t.end) };
            for (int k = 0; k < 4; ++k) {
                if (ours[k] != 0 && refSpans[k] >= 0.0)
                    spans[k].add(1000.0 * (ours[k] / double(s.rate) - refSpans[k]));
            }
        }
        std::printf("reference %s (%s, %d of %zu averaged beats at %.0f s):", lead.c_str(),
            label.c_str(), matched, s.rTimes.size(), s.time);
        std::map<std::string, Stats>& total = m_totals[source];
        for (int k = 0; k < PointCount; ++k) {
            if (points[k].n) {
                std::printf(" %s=%+.0f", pointNames[k], points[k].mean());
                total[pointNames[k]].add(points[k].mean());
            }
        }
        for (int k = 0; k < 4; ++k) {
            if (spans[k].n) {
                std::printf(" %s=%+.0f", intervalNames[k], spans[k].mean());
                total[std::string("interval ") + intervalNames[k]].add(spans[k].mean());
            }
        }
        std::printf(" ms\n");
    }

    std::map<std::string, std::map<std::string, Stats>> m_totals; // source, point
};
