/*
 * Follows a recording through its planned stages and gathers the heart rate, pressure and beats of
 * the stage under way. The caller closes a stage with closeStage() and then opens the next with
 * enter(), which sets the start time the next closing measures from. Beats and pressure readings
 * arrive in between, and go to the study's results at once or are held until the stage closes.
 */
#include "TStageCycle.h"

#include "TBeat.h"
#include "TProtocol.h"
#include "TResultSet.h"
#include "TStudy.h"

#include <cstdlib>

namespace {

constexpr double kMergeSeconds = 5.0;

} // namespace

TStageCycle::TStageCycle(TStudy* study, TProtocol* planned)
    : m_study(study)
    , m_planned(planned)
{
}

void TStageCycle::reset()
{
    m_index = 0;
    m_startTime = 0.0;
    m_phaseStartTime = 0.0;
    m_stageInPhase = 1;
    m_phase = -1;
    m_beatsInStage = 0;
    m_heartRate = 0.0;
    clearPressure();
}

int TStageCycle::closeStage(TProtocol& performed, double now)
{
    const double elapsed = now - m_startTime;
    // A stage under five seconds lengthens the last copy instead of making its own: 3 s after a
    // 120 s stage makes that one 123 s. The very first stage is kept however short, as there is
    // nothing to merge it into.
    if (elapsed < kMergeSeconds && performed.stageCount() > 0) {
        const int last = performed.stageCount() - 1;
        TStage& merged = performed.stage(last);
        merged.setDuration(merged.duration() + elapsed);
        // Those seconds are now the last stage's, and so is a reading taken in them.
        if (m_pressureHeld)
            m_study->m_results->setStageBloodPressure(last, m_systolic, m_diastolic);
        clearPressure();
        return -1;
    }
    const int k = performed.stageCount();
    TStage& copy = performed.insertStage(k);
    // The planned stage is copied whole, so the duration must be set afterwards, or the planned
    // length would replace the time really spent.
    copy = m_planned->stage(m_index);
    copy.setDuration(elapsed);
    m_study->m_results->setStage(
        k, static_cast<int>(m_heartRate), m_systolic, m_diastolic, computeMets(m_index));
    m_beatsInStage = 0;
    clearPressure();
    return k;
}

void TStageCycle::clearPressure()
{
    m_systolic = 0;
    m_diastolic = 0;
    m_pressureHeld = false;
}

void TStageCycle::enter(int stage, double now)
{
    // Exact start times: a truncated second lost at every boundary would
    // shift the performed stages against the recording.
    if (stage < m_planned->stageCount()) {
        m_index = stage;
        m_startTime = now;
    }
    const int phase = m_planned->stage(m_index).phase();
    // A new phase restarts the phase clock and counts its first stage as 1; another stage of the
    // same phase only raises the count.
    if (phase != m_phase) {
        m_phaseStartTime = now;
        m_phase = phase;
        m_stageInPhase = 1;
    } else {
        ++m_stageInPhase;
    }
}

void TStageCycle::addBeat(const TBeat& beat)
{
    TResultSet& r = *m_study->m_results;
    const double t = beat.startTime;
    const double rr = beat.globalValue(TBeat::GlobalMeanRr);
    if (rr > 0.0) {
        const double hr = 60.0 / rr;
        if (hr > 0.0) {
            // The first beat sets the rate directly and later ones weigh 20 %: 100 followed by 110
            // gives 102. The trend gets the unsmoothed rate.
            m_heartRate = m_heartRate == 0.0 ? hr : 0.8 * m_heartRate + 0.2 * hr;
            r.addHeartRate(t, hr);
        }
    }
    r.addMets(t, computeMets(m_index));
    ++m_beatsInStage;
}

void TStageCycle::setBloodPressure(
    const TProtocol& performed, double systolic, double diastolic, double time)
{
    const int j = performed.stageAt(time);
    if (j < 0) {
        // Taken in the stage under way: it goes in when the stage closes.
        m_systolic = static_cast<int>(systolic);
        m_diastolic = static_cast<int>(diastolic);
        m_pressureHeld = true;
        return;
    }
    m_study->m_results->setStageBloodPressure(j, systolic, diastolic);
}

double TStageCycle::computeMets(int stage) const
{
    if (!m_planned || stage < 0 || stage >= m_planned->stageCount())
        return 0.0;
    const TStage& s = m_planned->stage(stage);
    switch (m_planned->type()) {
    case TProtocol::Treadmill: {
        const double v = s.value("speed", "km/h") * 1000.0 / 60.0; // m/min
        const double g = s.value("incline", "%") / 100.0;
        // The slower formula applies below 5 km/h. At 2.7 km/h and 10 %, v is 45 and g is 0.1, so
        // (4.5 + 8.1 + 3.5) / 3.5 gives 4.6 METs.
        if (v < 83.3333)
            return (0.1 * v + 1.8 * v * g + 3.5) / 3.5;
        return (0.2 * v + 0.9 * v * g + 3.5) / 3.5;
    }
    case TProtocol::Ergometer: {
        const double w = s.value("workload", "watts");
        const double m = m_study ? std::atof(m_study->property("patient/weight")) : 0.0;
        // Without a positive patient weight the result is 0, which also avoids a division by zero.
        // 100 W at 75 kg gives (14.4 + 7) / 3.5, about 6.1 METs.
        return m > 0.0 ? (10.8 * w / m + 7.0) / 3.5 : 0.0;
    }
    default:
        return 0.0;
    }
}
