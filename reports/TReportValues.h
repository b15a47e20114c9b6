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

// The stage of the study's protocol whose page an event prints, -1 for none.
// A stage's own event marks its last 11 s, which reach into the stage before
// when the stage was shorter: it prints the stage whose end lies nearest its
// end (the earlier on a tie), which stays right when the stored whole-second
// durations have moved the ends a few seconds earlier. A stage's event at
// 0 s, and any other event, prints the stage that holds its position.
int eventStage(const TProtocol* protocol, double position, double duration);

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
    QString eventInfo(double position, double duration) const;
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
