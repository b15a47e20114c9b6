#pragma once

#include <QString>

// Every choice a full or stage report depends on. The fields start at the full
// report's defaults, so a generator never given the dialog's record still
// reports at 25 mm/s and 10 mm/mV with lead II as rhythm strip.
struct TReportOptions
{
    bool notchFilter = false;
    bool lowPassFilter = false;
    bool baselineFilter = false;
    double timeScale = 25.0; // mm/s
    double ampScale = 10.0; // mm/mV
    bool showAverage = false;
    bool hexaxialOrder = false; // aVL, I, -aVR, II, aVF, III
    int layout = 0; // 0 = 12 by 1, 1 = 6 by 2, 2 = 3 by 4
    QString rhythmLead = QStringLiteral("II");
    double startTime = 0.0; // seconds, when not tied to an event
    int model = 0; // resting ECG: 0 = default, 1 = traces only
    bool printTrendGraphics = true;
    bool showExpectedStageDuration = false;
    QString stLeadName = QStringLiteral("V5");
    QString logoFile;
    QString headerTitle;
    QString headerInfo;
    QString signatureName;
    QString signatureLicense;
    QString signatureFile;
};

// One event selected for a report: seconds from the start of the recording.
struct TReportEvent
{
    double time = 0.0;
    QString description;
    double duration = 0.0; // a stage's own event is 11 s long
};
