/*
 * Turns a record's annotation stream into a time-ordered list of waves and answers questions about
 * neighbours in that list. The reader is a small state machine: an onset is held until a peak
 * creates the wave, and the next end mark completes it. The lookups work on indexes into the list,
 * so they need the order the reader leaves: find a QRS near a time first, then step back to its P
 * or forward to its T.
 */
#include "TWaveAnnotations.h"

bool TWaveAnnotations::exists(const std::string& recordPath, const std::string& extension)
{
    return static_cast<bool>(std::ifstream(recordPath + "." + extension));
}

std::vector<TWave> TWaveAnnotations::read(const TWfdbRecord& record, const std::string& extension)
{
    enum { PPeak = 24, TPeak = 27, Onset = 39, End = 40 };
    const double rate = record.samplingRate();
    std::vector<TWave> waves;
    double onset = -1.0;
    bool open = false; // the last wave still waits for its end
    for (const TWfdbRecord::Annotation& a : record.readAnnotations(extension)) {
        const double t = a.sample / rate;
        if (a.code == Onset) {
            onset = t;
            // A new onset gives up on the previous wave's end, so a later end mark cannot be
            // credited to the wrong wave.
            open = false;
        } else if (a.code == PPeak || a.code == TPeak || TWfdbRecord::isBeatCode(a.code)) {
            TWave w;
            w.type = a.code == PPeak ? TWave::P : a.code == TPeak ? TWave::T : TWave::Qrs;
            w.onset = onset;
            w.peak = t;
            waves.push_back(w);
            onset = -1.0;
            open = true;
        } else if (a.code == End) {
            if (open)
                waves.back().end = t;
            open = false;
            onset = -1.0;
        }
    }
    // Both neighbour searches below rely on this order; equal peaks keep their file order.
    std::stable_sort(
        waves.begin(), waves.end(), [](const TWave& a, const TWave& b) { return a.peak < b.peak; });
    return waves;
}

int TWaveAnnotations::nearestQrs(const std::vector<TWave>& waves, double t, double tolerance)
{
    int best = -1;
    for (int i = 0; i < static_cast<int>(waves.size()); ++i) {
        if (waves[i].type != TWave::Qrs || std::abs(waves[i].peak - t) > tolerance)
            continue;
        // On an exact tie the earlier QRS stays.
        if (best < 0 || std::abs(waves[i].peak - t) < std::abs(waves[best].peak - t))
            best = i;
    }
    return best;
}

int TWaveAnnotations::pBefore(const std::vector<TWave>& waves, int q)
{
    for (int i = q - 1; i >= 0; --i) {
        if (waves[i].type == TWave::Qrs)
            return -1;
        // The nearest P decides alone: with the QRS at 1.00 s, a P at 0.84 s is accepted, but one
        // at 0.55 s gives -1 without looking further back.
        if (waves[i].type == TWave::P)
            return waves[q].peak - waves[i].peak < 0.4 ? i : -1;
    }
    return -1;
}

int TWaveAnnotations::tAfter(const std::vector<TWave>& waves, int q)
{
    for (int i = q + 1; i < static_cast<int>(waves.size()); ++i) {
        if (waves[i].type == TWave::Qrs)
            return -1;
        if (waves[i].type == TWave::T)
            return waves[i].peak - waves[q].peak < 0.8 ? i : -1;
    }
    return -1;
}
