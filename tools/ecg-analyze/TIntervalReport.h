#pragma once

// --intervals of the analysis harness: per lead, the delineation points of
// the average beat at the end of the record and its P duration, PR, QRS and
// QT; where the record has reference wave annotations, the differences of
// every point and interval from them (ms), per record and in total.
//
// The engine's wavelet delineator gives the P wave and the QRS boundaries,
// the review's slope delineator the T end (the only one that finds it), so
// QT runs from the wavelet QRS onset to the slope T end.
// Header-only: the harness's build names only its own sources.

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
        double fullScale, double blockSeconds)
    {
        const double duration = static_cast<double>(frameCount) / rate;
        std::vector<Reference> refs(channels);
        std::vector<double> marked; // annotated QRS peaks, s
        if (!wfdbPath.empty()) {
            const TWfdbRecord record(wfdbPath);
            for (int c = 0; c < channels; ++c) {
                std::string ext = lower(c < static_cast<int>(names.size()) ? names[c] : "");
                if (ext.empty() || ext == "hea" || ext == "dat" || ext == "atr"
                    || !TWaveAnnotations::exists(wfdbPath, ext))
                    ext = TWaveAnnotations::exists(wfdbPath, "q1c") ? "q1c" : "";
                if (ext.empty())
                    continue;
                refs[c].source = ext == "q1c" ? "q1c" : "lead files";
                refs[c].extension = ext;
                refs[c].waves = TWaveAnnotations::read(record, ext);
                for (const TWave& w : refs[c].waves) {
                    if (w.type == TWave::Qrs)
                        marked.push_back(w.peak);
                }
            }
        }
        // The average only takes beats once five RR values give a mean RR, so
        // a short record (LUDB's are 10 s) is replayed, as the demo device
        // loops its recording, until the window has been filled once.
        const int passes = duration > 0.0 && duration < kMinSpan
            ? static_cast<int>(std::ceil(kMinSpan / duration))
            : 1;
        // A reference that covers only part of a long record (the QT
        // database's 30-100 beats, with a few stray marks elsewhere) is
        // compared with the average as it stood at the end of the averaging
        // window holding the most annotated beats.
        double snapshotTime = -1.0;
        if (passes == 1 && !marked.empty()) {
            std::sort(marked.begin(), marked.end());
            size_t best = 0;
            size_t bestCount = 0;
            for (size_t i = 0, from = 0; i < marked.size(); ++i) {
                while (marked[i] - marked[from] >= TIntervalChain::Window)
                    ++from;
                if (i - from + 1 > bestCount) {
                    bestCount = i - from + 1;
                    best = i;
                }
            }
            // Just after the last of them, before the next beat can arrive.
            if (marked[best] + 0.3 < duration - 2.0)
                snapshotTime = marked[best] + 0.3;
        }
        TIntervalChain chain(channels, rate, fullScale, names, snapshotTime);
        const long block = std::max(1L, std::lround(blockSeconds * rate));
        for (int pass = 0; pass < passes; ++pass) {
            for (long t = 0; t < frameCount; t += block) {
                const long n = std::min(block, frameCount - t);
                chain.feedFrames(frames + t * channels, static_cast<int>(n));
            }
        }
        const TAverageSnapshot last = chain.capture();
        const TAverageSnapshot& compared = chain.snapshot().taken ? chain.snapshot() : last;

        std::printf("%s: average of %d beats (reference channel %d, mean RR %.0f ms)\n",
            name.c_str(), last.beatCount, last.referenceChannel, 1000.0 * last.meanRR);
        std::vector<Points> lastLeads;
        for (int c = 0; c < channels; ++c) {
            const std::string lead = c < static_cast<int>(names.size()) ? names[c] : "";
            const Points p = delineate(last, c);
            lastLeads.push_back(p);
            const double k = 1000.0 / last.rate;
            auto at = [&](int i) { return i ? (i - last.preSamples) * k : 0.0; };
            std::printf("points %s: wavelet Pon=%.0f Ppeak=%.0f Poff=%.0f QRSon=%.0f "
                        "QRSoff=%.0f slope Pon=%.0f QRSon=%.0f QRSoff=%.0f Toff=%.0f "
                        "(ms from the R)\n",
                lead.c_str(), at(p.points[WaveletPOn]), at(p.points[WaveletPPeak]),
                at(p.points[WaveletPOff]), at(p.points[WaveletQrsOn]), at(p.points[WaveletQrsOff]),
                at(p.points[SlopePOn]), at(p.points[SlopeQrsOn]), at(p.points[SlopeQrsOff]),
                at(p.points[SlopeTOff]));
            const std::vector<int> iv = intervals(p);
            std::printf("intervals %s: P=%.0f PR=%.0f QRS=%.0f QT=%.0f\n", lead.c_str(), iv[0] * k,
                iv[1] * k, iv[2] * k, iv[3] * k);
        }
        {
            const std::vector<int> iv = intervals(globalPoints(lastLeads));
            const double k = 1000.0 / std::max(1, last.rate);
            std::printf("intervals global: P=%.0f PR=%.0f QRS=%.0f QT=%.0f\n", iv[0] * k, iv[1] * k,
                iv[2] * k, iv[3] * k);
        }
        const double period = passes > 1 ? duration : 0.0;
        std::vector<Points> leads;
        std::string globalSource;
        for (int c = 0; c < channels; ++c) {
            leads.push_back(delineate(compared, c));
            const Reference& ref = refs[c];
            if (ref.waves.empty())
                continue;
            globalSource = ref.source;
            compare(
                c < static_cast<int>(names.size()) ? names[c] : "", ref.source, ref.extension,
                leads.back(), [&ref](double t) { return refBeat(ref.waves, t); }, compared, period);
        }
        if (!globalSource.empty()) {
            compare(
                "global", globalSource + ", global", "all leads", globalPoints(leads),
                [&refs](double t) { return globalRefBeat(refs, t); }, compared, period);
        }
        std::fflush(stdout);
    }

    void printTotals() const
    {
        for (const auto& [source, table] : m_totals) {
            std::printf("delineation against %s (mean, standard deviation and count of the "
                        "per-record-lead mean differences, ms):\n",
                source.c_str());
            for (const auto& [key, s] : table)
                std::printf(
                    "  %-16s mean=%+7.1f sd=%6.1f n=%ld\n", key.c_str(), s.mean(), s.sd(), s.n);
        }
    }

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

    static std::string lower(std::string s)
    {
        for (char& ch : s)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    }

    // Indexes into the average at its own rate, 0 where not found.
    static Points delineate(const TAverageSnapshot& s, int channel)
    {
        Points p;
        if (s.beatCount == 0 || s.rate < TBeatDelineator::BaseRate)
            return p;
        const TVector& average = s.averages[channel];
        // As the engine: reduced to 250 Hz, limit one RR.
        const int f = s.rate / TBeatDelineator::BaseRate;
        TVector w;
        TVector::decimateMean(w, average, f);
        TWaveletDelineator wavelet;
        wavelet.delineate(w, TBeatDelineator::BaseRate, s.preSamples / f,
            clampToInt(TBeatDelineator::BaseRate * s.meanRR));
        p.points[WaveletPOn] = wavelet.pOnset() * f;
        p.points[WaveletPPeak] = wavelet.pPeak() * f;
        p.points[WaveletPOff] = wavelet.pOffset() * f;
        p.points[WaveletQrsOn] = wavelet.qrsOnset() * f;
        p.points[WaveletQrsOff] = wavelet.qrsOffset() * f;
        // As the resting review: the average's own rate, limit one mean RR.
        TBeatDelineator slope;
        slope.delineate(average, s.rate, s.preSamples, clampToInt(s.rate * s.meanRR));
        p.points[SlopePOn] = slope.pOnset();
        p.points[SlopeQrsOn] = slope.qrsOnset();
        p.points[SlopeQrsOff] = slope.qrsOffset();
        p.points[SlopeTOff] = slope.tOffset();
        return p;
    }

    // P duration, PR, QRS, QT in samples; 0 where a point is missing.
    static std::vector<int> intervals(const Points& p)
    {
        auto span = [](int from, int to) { return from && to ? to - from : 0; };
        return { span(p.points[WaveletPOn], p.points[WaveletPOff]),
            span(p.points[WaveletPOn], p.points[WaveletQrsOn]),
            span(p.points[WaveletQrsOn], p.points[WaveletQrsOff]),
            span(p.points[WaveletQrsOn], p.points[SlopeTOff]) };
    }

    // period > 0: the record was replayed; beat times are folded back into it.
    // The reference waves of the beat whose R is at t: P, QRS and T.
    struct RefBeat
    {
        bool found = false;
        TWave p, qrs, t;
    };

    static RefBeat refBeat(const std::vector<TWave>& waves, double t)
    {
        RefBeat b;
        const int q = TWaveAnnotations::nearestQrs(waves, t, 0.15);
        if (q < 0)
            return b;
        b.found = true;
        b.qrs = waves[q];
        const int pi = TWaveAnnotations::pBefore(waves, q);
        const int ti = TWaveAnnotations::tAfter(waves, q);
        if (pi >= 0)
            b.p = waves[pi];
        if (ti >= 0)
            b.t = waves[ti];
        return b;
    }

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

    static RefBeat globalRefBeat(const std::vector<Reference>& refs, double t)
    {
        RefBeat g;
        std::vector<double> v[6]; // P onset, peak, end; QRS onset, end; T end
        for (const Reference& r : refs) {
            if (r.waves.empty())
                continue;
            const RefBeat b = refBeat(r.waves, t);
            if (!b.found)
                continue;
            g.found = true;
            const double points[6]
                = { b.p.onset, b.p.peak, b.p.end, b.qrs.onset, b.qrs.end, b.t.end };
            for (int k = 0; k < 6; ++k) {
                if (points[k] >= 0.0)
                    v[k].push_back(points[k]);
            }
        }
        double* into[6] = { &g.p.onset, &g.p.peak, &g.p.end, &g.qrs.onset, &g.qrs.end, &g.t.end };
        const Pick how[6]
            = { Pick::Onset, Pick::Peak, Pick::End, Pick::Onset, Pick::End, Pick::End };
        for (int k = 0; k < 6; ++k) {
            if (!v[k].empty())
                *into[k] = pick(v[k], how[k]);
        }
        return g;
    }

    static Points globalPoints(const std::vector<Points>& leads)
    {
        Points g;
        for (int k = 0; k < PointCount; ++k) {
            std::vector<int> v;
            for (const Points& p : leads) {
                if (p.points[k] != 0)
                    v.push_back(p.points[k]);
            }
            if (v.empty())
                continue;
            const bool onset
                = k == WaveletPOn || k == WaveletQrsOn || k == SlopePOn || k == SlopeQrsOn;
            g.points[k] = pick(v, k == WaveletPPeak ? Pick::Peak : onset ? Pick::Onset : Pick::End);
        }
        return g;
    }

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
