#include "TEcgAnalyzer.h"

#include "TAcqDevice.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TDecimator.h"
#include "TEcgFile.h"
#include "TEquipmentDriver.h"
#include "TFilterTables.h"
#include "TFirDecimator.h"
#include "TFirFilterSet.h"
#include "TInputFilter.h"
#include "TMemoryBeatList.h"
#include "TMonitorListener.h"
#include "TProtocol.h"
#include "TQtAcqDriver.h"
#include "TResultSet.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TVector.h"
#include "TWaveletDelineator.h"
#include "TWaveletQrsDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

double TEcgAnalyzer::lowBatteryLevel = 2.3;
std::string TEcgAnalyzer::defaultMains = "50hz";
std::string TEcgAnalyzer::defaultLowPass = "40hz";
std::string TEcgAnalyzer::defaultBaseline = "fir";
const char* const TEcgAnalyzer::equipmentFailureText
    = "Communication with ergometer/treadmill device failed.";
const char* const TEcgAnalyzer::writeErrorText = "Write error";

namespace {

constexpr int kBeatCapacity = 10000;
constexpr int kDisplayRingBlocks = 20;
constexpr double kAverageWindow = 20.0;
constexpr double kDetectionMargin = 0.2; // seconds beyond the detector's own delay
constexpr double kMergeSeconds = 5.0;
constexpr int kRefineSearch = 6;
constexpr int kSmoothingShift = -15;

// Half of the symmetric 32-tap smoothing kernel of the fiducial refinement.
constexpr double kSmoothingHalf[16]
    = { 0.0044187, 0.0050091, 0.0066567, 0.0093325, 0.0129581, 0.0174084, 0.0225163, 0.0280805,
          0.0338744, 0.0396563, 0.0451811, 0.0502114, 0.0545289, 0.0579451, 0.0603098, 0.0615189 };

const double* smoothingKernel()
{
    static const std::array<double, 32> kernel = [] {
        std::array<double, 32> k {};
        for (int i = 0; i < 16; ++i) {
            k[static_cast<size_t>(i)] = kSmoothingHalf[i];
            k[static_cast<size_t>(31 - i)] = kSmoothingHalf[i];
        }
        return k;
    }();
    return kernel.data();
}

// Sample i of the smoothed beat: the full convolution of x with the kernel,
// shifted by kSmoothingShift, summed in the order TVector::convolve sums, so
// the value is the same to the bit without building the whole vector.
double smoothedAt(const double* x, int n, int i)
{
    const double* k = smoothingKernel();
    const int m = i - kSmoothingShift; // index into the convolution
    double sum = 0.0;
    for (int j = 0; j < 32; ++j) {
        const int at = m - j;
        if (at >= 0 && at < n)
            sum += k[j] * x[at];
    }
    return sum;
}

void copyShape(TSignal& to, TSignal& from)
{
    to.setResolution(from.resolution());
    to.setRange(from.gainMin(), from.gainMax());
    for (int i = 0; i < to.channelCount() && i < from.channelCount(); ++i)
        to.channel(i)->setName(from.channel(i)->name());
}

// Ring channel i's index in the device channel table, -1 for an unknown name.
int tableIndex(const char* name)
{
    for (int k = 0; k < acqChannelTableSize; ++k)
        if (std::strcmp(acqChannelTable[k], name) == 0)
            return k;
    return -1;
}

} // namespace

TEcgAnalyzer::TEcgAnalyzer(
    TAcqDevice* device, TStudy* study, TProtocolBase* protocol, TEquipmentDriver* equipment)
    : m_study(study)
    , m_equipment(equipment)
{
    if (protocol && protocol->isStaged())
        m_plannedProtocol = static_cast<TProtocol*>(protocol);

    const int channels = device->channelCount();
    m_deviceRate = device->samplingRate();

    m_rawRing
        = std::make_unique<TShortRingSignal>(RingBlockSize, RingCapacity, channels, m_deviceRate);
    m_rawRing->setResolution(device->resolutionBits());
    m_rawRing->setRange(device->minimumValue(), device->maximumValue());
    for (int i = 0; i < channels; ++i)
        m_rawRing->channel(i)->setName(device->channelName(i));

    m_driver = std::make_unique<TQtAcqDriver>(device, m_rawRing.get());
    m_driver->addListener(this);

    m_analysisRing
        = std::make_unique<TShortRingSignal>(RingBlockSize, RingCapacity, channels, AnalysisRate);
    copyShape(*m_analysisRing, *m_rawRing);

    m_decimator = std::make_unique<TDecimator>(decimationFactor());
    m_decimator->setSource(m_rawRing.get(), 0);
    m_decimator->setDestination(m_analysisRing.get());

    m_detector = std::make_unique<TWaveletQrsDetector>();
    m_detector->addListener(this);
    m_beats = std::make_unique<TMemoryBeatList>(m_rawRing.get(), kBeatCapacity);
    m_detector->setBeatList(m_beats.get());

    m_inputFilter = std::make_unique<TInputFilter>(m_rawRing.get());
    m_averageBeat = std::make_unique<TAverageBeat>(m_inputFilter->output(), kAverageWindow);
    m_delineator = std::make_unique<TWaveletDelineator>();

    rebuildFilters(false, false, false);
}

TEcgAnalyzer::~TEcgAnalyzer()
{
    // No block may reach a half-destroyed engine.
    stopAcquisition();
    m_driver->removeListener(this);
}

void TEcgAnalyzer::addListener(TMonitorListener* listener)
{
    if (listener
        && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TEcgAnalyzer::removeListener(TMonitorListener* listener)
{
    m_listeners.erase(
        std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

int TEcgAnalyzer::decimationFactor() const
{
    return std::max(1, m_deviceRate / AnalysisRate);
}

void TEcgAnalyzer::rebuildFilters(bool notch, bool lowPass, bool baseline)
{
    m_filterSet.reset();
    m_firDecimator.reset();
    m_displayRing.reset();

    m_displayRing = std::make_unique<TShortRingSignal>(m_rawRing->blockSize(),
        kDisplayRingBlocks * m_rawRing->blockSize(), m_rawRing->channelCount(), DisplayRate);
    copyShape(*m_displayRing, *m_rawRing);

    m_displayFactor = m_deviceRate == 1000 ? 2 : 1;
    const TFirTable& table = TFilterTables::decimation1000;
    m_firDecimator = std::make_unique<TFirDecimator>(
        TVector(table.coefficients, table.count), m_displayFactor);
    m_firDecimator->setSource(m_rawRing.get(), m_rawRing->length());
    m_firDecimator->setDestination(m_displayRing.get());

    m_filterSet = std::make_unique<TFirFilterSet>(m_displayRing.get());
    m_filterSet->setMains(defaultMains);
    m_filterSet->setLowPass(defaultLowPass);
    m_filterSet->setMode(defaultBaseline);
    m_filterSet->build(notch, lowPass, baseline);
}

TSignal* TEcgAnalyzer::displaySignal() const
{
    return m_filterSet->output();
}

void TEcgAnalyzer::startAcquisition()
{
    m_acquiring = true;
    m_detector->init(m_analysisRing.get(), 0.0, 0.0);
    m_driver->start();
}

void TEcgAnalyzer::stopAcquisition()
{
    m_driver->stop();
    if (m_acquiring) {
        m_detector->clear();
        // A block still on its way must not update the cleared detector.
        m_acquiring = false;
    }
}

bool TEcgAnalyzer::isElectrodeOff(const char* electrode)
{
    return m_driver->isElectrodeOff(electrode);
}

bool TEcgAnalyzer::isAnyElectrodeOff()
{
    // The device numbers channels by the full table, the ring by what a mask
    // delivered: a tilt test's ring holds II, V2 and V5 only.
    for (int i = 0; i < m_rawRing->channelCount(); ++i) {
        const int k = tableIndex(m_rawRing->channel(i)->name());
        if (k >= 0 && m_driver->isElectrodeOff(k))
            return true;
    }
    return false;
}

bool TEcgAnalyzer::isLimbOrChestElectrodeOff()
{
    static const char* const electrodes[]
        = { "LL", "LA", "RA", "V1", "V2", "V3", "V4", "V5", "V6" };
    for (const char* e : electrodes)
        if (m_driver->isElectrodeOff(e))
            return true;
    return false;
}

bool TEcgAnalyzer::isBatteryLow()
{
    const double v = m_driver->batteryLevel();
    return v > 0.0 && v < lowBatteryLevel;
}

double TEcgAnalyzer::stLevel(int lead) const
{
    return validLead(lead) ? m_stLevelMeans[lead].last() : 0.0;
}

double TEcgAnalyzer::stageStLevel(int lead) const
{
    return validLead(lead) ? m_stageStLevel[lead] : 0.0;
}

double TEcgAnalyzer::stageStSlope(int lead) const
{
    return validLead(lead) ? m_stageStSlope[lead] : 0.0;
}

TEcgAnalyzer::TStMark TEcgAnalyzer::stMark(int lead) const
{
    return validLead(lead) ? m_stMarks[lead] : TStMark();
}

TProtocol* TEcgAnalyzer::performedProtocol() const
{
    if (!m_study || !m_study->m_protocol || !m_study->m_protocol->isStaged())
        return nullptr;
    return static_cast<TProtocol*>(m_study->m_protocol.get());
}

double TEcgAnalyzer::recordingTime() const
{
    return m_study && m_study->m_ecgFile ? m_study->m_ecgFile->duration() : 0.0;
}

void TEcgAnalyzer::notifyError(const char* text)
{
    for (TMonitorListener* l : m_listeners)
        l->onError(text);
}

// ---- data path

void TEcgAnalyzer::onData(TAcqDriver*)
{
    m_decimator->process();
    m_firDecimator->process();

    if (m_acquiring
        && m_detector->positionTime() + m_detector->delayTime() + kDetectionMargin
            <= m_analysisRing->duration())
        m_detector->update();

    m_filterSet->process();
    m_inputFilter->process();

    if (m_recording) {
        if (!writeSamples()) {
            recordingFailed();
        } else if (m_plannedProtocol) {
            const double elapsed = recordingTime() - m_stageStartTime;
            const int last = m_plannedProtocol->stageCount() - 1;
            if (m_stageIndex < last
                && elapsed >= m_plannedProtocol->stage(m_stageIndex).duration()) {
                if (m_stageIndex == 0)
                    m_averageBeat->storeReference();
                changeStage(m_stageIndex + 1);
                applyStageLoad();
            }
        }
    }

    for (TMonitorListener* l : m_listeners)
        l->onData();
}

bool TEcgAnalyzer::writeSamples()
{
    TEcgFile* file = m_study->m_ecgFile.get();
    const int first = file->length() + m_recordStart;
    const int n = m_rawRing->length() - first;
    if (n <= 0)
        return true;
    const int channels = m_rawRing->channelCount();
    m_scratch.resize(static_cast<size_t>(n) * channels);
    double* perChannel[TSignal::MaxChannels];
    for (int c = 0; c < channels; ++c) {
        perChannel[c] = m_scratch.data() + static_cast<size_t>(c) * n;
        m_rawRing->getSamples(c, first, n, perChannel[c]);
    }
    const int before = file->length();
    try {
        file->appendChannelsDouble(perChannel, n);
    } catch (const std::exception&) {
        return false;
    }
    // A file that did not take the whole block has met a full disk.
    return file->length() == before + n;
}

void TEcgAnalyzer::recordingFailed()
{
    notifyError(writeErrorText);
    stop();
}

void TEcgAnalyzer::onPacemaker(TAcqDriver*, int offset)
{
    m_pacemakerOffsets.push_back(offset);
    if (m_recording && m_study)
        m_study->m_results->m_pacemakerPulses->m_values.push_back(
            m_rawRing->sampleToSeconds(offset) - m_rawRing->sampleToSeconds(m_recordStart));
}

void TEcgAnalyzer::onError(TAcqDriver*, const char* text)
{
    notifyError(text);
}

void TEcgAnalyzer::onBeat(TBeatDetector*, TBeat& beat)
{
    refineFiducials(beat);
    m_averageBeat->addBeat(beat);

    if (!m_recording) {
        if (beat.valid)
            for (TMonitorListener* l : m_listeners)
                l->onBeat(beat);
        return;
    }

    const double recordStartTime = m_rawRing->sampleToSeconds(m_recordStart);
    if (beat.startTime < recordStartTime)
        return;

    TBeat copy = beat;
    TBeatFile* beatFile = m_study->m_beatFile.get();
    copy.setIndex(beatFile->count(), m_study->m_ecgFile.get());
    copy.shiftTime(-recordStartTime);
    try {
        beatFile->append(copy);
    } catch (const std::exception&) {
        recordingFailed();
        return;
    }
    if (copy.valid) {
        updateTrends(copy);
        for (TMonitorListener* l : m_listeners)
            l->onBeat(copy);
    }
}

void TEcgAnalyzer::refineFiducials(TBeat& beat)
{
    TSignal* ring = m_rawRing.get();
    const int s = ring->secondsToSamples(beat.startTime);
    const int n = ring->secondsToSamples(beat.duration);
    if (n <= 0)
        return;
    if (m_refineBuffer.size() < static_cast<size_t>(n))
        m_refineBuffer.resize(static_cast<size_t>(n));
    double* x = m_refineBuffer.data();
    for (int c = 0; c < ring->channelCount(); ++c) {
        bool read = false;
        for (int kind = TBeat::KindPPeak; kind <= TBeat::KindTPeak; ++kind) {
            if (!beat.hasMeasurement(c, kind))
                continue;
            if (!read) {
                ring->getSamples(c, s, n, x);
                read = true;
            }
            int p = ring->secondsToSamples(beat.measurement(c, kind)) - s;
            const bool peakOnly
                = kind == TBeat::KindPPeak || kind == TBeat::KindR || kind == TBeat::KindTPeak;
            const int from = std::max(1, p - kRefineSearch);
            const int to = std::min(p + kRefineSearch, n - 2);
            if (from <= to) {
                // The smoothed values around the search, i - 1 to i + 1 for every i.
                double y[2 * kRefineSearch + 3];
                for (int i = from - 1; i <= to + 1; ++i)
                    y[i - from + 1] = smoothedAt(x, n, i);
                for (int i = from; i <= to; ++i) {
                    const double* v = y + (i - from + 1);
                    const bool max = v[0] > v[-1] && v[0] > v[1];
                    const bool min = v[0] < v[-1] && v[0] < v[1];
                    if (max || (!peakOnly && min)) {
                        p = i;
                        break;
                    }
                }
            }
            beat.setMeasurement(c, kind, ring->sampleToSeconds(s + p));
        }
    }
}

// ---- recording and stages

void TEcgAnalyzer::start(const char* recordingDateTime)
{
    m_study->setRecordingDateTime(recordingDateTime);
    if (m_plannedProtocol) {
        auto performed = std::make_unique<TProtocol>();
        performed->m_name = m_plannedProtocol->m_name;
        performed->setType(m_plannedProtocol->type());
        m_study->m_protocol = std::move(performed);
    }
    m_recordStart = m_rawRing->length();
    m_equipmentStarted = false;
    m_recording = true;

    m_stageIndex = 0;
    m_stageStartTime = 0.0;
    m_phaseStartTime = 0.0;
    m_stageInPhase = 1;
    m_phase = -1;
    m_beatsInStage = 0;
    m_heartRate = 0.0;
    m_systolic = 0;
    m_diastolic = 0;
    for (int i = 0; i < MaxLeads; ++i) {
        m_stageStLevel[i] = 0.0;
        m_stageStSlope[i] = 0.0;
        m_stBeatsInStage[i] = 0;
        m_stMarks[i] = TStMark();
        // A new recording must not inherit the last one's smoothing.
        m_stLevelMeans[i].reset();
        m_stSlopeMeans[i].reset();
    }

    for (TMonitorListener* l : m_listeners)
        l->onRecordingStarted();

    if (m_equipment && !m_equipment->start()) {
        notifyError(equipmentFailureText);
        m_equipment = nullptr;
    }
    m_equipmentStarted = true;
}

void TEcgAnalyzer::stop()
{
    if (!m_recording)
        return;
    // The detector reports a complex once a later one has come, which at
    // the end never does: flush it, so that every complex up to the end is
    // in the recording.
    if (m_acquiring && !m_flushing) {
        m_flushing = true;
        m_detector->flush();
        m_flushing = false;
        if (!m_recording)
            return; // a write failed during the flush, and that stopped the recording
    }
    m_recording = false;
    TResultSet& r = *m_study->m_results;
    if (m_plannedProtocol) {
        changeStage(m_plannedProtocol->stageCount());
        r.m_maxBPM->m_value = r.m_BPMPerStage->maxValue();
        r.m_maxSysBP->m_value = r.m_sysBPPerStage->maxValue();
        r.m_maxDiaBP->m_value = r.m_diaBPPerStage->maxValue();
        r.m_maxMETS->m_value = r.m_METSPerStage->maxValue();
        r.m_maxDP->m_value = r.m_DPPerStage->maxValue();
        r.m_maxVO2->m_value = r.m_maxMETS->m_value * 3.5;
    }
    if (m_equipment && m_equipmentStarted && !m_equipment->stop()) {
        notifyError(equipmentFailureText);
        m_equipment = nullptr;
    }
    for (TMonitorListener* l : m_listeners)
        l->onFinished();
}

void TEcgAnalyzer::nextStage()
{
    if (!m_plannedProtocol || m_stageIndex >= m_plannedProtocol->stageCount() - 1)
        return;
    if (m_stageIndex == 0)
        m_averageBeat->storeReference();
    changeStage(m_stageIndex + 1);
    applyStageLoad();
}

void TEcgAnalyzer::startRecovery()
{
    if (!m_plannedProtocol || m_stageIndex >= m_plannedProtocol->stageCount() - 1)
        return;
    for (int k = m_stageIndex; k < m_plannedProtocol->stageCount(); ++k) {
        if (m_plannedProtocol->stage(k).phase() == TStage::Recovery) {
            changeStage(k);
            applyStageLoad();
            return;
        }
    }
}

void TEcgAnalyzer::changeStage(int stage)
{
    TProtocol* performed = performedProtocol();
    if (!m_plannedProtocol || !performed)
        return;
    const double now = recordingTime();
    const double elapsed = now - m_stageStartTime;
    TResultSet& r = *m_study->m_results;

    if (elapsed < kMergeSeconds && performed->stageCount() > 0) {
        TStage& last = performed->stage(performed->stageCount() - 1);
        last.setDuration(last.duration() + elapsed);
    } else {
        const int k = performed->stageCount();
        TStage& copy = performed->insertStage(k);
        copy = m_plannedProtocol->stage(m_stageIndex);
        copy.setDuration(elapsed);
        const int bpm = static_cast<int>(m_heartRate);
        r.m_BPMPerStage->set(k, bpm);
        r.m_sysBPPerStage->set(k, m_systolic);
        r.m_diaBPPerStage->set(k, m_diastolic);
        r.m_DPPerStage->set(k, static_cast<double>(bpm) * m_systolic);
        r.m_METSPerStage->set(k, computeMets(m_stageIndex));
        const int leads = std::min(m_study->m_ecgFile->channelCount(), MaxLeads);
        for (int i = 0; i < leads; ++i) {
            r.m_STLevelPerStage[i]->set(k, m_stageStLevel[i]);
            r.m_STSlopePerStage[i]->set(k, m_stageStSlope[i]);
        }
        m_beatsInStage = 0;
        m_systolic = 0;
        m_diastolic = 0;
        for (int i = 0; i < MaxLeads; ++i) {
            m_stageStLevel[i] = 0.0;
            m_stageStSlope[i] = 0.0;
            m_stBeatsInStage[i] = 0;
        }
    }

    // Exact start times: a truncated second lost at every boundary would
    // shift the performed stages against the recording.
    if (stage < m_plannedProtocol->stageCount()) {
        m_stageIndex = stage;
        m_stageStartTime = now;
    }
    const int phase = m_plannedProtocol->stage(m_stageIndex).phase();
    if (phase != m_phase) {
        m_phaseStartTime = now;
        m_phase = phase;
        m_stageInPhase = 1;
    } else {
        ++m_stageInPhase;
    }

    for (TMonitorListener* l : m_listeners)
        l->onStageResults();
}

void TEcgAnalyzer::applyStageLoad()
{
    if (!m_equipment || !m_plannedProtocol)
        return;
    const TStage& stage = m_plannedProtocol->stage(m_stageIndex);
    bool ok = false;
    switch (m_plannedProtocol->type()) {
    case TProtocol::Treadmill:
        ok = m_equipment->setValue("speed", stage.value("speed", "km/h"));
        if (ok)
            ok = m_equipment->setValue("incline", stage.value("incline", "%"));
        break;
    case TProtocol::Ergometer:
        ok = m_equipment->setValue("workload", stage.value("workload", "watts"));
        break;
    default:
        return;
    }
    m_equipment->apply();
    if (!ok)
        equipmentFailed();
}

void TEcgAnalyzer::equipmentFailed()
{
    notifyError(equipmentFailureText);
    m_equipment = nullptr;
}

void TEcgAnalyzer::setBloodPressure(double systolic, double diastolic, double time)
{
    if (!m_recording)
        return;
    TResultSet& r = *m_study->m_results;
    const double hr = r.m_BPMTrend->valueAt(time);
    const int sys = static_cast<int>(systolic);
    const int dia = static_cast<int>(diastolic);
    r.m_sysBPTrend->append(time, systolic);
    r.m_diaBPTrend->append(time, diastolic);
    r.m_DPTrend->append(time, static_cast<double>(static_cast<int>(hr)) * sys);

    TProtocol* performed = performedProtocol();
    if (!performed)
        return;
    const int j = performed->stageAt(time);
    if (j < 0) {
        m_systolic = sys;
        m_diastolic = dia;
        return;
    }
    r.m_sysBPPerStage->set(j, systolic);
    r.m_diaBPPerStage->set(j, diastolic);
    r.m_DPPerStage->set(j, static_cast<double>(static_cast<int>(r.m_BPMPerStage->at(j))) * sys);
}

double TEcgAnalyzer::computeMets(int stage) const
{
    if (!m_plannedProtocol || stage < 0 || stage >= m_plannedProtocol->stageCount())
        return 0.0;
    const TStage& s = m_plannedProtocol->stage(stage);
    switch (m_plannedProtocol->type()) {
    case TProtocol::Treadmill: {
        const double v = s.value("speed", "km/h") * 1000.0 / 60.0; // m/min
        const double g = s.value("incline", "%") / 100.0;
        if (v < 83.3333)
            return (0.1 * v + 1.8 * v * g + 3.5) / 3.5;
        return (0.2 * v + 0.9 * v * g + 3.5) / 3.5;
    }
    case TProtocol::Ergometer: {
        const double w = s.value("workload", "watts");
        const double m = m_study ? std::atof(m_study->property("patient/weight")) : 0.0;
        return m > 0.0 ? (10.8 * w / m + 7.0) / 3.5 : 0.0;
    }
    default:
        return 0.0;
    }
}

void TEcgAnalyzer::updateTrends(const TBeat& beat)
{
    TResultSet& r = *m_study->m_results;
    const double t = beat.startTime;
    const double rr = beat.globalValue(TBeat::GlobalMeanRr);
    if (rr > 0.0) {
        const double hr = 60.0 / rr;
        if (hr > 0.0) {
            m_heartRate = m_heartRate == 0.0 ? hr : 0.8 * m_heartRate + 0.2 * hr;
            r.m_BPMTrend->append(t, hr);
        }
    }
    r.m_METSTrend->append(t, computeMets(m_stageIndex));
    measureSt(beat, t);
    ++m_beatsInStage;
}

void TEcgAnalyzer::measureSt(const TBeat& beat, double t)
{
    TResultSet& r = *m_study->m_results;
    const int f = decimationFactor();
    const int leads = beat.signal ? std::min(beat.signal->channelCount(), MaxLeads) : 0;
    const double u = beat.signal ? beat.signal->unitsPerLsb() : 0.0;
    const bool haveBeats = m_averageBeat->beatCount() > 0;
    for (int i = 0; i < leads; ++i) {
        m_stMarks[i] = TStMark();
        if (!haveBeats)
            continue;
        TVector w = m_averageBeat->channelAverage(i);
        if (w.count() == 0)
            continue;
        if (f > 1) {
            TVector reduced;
            TVector::decimateMean(reduced, w, f);
            w = reduced;
        }
        m_delineator->delineate(w, AnalysisRate, m_averageBeat->preSamples() / f,
            static_cast<int>(AnalysisRate * beat.globalValue(TBeat::GlobalRr)));
        const int on = m_delineator->qrsOnset();
        const int off = m_delineator->qrsOffset();
        if (on == 0 || off == 0)
            continue;
        const int pOff = m_delineator->pOffset();
        const int iso = pOff != 0 ? (pOff + on) / 2 : static_cast<int>(on - 2.5);
        const int j = static_cast<int>(off + 2.5);
        const int st = off + 20;
        // A delineation near either end of the average leaves no ST segment.
        if (iso < 0 || st >= w.count() || j >= st)
            continue;
        m_stMarks[i] = { iso * f, j * f, st * f };
        const double level = (w[j] - w[iso]) * u;
        const double slope = (w[st] - w[j]) * u * AnalysisRate / (st - j);

        // The stage mean runs over the beats measured in this lead only.
        const int n = m_stBeatsInStage[i]++;
        const double l = m_stLevelMeans[i].add(level);
        r.m_STLevelTrend[i]->append(t, l);
        m_stageStLevel[i] = (n * m_stageStLevel[i] + l) / (n + 1);
        const double s = m_stSlopeMeans[i].add(slope);
        r.m_STSlopeTrend[i]->append(t, s);
        m_stageStSlope[i] = (n * m_stageStSlope[i] + s) / (n + 1);
    }
}
