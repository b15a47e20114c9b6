#pragma once

class TBeat;
class TProtocol;
class TStudy;

// Where a recording stands in its planned protocol, and the heart rate and
// pressures of the stage under way; closing a stage writes its copy into the
// performed protocol and its values into the study's results.
class TStageCycle
{
public:
    // Neither is owned; the planned protocol may be null.
    TStageCycle(TStudy* study, TProtocol* planned);

    void reset(); // a new recording

    // Closes the stage under way at now (seconds of recording) into the
    // performed protocol: the index of its copy there, or -1 when it was too
    // short and went into the last copy instead, with the pressure held for it.
    int closeStage(TProtocol& performed, double now);
    // Moves to the planned stage (past the last: stays) and counts its phase.
    void enter(int stage, double now);

    void addBeat(const TBeat& beat);
    void setBloodPressure(
        const TProtocol& performed, double systolic, double diastolic, double time);
    double computeMets(int stage) const;

    int index() const { return m_index; }
    double startTime() const { return m_startTime; }
    double phaseStartTime() const { return m_phaseStartTime; }
    int phase() const { return m_phase; }
    int stageInPhase() const { return m_stageInPhase; }
    int beatsInStage() const { return m_beatsInStage; }
    double heartRate() const { return m_heartRate; }
    int systolic() const { return m_systolic; }
    int diastolic() const { return m_diastolic; }

private:
    void clearPressure();

    TStudy* m_study; // not owned
    TProtocol* m_planned; // not owned

    int m_index = 0;
    double m_startTime = 0.0;
    double m_phaseStartTime = 0.0;
    int m_phase = -1;
    int m_stageInPhase = 1;
    int m_beatsInStage = 0;
    double m_heartRate = 0.0;
    int m_systolic = 0;
    int m_diastolic = 0;
    bool m_pressureHeld = false; // a reading was taken in the stage under way
};
