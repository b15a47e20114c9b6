/*
 * Takes each block the driver appends to the raw ring through the monitoring chain. onData
 * decimates it into an analysis ring for the beat detector and a display ring for the filters,
 * then, while recording, writes the raw samples to the study and moves the protocol on. The
 * detector answers through onBeat, which refines, averages and records the beat. Stage times come
 * from the length of the recorded file, not from a clock. When a recording ends, call stop before
 * stopAcquisition, or the last complexes are not flushed from the detector.
 */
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
#include "TWaveletQrsDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

double TEcgAnalyzer::lowBatteryLevel = 2.3;
// The filter choices are read in rebuildFilters, so a change takes effect only at the next
// rebuild.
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
constexpr int kRefineSearch = 6;
constexpr int kSmoothingShift = -15;

// Half of the symmetric 32-tap smoothing kernel of the fiducial refinement.
constexpr double kSmoothingHalf[16]
    = { 0.0044187, 0.0050091, 0.0066567, 0.0093325, 0.0129581, 0.0174084, 0.0225163, 0.0280805,
          0.0338744, 0.0396563, 0.0451811, 0.0502114, 0.0545289, 0.0579451, 0.0603098, 0.0615189 };

const double* smoothingKernel()
{
    // Built once, on first use. The half table is mirrored, so taps 0 and 31 are equal, as are 15
    // and 16.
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
    // For i = 100, m is 115 and the taps cover x[115] down to x[84]. Samples outside the beat
    // count as zero: at i = 0 only x[15] to x[0] contribute.
    const int m = i - kSmoothingShift; // index into the convolution
    double sum = 0.0;
    for (int j = 0; j < 32; ++j) {
        const int at = m - j;
        if (at >= 0 && at < n)
            sum += k[j] * x[at];
    }
    return sum;
}

// Copies resolution, range and names but no samples; channels beyond the shorter signal keep their
// names.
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
    // A protocol that is not staged leaves m_plannedProtocol null, which makes the stage methods
    // return at once. The cast relies on the isStaged test.
    if (protocol && protocol->isStaged())
        m_plannedProtocol = static_cast<TProtocol*>(protocol);

    const int channels = device->channelCount();
    m_deviceRate = device->samplingRate();

    m_rawRing
        = std::make_unique<TShortRingSignal>(RingBlockSize, RingCapacity, channels, m_deviceRate);
    // Resolution, range and names must be set before copyShape hands them to the other rings;
    // isAnyElectrodeOff later looks the names up in the device table.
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
    // Detected beats arrive in onBeat, from within update and flush.
    m_detector->addListener(this);
    m_beats = std::make_unique<TMemoryBeatList>(m_rawRing.get(), kBeatCapacity);
    m_detector->setBeatList(m_beats.get());

    m_inputFilter = std::make_unique<TInputFilter>(m_rawRing.get());
    m_averageBeat = std::make_unique<TAverageBeat>(m_inputFilter->output(), kAverageWindow);
    m_st = std::make_unique<TStTracker>(m_averageBeat.get(), AnalysisRate, decimationFactor());
    m_stages = std::make_unique<TStageCycle>(m_study, m_plannedProtocol);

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
    // The floor of 1 covers a device slower than AnalysisRate, where the integer division gives 0.
    return std::max(1, m_deviceRate / AnalysisRate);
}

void TEcgAnalyzer::rebuildFilters(bool notch, bool lowPass, bool baseline)
{
    // The filter set and decimator go before the display ring because they were given plain
    // pointers to it. displaySignal must be fetched again after a rebuild, since the old filter
    // set is gone.
    m_filterSet.reset();
    m_firDecimator.reset();
    m_displayRing.reset();

    m_displayRing = std::make_unique<TShortRingSignal>(m_rawRing->blockSize(),
        kDisplayRingBlocks * m_rawRing->blockSize(), m_rawRing->channelCount(), DisplayRate);
    copyShape(*m_displayRing, *m_rawRing);

    // A 1000 Hz device is halved for display; other rates get factor 1 but still pass through the
    // same FIR table.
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
    // Comes before the driver's start, so that the first block finds an initialised detector.
    m_detector->init(m_analysisRing.get(), 0.0, 0.0);
    m_driver->start();
}

void TEcgAnalyzer::stopAcquisition()
{
    // The driver's worker has ended before the detector is cleared. A repeated call, such as the
    // destructor's, skips the clearing.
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
        // With the tilt-test mask, ring channel 0 is II, whose table index is 1, and 1 is the
        // number to ask the driver for.
        const int k = tableIndex(m_rawRing->channel(i)->name());
        if (k >= 0 && m_driver->isElectrodeOff(k))
            return true;
    }
    return false;
}

bool TEcgAnalyzer::isLimbOrChestElectrodeOff()
{
    // Asked by electrode name, so the answer does not depend on which channels the mask selected.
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
    // 0.0 means unknown and is not reported as low. With the default limit, 2.2 V is low and 2.3 V
    // is not.
    return v > 0.0 && v < lowBatteryLevel;
}

double TEcgAnalyzer::stLevel(int lead) const
{
    return m_st->level(lead);
}

double TEcgAnalyzer::stageStLevel(int lead) const
{
    return m_st->stageLevel(lead);
}

double TEcgAnalyzer::stageStSlope(int lead) const
{
    return m_st->stageSlope(lead);
}

TEcgAnalyzer::TStMark TEcgAnalyzer::stMark(int lead) const
{
    return m_st->mark(lead);
}

TProtocol* TEcgAnalyzer::performedProtocol() const
{
    if (!m_study || !m_study->m_protocol || !m_study->m_protocol->isStaged())
        return nullptr;
    return static_cast<TProtocol*>(m_study->m_protocol.get());
}

double TEcgAnalyzer::recordingTime() const
{
    // Derived from the samples in the file, so it advances only as blocks are written; 0.0 without
    // a file.
    return m_study && m_study->m_ecgFile ? m_study->m_ecgFile->duration() : 0.0;
}

void TEcgAnalyzer::notifyError(const char* text)
{
    // Like the other loops over m_listeners, this walks the live list, so a handler must not add
    // or remove listeners.
    for (TMonitorListener* l : m_listeners)
        l->onError(text);
}

void TEcgAnalyzer::onData(TAcqDriver*)
{
    // Both decimators run first, because the detector and the filter set read the rings they fill.
    m_decimator->process();
    m_firDecimator->process();

    // Waits until the analysis ring reaches past the detector's position by its delay plus the
    // margin: at position 10.0 s with a delay of 0.5 s, update runs once the ring holds 10.7 s.
    if (m_acquiring
        && m_detector->positionTime() + m_detector->delayTime() + kDetectionMargin
            <= m_analysisRing->duration())
        m_detector->update();

    m_filterSet->process();
    m_inputFilter->process();

    if (m_recording) {
        // The stage check follows the write because recordingTime is taken from the file; a failed
        // write ends the recording instead.
        if (!writeSamples())
            recordingFailed();
        else
            advanceStageOnTime();
    }

    for (TMonitorListener* l : m_listeners)
        l->onData();
}

void TEcgAnalyzer::advanceStageOnTime()
{
    if (!m_plannedProtocol)
        return;
    const int index = m_stages->index();
    const double elapsed = recordingTime() - m_stages->startTime();
    const int last = m_plannedProtocol->stageCount() - 1;
    // The last stage has no time limit and lasts until stop. A 180 s stage entered at 60 s gives
    // way at 240 s of recording. One block moves the protocol by at most one stage.
    if (index < last && elapsed >= m_plannedProtocol->stage(index).duration())
        nextStage();
}

bool TEcgAnalyzer::writeSamples()
{
    TEcgFile* file = m_study->m_ecgFile.get();
    // The file's own length tells where to continue, so no sample is written twice or left out:
    // with m_recordStart 5000, 1200 samples in the file and a ring length of 6250, samples 6200 to
    // 6249 are written.
    const int first = file->length() + m_recordStart;
    const int n = m_rawRing->length() - first;
    if (n <= 0)
        return true;
    const int channels = m_rawRing->channelCount();
    // Holds one channel after another, n values each. It is resized before the pointers below are
    // taken, since resizing may move the data.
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
    // Ends only the recording; acquisition goes on.
    stop();
}

void TEcgAnalyzer::onPacemaker(TAcqDriver*, int offset)
{
    // Offsets are kept in raw-ring samples whether recording or not, while the results get seconds
    // from the recording start. At 500 samples per second, offset 6000 with m_recordStart 5000
    // gives 2.0 s.
    m_pacemakerOffsets.push_back(offset);
    if (m_recording && m_study)
        m_study->m_results->addPacemakerPulse(
            m_rawRing->sampleToSeconds(offset) - m_rawRing->sampleToSeconds(m_recordStart));
}

void TEcgAnalyzer::onError(TAcqDriver*, const char* text)
{
    // A device error does not end a recording; it is only passed on.
    notifyError(text);
}

void TEcgAnalyzer::onBeat(TBeatDetector*, TBeat& beat)
{
    // Refined first, so that the average, the beat file and the listeners work with the same
    // fiducials.
    refineFiducials(beat);
    m_averageBeat->addBeat(beat);

    // Without a recording, listeners get the beat in ring time; recordBeat sends times counted
    // from the recording start.
    if (!m_recording) {
        if (beat.valid)
            for (TMonitorListener* l : m_listeners)
                l->onBeat(beat);
        return;
    }
    recordBeat(beat);
}

void TEcgAnalyzer::recordBeat(TBeat& beat)
{
    const double recordStartTime = m_rawRing->sampleToSeconds(m_recordStart);
    // A complex that began before the recording does not have all its samples in the file.
    if (beat.startTime < recordStartTime)
        return;

    // The detector's beat keeps ring time and the copy gets file time: a start of 12.8 s with the
    // recording begun at 12.0 s becomes 0.8 s.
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
    // Invalid beats stay in the beat file but reach neither the stage statistics, the ST
    // measurement nor the listeners.
    if (copy.valid) {
        m_stages->addBeat(copy);
        m_st->measure(copy, copy.startTime, *m_study->m_results);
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
        // Samples are fetched once per channel, and only if it has a measurement to refine.
        bool read = false;
        for (int kind = TBeat::KindPPeak; kind <= TBeat::KindTPeak; ++kind) {
            if (!beat.hasMeasurement(c, kind))
                continue;
            if (!read) {
                ring->getSamples(c, s, n, x);
                read = true;
            }
            int p = ring->secondsToSamples(beat.measurement(c, kind)) - s;
            // P, R and T peaks accept only a maximum; the other kinds also accept a minimum.
            const bool peakOnly
                = kind == TBeat::KindPPeak || kind == TBeat::KindR || kind == TBeat::KindTPeak;
            // The limits keep i - 1 and i + 1 inside the beat. For p = 50 and n = 400 the search
            // runs from 44 to 56, and y takes samples 43 to 57, its full 15 values.
            const int from = std::max(1, p - kRefineSearch);
            const int to = std::min(p + kRefineSearch, n - 2);
            if (from <= to) {
                // The smoothed values around the search, i - 1 to i + 1 for every i.
                double y[2 * kRefineSearch + 3];
                for (int i = from - 1; i <= to + 1; ++i)
                    y[i - from + 1] = smoothedAt(x, n, i);
                // The first extremum in time order wins, not the nearest or the largest; without
                // one, p keeps the detector's position.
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

void TEcgAnalyzer::start(const char* recordingDateTime)
{
    m_study->setRecordingDateTime(recordingDateTime);
    if (m_plannedProtocol) {
        // The performed protocol starts with name and type only; changeStage hands it to
        // closeStage as stages end.
        auto performed = std::make_unique<TProtocol>();
        performed->m_name = m_plannedProtocol->m_name;
        performed->setType(m_plannedProtocol->type());
        m_study->m_protocol = std::move(performed);
    }
    // Samples already in the ring stay out of the file: recording begins with the next one
    // appended.
    m_recordStart = m_rawRing->length();
    m_equipmentStarted = false;
    m_recording = true;

    m_stages->reset();
    m_st->reset();

    for (TMonitorListener* l : m_listeners)
        l->onRecordingStarted();

    if (m_equipment && !m_equipment->start()) {
        notifyError(equipmentFailureText);
        // The recording goes on without the equipment, and the null pointer keeps later stages
        // from addressing it.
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
        // A write failure inside the flush calls stop again through recordingFailed. The flag
        // keeps that inner call from flushing once more and lets it finish the recording.
        m_flushing = true;
        m_detector->flush();
        m_flushing = false;
        if (!m_recording)
            return; // a write failed during the flush, and that stopped the recording
    }
    // Cleared only after the flush, because onBeat records beats only while this is set.
    m_recording = false;
    if (m_plannedProtocol) {
        // Closes the running stage by entering the index past the last one, so that its results
        // are in before storeMaxima runs.
        changeStage(m_plannedProtocol->stageCount());
        m_study->m_results->storeMaxima();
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
    const int index = m_stages->index();
    if (!m_plannedProtocol || index >= m_plannedProtocol->stageCount() - 1)
        return;
    // The average beat as it stands at the end of the first stage becomes the reference.
    if (index == 0)
        m_averageBeat->storeReference();
    changeStage(index + 1);
    applyStageLoad();
}

void TEcgAnalyzer::startRecovery()
{
    if (!m_plannedProtocol || m_stages->index() >= m_plannedProtocol->stageCount() - 1)
        return;
    // Stages in between are skipped: from stage 2 with the first recovery stage at 5, stage 5
    // follows at once. Without a recovery stage nothing changes.
    for (int k = m_stages->index(); k < m_plannedProtocol->stageCount(); ++k) {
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
    // The old stage is closed before enter replaces the current index, both at the same time
    // value, so stages meet without a gap. A negative k stores no ST values.
    const int k = m_stages->closeStage(*performed, now);
    if (k >= 0)
        m_st->closeStage(k, m_study->m_ecgFile->channelCount(), *m_study->m_results);
    m_stages->enter(stage, now);

    for (TMonitorListener* l : m_listeners)
        l->onStageResults();
}

void TEcgAnalyzer::applyStageLoad()
{
    if (!m_equipment || !m_plannedProtocol)
        return;
    const TStage& stage = m_plannedProtocol->stage(m_stages->index());
    bool ok = false;
    // For a treadmill, the incline is sent only if the speed was accepted. Types other than these
    // two return without apply.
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
    // Dropping the pointer means the failure is reported once and no further commands are sent.
    m_equipment = nullptr;
}

void TEcgAnalyzer::checkEquipment()
{
    if (m_equipment && !m_equipment->isAvailable())
        equipmentFailed();
}

void TEcgAnalyzer::setBloodPressure(double systolic, double diastolic, double time)
{
    // Readings outside a recording are ignored. Others go into the results, and also to the stage
    // cycle when a staged protocol is being performed.
    if (!m_recording)
        return;
    m_study->m_results->addBloodPressure(time, systolic, diastolic);
    if (TProtocol* performed = performedProtocol())
        m_stages->setBloodPressure(*performed, systolic, diastolic, time);
}

double TEcgAnalyzer::computeMets(int stage) const
{
    return m_stages->computeMets(stage);
}
