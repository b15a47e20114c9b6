#pragma once

// Reference wave boundaries from a WFDB annotation file: the QT database's
// .q1c and LUDB's per-lead files (.i, .ii, ... .v6) mark each P wave, QRS
// complex and T wave as "(" onset, a peak (p, a beat label, t) and ")" end.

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
    static bool exists(const std::string& recordPath, const std::string& extension);

    // Waves in time order; throws std::runtime_error on a damaged file.
    static std::vector<TWave> read(const TWfdbRecord& record, const std::string& extension);

    // Index of the QRS whose peak is nearest t within tolerance, or -1.
    static int nearestQrs(const std::vector<TWave>& waves, double t, double tolerance);

    // The P wave just before QRS q (no other QRS between), or -1.
    static int pBefore(const std::vector<TWave>& waves, int q);

    // The T wave just after QRS q (no other QRS between), or -1.
    static int tAfter(const std::vector<TWave>& waves, int q);
};
