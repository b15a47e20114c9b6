#pragma once

#include "TResult.h"

#include <map>
#include <memory>
#include <string>

// The fixed registry of a study's results. Names are part of the stored
// format; the set never gains or loses a result after construction.
class TResultSet
{
public:
    static constexpr int stLeadCount = 16;

    TResultSet();
    TResultSet(const TResultSet&) = delete;
    TResultSet& operator=(const TResultSet&) = delete;
    ~TResultSet();

    TResult* find(const char* name) const; // null when not registered
    const char* firstName(); // restarts the walk; null when empty
    const char* nextName(); // null after the last
    int size() const { return static_cast<int>(m_registry.size()); }
    // Every result's values from a set of the same registry (a snapshot).
    void copyValuesFrom(const TResultSet& other);

    // What a recording writes as it runs; times in seconds from its start.
    void addPacemakerPulse(double time);
    void addHeartRate(double time, double bpm);
    void addMets(double time, double mets);
    void addSt(int lead, double time, double level, double slope);
    // The pressure trends, and the double product from the heart rate then.
    void addBloodPressure(double time, double systolic, double diastolic);
    // A closed stage's values; the double product is taken from them.
    void setStage(int stage, int bpm, int systolic, int diastolic, double mets);
    void setStageSt(int stage, int lead, double level, double slope);
    // A pressure taken during an already closed stage.
    void setStageBloodPressure(int stage, double systolic, double diastolic);
    // The maxima over the stages, once the recording is over.
    void storeMaxima();

    // What the stress review corrects in a closed stage. A heart rate brings
    // the double product along when the stage has a systolic pressure, and
    // says whether it did; a pressure always does (setStageBloodPressure).
    bool setStageHeartRate(int stage, int bpm);
    void setStageMets(int stage, double mets);
    void setStageStLevel(int stage, int lead, double level);
    void setStageStSlope(int stage, int lead, double slope);
    // The maxima that follow from one kind of stage value: the heart rate's
    // and the double product's, the pressures' and the double product's, the
    // METS' and VO2 (METS x 3.5).
    void storeHeartRateMaxima();
    void storePressureMaxima();
    void storeMetsMaxima();

    // What the resting review measures on its average beat: the lead, and the
    // P onset, QRS onset and offset and T offset in seconds from the beat's
    // fiducial point (0.0 unset).
    void setMeasurement(
        int channel, double pOnset, double qrsOnset, double qrsOffset, double tOffset);
    void setQrsAxis(double degrees);
    void setMeanRr(double seconds);

    // Direct references into the registry (owned by it).
    TResult* m_maxBPM;
    TResult* m_maxSysBP;
    TResult* m_maxDiaBP;
    TResult* m_maxMETS;
    TResult* m_maxDP;
    TResult* m_maxVO2;
    TResultArray* m_BPMPerStage;
    TResultArray* m_sysBPPerStage;
    TResultArray* m_diaBPPerStage;
    TResultArray* m_METSPerStage;
    TResultArray* m_DPPerStage;
    TResultTrend* m_BPMTrend;
    TResultTrend* m_sysBPTrend;
    TResultTrend* m_diaBPTrend;
    TResultTrend* m_METSTrend;
    TResultTrend* m_DPTrend;
    TResult* m_measurementChannel;
    TResult* m_POnset;
    TResult* m_PPeak;
    TResult* m_POffset;
    TResult* m_QRSOnset;
    TResult* m_QRSOffset;
    TResult* m_TOnset;
    TResult* m_TPeak;
    TResult* m_TOffset;
    TResult* m_PAmp;
    TResult* m_QRSAmp;
    TResult* m_TAmp;
    TResult* m_avgRRInterval;
    TResult* m_QRSAxis;
    TResultArray* m_pacemakerPulses; // pulse times in arrival order
    TResultTrend* m_STLevelTrend[stLeadCount];
    TResultArray* m_STLevelPerStage[stLeadCount];
    TResultTrend* m_STSlopeTrend[stLeadCount];
    TResultArray* m_STSlopePerStage[stLeadCount];

private:
    template <class T> T* add(const std::string& name, double initial = 0.0);

    std::map<std::string, std::unique_ptr<TResult>> m_registry;
    std::map<std::string, std::unique_ptr<TResult>>::const_iterator m_cursor;
};
