#pragma once

#include "TReportOptions.h"

#include <QList>
#include <QMap>
#include <QString>

#include <string>

class TProtocol;
class TStudy;

// Beat measurement texts by short name ("RR", "PR", "QRS", "QT", "QTc",
// "QRS_axis", "lead") from the study's stored marks, in whole milliseconds
// rounded to the nearest; a measurement that cannot be made has no entry.
QMap<QString, QString> beatMeasurements(const TStudy& study);

// "watts" when the configured ergometer unit is exactly "watts", else "kgm/min".
std::string configuredWorkloadUnits();

// The texts of a report's bracketed value names. Reads the study only: an
// absent property is never added to it. Borrowed pointers outlive the object.
class TReportValues
{
public:
    TReportValues(const TStudy* study, const TReportOptions* options,
        const QList<TReportEvent>* events, const QMap<QString, QString>* measurements,
        std::string workloadUnits);

    void setPlannedProtocol(const TProtocol* protocol) { m_planned = protocol; }

    // False leaves the field empty (an unknown name, or a value the study lacks).
    bool value(const QString& name, int recNo, QString& out) const;

    QString stageName(int phase, bool& known) const;
    QString stageLoad(int stage, bool eventText) const;
    QString eventInfo(double time) const;
    int stChannel() const; // channel index of the options' ST lead; -1 for none

private:
    bool stageValue(const QString& key, int stage, QString& out) const;
    QString property(const char* key) const;

    const TStudy* m_study; // not owned
    const TReportOptions* m_options; // not owned
    const QList<TReportEvent>* m_events; // not owned
    const QMap<QString, QString>* m_measurements; // not owned
    const TProtocol* m_planned = nullptr; // not owned; the library's protocol
    std::string m_workloadUnits;
};
