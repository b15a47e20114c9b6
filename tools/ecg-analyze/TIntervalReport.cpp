/*
 * A record is fed block by block through an interval chain, and the average beat it leaves is
 * delineated per lead and over all leads, then printed. If reference waves were read, a second
 * delineation, of the snapshot or else of the final average, is compared with them beat by beat.
 * Those comparisons also add to m_totals, so printTotals belongs after the last run. Throughout, a
 * point index of 0 means not found.
 */
#include "TIntervalReport.h"

void TIntervalReport::run(const std::string& name, const std::string& wfdbPath, int channels,
    const std::vector<std::string>& names, const int16_t* frames, long frameCount, int rate,
    double fullScale, double blockSeconds)
{
    const double duration = static_cast<double>(frameCount) / rate;
    std::vector<Reference> refs(channels);
    std::vector<double> marked; // annotated QRS peaks, s
    if (!wfdbPath.empty()) {
        const TWfdbRecord record(wfdbPath);
        for (int c = 0; c < channels; ++c) {
            // A lead's own annotation file is named after the lead, in lower case. The names of
            // the header, signal and beat annotation files are ruled out, so that a lead with such
            // a name does not open them as waves. The fallback is q1c, and with neither the lead
            // has no reference.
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
    // from and i bound a sliding window shorter than 20 s. With marks at 1, 2, 15 and 22 s, the
    // mark at 22 pushes out 1 and 2, so the best window ends at 15 with three marks. Marks of all
    // leads are pooled, so a beat annotated in two leads counts twice; on a tie the earlier window
    // stays.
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
    // At least one frame, or the loop over t would not advance.
    const long block = std::max(1L, std::lround(blockSeconds * rate));
    // The chain is not reset between passes, so its beat times run on past the record's duration.
    for (int pass = 0; pass < passes; ++pass) {
        for (long t = 0; t < frameCount; t += block) {
            const long n = std::min(block, frameCount - t);
            chain.feedFrames(frames + t * channels, static_cast<int>(n));
        }
    }
    // capture does not set the chain's stored snapshot, so taken below tells whether the chosen
    // time was reached during the feed.
    const TAverageSnapshot last = chain.capture();
    const TAverageSnapshot& compared = chain.snapshot().taken ? chain.snapshot() : last;

    std::printf("%s: average of %d beats (reference channel %d, mean RR %.0f ms)\n", name.c_str(),
        last.beatCount, last.referenceChannel, 1000.0 * last.meanRR);
    std::vector<Points> lastLeads;
    for (int c = 0; c < channels; ++c) {
        const std::string lead = c < static_cast<int>(names.size()) ? names[c] : "";
        const Points p = delineate(last, c);
        lastLeads.push_back(p);
        const double k = 1000.0 / last.rate;
        // Index 0 prints as 0 ms, the same as a point on the R itself. At 1000 Hz with 450 samples
        // before the R, index 410 gives -40 ms.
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
    // Lets compare fold a beat at 23.4 s of a replayed 10 s record back to 3.4 s, where its
    // annotation lies.
    const double period = passes > 1 ? duration : 0.0;
    std::vector<Points> leads;
    std::string globalSource;
    for (int c = 0; c < channels; ++c) {
        // Done before the reference check, so that leads without annotations still count in the
        // global points below.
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

void TIntervalReport::printTotals() const
{
    // Each comparison added its mean once, so a lead with 30 matched beats weighs no more here
    // than one with 3.
    for (const auto& [source, table] : m_totals) {
        std::printf("delineation against %s (mean, standard deviation and count of the "
                    "per-record-lead mean differences, ms):\n",
            source.c_str());
        for (const auto& [key, s] : table)
            std::printf("  %-16s mean=%+7.1f sd=%6.1f n=%ld\n", key.c_str(), s.mean(), s.sd(), s.n);
    }
}

std::string TIntervalReport::lower(std::string s)
{
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

TIntervalReport::Points TIntervalReport::delineate(const TAverageSnapshot& s, int channel)
{
    Points p;
    // A rate below BaseRate would make the factor f zero and the divisions by it fail. All points
    // then stay at 0, not found.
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
    // Multiplying by f returns to the average's own rate and keeps 0 as not found. With f = 4,
    // index 103 becomes 412, so wavelet points fall on multiples of 4 samples.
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

std::vector<int> TIntervalReport::intervals(const Points& p)
{
    // One missing end makes the whole interval 0, which compare skips.
    auto span = [](int from, int to) { return from && to ? to - from : 0; };
    return { span(p.points[WaveletPOn], p.points[WaveletPOff]),
        span(p.points[WaveletPOn], p.points[WaveletQrsOn]),
        span(p.points[WaveletQrsOn], p.points[WaveletQrsOff]),
        span(p.points[WaveletQrsOn], p.points[SlopeTOff]) };
}

TIntervalReport::RefBeat TIntervalReport::refBeat(const std::vector<TWave>& waves, double t)
{
    RefBeat b;
    // The annotated QRS must lie within 0.15 s of t. The P and T waves are looked up from that
    // QRS, not from t, and either may be missing while found is true.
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

TIntervalReport::RefBeat TIntervalReport::globalRefBeat(
    const std::vector<Reference>& refs, double t)
{
    RefBeat g;
    // The six slots have the same order in points, into and how; a change to one must be made in
    // all. A lead adds only the times it has, so one without a P wave still counts for the QRS.
    std::vector<double> v[6]; // P onset, peak, end; QRS onset, end; T end
    for (const Reference& r : refs) {
        if (r.waves.empty())
            continue;
        const RefBeat b = refBeat(r.waves, t);
        if (!b.found)
            continue;
        g.found = true;
        const double points[6] = { b.p.onset, b.p.peak, b.p.end, b.qrs.onset, b.qrs.end, b.t.end };
        for (int k = 0; k < 6; ++k) {
            if (points[k] >= 0.0)
                v[k].push_back(points[k]);
        }
    }
    double* into[6] = { &g.p.onset, &g.p.peak, &g.p.end, &g.qrs.onset, &g.qrs.end, &g.t.end };
    // With 12 leads pick skips two: the third earliest onset and the third latest end are taken.
    // Below six leads n / 6 is 0, so the outermost value itself is used.
    const Pick how[6] = { Pick::Onset, Pick::Peak, Pick::End, Pick::Onset, Pick::End, Pick::End };
    for (int k = 0; k < 6; ++k) {
        if (!v[k].empty())
            *into[k] = pick(v[k], how[k]);
    }
    return g;
}

TIntervalReport::Points TIntervalReport::globalPoints(const std::vector<Points>& leads)
{
    Points g;
    for (int k = 0; k < PointCount; ++k) {
        std::vector<int> v;
        for (const Points& p : leads) {
            if (p.points[k] != 0)
                v.push_back(p.points[k]);
        }
        // Zeros were left out above because a missing point would otherwise sort first and pass
        // for the earliest onset.
        if (v.empty())
            continue;
        // Whatever is neither listed here nor the P peak is treated as an end, so a new onset in
        // Point must be added to this test.
        const bool onset = k == WaveletPOn || k == WaveletQrsOn || k == SlopePOn || k == SlopeQrsOn;
        g.points[k] = pick(v, k == WaveletPPeak ? Pick::Peak : onset ? Pick::Onset : Pick::End);
    }
    return g;
}
