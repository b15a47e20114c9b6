#include "EcgReviewWindow.h"

#include "ReportDialog.h"
#include "StudyDialog.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatDelineator.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TDisplayMenu.h"
#include "TEcgFile.h"
#include "THeartRateReadout.h"
#include "TIirFilterSet.h"
#include "TRestingMeasurements.h"
#include "TReviewAnnotations.h"
#include "TReviewSignalSource.h"
#include "TStoreMessages.h"
#include "TStudy.h"
#include "TStudyStorage.h"
#include "TTraceControls.h"
#include "ui_EcgReviewWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <exception>

namespace {

const char* const SettingsGroup = "EcgReviewWindow";
constexpr double AverageWindow = 20.0;
constexpr int AverageTickMs = 200;
constexpr int FirstMeasurementMs = 50;

// The four cursors of the beat display that this tab uses, with their results
// in the order TResultSet::setMeasurement takes them.
struct TCursorResult
{
    int cursor;
    TResult* TResultSet::*result;
};
const TCursorResult CursorResults[] = {
    { QBeatDisplay::POn, &TResultSet::m_POnset },
    { QBeatDisplay::QrsOn, &TResultSet::m_QRSOnset },
    { QBeatDisplay::QrsOff, &TResultSet::m_QRSOffset },
    { QBeatDisplay::TOff, &TResultSet::m_TOffset },
};

} // namespace

EcgReviewWindow::EcgReviewWindow(QWidget* parent, TStudy* study)
    : QMainWindow(parent)
    , m_study(study)
    , m_ui(std::make_unique<Ui::EcgReviewWindow>())
{
    m_ui->setupUi(this);

    const QDateTime when
        = QDateTime::fromString(QString::fromStdString(m_study->studyDateTime()), "yyyyMMddHHmmss");
    setWindowTitle(QString("%1, %2 - %3")
                       .arg(QString::fromUtf8(m_study->property("patient/lastName")),
                           QString::fromUtf8(m_study->property("patient/firstName")),
                           QLocale::system().toString(when, QLocale::ShortFormat)));

    TEcgFile* samples = m_study->m_ecgFile.get();
    m_filters = std::make_unique<TIirFilterSet>(samples, m_study->m_beatFile.get());
    m_filters->setMains("50hz");
    m_filters->setLowPass("40hz");
    try {
        m_filters->build(true, true, true);
    } catch (const std::exception& e) {
        // The stages before the failing one stay: the recording is still shown.
        const QString text = QString::fromUtf8(e.what());
        QTimer::singleShot(
            0, this, [this, text] { QMessageBox::warning(this, tr("Warning"), text); });
    }

    m_averageBeat = std::make_unique<TAverageBeat>(m_filters->output(), AverageWindow);

    QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    browser->setSignal(m_filters->output());
    browser->setBeatList(m_study->m_beatFile.get());
    browser->setAverageBeat(m_averageBeat.get());
    m_outOfRange = std::make_unique<TReviewSignalSource>(samples);
    browser->setOutOfRangeSource(m_outOfRange.get());

    TDisplayMenuVariant variant;
    variant.schemes = TDisplayMenuVariant::Schemes::Toggled;
    variant.doublePanel = false;
    variant.beforeAverageBeatShown
        = [this] { updateAverageBeat(m_averageBeat.get(), m_study->m_beatFile.get()); };
    m_traces = std::make_unique<TTraceControls>(
        this, TTraceButtons::of(*m_ui), std::move(variant), browser);
    m_traces->setChannels(samples); // extra leads (CM5, CR5) start hidden

    m_ui->beatDisplay->setAverageBeat(m_averageBeat.get());

    if (!loadMeasurements())
        QTimer::singleShot(FirstMeasurementMs, this, &EcgReviewWindow::firstMeasurement);

    browser->setMouseMode(QSignalBrowseDisplay::MouseCaliper);
    m_averageDirty = true;

    connect(
        browser, &QSignalBrowseDisplay::startTimeChanged, this, &EcgReviewWindow::startTimeChanged);
    connect(
        m_ui->beatDisplay, &QBeatDisplay::cursorChanged, this, &EcgReviewWindow::storeMeasurements);

    m_averageTimer = new QTimer(this);
    m_averageTimer->setInterval(AverageTickMs);
    connect(m_averageTimer, &QTimer::timeout, this, &EcgReviewWindow::averageTick);
    m_averageTimer->start();

    TReviewAnnotationWidgets widgets;
    widgets.treeEvents = m_ui->treeEvents;
    widgets.btnAddEvent = m_ui->btnAddEvent;
    widgets.btnRemoveEvent = m_ui->btnRemoveEvent;
    widgets.textConclusion = m_ui->textConclusion;
    widgets.listPredefinedText = m_ui->listPredefinedText;
    widgets.btnPredefinedAdd = m_ui->btnPredefinedAdd;
    widgets.btnPredefinedRemove = m_ui->btnPredefinedRemove;
    widgets.btnPredefinedUp = m_ui->btnPredefinedUp;
    widgets.btnPredefinedDown = m_ui->btnPredefinedDown;
    widgets.chkPredefinedAlphaSort = m_ui->chkPredefinedAlphaSort;
    m_annotations = std::make_unique<TReviewAnnotations>(
        this, widgets, m_study, [browser] { return browser->startTime(); },
        [browser](double t) { browser->setStartTime(t); });
    m_ui->treeEvents->setColumnWidth(0, 50);
    m_ui->treeEvents->setColumnWidth(1, 250);

    loadSettings();
    updateInfo();
}

EcgReviewWindow::~EcgReviewWindow()
{
    saveConclusion();
    saveSettings();
    m_averageTimer->stop();
    // The displays hold the filters' output and the average: let go of them first.
    QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    browser->setAverageBeat(nullptr);
    browser->setSignal(nullptr);
    browser->setBeatList(nullptr);
    browser->setOutOfRangeSource(nullptr);
    m_ui->beatDisplay->setAverageBeat(nullptr);
    m_annotations.reset();
    m_traces.reset();
    m_averageBeat.reset();
    m_filters.reset();
}

void EcgReviewWindow::resizeEvent(QResizeEvent* /*event*/) { }

void EcgReviewWindow::closeEvent(QCloseEvent* event)
{
    saveConclusion();
    QMainWindow::closeEvent(event);
}

int EcgReviewWindow::channelCount() const
{
    const TEcgFile* samples = m_study->m_ecgFile.get();
    return samples ? samples->channelCount() : 0;
}

TDisplayMenu* EcgReviewWindow::displayMenu() const
{
    return m_traces->menu();
}

bool EcgReviewWindow::hexaxialOrder() const
{
    return m_traces->menu()->hexaxialOrder();
}

void EcgReviewWindow::updateAverageBeat(TAverageBeat* average, TBeatList* beats)
{
    average->reset(false);
    if (!beats)
        return;
    const QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    const double end = browser->startTime() + browser->visibleDuration();
    const double from = end - average->window();
    TBeat beat;
    bool found = beats->findFirstAfter(from, beat);
    while (found && beat.startTime < end) {
        if (beat.valid)
            average->addBeat(beat);
        found = beats->getNext(beat.index, beat);
    }
}

void EcgReviewWindow::averageTick()
{
    if (!m_averageDirty)
        return;
    updateAverageBeat(m_averageBeat.get(), m_study->m_beatFile.get());
    m_ui->ecgDisplay1->refresh();
    m_ui->beatDisplay->refresh();
    m_averageDirty = false;
}

void EcgReviewWindow::startTimeChanged()
{
    // Or'ed in: a pending rebuild after a filter change must not be dropped.
    const bool shown = m_traces->menu()->display(0)->isAverageBeatVisible()
        || m_ui->tabs->currentWidget() == m_ui->tabMeasurements;
    m_averageDirty = m_averageDirty || shown;
    updateInfo();
}

void EcgReviewWindow::updateInfo()
{
    const double t = m_ui->ecgDisplay1->startTime();
    const int whole = t > 0.0 ? static_cast<int>(t) : 0;
    m_ui->lblTotalElapsedTime->setText(QString::asprintf("%2d:%2.2d", whole / 60, whole % 60));
    TBeatList* beats = m_study->m_beatFile.get();
    TBeat beat;
    if (!beats || !beats->findFirstAfter(t, beat)) {
        m_ui->lblHR->setText("---");
        return;
    }
    const int hr = THeartRateReadout::heartRateOf(beat.globalValue(TBeat::GlobalMeanRr));
    if (hr > 0)
        m_ui->lblHR->setText(QString::number(hr));
}

void EcgReviewWindow::rebuildFilters()
{
    try {
        const TFilterChoice chosen = m_traces->filters();
        m_filters->build(chosen.notch, chosen.lowPass, chosen.baseline);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, tr("Warning"), QString::fromUtf8(e.what()));
    }
    TSignal* output = m_filters->output();
    m_averageBeat->setSignal(output);
    m_averageDirty = true;
    m_ui->ecgDisplay1->setSignal(output);
    m_ui->ecgDisplay1->refresh();
    m_ui->beatDisplay->refresh();
}

void EcgReviewWindow::setHexaxialOrder(bool on)
{
    m_traces->menu()->setHexaxialOrder(on);
}

QMenu* EcgReviewWindow::showDisplayMenu(const QPoint& globalPos)
{
    return m_traces->menu()->showDisplayMenu(0, globalPos);
}

void EcgReviewWindow::refreshEvents()
{
    m_annotations->refreshEvents();
}

void EcgReviewWindow::saveConclusion()
{
    if (m_annotations)
        m_annotations->saveConclusion();
}

// Measurements.

bool EcgReviewWindow::loadMeasurements()
{
    TResultSet* results = m_study->m_results.get();
    const int channel = TRestingMeasurements::storedChannel(
        results->m_measurementChannel->m_value, channelCount());
    if (channel < 0)
        return false;
    m_ui->beatDisplay->setChannel(channel);
    m_lead = channel;

    const int rate = m_averageBeat->signal() ? m_averageBeat->signal()->samplingRate() : 0;
    const double ref = rate > 0 ? double(m_averageBeat->preSamples()) / rate : 0.0;
    const double segment = rate > 0 ? double(m_averageBeat->segmentLength()) / rate : 0.0;
    bool complete = true;
    for (const TCursorResult& c : CursorResults) {
        const double cursor
            = TRestingMeasurements::cursorPosition((results->*c.result)->m_value, ref, segment);
        // Hand-placed cursors are kept even when another one is unset.
        m_ui->beatDisplay->setCursorPosition(c.cursor, cursor);
        complete = complete && cursor > 0.0;
    }
    m_ui->beatDisplay->refresh();
    return complete;
}

void EcgReviewWindow::firstMeasurement()
{
    // Measure on the beats of the first page, not on an average of none.
    if (m_averageDirty)
        averageTick();
    autoMeasure(true);
}

void EcgReviewWindow::autoMeasure(bool onlyUnset)
{
    TSignal* signal = m_averageBeat->signal();
    const int rate = signal ? signal->samplingRate() : 0;
    // An average of no beats has nothing to measure and no RR to bound the search.
    if (rate > 0 && m_averageBeat->beatCount() > 0) {
        const TVector wave = m_averageBeat->channelAverage(m_lead);
        const double meanRR = m_averageBeat->meanRR();
        int limit = static_cast<int>(rate * meanRR);
        if (meanRR <= 0.0 || limit <= 0)
            limit = m_averageBeat->segmentLength();
        TBeatDelineator delineator;
        delineator.delineate(wave, rate, m_averageBeat->preSamples(), limit);
        const int points[] = { delineator.pOnset(), delineator.qrsOnset(), delineator.qrsOffset(),
            delineator.tOffset() };
        for (int i = 0; i < 4; ++i) {
            const int cursor = CursorResults[i].cursor;
            // A point not found keeps what the cursor had.
            if (points[i] <= 0)
                continue;
            if (onlyUnset && m_ui->beatDisplay->cursorPosition(cursor) > 0.0)
                continue;
            m_ui->beatDisplay->setCursorPosition(cursor, double(points[i]) / rate);
        }
        m_ui->beatDisplay->refresh();
    }
    storeMeasurements();
}

void EcgReviewWindow::storeMeasurements()
{
    TResultSet* results = m_study->m_results.get();
    TSignal* signal = m_averageBeat->signal();
    const int rate = signal ? signal->samplingRate() : 0;
    const double ref = rate > 0 ? double(m_averageBeat->preSamples()) / rate : 0.0;
    double points[4];
    for (int i = 0; i < 4; ++i)
        points[i] = TRestingMeasurements::storedPosition(
            m_ui->beatDisplay->cursorPosition(CursorResults[i].cursor), ref);
    results->setMeasurement(m_lead, points[0], points[1], points[2], points[3]);

    const int length = m_averageBeat->segmentLength();
    const int on = TRestingMeasurements::sampleIndex(
        m_ui->beatDisplay->cursorPosition(QBeatDisplay::QrsOn), rate, length);
    const int off = TRestingMeasurements::sampleIndex(
        m_ui->beatDisplay->cursorPosition(QBeatDisplay::QrsOff), rate, length);
    if (on <= 0 || off <= on) {
        results->setQrsAxis(TRestingMeasurements::NoAxis);
    } else if (m_averageBeat->beatCount() > 0) {
        results->setQrsAxis(qrsAxis(on, off));
    }
    // An empty average (no beats on the page) would give 0 s and 0 degrees:
    // the stored values stay until there are beats to measure.
    if (m_averageBeat->beatCount() > 0)
        results->setMeanRr(m_averageBeat->meanRR());
}

double EcgReviewWindow::qrsAxis(int onset, int offset)
{
    const TEcgFile* samples = m_study->m_ecgFile.get();
    const TChannel* leadI = samples ? samples->findChannel("I") : nullptr;
    const TChannel* leadIII = samples ? samples->findChannel("III") : nullptr;
    if (!leadI || !leadIII)
        return TRestingMeasurements::NoAxis;
    const TVector a = m_averageBeat->channelAverage(leadI->index());
    const TVector b = m_averageBeat->channelAverage(leadIII->index());
    return TRestingMeasurements::qrsAxis(a, b, onset, offset);
}

QMenu* EcgReviewWindow::showBeatMenu(QBeatDisplay* display, const QPoint& /*globalPos*/)
{
    if (!m_beatMenu) {
        m_beatMenu = new QMenu(this);
        m_beatMenu->setTitle(tr("Measurement lead"));
    } else {
        m_beatMenu->clear();
    }
    const TEcgFile* samples = m_study->m_ecgFile.get();
    for (int c = 0; c < channelCount(); ++c) {
        QAction* lead = m_beatMenu->addAction(QString::fromUtf8(samples->channel(c)->name()));
        lead->setData(c);
        lead->setCheckable(true);
        lead->setChecked(c == m_lead);
        connect(lead, &QAction::triggered, this, [this, display, c] {
            display->setChannel(c);
            m_lead = c;
            display->refresh();
            storeMeasurements();
        });
    }
    m_beatMenu->addSeparator();
    QAction* automatic = m_beatMenu->addAction(tr("Auto measurement"));
    connect(automatic, &QAction::triggered, this, [this] { autoMeasure(); });
    return m_beatMenu;
}

// Settings.

void EcgReviewWindow::loadSettings()
{
    QSettings settings;
    m_annotations->loadSettings(settings, SettingsGroup);
    m_traces->menu()->loadSettings(settings, SettingsGroup);
    const double stored = m_study->m_results->m_measurementChannel->m_value;
    if (TRestingMeasurements::storedChannel(stored, channelCount()) < 0) {
        const QString name
            = settings.value(QString("%1/MeasurementLead").arg(SettingsGroup)).toString();
        const TEcgFile* samples = m_study->m_ecgFile.get();
        const TChannel* lead = name.isEmpty() || !samples
            ? nullptr
            : samples->findChannel(name.toUtf8().constData());
        if (lead) {
            m_lead = lead->index();
            m_ui->beatDisplay->setChannel(m_lead);
        }
    }
}

void EcgReviewWindow::saveSettings()
{
    QSettings settings;
    m_annotations->saveSettings(settings, SettingsGroup);
    const TEcgFile* samples = m_study->m_ecgFile.get();
    if (samples && m_lead >= 0 && m_lead < channelCount())
        settings.setValue(QString("%1/MeasurementLead").arg(SettingsGroup),
            QString::fromUtf8(samples->channel(m_lead)->name()));
    // Last: the menu writes the file and reports a failure, for all of these.
    m_traces->menu()->saveSettings(settings, SettingsGroup);
}

// Slots.

void EcgReviewWindow::on_ecgDisplay1_customContextMenuRequested(const QPoint& pos)
{
    m_traces->menu()->popup(0, pos);
}

void EcgReviewWindow::on_beatDisplay_customContextMenuRequested(const QPoint& pos)
{
    const QPoint global = m_ui->beatDisplay->mapToGlobal(pos);
    showBeatMenu(m_ui->beatDisplay, global)->popup(global);
}

void EcgReviewWindow::on_btnSpeed12_clicked()
{
    m_traces->applySpeed();
}

void EcgReviewWindow::on_btnSpeed25_clicked()
{
    m_traces->applySpeed();
}

void EcgReviewWindow::on_btnSpeed50_clicked()
{
    m_traces->applySpeed();
}

void EcgReviewWindow::on_btnAmp5_clicked()
{
    m_traces->applyGain();
}

void EcgReviewWindow::on_btnAmp10_clicked()
{
    m_traces->applyGain();
}

void EcgReviewWindow::on_btnAmp20_clicked()
{
    m_traces->applyGain();
}

void EcgReviewWindow::on_btnFilterNotch_clicked()
{
    rebuildFilters();
}

void EcgReviewWindow::on_btnFilterLowpass_clicked()
{
    rebuildFilters();
}

void EcgReviewWindow::on_btnFilterBaseline_clicked()
{
    rebuildFilters();
}

void EcgReviewWindow::on_btnStudyData_clicked()
{
    saveConclusion();
    StudyDialog dialog(this, studyStorage->getStudyInfo(m_study));
    if (dialog.exec() != QDialog::Accepted)
        return;
    studyStorage->setStudyInfo(m_study, dialog.studyInfo());
    try {
        studyStorage->saveStudy(m_study);
    } catch (const std::exception& e) {
        // The edits stay in the open study; the main window saves it again at the end.
        QMessageBox::warning(this, tr("Warning"), TStoreMessages::text(e));
    }
}

void EcgReviewWindow::on_btnReport_clicked()
{
    saveConclusion();
    const QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    ReportDialog dialog(this, m_study);
    dialog.setStartTime(browser->startTime());
    dialog.setFilters(m_filters->mainsOn(), m_filters->lowPassOn(), m_filters->baselineOn());
    dialog.setSpeed(browser->speed());
    dialog.setAmplitude(browser->gain());
    dialog.setHexaxialOrder(hexaxialOrder());
    dialog.exec();
}

void EcgReviewWindow::on_btnPredefinedAdd_clicked()
{
    if (m_annotations)
        m_annotations->addPhrase();
}

void EcgReviewWindow::on_btnPredefinedRemove_clicked()
{
    if (m_annotations)
        m_annotations->removePhrase();
}

void EcgReviewWindow::on_btnPredefinedUp_clicked()
{
    if (m_annotations)
        m_annotations->movePhraseUp();
}

void EcgReviewWindow::on_btnPredefinedDown_clicked()
{
    if (m_annotations)
        m_annotations->movePhraseDown();
}

void EcgReviewWindow::on_chkPredefinedAlphaSort_toggled(bool checked)
{
    if (m_annotations)
        m_annotations->setAlphaSort(checked);
}

void EcgReviewWindow::on_listPredefinedText_doubleClicked(const QModelIndex& index)
{
    if (m_annotations)
        m_annotations->usePhrase(index);
}

void EcgReviewWindow::on_btnAddEvent_clicked()
{
    if (m_annotations)
        m_annotations->addEvent();
}

void EcgReviewWindow::on_btnRemoveEvent_clicked()
{
    if (m_annotations)
        m_annotations->removeEvent();
}

void EcgReviewWindow::on_treeEvents_itemDoubleClicked(QTreeWidgetItem* item, int column)
{
    if (m_annotations)
        m_annotations->eventDoubleClicked(item, column);
}

void EcgReviewWindow::on_treeEvents_currentItemChanged(
    QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/)
{
    if (m_annotations)
        m_annotations->currentEventChanged(current);
}

void EcgReviewWindow::on_treeEvents_itemChanged(QTreeWidgetItem* item, int column)
{
    if (m_annotations)
        m_annotations->eventChanged(item, column);
}
