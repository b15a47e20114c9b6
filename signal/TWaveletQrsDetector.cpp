#include "TWaveletQrsDetector.h"

#include "TCpuVariant.h"
#include "TDoubleKernelFilter.h"
#include "TIntRingSignal.h"
#include "TSampleConversion.h"
#include "TSignal.h"

#include <algorithm>
#include <cmath>

namespace {

// Equivalent filters of the a-trous quadratic-spline wavelet (h = [1 3 3 1]/8,
// g = [-2 2]) at scales 2^1..2^4, with the delay that centres each.
const double kW1[2] = { -2, 2 };
const double kW2[6] = { -1, -3, -2, 2, 3, 1 };
const double kW3[14] = { -1, -3, -6, -10, -11, -9, -4, 4, 9, 11, 10, 6, 3, 1 };
const double kW4[30] = { -1, -3, -6, -10, -15, -21, -28, -36, -41, -43, -42, -38, -31, -21, -8, 8,
    21, 31, 38, 42, 43, 41, 36, 28, 21, 15, 10, 6, 3, 1 };

struct ScaleKernel
{
    const double* taps;
    int count;
    int delay;
    double divisor;
};

const ScaleKernel kKernels[TWaveletQrsDetector::Scales] = {
    { kW1, 2, 1, 1.0 },
    { kW2, 6, 3, 4.0 },
    { kW3, 14, 7, 32.0 },
    { kW4, 30, 15, 256.0 },
};

// After a flush, marks this close to the end of input may rest on scale
// values the filters had not produced yet (W4 trails by 15 samples, and a
// mark lies up to two match windows from its W4 extremum).
constexpr double kRemarkSpan = 0.25; // s

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Sum of v^2 over values[0, n), into sum; false, leaving sum, when a value
// reaches 2^26 in magnitude, where a square or a window's sum could leave
// the exact range, or the sum reaches 2^62. In pieces of 256, whose sum then
// fits a long long.
inline __attribute__((always_inline)) bool sumSquares(const int* values, int n, long long& sum)
{
    constexpr unsigned kLimit = 1u << 26;
    long long total = 0;
    for (int i = 0; i < n; i += 256) {
        const int m = std::min(256, n - i);
        unsigned long long part = 0;
        unsigned wide = 0;
        for (int k = 0; k < m; ++k) {
            const int v = values[i + k];
            wide |= static_cast<unsigned>(v) + (kLimit - 1) > 2 * (kLimit - 1);
            part += static_cast<unsigned long long>(static_cast<long long>(v) * v);
        }
        total += static_cast<long long>(part);
        if (wide || total >= (1LL << 62))
            return false; // beyond what the exact sum is for anyway
    }
    sum = total;
    return true;
}

__attribute__((target("avx2"))) bool sumSquaresAvx2(const int* values, int n, long long& sum)
{
    noteBuildRan(TCpuVariant::Avx2);
    return sumSquares(values, n, sum);
}

bool sumSquaresPlain(const int* values, int n, long long& sum)
{
    noteBuildRan(TCpuVariant::Plain);
    return sumSquares(values, n, sum);
}

} // namespace

TWaveletQrsDetector::TWaveletQrsDetector() = default;

TWaveletQrsDetector::~TWaveletQrsDetector() = default;

void TWaveletQrsDetector::init(TSignal* signal, double startTime, double endTime)
{
    TBeatDetector::init(signal, startTime, endTime);
    if (!signal)
        return;
    const int rate = signal->samplingRate();
    m_delaySamples = rate; // one second of look-ahead
    const int size = 10 * rate;
    // A chunk and the marks placed ahead of it must fit the mark window.
    m_maxChunk = 9 * rate;

    for (int k = 0; k < Scales; ++k) {
        const ScaleKernel& s = kKernels[k];
        double taps[30];
        for (int j = 0; j < s.count; ++j)
            taps[j] = s.taps[j] / s.divisor;
        m_filters[k] = std::make_unique<TDoubleKernelFilter>(taps, s.count, s.delay);
        m_scales[k] = std::make_unique<TIntRingSignal>(
            signal->blockSize(), 10 * signal->blockSize(), signal->channelCount(), rate);
        m_filters[k]->setSource(signal, 0);
        m_filters[k]->setDestination(m_scales[k].get());
    }
    for (TQrsChannelState& st : m_states) {
        st = TQrsChannelState();
        st.rate = rate;
        st.period = 1.0 / rate;
        st.matchWindow = m_matchWindow;
        st.redundancyWindow = m_redundancyWindow;
    }
    // The mark window is laid out from where detection starts.
    for (int c = 0; c < signal->channelCount() && c < MaxChannels; ++c) {
        m_states[c].marks.init(size, m_position);
        m_states[c].placedUntil = m_position;
    }
}

void TWaveletQrsDetector::clear()
{
    for (TQrsChannelState& st : m_states)
        st.marks.release();
    for (int k = 0; k < Scales; ++k) {
        m_scales[k].reset();
        m_filters[k].reset();
    }
    TBeatDetector::clear();
}

TSignal* TWaveletQrsDetector::scaleSignal(int scale) const
{
    return scale >= 0 && scale < Scales ? m_scales[scale].get() : nullptr;
}

// Not through the virtual getSample: this runs many times per sample.
inline int TWaveletQrsDetector::w(int scale, int channel, int i) const
{
    return m_scales[scale]->value(channel, i);
}

void TWaveletQrsDetector::readScale(int scale, int channel, int from, int count, int* out) const
{
    m_scales[scale]->forEachStretch(channel, from, count, [out](int at, const int* values, int n) {
        if (values)
            std::copy(values, values + n, out + at);
        else
            std::fill(out + at, out + at + n, 0);
    });
}

double TWaveletQrsDetector::windowEnergy(int scale, int channel, int from, int to)
{
    constexpr long long kExactSum = 1LL << 53;
    TQrsWindowEnergy& e = m_states[channel].energy[scale];
    const TIntRingSignal& s = *m_scales[scale];
    // Samples before 0 read 0 for ever; samples not produced yet read 0 now
    // and are added once they exist; samples that left the ring read 0 and
    // force a fresh sum.
    from = std::max(from, 0);
    const int end = std::max(from, std::min(to, s.length()));
    const int low = std::max(0, s.length() - s.capacity());
    const bool slides = e.valid && from >= e.from && from <= e.to && end >= e.to && e.from >= low;
    if (!slides) {
        e.sum = 0;
        e.from = e.to = from;
    }
    e.valid = true;
    // Adds (or takes away) the squares over [a, b); false once one is too large.
    auto add = [&](int a, int b, long long sign) {
        bool exact = true;
        s.forEachStretch(channel, a, b - a, [&](int, const int* values, int n) {
            long long sum = 0;
            if (values && exact
                && (exact = chooseVariant(sumSquaresAvx2, sumSquaresAvx2, sumSquaresPlain)(
                        values, n, sum)))
                e.sum += sign * sum;
        });
        return exact;
    };
    const bool exact = add(e.to, end, 1) && add(e.from, from, -1);
    e.from = from;
    e.to = end;
    if (exact && e.sum < kExactSum)
        return static_cast<double>(e.sum);

    e.valid = false;
    double sum = 0.0;
    for (int i = from; i < to; ++i) {
        const double v = w(scale, channel, i);
        sum += v * v;
    }
    return sum;
}

bool TWaveletQrsDetector::isLocalExtremum(int scale, int channel, int i, int d) const
{
    const int v = w(scale, channel, i);
    const int a = w(scale, channel, i - d);
    const int b = w(scale, channel, i + d);
    return (v > a && v > b) || (v < a && v < b);
}

int TWaveletQrsDetector::detect(int channel, int from, int to, TQrsDetection* out)
{
    if (!m_signal || !m_scales[0] || channel < 0 || channel >= m_signal->channelCount()
        || channel >= MaxChannels)
        return 0;
    for (int k = 0; k < Scales; ++k)
        m_filters[k]->process();
    return detectChannel(channel, from, to, out, m_signal->blockSize());
}

int TWaveletQrsDetector::nextMark(const TQrsChannelState& state, int after, int to) const
{
    // In blocks read from the store: most positions hold no mark.
    int marks[64];
    for (int p = after + 1; p < to; p += 64) {
        const int n = std::min(64, to - p);
        state.marks.read(p, n, marks);
        for (int k = 0; k < n; ++k) {
            if (marks[k] != 0)
                return p + k;
        }
    }
    return -1;
}

int TWaveletQrsDetector::detectChannel(int channel, int from, int to, TQrsDetection* out, int room)
{
    TQrsChannelState& st = m_states[channel];
    const double rate = st.rate;

    // Thresholds from the last 4 s; the divisor stays 4 s while the signal is shorter.
    double eps[Scales];
    const int first = static_cast<int>(to - 4 * rate);
    for (int k = 1; k < Scales; ++k)
        eps[k] = std::sqrt(windowEnergy(k, channel, first, to) / (4 * rate));
    const double eps2 = 1.25 * eps[1];
    const double eps3 = 1.25 * eps[2];
    const double eps4 = 0.5 * eps[3];
    st.eps2 = eps2;

    // Marks are placed ahead of the chunk, inside the look-ahead, so that the
    // pruning below sees every mark around the ones it judges; otherwise a QRS
    // whose slopes straddle a chunk boundary loses one of them, and the beats
    // found would depend on how the signal was cut into chunks.
    const int ahead = to + static_cast<int>((st.redundancyWindow + 2 * st.matchWindow) * rate) + 1;
    placeMarks(channel, eps2, eps3, eps4, std::max(from, st.placedUntil), ahead);
    st.placedUntil = std::max(st.placedUntil, ahead);
    pruneMarks(channel, from, to);

    // A long stretch without an examined mark restarts pairing. The QRS
    // accepted before it is reported first: before a sinus pause it is the
    // beat a clinician must see.
    int count = 0;
    if (from - st.lastSearchStart > 3 * rate) {
        if (st.haveLastR && count < room)
            delineateBeat(channel, st.lastR, out[count++]);
        st.lastSearchStart = from;
        st.haveCandidate = false;
        st.haveLastR = false;
    }

    if (!st.haveCandidate) {
        const int p = nextMark(st, st.lastSearchStart, to);
        if (p >= 0) {
            st.candidatePos = p;
            st.haveCandidate = true;
        }
    }
    bool searchedBack = false;
    while (st.haveCandidate) {
        const int prev = st.candidatePos;
        const int next = nextMark(st, prev, to);
        if (next < 0)
            break; // the candidate waits for the next chunk
        const int mPrev = st.marks.get(prev);
        const int mNext = st.marks.get(next);
        if (sign(mPrev) == sign(mNext) || next - prev >= 0.15 * rate) {
            st.marks.erase(prev);
            st.candidatePos = next;
            continue;
        }

        int zc = (prev + next) / 2;
        for (int i = prev; i <= next; ++i) {
            const int v = w(1, channel, i);
            if (mPrev > mNext ? v < 0 : v > 0) {
                zc = i;
                break;
            }
        }
        const double rr = st.haveLastR ? (zc - st.lastR) * st.period : 0.0;

        int resume;
        if (st.haveLastR && rr > 0.0 && rr < 0.15) {
            // Refractory: too close to the accepted QRS.
            st.marks.erase(prev);
            st.marks.erase(next);
            resume = next;
        } else if (!searchedBack && rr > 1.4 * st.meanRR) {
            // Too long an interval: look again between the two with lower thresholds.
            findCandidates(channel, 0.7 * eps2, 0.7 * eps3, 0.7 * eps4,
                static_cast<int>(st.lastR + 0.15 * rate), static_cast<int>(zc - 0.15 * rate));
            const int p = nextMark(st, st.lastR - 1, to);
            resume = p >= 0 ? p : to;
            searchedBack = true;
        } else {
            if (st.haveLastR && count < room)
                delineateBeat(channel, st.lastR, out[count++]);
            st.lastR = zc;
            st.haveLastR = true;
            searchedBack = false;
            if (rr > 0.15 && rr < 2.0)
                st.meanRR = 0.8 * st.meanRR + 0.2 * rr;
            resume = next;
        }

        st.lastSearchStart = resume;
        const int p = nextMark(st, resume, to);
        if (p < 0) {
            st.haveCandidate = false;
        } else {
            st.candidatePos = p;
        }
    }

    st.marks.slide(to - from);
    return count;
}

int TWaveletQrsDetector::flushChannel(int channel, TQrsDetection* out)
{
    if (!m_signal || !m_scales[0] || channel < 0 || channel >= m_signal->channelCount()
        || channel >= MaxChannels)
        return 0;
    TQrsChannelState& st = m_states[channel];
    int count = 0;
    if (st.haveLastR) {
        delineateBeat(channel, st.lastR, out[count++]);
        st.haveLastR = false;
    }
    // Go on as after a pause. Marks were placed ahead over samples that had
    // not come yet; they are placed again once the scales hold them, from the
    // last stretch the scales held whole.
    const int end = m_position; // the flush has analysed up to here
    st.lastSearchStart = end;
    st.haveCandidate = false;
    st.marks.clearFrom(end - static_cast<int>(kRemarkSpan * st.rate));
    st.placedUntil = std::min(st.placedUntil, end - static_cast<int>(kRemarkSpan * st.rate));
    return count;
}

void TWaveletQrsDetector::findCandidates(
    int channel, double eps2, double eps3, double eps4, int from, int to)
{
    placeMarks(channel, eps2, eps3, eps4, from, to);
    pruneMarks(channel, from, to);
}

void TWaveletQrsDetector::placeMarks(
    int channel, double eps2, double eps3, double eps4, int from, int to)
{
    TQrsChannelState& st = m_states[channel];
    const double match = st.matchWindow * st.rate;
    if (to <= from)
        return;
    // A mark goes at k (its value sign(W2 at k), whichever pair leads there)
    // when a W2 extremum k lies within match of a W3 extremum j of its sign,
    // which lies within match of a W4 extremum i in [from, to) of its sign.
    // The scales are read once over the reach of the three windows, and each
    // j is followed once however many i reach it.
    const int jLow = static_cast<int>(from - match);
    const int jHigh = static_cast<int>(std::floor(to - 1 + match));
    const int kLow = static_cast<int>(jLow - match);
    const int kHigh = static_cast<int>(std::floor(jHigh + match));
    auto load = [&](std::vector<int>& buffer, int scale, int low, int high, int margin) {
        const size_t n = static_cast<size_t>(high - low) + 1 + 2 * margin;
        if (buffer.size() < n)
            buffer.resize(n);
        readScale(scale, channel, low - margin, static_cast<int>(n), buffer.data());
        return buffer.data() + margin - low; // indexed by sample
    };
    const int* w4 = load(m_w4, 3, from, to - 1, 2);
    const int* w3 = load(m_w3, 2, jLow, jHigh, 4);
    const int* w2 = load(m_w2, 1, kLow, kHigh, 4);
    if (m_active.size() < static_cast<size_t>(jHigh - jLow) + 1)
        m_active.resize(static_cast<size_t>(jHigh - jLow) + 1);
    char* active = m_active.data() - jLow;
    std::fill(active + jLow, active + jHigh + 1, 0);

    auto local = [](const int* v, int i, int d) {
        return (v[i] > v[i - d] && v[i] > v[i + d]) || (v[i] < v[i - d] && v[i] < v[i + d]);
    };
    // Each extremum reaches the samples within match of it. The reaches of
    // one sign, taken in order, merge into disjoint spans, so every sample is
    // tested once per sign however many extrema reach it. Signs are kept as
    // sign + 1: a zero value at a zero threshold counts as any other sign.
    auto reach = [match](int p, std::vector<TSpan>& spans) {
        const TSpan span { static_cast<int>(p - match), static_cast<int>(std::floor(p + match)) };
        if (!spans.empty() && span.low <= spans.back().high + 1)
            spans.back().high = std::max(spans.back().high, span.high);
        else
            spans.push_back(span);
    };
    for (std::vector<TSpan>& spans : m_reach)
        spans.clear();
    // A W3 extremum j that a W4 extremum of its sign reaches becomes active.
    for (int i = from; i < to; ++i) {
        if (std::abs(w4[i]) >= eps4 && local(w4, i, 2))
            reach(i, m_reach[sign(w4[i]) + 1]);
    }
    for (int s = 0; s < 3; ++s) {
        for (const TSpan& span : m_reach[s]) {
            for (int j = std::max(span.low, jLow); j <= std::min(span.high, jHigh); ++j) {
                if (sign(w3[j]) + 1 == s && std::abs(w3[j]) >= eps3
                    && (local(w3, j, 2) || local(w3, j, 3)))
                    active[j] = 1;
            }
        }
        m_reach[s].clear();
    }
    // A W2 extremum k that an active j of its sign reaches gets its mark.
    for (int j = jLow; j <= jHigh; ++j) {
        if (active[j])
            reach(j, m_reach[sign(w3[j]) + 1]);
    }
    for (int s = 0; s < 3; ++s) {
        for (const TSpan& span : m_reach[s]) {
            for (int k = std::max(span.low, kLow); k <= std::min(span.high, kHigh); ++k) {
                if (sign(w2[k]) + 1 == s && std::abs(w2[k]) >= eps2
                    && (local(w2, k, 2) || local(w2, k, 3) || local(w2, k, 4)))
                    st.marks.set(k, sign(w2[k]));
            }
        }
    }
}

void TWaveletQrsDetector::pruneMarks(int channel, int from, int to)
{
    TQrsChannelState& st = m_states[channel];
    if (to <= from)
        return;
    const double isolation = 0.15 * st.rate;
    const double redundancy = st.redundancyWindow * st.rate;
    // The stretch both passes look at, read once from the store.
    const double reach = std::max(isolation, redundancy);
    const int low = static_cast<int>(std::floor(from - reach)) - 1;
    const int high = static_cast<int>(std::ceil(to - 1 + reach)) + 1;
    m_nearMarks.resize(static_cast<size_t>(high - low) + 1);
    st.marks.read(low, high - low + 1, m_nearMarks.data());
    // Most positions hold no mark: both passes walk the list of those that do,
    // in position order. An erasure goes to the list and to the store, so the
    // list reads what the store would.
    m_markList.clear();
    for (int p = low; p <= high; ++p) {
        if (const int value = m_nearMarks[static_cast<size_t>(p - low)])
            m_markList.push_back({ p, value });
    }
    std::vector<TMark>& list = m_markList;
    const int size = static_cast<int>(list.size());
    auto erase = [&](TMark& mark) {
        mark.value = 0;
        st.marks.erase(mark.position);
    };
    int first = 0;
    while (first < size && list[first].position < from)
        ++first;

    // A slope without an opposite slope nearby is no QRS.
    for (int e = first; e < size && list[e].position < to; ++e) {
        const int m = list[e].position;
        const int here = list[e].value;
        if (here == 0)
            continue;
        const int lowest = static_cast<int>(m - isolation);
        bool paired = false;
        for (int b = e - 1; b >= 0 && list[b].position >= lowest && !paired; --b)
            paired = list[b].value == -here;
        for (int f = e + 1; f < size && list[f].position <= m + isolation && !paired; ++f)
            paired = list[f].value == -here;
        if (!paired)
            erase(list[e]);
    }

    // Of same-sign marks close together keep the one strongest on W3.
    for (int e = first; e < size && list[e].position < to; ++e) {
        const int m = list[e].position;
        const int here = list[e].value;
        if (here == 0)
            continue;
        const int lowest = static_cast<int>(m - redundancy);
        int b = e;
        while (b > 0 && list[b - 1].position >= lowest)
            --b;
        for (; b < size && list[b].position <= m + redundancy; ++b) {
            if (b == e || list[b].value != here)
                continue;
            if (std::abs(w(2, channel, list[b].position)) > std::abs(w(2, channel, m))) {
                erase(list[e]);
                break;
            }
            erase(list[b]);
        }
    }
}

int TWaveletQrsDetector::extremumNear(
    const TScaleWindow& w2, int from, double span, int step, bool negative, double t) const
{
    int best = -1;
    int bestValue = 0;
    for (int j = from; step > 0 ? j <= from + span : j >= from - span; j += step) {
        if (!w2.isExtremum(j))
            continue;
        const int v = w2(j);
        const bool better = negative ? v < -t && (best < 0 || v < bestValue)
                                     : v > t && (best < 0 || v > bestValue);
        if (better) {
            best = j;
            bestValue = v;
        }
    }
    return best;
}

void TWaveletQrsDetector::delineateBeat(int channel, int r, TQrsDetection& out)
{
    const TQrsChannelState& st = m_states[channel];
    const double rate = st.rate;
    out.position = r;
    out.reset();

    // W2 around R read once: the slope search, the walks between extrema and
    // the extremum tests reach at most 0.15 s and a few samples from it.
    const int reach = static_cast<int>(std::ceil(0.15 * rate)) + 8;
    m_nearW2.resize(2 * static_cast<size_t>(reach) + 1);
    readScale(1, channel, r - reach, 2 * reach + 1, m_nearW2.data());
    const TScaleWindow w2 { m_nearW2.data(), r - reach };

    // The main slope pair: largest positive and most negative W2 extrema near R.
    int max = 0, min = 0;
    int maxPos = -1, minPos = -1;
    for (int i = static_cast<int>(r - 0.1 * rate); i <= r + 0.1 * rate; ++i) {
        if (!w2.isExtremum(i))
            continue;
        const int v = w2(i);
        if (v > max) {
            max = v;
            maxPos = i;
        } else if (v < min) {
            min = v;
            minPos = i;
        }
    }
    if (maxPos < 0 || minPos < 0)
        return;

    const double t = 0.1 * st.eps2;
    const double span = 0.05 * rate;
    // Of two samples around a zero crossing, the one closer to zero.
    auto crossing = [&](int z) { return std::abs(w2(z)) >= std::abs(w2(z - 1)) ? z - 1 : z; };

    if (minPos < maxPos) {
        // Upright: a rising slope (negative W2) then a falling one.
        out.qrsPolarity = 1;
        int z = minPos;
        while (z < maxPos && w2(z) <= 0)
            ++z;
        out.r = crossing(z);

        const int sPos = extremumNear(w2, maxPos, span, 1, true, t);
        if (sPos > maxPos) {
            z = maxPos;
            while (z < sPos && w2(z) >= 0)
                ++z;
            if (w2(z) < 0)
                out.s = z - 1;
        }
        const int qPos = extremumNear(w2, minPos, span, -1, false, t);
        if (qPos >= 0 && qPos < minPos) {
            z = minPos;
            while (z > qPos && w2(z) <= 0)
                --z;
            if (w2(z) > 0)
                out.q = z + 1;
        }
    } else {
        // Inverted: a falling slope then a rising one around the nadir.
        out.qrsPolarity = -1;
        int z = maxPos;
        while (z < minPos && w2(z) >= 0)
            ++z;
        const int nadir = crossing(z);

        int rBefore = TQrsDetection::NotFound;
        const int aPos = extremumNear(w2, maxPos, span, -1, true, t);
        if (aPos >= 0 && aPos < maxPos) {
            z = maxPos;
            while (z > aPos && w2(z) >= 0)
                --z;
            if (w2(z) < 0)
                rBefore = z + 1;
        }
        int rAfter = TQrsDetection::NotFound;
        const int bPos = extremumNear(w2, minPos, span, 1, false, t);
        if (bPos > minPos) {
            z = minPos;
            while (z < bPos && w2(z) <= 0)
                ++z;
            if (w2(z) > 0)
                rAfter = z - 1;
        }

        if (rBefore != TQrsDetection::NotFound) {
            out.r = rBefore; // rS
            out.s = nadir;
        } else {
            out.q = nadir;
            if (rAfter != TQrsDetection::NotFound)
                out.r = rAfter; // QR
            else
                out.s = nadir; // QS: no R at all
        }
    }
}
