#pragma once

#include <map>
#include <string>
#include <vector>

// Unit conversion between the internal units (km/h, %, watts) and the ones
// the windows may ask for (mph, kgm/min). Names and units ignore case.
double convertToUnit(const std::string& name, double value, const std::string& unit);
double convertFromUnit(const std::string& name, double value, const std::string& unit);

class TProtocolBase
{
public:
    TProtocolBase() = default;
    TProtocolBase(const TProtocolBase&) = default;
    TProtocolBase& operator=(const TProtocolBase&) = default;
    virtual ~TProtocolBase() = default;

    virtual bool isRamp() const { return false; }
    virtual bool isStaged() const { return false; }

    std::string m_name;
};

class TStage
{
public:
    enum Phase { Rest = 0, Exercise = 1, Recovery = 2 };

    int phase() const { return m_phase; }
    void setPhase(int phase) { m_phase = phase; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    // 0.0 when the stage has no value of that name (exact, case-sensitive).
    double value(const std::string& name, const std::string& unit) const;
    void setValue(const std::string& name, double value, const std::string& unit);
    const std::map<std::string, double>& values() const { return m_values; }

private:
    int m_phase = Exercise;
    double m_duration = 60.0;
    std::map<std::string, double> m_values; // internal units
};

class TProtocol : public TProtocolBase
{
public:
    // Stored in files by name (see the protocol library).
    enum Type { Treadmill = 0, Ergometer = 1, RestingEcg = 2, TiltTest = 3, Pharmacologic = 4 };

    bool isStaged() const override { return true; }

    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    int stageCount() const { return static_cast<int>(m_stages.size()); }
    TStage& stage(int index) { return m_stages.at(static_cast<size_t>(index)); }
    const TStage& stage(int index) const { return m_stages.at(static_cast<size_t>(index)); }
    int countPhase(int phase) const;
    // Stage running at that time; a boundary belongs to the later stage; -1 for none.
    int stageAt(double seconds) const;
    double stageStartTime(int index) const;
    double stageEndTime(int index) const;
    double totalDuration() const;
    // Index clamped into 0..count; returns the stage at the index for the caller
    // to fill (a copy of the one that was there, or a default stage at the end).
    TStage& insertStage(int index);
    TStage& addTreadmillStage(int phase, double seconds, double speedKmh, double inclinePercent);
    TStage& addErgometerStage(int phase, double seconds, double watts);
    void removeStage(int index); // out of range: nothing

private:
    int m_type = Treadmill;
    std::vector<TStage> m_stages;
};

// Speed and incline rising linearly over m_duration minutes.
class TRampProtocol : public TProtocolBase
{
public:
    TRampProtocol() = default;
    TRampProtocol(const TRampProtocol&) = default;

    bool isRamp() const override { return true; }
    // Not clamped past the end. A ramp of no duration stays at its start values.
    void valuesAt(double seconds, double& speed, double& incline) const;

    int m_duration = 0; // minutes
    double m_startSpeed = 0.0;
    double m_endSpeed = 0.0;
    double m_startIncline = 0.0;
    double m_endIncline = 0.0;
};
