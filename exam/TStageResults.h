#pragma once

#include <QString>

class TProtocol;
class TResultArray;
class TResultTrend;

// The arithmetic behind the stress review's stage table: ACSM METS, the
// trend points a stage edit corrects, and the checks a typed cell must pass
// before it replaces a stored result. Apart from the window so that it can be
// checked on its own; nothing here keeps state.
class TStageResults
{
public:
    // ACSM metabolic equations. Treadmill: walking below 83.3333 m/min, running
    // from there (the literal threshold, not 250/3). Ergometer: needs a
    // positive weight in kg, else 0. Every other protocol type gives 0.
    static double computeMets(const TProtocol& protocol, int stage, double weightKg);

    // The point of a trend that stands for stage i: the last point at or
    // before the stage's end (the first of equal times), when it lies inside
    // the stage and less than 20 s before its end. Otherwise -1.
    static int stagePoint(const TProtocol& protocol, int stage, const TResultTrend& trend);
    // Corrects that point (and the one of the same index in partner, when
    // given), or inserts a point at the stage end into both.
    static void setStagePoint(const TProtocol& protocol, int stage, TResultTrend* trend, double y,
        TResultTrend* partner = nullptr, double partnerY = 0.0);
    // Every point inside a stage takes that stage's METS (0.0 beyond the array).
    static void rebuildMetsTrend(
        const TProtocol& protocol, const TResultArray& mets, TResultTrend* trend);

    // A typed number, optionally followed by the unit the cell shows (case
    // ignored); "." or "," as decimal point. False for anything else.
    static bool parseNumber(const QString& text, const QString& unit, double* value);
    // "systolic/diastolic", optionally followed by "mmHg"; both whole numbers.
    static bool parsePressure(const QString& text, int* systolic, int* diastolic);

    // What the table accepts: ranges a stored study can hold and a physician
    // could mean. Loads stop where the equipment stops.
    static bool isValidSpeed(double kmh);
    static bool isValidIncline(double percent);
    static bool isValidWorkload(double watts);
    static bool isValidDose(double dose);
    // 0 is what a stage without a measurement stores, and may be typed back.
    static bool isValidHeartRate(int bpm) { return bpm == 0 || (bpm >= 20 && bpm <= 250); }
    static bool isValidPressure(int systolic, int diastolic)
    {
        return systolic <= 300 && systolic > diastolic && diastolic >= 1;
    }
    static bool isValidMets(double mets) { return mets >= 0.0 && mets <= 30.0; }
    static bool isValidStMm(double mm) { return mm >= -10.0 && mm <= 10.0; } // level and slope
};
