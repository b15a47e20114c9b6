#include "TTrainingZone.h"

#include "TStudy.h"

#include <cstdlib>

QString TTrainingZone::text(const TStudy& study, int bpm)
{
    const int max = std::atoi(study.property("patient/trainingZoneMax"));
    const int sub = std::atoi(study.property("patient/trainingZoneSubMax"));
    // In 64 bits: a rate from a damaged beat file must not overflow.
    const qint64 pctMax = max != 0 ? qint64(bpm) * 100 / max : 0;
    const qint64 pctSub = sub != 0 ? qint64(bpm) * 100 / sub : 0;
    return tr("%1% max %2<br/>%3% sub %4").arg(pctMax).arg(max).arg(pctSub).arg(sub);
}
