#pragma once

#include <vector>

// Beat-by-beat scoring of detections against reference beats in the manner
// of ANSI/AAMI EC57: a detection matches a reference beat within the match
// window, each used once, closest pairs first. Only beat labels are given as
// reference; reference flutter episodes and the learning period are left out.
class TBeatScorer
{
public:
    struct Result
    {
        long tp = 0;
        long fn = 0;
        long fp = 0;

        double sensitivity() const { return tp + fn ? 100.0 * tp / (tp + fn) : 0.0; }
        double predictivity() const { return tp + fp ? 100.0 * tp / (tp + fp) : 0.0; }
        Result& operator+=(const Result& r);
    };

    struct Span
    {
        double from;
        double to;
    };

    double window = 0.150;
    double start = 5.0; // learning period, s
    double end = -1.0; // last scored time, s; below 0: no end

    // All times in seconds; beats and detections sorted ascending.
    Result score(const std::vector<double>& referenceBeats, const std::vector<Span>& excluded,
        const std::vector<double>& detections) const;

private:
    bool scored(double t, double slack, const std::vector<Span>& excluded) const;
};
