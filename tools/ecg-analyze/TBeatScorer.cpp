/*
 * Both lists are cut to the scored time, every detection within the window of a reference beat
 * forms a pair with it, and pairs are accepted from the closest up. Leftover beats count as
 * missed, leftover detections as false.
 */
#include "TBeatScorer.h"

#include <algorithm>
#include <cmath>
#include <tuple>

TBeatScorer::Result& TBeatScorer::Result::operator+=(const Result& r)
{
    tp += r.tp;
    fn += r.fn;
    fp += r.fp;
    return *this;
}

bool TBeatScorer::scored(double t, double slack, const std::vector<Span>& excluded) const
{
    if (t < start - slack || (end >= 0.0 && t > end + slack))
        return false;
    for (const Span& s : excluded) {
        if (t >= s.from && t <= s.to)
            return false;
    }
    return true;
}

TBeatScorer::Result TBeatScorer::score(const std::vector<double>& referenceBeats,
    const std::vector<Span>& excluded, const std::vector<double>& detections) const
{
    std::vector<double> ref;
    for (double t : referenceBeats) {
        if (scored(t, 0.0, excluded))
            ref.push_back(t);
    }
    // A detection just outside the scored span may still match a beat inside it.
    std::vector<double> det;
    for (double t : detections) {
        if (scored(t, window, excluded))
            det.push_back(t);
    }

    std::vector<std::tuple<double, size_t, size_t>> pairs;
    // first never moves back, which holds only because both lists ascend.
    size_t first = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        while (first < det.size() && det[first] < ref[i] - window)
            ++first;
        for (size_t j = first; j < det.size() && det[j] <= ref[i] + window; ++j)
            pairs.emplace_back(std::fabs(det[j] - ref[i]), i, j);
    }
    // With beats at 10.00 and 10.20 and a detection at 10.12, the 0.08 pair comes before the 0.12
    // one, so 10.20 is matched and 10.00 is missed.
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> refUsed(ref.size()), detUsed(det.size());
    Result r;
    for (const auto& [distance, i, j] : pairs) {
        (void)distance;
        if (refUsed[i] || detUsed[j])
            continue;
        refUsed[i] = detUsed[j] = true;
        ++r.tp;
    }
    r.fn = static_cast<long>(ref.size()) - r.tp;
    for (size_t j = 0; j < det.size(); ++j) {
        // An unmatched detection in the margin, such as 4.9 with start at 5.0, is not counted as
        // false.
        if (!detUsed[j] && scored(det[j], 0.0, excluded))
            ++r.fp;
    }
    return r;
}
