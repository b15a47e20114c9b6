#pragma once

#include <QCoreApplication>
#include <QString>

class TStudy;

// A heart rate against the patient's training zone, as the stress windows
// show it beside the rate.
class TTrainingZone
{
    Q_DECLARE_TR_FUNCTIONS(TTrainingZone)

public:
    // The rate as a whole percentage of the study's "patient/trainingZoneMax"
    // and "patient/trainingZoneSubMax", each beside its limit, on two lines of
    // rich text. A limit that is empty, not a number or 0 reads 0, and so does
    // its percentage.
    static QString text(const TStudy& study, int bpm);
};
