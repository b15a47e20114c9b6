/*
 * Holds exercise protocols as ordered stages and works out which stage runs at a given second.
 * Stage values are kept in km/h, percent and watts; setting one converts from the caller's unit
 * and reading one converts back. Start and end times are not stored but summed from the durations
 * on each call, so a changed stage shifts the later ones at once. A ramp has no stages and
 * computes its load along a straight line.
 */
#include "TProtocol.h"

#include <algorithm>
#include <cctype>

namespace {

bool sameText(const std::string& a, const char* b)
{
    size_t n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // The casts matter: tolower is undefined for a negative char, which a non-ASCII byte can
        // be.
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

const double kKmhPerMph = 1.609344;
const double kKgmPerMinPerWatt = 6.0;

} // namespace

// Just two pairs convert, so 100 watts read as "kgm/min" give 600; any other name or unit returns
// the value unchanged, without an error.
double convertToUnit(const std::string& name, double value, const std::string& unit)
{
    if (sameText(name, "speed") && sameText(unit, "mph"))
        return value / kKmhPerMph;
    if (sameText(name, "workload") && sameText(unit, "kgm/min"))
        return value * kKgmPerMinPerWatt;
    return value;
}

double convertFromUnit(const std::string& name, double value, const std::string& unit)
{
    if (sameText(name, "speed") && sameText(unit, "mph"))
        return value * kKmhPerMph;
    if (sameText(name, "workload") && sameText(unit, "kgm/min"))
        return value / kKgmPerMinPerWatt;
    return value;
}

double TStage::value(const std::string& name, const std::string& unit) const
{
    auto it = m_values.find(name);
    if (it == m_values.end())
        return 0.0;
    return convertToUnit(name, it->second, unit);
}

// The name is stored exactly as given although the conversion ignores its case: a value set as
// "Speed" converts from mph but is not found under "speed".
void TStage::setValue(const std::string& name, double value, const std::string& unit)
{
    m_values[name] = convertFromUnit(name, value, unit);
}

int TProtocol::countPhase(int phase) const
{
    return static_cast<int>(std::count_if(
        m_stages.begin(), m_stages.end(), [phase](const TStage& s) { return s.phase() == phase; }));
}

int TProtocol::stageAt(double seconds) const
{
    if (seconds < 0.0)
        return -1;
    double sum = 0.0;
    for (int i = 0; i < stageCount(); ++i) {
        sum += m_stages[static_cast<size_t>(i)].duration();
        // The strict comparison gives a boundary to the later stage and passes over stages of no
        // length. With durations 300 and 180, second 300 gives stage 1 and second 480 gives -1.
        if (sum > seconds)
            return i;
    }
    return -1;
}

double TProtocol::stageStartTime(int index) const
{
    // An index out of range gives 0.0, the same as the start of the first stage.
    if (index < 0 || index >= stageCount())
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < index; ++i)
        sum += m_stages[static_cast<size_t>(i)].duration();
    return sum;
}

double TProtocol::stageEndTime(int index) const
{
    if (index < 0 || index >= stageCount())
        return 0.0;
    return stageStartTime(index) + m_stages[static_cast<size_t>(index)].duration();
}

double TProtocol::totalDuration() const
{
    double sum = 0.0;
    for (const TStage& s : m_stages)
        sum += s.duration();
    return sum;
}

TStage& TProtocol::insertStage(int index)
{
    index = std::clamp(index, 0, stageCount());
    m_stages.emplace_back();
    // Shifts from the back so that no stage is overwritten before it is copied: inserting at 1 in
    // A, B, C gives A, B, B, C and returns the first B.
    for (int i = stageCount() - 1; i > index; --i)
        m_stages[static_cast<size_t>(i)] = m_stages[static_cast<size_t>(i - 1)];
    return m_stages[static_cast<size_t>(index)];
}

TStage& TProtocol::addTreadmillStage(
    int phase, double seconds, double speedKmh, double inclinePercent)
{
    // The returned reference points into the vector, so adding or removing a stage can invalidate
    // it.
    TStage& s = m_stages.emplace_back();
    s.setPhase(phase);
    s.setDuration(seconds);
    s.setValue("speed", speedKmh, "km/h");
    s.setValue("incline", inclinePercent, "%");
    return s;
}

TStage& TProtocol::addErgometerStage(int phase, double seconds, double watts)
{
    TStage& s = m_stages.emplace_back();
    s.setPhase(phase);
    s.setDuration(seconds);
    s.setValue("workload", watts, "watts");
    return s;
}

void TProtocol::removeStage(int index)
{
    if (index < 0 || index >= stageCount())
        return;
    m_stages.erase(m_stages.begin() + index);
}

void TRampProtocol::valuesAt(double seconds, double& speed, double& incline) const
{
    if (m_duration == 0) {
        speed = m_startSpeed;
        incline = m_startIncline;
        return;
    }
    // Minutes become seconds here. A 10-minute ramp from 2 to 8 km/h gives 5 at second 300 and,
    // past its end, 11 at second 900.
    double fraction = seconds / (60.0 * m_duration);
    speed = m_startSpeed + (m_endSpeed - m_startSpeed) * fraction;
    incline = m_startIncline + (m_endIncline - m_startIncline) * fraction;
}
