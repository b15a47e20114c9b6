/*
 * Computes METS from a stage's load, finds or writes the trend point that stands for a stage, and
 * parses and range-checks typed cells. An edit goes through stagePoint first, so that an existing
 * measurement is corrected before a new one is added. The parsers judge only the form of the text
 * and leave their outputs untouched on failure; whether a value is plausible is for the isValid
 * functions to decide.
 */
#include "TStageResults.h"

#include "TEquipmentLimits.h"
#include "TProtocol.h"
#include "TResult.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Pressures are taken in the last seconds of a stage; a point further back
// is another measurement.
constexpr double kStagePointWindow = 20.0;

} // namespace

double TStageResults::computeMets(const TProtocol& protocol, int stage, double weightKg)
{
    if (stage < 0 || stage >= protocol.stageCount())
        return 0.0;
    const TStage& s = protocol.stage(stage);
    if (protocol.type() == TProtocol::Treadmill) {
        const double speed = s.value("speed", "km/h") * 1000.0 / 60.0;
        const double grade = s.value("incline", "%") / 100.0;
        // Speed is in m/min and grade is a fraction. 2.7 km/h at 10 % is 45 m/min: 8.1 + 4.5 + 3.5
        // = 16.1, or 4.6 METS.
        const double vo2 = speed < 83.3333 ? speed * 1.8 * grade + (0.1 * speed + 3.5)
                                           : speed * 0.9 * grade + (0.2 * speed + 3.5);
        return vo2 / 3.5;
    }
    if (protocol.type() == TProtocol::Ergometer) {
        // Written as a negation so that a NaN weight is refused along with zero and negative ones.
        if (!(weightKg > 0.0))
            return 0.0;
        const double vo2 = s.value("workload", "watts") * 10.8 / weightKg + 7.0;
        return vo2 / 3.5;
    }
    return 0.0;
}

int TStageResults::stagePoint(const TProtocol& protocol, int stage, const TResultTrend& trend)
{
    if (stage < 0 || stage >= protocol.stageCount())
        return -1;
    const double start = protocol.stageStartTime(stage);
    const double end = protocol.stageEndTime(stage);
    int found = -1;
    for (int k = 0; k < trend.count(); ++k) {
        const double x = trend.x(k);
        // Stopping here relies on the trend being in time order.
        if (x > end)
            break;
        if (found < 0 || x != trend.x(found))
            found = k;
    }
    if (found < 0)
        return -1;
    const double x = trend.x(found);
    // A point before the stage is the previous stage's measurement, however
    // short this stage was. One at the start boundary belongs to the stage
    // before, whose end the edits of that stage write.
    const bool inside = stage == 0 ? x >= start : x > start;
    // For a stage from 180 to 360 s, a last point at 350 is accepted, while one at 340 is exactly
    // 20 s back and gives -1.
    if (!inside || end - x >= kStagePointWindow)
        return -1;
    return found;
}

void TStageResults::setStagePoint(const TProtocol& protocol, int stage, TResultTrend* trend,
    double y, TResultTrend* partner, double partnerY)
{
    // The stage must exist: -1 also comes back for a bad index, and here it leads to an insertion.
    // The partner is corrected by index alone, so both trends must hold their points in the same
    // order.
    const int k = stagePoint(protocol, stage, *trend);
    if (k >= 0) {
        trend->setY(k, y);
        if (partner != nullptr && k < partner->count())
            partner->setY(k, partnerY);
        return;
    }
    const double end = protocol.stageEndTime(stage);
    trend->insert(end, y);
    if (partner != nullptr)
        partner->insert(end, partnerY);
}

void TStageResults::rebuildMetsTrend(
    const TProtocol& protocol, const TResultArray& mets, TResultTrend* trend)
{
    for (int k = 0; k < trend->count(); ++k) {
        const int s = protocol.stageAt(trend->x(k));
        // Points outside every stage keep the value they had.
        if (s >= 0)
            trend->setY(k, mets.at(s));
    }
}

bool TStageResults::parseNumber(const QString& text, const QString& unit, double* value)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:[.,]\\d*)?|[.,]\\d+))\\s*(.*?)\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return false;
    const QString rest = m.captured(2);
    // With the unit "km/h", "5,5 KM/H" passes and "5,5 %" does not. An empty unit admits a bare
    // number only. In "1.234,5" the rest is ",5", so a thousands separator is refused.
    if (!rest.isEmpty() && (unit.isEmpty() || rest.compare(unit, Qt::CaseInsensitive) != 0))
        return false;
    QString digits = m.captured(1);
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool TStageResults::parsePressure(const QString& text, int* systolic, int* diastolic)
{
    // At most four digits a side keeps toInt from overflowing; 9999/1 still parses and is left to
    // isValidPressure.
    static const QRegularExpression pair(
        QStringLiteral("^\\s*(\\d{1,4})\\s*/\\s*(\\d{1,4})\\s*(?:mmHg)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pair.match(text);
    if (!m.hasMatch())
        return false;
    *systolic = m.captured(1).toInt();
    *diastolic = m.captured(2).toInt();
    return true;
}

bool TStageResults::isValidSpeed(double kmh)
{
    return kmh >= 0.0 && kmh <= TEquipmentLimits::maxSpeedKmh;
}

bool TStageResults::isValidIncline(double percent)
{
    return percent >= 0.0 && percent <= TEquipmentLimits::maxInclinePercent;
}

bool TStageResults::isValidWorkload(double watts)
{
    return watts >= 0.0 && watts <= TEquipmentLimits::maxWorkloadWatts;
}

bool TStageResults::isValidDose(double dose)
{
    return dose >= 0.0;
}
