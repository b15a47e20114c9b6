#pragma once

#include "TAcqDriverListener.h"
#include "TBeatListener.h"
#include "TStTracker.h"
#include "TStageCycle.h"

#include <memory>
#include <string>
#include <vector>

class TAcqDevice;
class TAverageBeat;
class TBeat;
class TDecimator;
class TEquipmentDriver;
class TFirDecimator;
class TFirFilterSet;
class TInputFilter;
class TMemoryBeatList;
class TMonitorListener;
class TProtocol;
class TProtocolBase;
class TQtAcqDriver;
class TShortRingSignal;
class TSignal;
class TStudy;
class TWaveletQrsDetector;

// The examination engine behind the monitor windows: owns the acquisition
// driver and every live signal, detects and averages beats as blocks arrive,
// writes the recording into the study, steps the planned protocol, sends
// each stage's load to the equipment and computes the stress results.
//
// GUI thread only. Device, study, protocol and equipment are borrowed and
// outlive the engine; the engine stops acquisition before it dies.
class TEcgAnalyzer : public TAcqDriverListener, public TBeatListener
{
public:
    static constexpr int MaxLeads = 16;
    static constexpr int RingBlockSize = 4096;
    static constexpr int RingCapacity = 81920;
    static constexpr int AnalysisRate = 250;
    static constexpr int DisplayRate = 500;

    using TStMark = TStTracker::TMark;

    // Process-wide settings.
    static double lowBatteryLevel; // volts; 2.3 unless a window sets a positive value
    static std::string defaultMains;
    static std::string defaultLowPass;
    static std::string defaultBaseline;
    static const char* const equipmentFailureText;
    static const char* const writeErrorText;

    // The protocol must not be null; it is planned only when it is staged.
    TEcgAnalyzer(
        TAcqDevice* device, TStudy* study, TProtocolBase* protocol, TEquipmentDriver* equipment);
    ~TEcgAnalyzer() override;
    TEcgAnalyzer(const TEcgAnalyzer&) = delete;
    TEcgAnalyzer& operator=(const TEcgAnalyzer&) = delete;

    void addListener(TMonitorListener* listener); // not owned
    void removeListener(TMonitorListener* listener);

    // The windows take the filter set's output again afterwards.
    void rebuildFilters(bool notch, bool lowPass, bool baseline);
    void startAcquisition();
    void stopAcquisition();

    bool isElectrodeOff(const char* electrode);
    bool isAnyElectrodeOff();
    bool isLimbOrChestElectrodeOff();
    bool isBatteryLow();
    double stLevel(int lead) const;

    // Recording and stages.
    void start(const char* recordingDateTime);
    void stop();
    void nextStage();
    void startRecovery();
    void changeStage(int stage);
    void applyStageLoad();
    void setBloodPressure(double systolic, double diastolic, double time);
    double computeMets(int stage) const;
    void equipmentFailed();
    // Drops equipment whose driver has stopped serving (a port lost between
    // two stage changes); the windows call it from their one-second tick.
    void checkEquipment();

    // Driver and detector callbacks.
    void onData(TAcqDriver* driver) override;
    void onPacemaker(TAcqDriver* driver, int offset) override;
    void onError(TAcqDriver* driver, const char* text) override;
    void onBeat(TBeatDetector* detector, TBeat& beat) override;

    // What the windows read.
    TQtAcqDriver* driver() const { return m_driver.get(); }
    TShortRingSignal* rawRing() const { return m_rawRing.get(); }
    TShortRingSignal* analysisRing() const { return m_analysisRing.get(); }
    TShortRingSignal* displayRing() const { return m_displayRing.get(); }
    TFirFilterSet* filterSet() const { return m_filterSet.get(); }
    TSignal* displaySignal() const; // the filter set's output
    TAverageBeat* averageBeat() const { return m_averageBeat.get(); }
    TMemoryBeatList* beats() const { return m_beats.get(); }
    TWaveletQrsDetector* detector() const { return m_detector.get(); }
    TStudy* study() const { return m_study; }
    TProtocol* plannedProtocol() const { return m_plannedProtocol; }
    TProtocol* performedProtocol() const;
    TEquipmentDriver* equipment() const { return m_equipment; }
    const std::vector<int>& pacemakerOffsets() const { return m_pacemakerOffsets; }
    int decimationFactor() const;
    int displayDecimationFactor() const { return m_displayFactor; }

    bool isAcquiring() const { return m_acquiring; }
    bool isRecording() const { return m_recording; }
    bool isEquipmentStarted() const { return m_equipmentStarted; }
    // Seconds of the study's sample file.
    double recordingTime() const;

    int stageIndex() const { return m_stages->index(); }
    // Whole seconds for the displays; the stage cycle runs on the exact times.
    int stageStart() const { return static_cast<int>(m_stages->startTime()); }
    int phaseStart() const { return static_cast<int>(m_stages->phaseStartTime()); }
    double stageStartTime() const { return m_stages->startTime(); }
    double phaseStartTime() const { return m_stages->phaseStartTime(); }
    int phase() const { return m_stages->phase(); }
    int stageInPhase() const { return m_stages->stageInPhase(); }
    int recordStart() const { return m_recordStart; }
    int beatsInStage() const { return m_stages->beatsInStage(); }
    double heartRate() const { return m_stages->heartRate(); }
    int systolic() const { return m_stages->systolic(); }
    int diastolic() const { return m_stages->diastolic(); }
    double stageStLevel(int lead) const;
    double stageStSlope(int lead) const;
    TStMark stMark(int lead) const;

private:
    void refineFiducials(TBeat& beat);
    void recordBeat(TBeat& beat);
    void advanceStageOnTime();
    bool writeSamples(); // false once the sample file has stopped growing
    void recordingFailed();
    void notifyError(const char* text);

    TStudy* m_study; // not owned
    TProtocol* m_plannedProtocol = nullptr; // not owned
    TEquipmentDriver* m_equipment; // not owned
    int m_deviceRate = 0;
    int m_displayFactor = 1;

    // Declaration order is the reverse of destruction: readers die before
    // the signals they read.
    std::unique_ptr<TShortRingSignal> m_rawRing;
    std::unique_ptr<TQtAcqDriver> m_driver;
    std::unique_ptr<TMemoryBeatList> m_beats;
    std::unique_ptr<TShortRingSignal> m_analysisRing;
    std::unique_ptr<TDecimator> m_decimator;
    std::unique_ptr<TWaveletQrsDetector> m_detector;
    std::unique_ptr<TShortRingSignal> m_displayRing;
    std::unique_ptr<TFirDecimator> m_firDecimator;
    std::unique_ptr<TFirFilterSet> m_filterSet;
    std::unique_ptr<TInputFilter> m_inputFilter;
    std::unique_ptr<TAverageBeat> m_averageBeat;
    std::unique_ptr<TStTracker> m_st;
    std::unique_ptr<TStageCycle> m_stages;
    std::vector<int> m_pacemakerOffsets;

    bool m_acquiring = false;
    bool m_equipmentStarted = false;
    bool m_recording = false;
    bool m_flushing = false; // stop is flushing the detector

    int m_recordStart = 0;

    std::vector<TMonitorListener*> m_listeners; // not owned
    std::vector<double> m_scratch; // one channel of a block or beat window
    std::vector<double> m_refineBuffer; // one channel of a beat, kept across beats
};
