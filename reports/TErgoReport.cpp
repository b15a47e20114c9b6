/*
 * Fills a band template with one study's data and sends it to a printer or a PDF file. Both
 * outputs run prepare first, which loads the template, gathers the events marked for printing and
 * matches pages with record counts. While the engine renders, its signals come back to the slots
 * here: text fields are answered from m_values, and graphic fields are drawn straight from the
 * study, chosen by field name. The study and the options are therefore still read during
 * rendering, not just in prepare.
 */
#include "TErgoReport.h"

#include "MultiPlotGraphic.h"
#include "PlotGraphic.h"
#include "SignalGraphic.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TEcgFile.h"
#include "TEcgSlot.h"
#include "TEventList.h"
#include "TIirFilterSet.h"
#include "TProtocol.h"
#include "TReportEngine.h"
#include "TReportPrinter.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TStudy.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const char* const kLoadError = "Cannot load report resource file";

// Null without results or when the entry found is of another type, since dynamic_cast gives null
// then. Callers test for null.
const TResultTrend* trend(const TStudy& study, const std::string& name)
{
    return study.m_results ? dynamic_cast<const TResultTrend*>(study.m_results->find(name.c_str()))
                           : nullptr;
}

const TResultArray* array(const TStudy& study, const std::string& name)
{
    return study.m_results ? dynamic_cast<const TResultArray*>(study.m_results->find(name.c_str()))
                           : nullptr;
}

// Appends to x and y without clearing them. A null trend adds nothing, so its plot is still drawn,
// with no points.
void points(const TResultTrend* t, std::vector<double>& x, std::vector<double>& y)
{
    if (!t)
        return;
    for (int i = 0; i < t->count(); ++i) {
        x.push_back(t->x(i));
        y.push_back(t->y(i));
    }
}

} // namespace

void drawCentredImage(QPainter& painter, const QRect& bounds, const QString& file)
{
    if (file.isEmpty())
        return;
    const QImage image(file);
    if (image.isNull())
        return;
    // One side fills the field and the other may fall short: a 400 × 100 image in a 200 × 100
    // field becomes 200 × 50. With the field's top at 0 it starts at row 99 / 2 - 25 = 24.
    const QImage scaled
        = image.scaled(bounds.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int x = (bounds.left() + bounds.right()) / 2 - scaled.width() / 2;
    const int y = (bounds.top() + bounds.bottom()) / 2 - scaled.height() / 2;
    painter.drawImage(QPoint(x, y), scaled);
}

// The study is dereferenced here and must not be null. The measurements are taken once, so beats
// changed later do not alter them. m_values is declared last in the class, so the measurements and
// units passed to it are already filled.
TErgoReport::TErgoReport(TStudy* study)
    : m_study(study)
    , m_engine(std::make_unique<TReportEngine>())
    , m_measurements(beatMeasurements(*study))
    , m_workloadUnits(configuredWorkloadUnits())
    , m_values(study, &m_options, &m_events, &m_measurements, m_workloadUnits)
{
    registerReportResources();
    // The value slots answer by writing to reference arguments. That needs direct calls, so the
    // engine has to emit from the thread this report lives in.
    connect(m_engine.get(), &TReportEngine::setValue, this, &TErgoReport::reportValue);
    connect(m_engine.get(), &TReportEngine::setValueImage, this, &TErgoReport::reportImage);
    connect(m_engine.get(), &TReportEngine::drawing, this, &TErgoReport::reportDrawing);
    connect(m_engine.get(), &TReportEngine::pageOverlay, this, &TErgoReport::reportOverlay);
    connect(m_engine.get(), &TReportEngine::progress, this, &TErgoReport::progress);
}

TErgoReport::~TErgoReport() = default;

// Stage counts in prepare come from the study's own protocol, not from this planned one.
void TErgoReport::setProtocol(const TProtocol* planned)
{
    m_protocol = planned;
    m_values.setPlannedProtocol(planned);
}

// A layout outside 0 to 2 gives an empty name, which prepare turns into the load error.
QString TErgoReport::templateName() const
{
    const std::string type = m_study->property("studyType");
    if (m_options.layout < 0 || m_options.layout > 2)
        return QString();
    if (type == "ECG") {
        if (m_options.model == 1)
            return ":/res/ecgReportTracesOnly.xml";
        // Layouts 0, 1 and 2 select ecgreport1.xml, ecgreport2.xml and ecgreport3.xml.
        return QStringLiteral(":/res/ecgreport%1.xml").arg(m_options.layout + 1);
    }
    if (type == "Tilt test")
        return ":/res/tilttestreport1.xml";
    // Any study type not matched above, an empty one included, is reported as a stress test.
    return ":/res/stressreport1.xml";
}

void TErgoReport::prepare()
{
    // Every call starts from the template as stored, so a second one changes nothing.
    m_events.clear();
    // The counts are appended below, so leftovers from an earlier call would stand in front and
    // shift the new ones to the wrong pages.
    m_engine->recordCount.clear();
    const QString file = templateName();
    if (file.isEmpty() || !m_engine->loadTemplate(file))
        throw std::runtime_error(kLoadError);

    if (m_study->m_events)
        for (int i = 0; i < m_study->m_events->count(); ++i) {
            const TEvent* e = m_study->m_events->at(i);
            if (e->print)
                m_events.append(
                    { e->position, QString::fromStdString(e->description), e->duration });
        }
    // Stable, so events at the same time keep the study's order.
    std::stable_sort(m_events.begin(), m_events.end(),
        [](const TReportEvent& a, const TReportEvent& b) { return a.time < b.time; });

    const int n = m_events.size();
    const auto* protocol = dynamic_cast<const TProtocol*>(m_study->m_protocol.get());
    // Without a protocol there are no stages, and the stage page gets a record count of 0.
    const int stages = protocol ? protocol->stageCount() : 0;
    const int layout = m_options.layout;
    QList<int>& counts = m_engine->recordCount;
    const std::string type = m_study->property("studyType");
    // Traces only: the layout picks one of pages 0 to 2 and the other two go. That page repeats
    // once per event.
    if (type == "ECG" && m_options.model == 1) {
        m_engine->removePages(layout == 0 ? QList<int> { 1, 2 }
                : layout == 1             ? QList<int> { 0, 2 }
                                          : QList<int> { 0, 1 });
        if (n == 0)
            m_events.append({ m_options.startTime, QString() });
        counts << m_events.size();
    } else if (type == "ECG" || type == "Tilt test") {
        // Counts follow page order, so a page is either given its count or removed. Here page 0
        // comes once for an ECG or once per stage for a tilt test, and page 1 once per event.
        counts << (type == "ECG" ? 1 : stages);
        if (n > 0)
            counts << n;
        else
            m_engine->removePages({ 1 });
    } else {
        // Of pages 2 to 4 only the one for the layout stays. Page 1 lies below them and keeps its
        // index for the removal further down.
        m_engine->removePages(layout == 0 ? QList<int> { 3, 4 }
                : layout == 1             ? QList<int> { 2, 4 }
                                          : QList<int> { 2, 3 });
        counts << stages;
        if (m_options.printTrendGraphics)
            counts << 1;
        else
            m_engine->removePages({ 1 });
        if (n > 0) {
            counts << n;
            m_engine->removePages({ m_engine->pageCount() - 1 });
        } else {
            // Without events two pages go from the end. pageCount is read again for the second,
            // because the first removal changed which page is last.
            m_engine->removePages({ m_engine->pageCount() - 1 });
            m_engine->removePages({ m_engine->pageCount() - 1 });
        }
    }
}

// A template that does not load throws out of prepare; it is not reported as false.
bool TErgoReport::print()
{
    prepare();
    return printOnDefaultPrinter(*m_engine);
}

bool TErgoReport::exportPdf(const QString& fileName)
{
    prepare();
    return m_engine->printToPdf(fileName, true);
}

// A name m_values does not know leaves paramValue as the engine passed it.
void TErgoReport::reportValue(int& recNo, QString& paramName, QVariant& paramValue, int)
{
    QString text;
    if (m_values.value(paramName, recNo, text))
        paramValue = text;
}

// No field is filled as an image value; logos and the signature are painted by reportDrawing.
void TErgoReport::reportImage(int&, QString&, QImage&, int) { }

void TErgoReport::reportOverlay(QPainter&, QRect&, int) { }

// Unknown names draw nothing. "plotTiltTest" has to be tested before the "plot" prefix, or it
// would reach drawTrend, which does not know it. The 11 characters cut off are "ecgGraphic/", so
// the slot lookup sees just the part after the slash.
void TErgoReport::reportDrawing(
    int& recNo, QString& paramName, QPainter& painter, QRect& bounds, int)
{
    if (paramName == "headerLogo")
        drawCentredImage(painter, bounds, m_options.logoFile);
    else if (paramName == "signatureImage")
        drawCentredImage(painter, bounds, m_options.signatureFile);
    else if (paramName == "brandLogo")
        drawCentredImage(painter, bounds, ":/res/logo-velmarix-report.png");
    else if (paramName.startsWith("ecgGraphic/"))
        drawEcg(paramName.mid(11), recNo, painter, bounds);
    else if (paramName == "plotTiltTest")
        drawTilt(painter, bounds);
    else if (paramName.startsWith("plot"))
        drawTrend(paramName, painter, bounds);
}

// Draws one ECG strip. The filters and the average are built anew for each field and are locals
// here, because the graphic holds plain pointers to them until draw returns.
void TErgoReport::drawEcg(const QString& name, int recNo, QPainter& painter, const QRect& bounds)
{
    TEcgFile* ecg = m_study->m_ecgFile.get();
    if (!ecg)
        return;
    const TEcgSlot slot = ecgSlot(name, recNo, m_options, m_events, *ecg);
    TIirFilterSet filters(ecg, m_study->m_beatFile.get());
    filters.setMains("50hz");
    filters.setLowPass("40hz");
    filters.build(m_options.notchFilter, m_options.lowPassFilter, m_options.baselineFilter);
    TSignal* signal = filters.output();

    std::unique_ptr<TAverageBeat> average;
    TBeatList* beats = m_study->m_beatFile.get();
    if (m_options.showAverage && beats) {
        average = std::make_unique<TAverageBeat>(signal, 20.0);
        // The average takes valid beats from a 20 s window that opens 5 s before the anchor: an
        // anchor at 60 s uses beats starting from 55 s up to, but not including, 75 s. An invalid
        // beat is skipped, yet the search still goes on from its index.
        const double from = slot.anchor - 5.0;
        TBeat beat;
        for (bool ok = beats->findFirstAfter(from, beat); ok && beat.startTime < from + 20.0;
             ok = beats->getNext(beat.index, beat))
            if (beat.valid)
                average->addBeat(beat);
    }

    SignalGraphic graphic;
    graphic.signal = signal;
    graphic.beats = beats;
    graphic.averageBeat = average.get();
    graphic.startTime = slot.start;
    graphic.timeScale = m_options.timeScale;
    graphic.ampScale = m_options.ampScale;
    graphic.setChannels(slot.rows);
    graphic.showAverage = m_options.showAverage;
    graphic.showRRIntervals = slot.rrRuler;
    graphic.showCalibration = slot.calibration;
    graphic.heartRateText = QCoreApplication::translate("TErgoReport", "HR %1 bpm");
    // Channels count from 0 in the order I, II, III, aVR.
    if (slot.invertAvr)
        graphic.setChannelInverted(3, true);
    for (int c = 0; c < std::min(ecg->channelCount(), int(TSignal::MaxChannels)); ++c) {
        // The ST value shown is the trend's 5 s into the strip, times 10: 0.12 becomes 1.2. A
        // channel without a trend shows 0.
        const TResultTrend* st = trend(*m_study, "STLevelTrend(" + std::to_string(c) + ")");
        graphic.setChannelValue(c, st ? st->valueAt(slot.start + 5.0) * 10.0 : 0.0);
    }
    graphic.draw(painter, bounds);
}

// Draws one trend over the whole recording, so plots placed below each other share a time scale.
// Only plotMETS turns the time labels on. An unknown name, or plotST without a channel, leaves the
// field empty.
void TErgoReport::drawTrend(const QString& name, QPainter& painter, const QRect& bounds)
{
    std::vector<double> x, y;
    PlotGraphic plot;
    plot.showXLabels = false;
    if (name == "plotHR") {
        points(trend(*m_study, "BPMTrend"), x, y);
        plot.style = PlotGraphic::Polyline;
        plot.setYFormat("%.0f");
        plot.setYRange(50, 200);
    } else if (name == "plotBP") {
        // Pairs of systolic and diastolic points, as far as both trends reach.
        const TResultTrend* sys = trend(*m_study, "sysBPTrend");
        const TResultTrend* dia = trend(*m_study, "diaBPTrend");
        const int count = sys && dia ? std::min(sys->count(), dia->count()) : 0;
        for (int i = 0; i < count; ++i) {
            // Each pair lies side by side, systolic at 2i and diastolic at 2i + 1, for the Pairs
            // style to join them.
            x.push_back(sys->x(i));
            y.push_back(sys->y(i));
            x.push_back(dia->x(i));
            y.push_back(dia->y(i));
        }
        plot.style = PlotGraphic::Pairs;
        plot.setYFormat("%.0f");
        plot.setYRange(50, 250);
    } else if (name == "plotDP") {
        points(trend(*m_study, "DPTrend"), x, y);
        plot.style = PlotGraphic::Points;
        plot.setYFormat("%.0f");
        plot.setYRange(0, 30000);
    } else if (name == "plotST") {
        const int c = m_values.stChannel();
        if (c < 0)
            return;
        points(trend(*m_study, "STLevelTrend(" + std::to_string(c) + ")"), x, y);
        plot.style = PlotGraphic::Polyline;
        plot.setYFormat("%.1f");
        plot.setYRange(-0.5, 0.5);
    } else if (name == "plotMETS") {
        points(trend(*m_study, "METSTrend"), x, y);
        plot.style = PlotGraphic::Polyline;
        plot.setYFormat("%.0f");
        // Reads y, so the points must be collected first.
        plot.setYRange(0, metsPlotTop(y));
        plot.showXLabels = true;
    } else {
        return;
    }
    plot.setData(x, y);
    plot.setXFormat("mm:ss");
    plot.setXRange(0, m_study->m_ecgFile ? m_study->m_ecgFile->duration() : 0.0);
    plot.draw(&painter, bounds);
}

double metsPlotTop(const std::vector<double>& values)
{
    // max_element on an empty vector would give an iterator that must not be read. Values up to
    // 7.2 give ceil(8.2) = 9, and no values give 1, so the axis still has a height.
    const double top = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    return std::max(0.0, std::ceil(top + 1.0));
}

// Always returns three series, empty where data is missing, so drawTilt can index them unchecked.
std::vector<TPlotSeries> tiltPlotSeries(const TStudy& study)
{
    std::vector<TPlotSeries> series(3);
    const auto* p = dynamic_cast<const TProtocol*>(study.m_protocol.get());
    // Time 0 is the end of stage 0. If that is 300 s, a heart rate at 290 s is dropped and one at
    // 360 s lands at 60. Without a protocol the base is 0.
    const double base = p ? p->stageEndTime(0) : 0.0;
    if (const TResultTrend* hr = trend(study, "BPMTrend"))
        for (int i = 0; i < hr->count(); ++i)
            if (hr->x(i) >= base) {
                series[0].x.push_back(hr->x(i) - base);
                series[0].y.push_back(hr->y(i));
            }
    const char* const pressures[] = { "sysBPPerStage", "diaBPPerStage" };
    for (int k = 0; k < 2; ++k) {
        const TResultArray* a = array(study, pressures[k]);
        // Pressures carry no times of their own; these come from the stage ends, so without a
        // protocol none are plotted.
        const int stored = a && p ? static_cast<int>(a->m_values.size()) : 0;
        for (int s = 0; s < stored; ++s) {
            series[k + 1].x.push_back(p->stageEndTime(s) - base);
            series[k + 1].y.push_back(a->at(s));
        }
    }
    return series;
}

void TErgoReport::drawTilt(QPainter& painter, const QRect& bounds)
{
    const std::vector<TPlotSeries> series = tiltPlotSeries(*m_study);
    MultiPlotGraphic plot;
    // Heart rate in gray, then both pressures in black, in the order tiltPlotSeries fills them.
    plot.addSeries(series[0].x, series[0].y, Qt::gray, false);
    plot.addSeries(series[1].x, series[1].y, Qt::black, true);
    plot.addSeries(series[2].x, series[2].y, Qt::black, true);
    plot.style = MultiPlotGraphic::Polylines;
    plot.xTimeFormat = "mm:ss";
    plot.yFormat = "%.0f";
    plot.setXRange(0, m_study->m_ecgFile ? m_study->m_ecgFile->duration() : 0.0);
    plot.setYRange(0, 200);
    plot.draw(&painter, bounds);
}
