/*
 * Creates a study's named results once and then routes each measurement to the entries that depend
 * on it. The map owns the objects and the member pointers reach the same ones, so a value written
 * through a pointer is what a lookup by name returns. Trends and pulse times are appended to,
 * while stage arrays are written by index and can be corrected later. The maxima do not follow by
 * themselves: a store function has to run after the stage values it reads have changed. The name
 * walk uses one cursor per set, so walks cannot be nested.
 */
#include "TResultSet.h"

#include <string>
#include <typeinfo>

// The raw address is taken before ownership moves into the map and stays good because later
// insertions do not move the object. Each name must be added once: a second add would destroy the
// first object and leave its member pointer dangling.
template <class T> T* TResultSet::add(const std::string& name, double initial)
{
    auto result = std::make_unique<T>();
    result->m_value = initial;
    T* raw = result.get();
    m_registry[name] = std::move(result);
    return raw;
}

TResultSet::TResultSet()
{
    m_maxBPM = add<TResult>("maxBPM");
    m_maxSysBP = add<TResult>("maxSysBP");
    m_maxDiaBP = add<TResult>("maxDiaBP");
    m_maxMETS = add<TResult>("maxMETS");
    m_maxDP = add<TResult>("maxDP");
    m_maxVO2 = add<TResult>("maxVO2");
    m_BPMPerStage = add<TResultArray>("BPMPerStage");
    m_sysBPPerStage = add<TResultArray>("sysBPPerStage");
    m_diaBPPerStage = add<TResultArray>("diaBPPerStage");
    m_METSPerStage = add<TResultArray>("METSPerStage");
    m_DPPerStage = add<TResultArray>("DPPerStage");
    m_BPMTrend = add<TResultTrend>("BPMTrend");
    m_sysBPTrend = add<TResultTrend>("sysBPTrend");
    m_diaBPTrend = add<TResultTrend>("diaBPTrend");
    m_METSTrend = add<TResultTrend>("METSTrend");
    m_DPTrend = add<TResultTrend>("DPTrend");
    m_measurementChannel = add<TResult>("measurementChannel", -1.0);
    m_POnset = add<TResult>("POnset");
    m_PPeak = add<TResult>("PPeak");
    m_POffset = add<TResult>("POffset");
    m_QRSOnset = add<TResult>("QRSOnset");
    m_QRSOffset = add<TResult>("QRSOffset");
    m_TOnset = add<TResult>("TOnset");
    m_TPeak = add<TResult>("TPeak");
    m_TOffset = add<TResult>("TOffset");
    m_PAmp = add<TResult>("PAmp");
    m_QRSAmp = add<TResult>("QRSAmp");
    m_TAmp = add<TResult>("TAmp");
    m_avgRRInterval = add<TResult>("avgRRInterval");
    m_QRSAxis = add<TResult>("QRSAxis", -999.0);
    m_pacemakerPulses = add<TResultArray>("pacemakerPulses");
    // The index in brackets is part of the name, from STLevelTrend(0) to STLevelTrend(15). The map
    // orders names by bytes, so a walk meets (10) before (2).
    for (int i = 0; i < stLeadCount; ++i) {
        std::string lead = "(" + std::to_string(i) + ")";
        m_STLevelTrend[i] = add<TResultTrend>("STLevelTrend" + lead);
        m_STLevelPerStage[i] = add<TResultArray>("STLevelPerStage" + lead);
        m_STSlopeTrend[i] = add<TResultTrend>("STSlopeTrend" + lead);
        m_STSlopePerStage[i] = add<TResultArray>("STSlopePerStage" + lead);
    }
    // Parked at the end so that nextName before any firstName returns null.
    m_cursor = m_registry.end();
}

TResultSet::~TResultSet() = default;

TResult* TResultSet::find(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = m_registry.find(name);
    return it == m_registry.end() ? nullptr : it->second.get();
}

const char* TResultSet::firstName()
{
    m_cursor = m_registry.begin();
    return m_cursor == m_registry.end() ? nullptr : m_cursor->first.c_str();
}

const char* TResultSet::nextName()
{
    if (m_cursor == m_registry.end())
        return nullptr;
    ++m_cursor;
    return m_cursor == m_registry.end() ? nullptr : m_cursor->first.c_str();
}

void TResultSet::copyValuesFrom(const TResultSet& other)
{
    for (const auto& entry : other.m_registry) {
        auto it = m_registry.find(entry.first);
        if (it == m_registry.end())
            continue;
        const TResult& from = *entry.second;
        TResult& to = *it->second;
        to.m_type = from.m_type;
        to.m_value = from.m_value;
        auto* toArray = dynamic_cast<TResultArray*>(&to);
        if (const auto* array = dynamic_cast<const TResultArray*>(&from); array && toArray)
            toArray->m_values = array->m_values;
        auto* toTrend = dynamic_cast<TResultTrend*>(&to);
        const auto* trend = dynamic_cast<const TResultTrend*>(&from);
        // Whole-object assignment is limited to two exact TResultTrend objects; through a base
        // reference it would bypass a derived trend's own storage. Other pairs go through the
        // virtual calls, cleared first because append adds to what is there.
        if (trend && toTrend && typeid(*trend) == typeid(TResultTrend)
            && typeid(*toTrend) == typeid(TResultTrend)) {
            *toTrend = *trend; // the plain trend: its vectors at once
        } else if (trend && toTrend) {
            toTrend->clear();
            for (int i = 0; i < trend->count(); ++i)
                toTrend->append(trend->x(i), trend->y(i));
        }
    }
}

void TResultSet::addPacemakerPulse(double time)
{
    // Indexed by arrival instead of by stage, so this bypasses set and grows the vector by one.
    m_pacemakerPulses->m_values.push_back(time);
}

void TResultSet::addHeartRate(double time, double bpm)
{
    m_BPMTrend->append(time, bpm);
}

void TResultSet::addMets(double time, double mets)
{
    m_METSTrend->append(time, mets);
}

// lead indexes the arrays directly, so it must be 0 to 15. Both trends get the same time, which
// keeps their points paired.
void TResultSet::addSt(int lead, double time, double level, double slope)
{
    m_STLevelTrend[lead]->append(time, level);
    m_STSlopeTrend[lead]->append(time, slope);
}

void TResultSet::addBloodPressure(double time, double systolic, double diastolic)
{
    // The heart rate is the trend point nearest to this time, and both factors drop their fraction
    // before multiplying: 120.7 and 140.9 give 120 x 140 = 16800, while the pressure trend keeps
    // 140.9.
    const double hr = m_BPMTrend->valueAt(time);
    m_sysBPTrend->append(time, systolic);
    m_diaBPTrend->append(time, diastolic);
    m_DPTrend->append(time, static_cast<double>(static_cast<int>(hr)) * static_cast<int>(systolic));
}

void TResultSet::setStage(int stage, int bpm, int systolic, int diastolic, double mets)
{
    m_BPMPerStage->set(stage, bpm);
    m_sysBPPerStage->set(stage, systolic);
    m_diaBPPerStage->set(stage, diastolic);
    m_DPPerStage->set(stage, static_cast<double>(bpm) * systolic);
    m_METSPerStage->set(stage, mets);
}

void TResultSet::setStageSt(int stage, int lead, double level, double slope)
{
    m_STLevelPerStage[lead]->set(stage, level);
    m_STSlopePerStage[lead]->set(stage, slope);
}

void TResultSet::setStageBloodPressure(int stage, double systolic, double diastolic)
{
    m_sysBPPerStage->set(stage, systolic);
    m_diaBPPerStage->set(stage, diastolic);
    // The rate is read back from the stage, so a stage without one gives a product of 0.
    m_DPPerStage->set(stage,
        static_cast<double>(static_cast<int>(m_BPMPerStage->at(stage)))
            * static_cast<int>(systolic));
}

void TResultSet::storeMaxima()
{
    storeHeartRateMaxima();
    storePressureMaxima();
    storeMetsMaxima();
}

// The rate is stored in either case. Without a systolic pressure of at least 1 the old double
// product stays and the result is false; with 150 and 140 it becomes 21000.
bool TResultSet::setStageHeartRate(int stage, int bpm)
{
    m_BPMPerStage->set(stage, bpm);
    const int systolic = static_cast<int>(m_sysBPPerStage->at(stage));
    if (systolic <= 0)
        return false;
    m_DPPerStage->set(stage, systolic * bpm);
    return true;
}

void TResultSet::setStageMets(int stage, double mets)
{
    m_METSPerStage->set(stage, mets);
}

void TResultSet::setStageStLevel(int stage, int lead, double level)
{
    m_STLevelPerStage[lead]->set(stage, level);
}

void TResultSet::setStageStSlope(int stage, int lead, double slope)
{
    m_STSlopePerStage[lead]->set(stage, slope);
}

void TResultSet::storeHeartRateMaxima()
{
    m_maxBPM->m_value = m_BPMPerStage->maxValue();
    m_maxDP->m_value = m_DPPerStage->maxValue();
}

void TResultSet::storePressureMaxima()
{
    m_maxSysBP->m_value = m_sysBPPerStage->maxValue();
    m_maxDiaBP->m_value = m_diaBPPerStage->maxValue();
    m_maxDP->m_value = m_DPPerStage->maxValue();
}

void TResultSet::storeMetsMaxima()
{
    m_maxMETS->m_value = m_METSPerStage->maxValue();
    // Uses the maximum stored just above, so the order matters: 10 METS give 35.
    m_maxVO2->m_value = m_maxMETS->m_value * 3.5;
}

void TResultSet::setMeasurement(
    int channel, double pOnset, double qrsOnset, double qrsOffset, double tOffset)
{
    m_measurementChannel->m_value = channel;
    m_POnset->m_value = pOnset;
    m_QRSOnset->m_value = qrsOnset;
    m_QRSOffset->m_value = qrsOffset;
    m_TOffset->m_value = tOffset;
}

void TResultSet::setQrsAxis(double degrees)
{
    m_QRSAxis->m_value = degrees;
}

void TResultSet::setMeanRr(double seconds)
{
    m_avgRRInterval->m_value = seconds;
}
