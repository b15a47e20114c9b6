#pragma once

// Reference wave boundaries from a WFDB annotation file: the QT database's
// .q1c and LUDB's per-lead files (.i, .ii, ... .v6) mark each P wave, QRS
// complex and T wave as "(" onset, a peak (p, a beat label, t) and ")" end.
// Header-only: the harness's build names only its own sources.

#include "TWfdbRecord.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

struct TWave
{
    enum Type { P, Qrs, T };
    Type type = Qrs;
    double onset = -1.0; // s; -1 where the file marks none
    double peak = -1.0;
    double end = -1.0;
};

class TWaveAnnotations
{
public:
    static bool exists(const std::string& recordPath, const std::string& extension)
    {
        return static_cast<bool>(std::ifstream(recordPath + "." + extension));
    }

    // Waves in time order; throws std::runtime_error on a damaged file.
    static std::vector<TWave> read(const TWfdbRecord& record, const std::string& extension)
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
        std::stable_sort(waves.begin(), waves.end(),
            [](const TWave& a, const TWave& b) { return a.peak < b.peak; });
        return waves;
    }

    // Index of the QRS whose peak is nearest t within tolerance, or -1.
    static int nearestQrs(const std::vector<TWave>& waves, double t, double tolerance)
    {
        int best = -1;
        for (int i = 0; i < static_cast<int>(waves.size()); ++i) {
            if (waves[i].type != TWave::Qrs || std::abs(waves[i].peak - t) > tolerance)
                continue;
            if (best < 0 || std::abs(waves[i].peak - t) < std::abs(waves[best].peak - t))
                best = i;
        }
        return best;
    }

    // The P wave just before QRS q (no other QRS between), or -1.
    static int pBefore(const std::vector<TWave>& waves, int q)
    {
        for (int i = q - 1; i >= 0; --i) {
            if (waves[i].type == TWave::Qrs)
                return -1;
            if (waves[i].type == TWave::P)
                return waves[q].peak - waves[i].peak < 0.4 ? i : -1;
        }
        return -1;
    }

    // The T wave just after QRS q (no other QRS between), or -1.
    static int tAfter(const std::vector<TWave>& waves, int q)
    {
        for (int i = q + 1; i < static_cast<int>(waves.size()); ++i) {
            if (waves[i].type == TWave::Qrs)
                return -1;
            if (waves[i].type == TWave::T)
                return waves[i].peak - waves[q].peak < 0.8 ? i : -1;
        }
        return -1;
    }
};
