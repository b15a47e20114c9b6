/*
 * Prints one event of a stress study with 11 s of ECG. The constructor does all the work that
 * needs the study: it loads the template, fills the text values and copies the filtered page, its
 * beats, their average and the ST values into members. printAsync then runs the engine on a pool
 * thread, where reportValue and reportDrawing answer from those members. The report object must
 * therefore stay alive until the returned future has finished.
 */
#include "TErgoEventReport.h"

#include "SignalGraphic.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TEcgFile.h"
#include "TEcgSlot.h"
#include "TEventList.h"
#include "TIirFilterSet.h"
#include "TMemoryBeatList.h"
#include "TProtocol.h"
#include "TReportEngine.h"
#include "TReportPrinter.h"
#include "TReportValues.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TShortRingSignal.h"
#include "TStudy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kExcerpt = 11.0; // seconds of ECG on the page
constexpr double kBeatsBefore = 5.0; // beats are looked for from this long before the page
constexpr double kAverageWindow = 20.0;
// Beats come from at most 16 s, 5 before the page and 11 on it, so 100 would be reached only at
// 375 beats per minute.
constexpr int kBeatCapacity = 100;

// Missing results, an unknown name and a result of another type all end as a null pointer here and
// read as 0.
double perStage(const TStudy& study, const std::string& name, int stage)
{
    const auto* r = study.m_results
        ? dynamic_cast<const TResultArray*>(study.m_results->find(name.c_str()))
        : nullptr;
    return r ? r->at(stage) : 0.0;
}

// Whether the one-second segment the average reads around this beat's R wave
// lies wholly inside the page's samples, on every channel that marks an R.
bool segmentInside(const TBeat& beat, int channels, int rate, int length)
{
    // Stays false for a beat with no R mark on the channels looked at, which keeps it out of the
    // average.
    bool any = false;
    for (int c = 0; c < std::min(channels, int(TBeat::MaxChannels)); ++c) {
        if (!beat.hasMeasurement(c, TBeat::KindR))
            continue;
        any = true;
        // Beat times must already count from the page start. At 500 samples/s and 5500 samples, an
        // R at 10.5 s gives 5025 + 500 = 5525 and is refused. Rounding is downwards because
        // truncation would turn a start of -0.5 into 0 and let the beat in.
        const double start = std::floor((beat.measurement(c, TBeat::KindR) - 0.45) * rate);
        if (start < 0.0 || start + rate > length)
            return false;
    }
    return any;
}

} // namespace

TErgoEventReport::TErgoEventReport(TStudy* study, int eventIndex, bool showAverage,
    bool notchFilter, bool lowPassFilter, bool baselineFilter)
    : m_engine(std::make_unique<TReportEngine>())
    , m_workloadUnits(configuredWorkloadUnits())
{
    // The template is loaded from a resource path, so the resources have to be registered first.
    registerReportResources();
    QSettings settings;
    const QString layout = settings.value("ReportDialog/EcgGraphicLayout").toString();
    // Any stored text other than these two, including a missing setting, selects layout 0.
    m_options.layout = layout == "6by2" ? 1 : layout == "4by3" ? 2 : 0;
    m_options.rhythmLead = settings.value("ReportDialog/EcgGraphicRhythmLead", "II").toString();
    m_options.notchFilter = notchFilter;
    m_options.lowPassFilter = lowPassFilter;
    m_options.baselineFilter = baselineFilter;
    m_options.showAverage = showAverage;
    m_options.timeScale = 25.0;
    m_options.ampScale = 10.0;
    // With the plain lead order ecgSlot never asks for an inverted aVR, so reportDrawing has no
    // need to look at invertAvr.
    m_options.hexaxialOrder = false;

    if (!m_engine->loadTemplate(":/res/stressStageReport1.xml"))
        throw std::runtime_error("Cannot load report resource file");
    // The layout number is also the index of the template page to keep; the other two of pages 0
    // to 2 are removed.
    m_engine->removePages(m_options.layout == 0 ? QList<int> { 1, 2 }
            : m_options.layout == 1             ? QList<int> { 0, 2 }
                                                : QList<int> { 0, 1 });
    m_engine->recordCount << 1;

    // The engine calls these on the printing thread.
    connect(m_engine.get(), &TReportEngine::setValue, this, &TErgoEventReport::reportValue,
        Qt::DirectConnection);
    // The slot paints through references that belong to the engine, so it must finish before the
    // signal returns; a queued call would come too late.
    connect(m_engine.get(), &TReportEngine::drawing, this, &TErgoEventReport::reportDrawing,
        Qt::DirectConnection);
    connect(m_engine.get(), &TReportEngine::pageOverlay, this, &TErgoEventReport::reportOverlay,
        Qt::DirectConnection);

    // Checked before the two steps below, which use the event index without testing it again.
    if (!study || !study->m_events || eventIndex < 0 || eventIndex >= study->m_events->count())
        throw std::runtime_error("No such event to print");
    buildValues(*study, eventIndex);
    computeEventEcg(*study, eventIndex);
}

TErgoEventReport::~TErgoEventReport() = default;

QString TErgoEventReport::eventInfo(const TStudy& study, const TEvent& event) const
{
    const auto* p = dynamic_cast<const TProtocol*>(study.m_protocol.get());
    const int s = eventStage(p, event.position, event.duration);
    // An event that belongs to no stage leaves the line empty.
    if (s < 0)
        return QString();
    QString name;
    switch (p->stage(s).phase()) {
    case TStage::Rest:
        name = tr("Rest");
        break;
    case TStage::Exercise:
        name = tr("Exercise");
        break;
    case TStage::Recovery:
        name = tr("Recovery");
        break;
    default:
        break;
    }
    const TReportValues values(&study, &m_options, nullptr, nullptr, m_workloadUnits);
    // The first call fills %1 and %2 together, and the following ones each take the lowest number
    // left. Rate and pressures are cut to whole numbers.
    return tr("%1 - %2 - HR: %3 - BP: %4/%5")
        .arg(name, values.stageLoad(s, true))
        .arg(static_cast<int>(perStage(study, "BPMPerStage", s)))
        .arg(static_cast<int>(perStage(study, "sysBPPerStage", s)))
        .arg(static_cast<int>(perStage(study, "diaBPPerStage", s)));
}

void TErgoEventReport::buildValues(const TStudy& study, int eventIndex)
{
    const TEvent* event = study.m_events->at(eventIndex);
    // These keys must match the names the template asks for exactly, since reportValue does a
    // plain lookup.
    m_values.insert("demo/patient/lastName", QString::fromUtf8(study.property("patient/lastName")));
    m_values.insert(
        "demo/patient/firstName", QString::fromUtf8(study.property("patient/firstName")));
    m_values.insert("eventDescription", QString::fromStdString(event->description));
    const QDateTime date
        = QDateTime::fromString(QString::fromStdString(study.studyDateTime()), "yyyyMMddHHmmss");
    m_values.insert("studyDateTime", date.isValid() ? date.toString("dd/MM/yyyy") : QString());
    m_values.insert("eventInfo", eventInfo(study, *event));
    QStringList filters;
    if (m_options.notchFilter)
        filters << tr("notch 50hz");
    if (m_options.lowPassFilter)
        filters << tr("muscle noise");
    if (m_options.baselineFilter)
        filters << tr("baseline fix");
    m_values.insert("ecgFilters", filters.isEmpty() ? tr("none") : filters.join(", "));
    m_values.insert("timeScale", QString::number(m_options.timeScale, 'g', 3));
    m_values.insert("ampScale", QString::number(static_cast<int>(m_options.ampScale)));
    // The "%1" stays in the text for SignalGraphic, which puts in the rate measured on the page.
    m_heartRateText = tr("HR %1 bpm");
}

void TErgoEventReport::computeEventEcg(TStudy& study, int eventIndex)
{
    TEcgFile* ecg = study.m_ecgFile.get();
    if (!ecg)
        throw std::runtime_error("The study has no ECG to print");
    double t = study.m_events->at(eventIndex)->position;
    const double d = ecg->duration();
    // The same shift as in ecgSlot: an event at 100 s of a 105 s recording starts the page at 94
    // s.
    if (d >= kExcerpt && d - t < kExcerpt)
        t = d - kExcerpt;
    m_eventStart = t;

    // The filter set lives only for this call, which is why the samples are copied out below.
    TIirFilterSet filters(ecg, study.m_beatFile.get());
    filters.setMains("50hz");
    filters.setLowPass("40hz");
    filters.build(m_options.notchFilter, m_options.lowPassFilter, m_options.baselineFilter);
    TSignal* output = filters.output();
    const int n = output->channelCount();
    const int rate = output->samplingRate();
    // At least 1, because the block size is a divisor below.
    const int block = std::max(1, output->blockSize());
    const int first = output->secondsToSamples(t);
    const int length = output->secondsToSamples(kExcerpt);
    // Ten blocks as a rule, but never fewer samples than the page shows.
    const int blocks = std::max(10, (length + block - 1) / block);
    // The capacity is a whole number of blocks, rounded up. For 5500 samples, blocks of 250 need
    // 22 and hold exactly 5500, while blocks of 1000 would need 6 and get the minimum of 10.
    m_eventSignal = std::make_unique<TShortRingSignal>(block, blocks * block, n, rate);
    // Resolution and range are taken over before any samples go in, so that the copy is scaled
    // like its source.
    m_eventSignal->setResolution(output->resolution());
    m_eventSignal->setRange(output->gainMin(), output->gainMax());
    std::vector<std::vector<double>> samples(n, std::vector<double>(length));
    std::vector<double*> pointers(n);
    for (int c = 0; c < n; ++c) {
        m_eventSignal->channel(c)->setName(output->channel(c)->name());
        // The pointers lead into the channel buffers, which must not be resized before the append
        // below.
        output->getSamples(c, first, length, samples[c].data());
        pointers[c] = samples[c].data();
    }
    if (length > 0)
        m_eventSignal->appendChannelsDouble(pointers.data(), length);
    // Past the recording's end the page reads zeros, which no average may take.
    const int recorded = std::clamp(output->length() - first, 0, length);

    m_eventBeats = std::make_unique<TMemoryBeatList>(m_eventSignal.get(), kBeatCapacity);
    if (m_options.showAverage)
        m_eventAverage = std::make_unique<TAverageBeat>(m_eventSignal.get(), kAverageWindow);
    if (TBeatFile* beats = study.m_beatFile.get()) {
        TBeat beat;
        // The search starts early so that the list also holds beats just before the page. Shifting
        // a beat in the body does not upset the end test, because getNext loads a fresh beat
        // before its start time is compared.
        for (bool ok = beats->findFirstAfter(t - kBeatsBefore, beat);
             ok && beat.startTime < t + kExcerpt; ok = beats->getNext(beat.index, beat)) {
            if (!beat.valid)
                continue;
            // From here the beat counts from the page start, like the copied signal; both the list
            // and segmentInside depend on that.
            beat.shiftTime(-t);
            m_eventBeats->append(beat);
            // A segment reaching past the page would average in zeros.
            if (m_eventAverage && segmentInside(beat, n, rate, recorded))
                m_eventAverage->addBeat(beat);
        }
    }
    // Averaged now, so the printing thread only reads it.
    if (m_eventAverage)
        m_eventAverage->recompute();

    // The trend is read 5 s into the page, near its middle, and multiplied by ten: 0.12 prints as
    // +1.2. A missing trend gives 0, which SignalGraphic does not print.
    for (int c = 0; c < n; ++c) {
        const auto* st = study.m_results ? dynamic_cast<const TResultTrend*>(study.m_results->find(
                             ("STLevelTrend(" + std::to_string(c) + ")").c_str()))
                                         : nullptr;
        m_stValues.append(st ? st->valueAt(t + 5.0) * 10.0 : 0.0);
    }
}

QFuture<bool> TErgoEventReport::printAsync()
{
    return QtConcurrent::run([this] { return printTask(); });
}

bool TErgoEventReport::printTask()
{
    // A standard exception becomes a false result, so whoever holds the future sees a failed print
    // as a plain value.
    try {
        return printOnDefaultPrinter(*m_engine);
    } catch (const std::exception&) {
        return false;
    }
}

void TErgoEventReport::reportValue(int&, QString& paramName, QVariant& paramValue, int)
{
    // Names without an entry leave the engine's value as it was.
    const auto it = m_values.constFind(paramName);
    if (it != m_values.constEnd())
        paramValue = it.value();
}

void TErgoEventReport::reportOverlay(QPainter&, QRect&, int) { }

void TErgoEventReport::reportDrawing(
    int&, QString& paramName, QPainter& painter, QRect& bounds, int)
{
    if (!paramName.startsWith("ecgGraphic/"))
        return;
    // The copied signal already begins at the page start, so a single event at time 0 stands in
    // for the study's list and column offsets count from there.
    const QList<TReportEvent> atStart { TReportEvent { 0.0, QString() } };
    const TEcgSlot slot = ecgSlot(paramName.mid(11), 0, m_options, atStart, *m_eventSignal);
    // A fresh graphic for each slot borrows the members for this one call. An unknown slot name
    // leaves its rows empty, so only the paper is drawn.
    SignalGraphic graphic;
    graphic.signal = m_eventSignal.get();
    graphic.beats = m_eventBeats.get();
    graphic.averageBeat = m_eventAverage.get();
    graphic.startTime = slot.start;
    graphic.timeScale = m_options.timeScale;
    graphic.ampScale = m_options.ampScale;
    graphic.setChannels(slot.rows);
    graphic.showAverage = m_options.showAverage && m_eventAverage;
    graphic.showRRIntervals = slot.rrRuler;
    graphic.showCalibration = slot.calibration;
    graphic.heartRateText = m_heartRateText;
    // Channels beyond the sixteen that SignalGraphic holds are ignored by the setter, so the loop
    // needs no limit of its own.
    for (int c = 0; c < m_stValues.size(); ++c)
        graphic.setChannelValue(c, m_stValues.at(c));
    graphic.draw(painter, bounds);
}
