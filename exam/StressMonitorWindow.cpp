#include "StressMonitorWindow.h"

#include "ElectrodeStatusWidget.h"
#include "QPlotGraphic.h"
#include "QSignalMonitorDisplay.h"
#include "TAcqDevice.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TDisplayMenu.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TEventList.h"
#include "TLeadLayout.h"
#include "TMonitorAverageBeatSource.h"
#include "TMonitorSignalSource.h"
#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TShortRingSignal.h"
#include "TStageLabels.h"
#include "TStagePrompts.h"
#include "TStageTable.h"
#include "TStatusOverlay.h"
#include "TStatusTick.h"
#include "TStoreMessages.h"
#include "TStudy.h"
#include "TStudyStorage.h"
#include "TTraceControls.h"
#include "TTrainingZone.h"
#include "TTrendPlotData.h"
#include "ui_StressMonitorWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double kPromptLead = 15.0; // seconds before a stage's planned end
constexpr double kEventLead = 5.0; // a marked event starts this long before the key press
constexpr double kEventLength = 7.0;
constexpr int kIconSize = TStatusOverlay::kIconSize;
constexpr int kBannerRight = 350; // the inoperative banner's left edge, from the frame's right

// The engine's fixed messages, so that the banner shows them translated.
const char* const kEngineMessages[] = {
    QT_TRANSLATE_NOOP(
        "StressMonitorWindow", "Communication with ergometer/treadmill device failed."),
    QT_TRANSLATE_NOOP("StressMonitorWindow", "Communication with ECG acquiring device failed."),
    QT_TRANSLATE_NOOP("StressMonitorWindow", "Write error"),
};

QString clockText(int seconds)
{
    return QString::asprintf("%2d:%2.2d", seconds / 60, seconds % 60);
}

} // namespace

void TStressMonitorListener::onData()
{
    m_window->onData();
}

void TStressMonitorListener::onRecordingStarted()
{
    m_window->onRecordingStarted();
}

void TStressMonitorListener::onStageResults()
{
    m_window->onStageResults();
}

void TStressMonitorListener::onError(const char* message)
{
    m_window->onEngineError(message);
}

StressMonitorWindow::StressMonitorWindow(QWidget* parent, TAcqDevice* device, TStudy* study,
    TProtocol* protocol, TEquipmentDriver* equipment)
    : QMainWindow(parent)
    , m_device(device)
    , m_study(study)
    , m_protocol(protocol)
    , m_equipment(equipment)
    , m_ui(std::make_unique<Ui::StressMonitorWindow>())
{
    m_ui->setupUi(this);
    m_overlay = std::make_unique<TStatusOverlay>(this, m_ui->frameECG, [this] { placeOverlays(); });
    // Before the engine: its first block may already ask for a status.
    m_statusTick = new TStatusTick(this, [this] { updateStatus(); });
    addAction(m_ui->actionBP);
    addAction(m_ui->actionSaveEvent);
    m_ui->lblErrorBanner->hide();

    // The unit is needed by the stage names, which the constructor already shows.
    QSettings settings;
    m_workloadUnit
        = settings.value("Config/ErgometerWorkloadUnits", QString()).toString() == "watts"
        ? "watts"
        : "kgm/min";
    m_labels = std::make_unique<TStageLabels>(m_protocol->type(), m_workloadUnit);

    m_analyzer = std::make_unique<TEcgAnalyzer>(m_device, m_study, m_protocol, m_equipment);
    m_listener = std::make_unique<TStressMonitorListener>(this);
    m_analyzer->addListener(m_listener.get());
    m_analyzer->startAcquisition();

    TSignal* shown = m_analyzer->displaySignal();
    QStringList deviceNames;
    for (int c = 0; c < m_device->channelCount(); ++c)
        deviceNames << QString::fromUtf8(m_device->channelName(c));
    m_v5 = TLeadLayout::channelOf(deviceNames, "V5");

    m_traces = std::make_unique<TTraceControls>(this, TTraceButtons::of(*m_ui),
        TDisplayMenuVariant(), m_ui->ecgDisplay1, m_ui->ecgDisplay2);
    m_ui->ecgDisplay1->setSignal(shown);
    m_ui->ecgDisplay2->setSignal(shown);
    m_traces->setChannels(shown);

    m_signalSource = std::make_unique<TMonitorSignalSource>(
        m_analyzer.get(), m_study->m_ecgFile->resolution());
    m_ui->ecgDisplay1->setOutOfRangeSource(m_signalSource.get());
    m_ui->ecgDisplay2->setOutOfRangeSource(m_signalSource.get());

    applyFilters();

    m_hrData = std::make_unique<TTrendPlotData>(
        static_cast<TResultTrend*>(m_study->m_results->find("BPMTrend")));
    m_ui->graphicHR->setData(m_hrData.get());
    m_ui->graphicHR->setStyle(1);
    m_ui->graphicHR->setTimeFormat("mm:ss");
    m_ui->graphicHR->setXRange(0.0, 120.0);
    m_ui->graphicHR->setYRange(50.0, 200.0);

    QTreeWidget* tree = m_ui->treeProtocol;
    tree->setRootIsDecorated(false);
    tree->setHeaderHidden(false);
    tree->header()->setDefaultSectionSize(50);
    tree->header()->setMinimumSectionSize(20);
    tree->header()->setStretchLastSection(true);

    m_ui->btnStart->setEnabled(true);
    m_ui->btnNext->setEnabled(false);
    m_ui->btnRecovery->setEnabled(false);
    m_ui->btnStop->setEnabled(false);
    setFocus();

    m_ui->lblStageInfo->setText(
        QStringLiteral("<b>%1</b>")
            .arg(QString::fromStdString(m_protocol->m_name).toHtmlEscaped()));
    // Shortened to its row, whole in the tooltip: a long name must not widen
    // the window past a laptop's screen.
    m_patientName
        = QStringLiteral("%1, %2").arg(QString::fromUtf8(m_study->property("patient/lastName")),
            QString::fromUtf8(m_study->property("patient/firstName")));
    m_ui->lblPatientName->setText(m_patientName); // until its row is laid out
    m_ui->lblPatientName->installEventFilter(this);
    m_ui->frameECG->installEventFilter(this);

    if (settings.value("Config/AcqMode", QString()).toString() == "demo") {
        QLabel* demo = TStatusOverlay::banner(m_ui->frameECG, tr("Simulated ECG"));
        demo->move(40, 10);
        demo->show();
    }

    TStagePromptHooks hooks;
    hooks.promptText = [this] { return promptText(); };
    hooks.readingStored = [this] { updateStageTable(); };
    hooks.printOptions = [this] {
        TStagePrintOptions options;
        const TFilterChoice chosen = m_traces->filters();
        options.averageBeat = m_traces->menu()->display(0)->isAverageBeatVisible();
        options.notch = chosen.notch;
        options.lowPass = chosen.lowPass;
        options.baseline = chosen.baseline;
        return options;
    };
    m_prompts = std::make_unique<TStagePrompts>(this, m_study, m_analyzer.get(), std::move(hooks));

    m_eventTimer = new QTimer(this);
    m_eventTimer->setObjectName("eventTimer");
    m_eventTimer->setSingleShot(true);
    m_eventTimer->setInterval(10000);
    connect(m_eventTimer, &QTimer::timeout, this, [this] {
        if (m_ui->txtEventDescription->text().isEmpty())
            resetEventPrompt();
        else
            m_ui->btnStudyEvent->click();
    });

    loadSettings();
}

StressMonitorWindow::~StressMonitorWindow()
{
    m_prompts.reset();
    m_analyzer->removeListener(m_listener.get());
    m_listener.reset();
    m_analyzer->stopAcquisition();
    // Nothing may draw from the engine's signals or beats once it is gone.
    for (QSignalMonitorDisplay* d : { m_ui->ecgDisplay1, m_ui->ecgDisplay2 }) {
        d->setSignal(nullptr);
        d->setAverageBeat(nullptr);
        d->setStMeasureSource(nullptr);
        d->setOutOfRangeSource(nullptr);
    }
    m_ui->graphicHR->setData(nullptr);
    saveSettings();
    m_analyzer.reset();
}

double StressMonitorWindow::now() const
{
    return m_study->m_ecgFile->duration();
}

void StressMonitorWindow::loadSettings()
{
    QSettings settings;
    m_traces->menu()->loadSettings(settings, "MonitorWindow");
    const double level = settings.value("Config/LowBatteryLevel", 0.0).toDouble();
    if (level > 0.0)
        TEcgAnalyzer::lowBatteryLevel = level;
}

void StressMonitorWindow::saveSettings()
{
    QSettings settings;
    m_traces->menu()->saveSettings(settings, "MonitorWindow");
}

TDisplayMenu* StressMonitorWindow::displayMenu() const
{
    return m_traces->menu();
}

void StressMonitorWindow::setHexaxialOrder(bool on)
{
    m_traces->menu()->setHexaxialOrder(on);
}

void StressMonitorWindow::on_ecgDisplay1_customContextMenuRequested(const QPoint& pos)
{
    m_traces->menu()->popup(0, pos);
}

void StressMonitorWindow::on_ecgDisplay2_customContextMenuRequested(const QPoint& pos)
{
    m_traces->menu()->popup(1, pos);
}

void StressMonitorWindow::on_actionBP_triggered() { }

// Recording

void StressMonitorWindow::on_btnStart_clicked()
{
    for (QSignalMonitorDisplay* d : { m_ui->ecgDisplay1, m_ui->ecgDisplay2 })
        d->setAverageBeat(m_analyzer->averageBeat());
    m_stSource = std::make_unique<TMonitorAverageBeatSource>(m_analyzer.get());
    for (QSignalMonitorDisplay* d : { m_ui->ecgDisplay1, m_ui->ecgDisplay2 })
        d->setStMeasureSource(m_stSource.get());
    m_analyzer->start(QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toUtf8().constData());
    m_ui->btnStart->setEnabled(false);
}

void StressMonitorWindow::onRecordingStarted()
{
    m_heartRate = THeartRateReadout();
    m_stageEvent = -1;
    m_stagesWithEvent = 0;
    m_ui->btnStop->setEnabled(true);
    m_ui->btnRecovery->setEnabled(false);
    resetEventPrompt();
    m_ui->actionSaveEvent->setEnabled(true);
    updateStageHeader();
    updateStageClock();
    updateStageTable();
    m_ui->btnNext->setEnabled(m_protocol->stageCount() > 1);
    m_prompts->recordingStarted();
}

void StressMonitorWindow::on_btnNext_clicked()
{
    m_prompts->leavingStage();
    m_analyzer->nextStage();
}

void StressMonitorWindow::on_btnRecovery_clicked()
{
    // Only with a recovery ahead: otherwise the prompt would wait for a stage
    // change that never comes, and take the running stage's automatic prompt.
    if (!recoveryFollows())
        return;
    m_prompts->leavingStage();
    m_analyzer->startRecovery();
}

void StressMonitorWindow::on_btnStop_clicked()
{
    if (!m_analyzer->isRecording())
        return;
    // The prompt and the wait run event loops, in which the window can be
    // closed; it is deleted only once this slot is done with it.
    m_stopping = true;
    m_prompts->stopping();
    stopRecording();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_prompts->waitForPrints();
    QApplication::restoreOverrideCursor();
    m_stopping = false;
    if (m_deleteAfterStop)
        deleteLater();
    else if (!m_closedDuringStop)
        close();
}

void StressMonitorWindow::stopRecording()
{
    if (!m_analyzer->isRecording())
        return;
    // A description under way is the user's last word on an event: keep it.
    if (m_ui->txtEventDescription->isEnabled() && !m_ui->txtEventDescription->text().isEmpty())
        m_ui->btnStudyEvent->click();
    m_analyzer->stop();
    // The last stage's save is on the disk before the window goes.
    if (studyStorage != nullptr) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        studyStorage->waitForSaves();
        QApplication::restoreOverrideCursor();
    }
}

void StressMonitorWindow::closeEvent(QCloseEvent* event)
{
    stopRecording();
    m_prompts->closePrompts();
    if (m_stopping) {
        m_closedDuringStop = true;
        if (testAttribute(Qt::WA_DeleteOnClose)) {
            setAttribute(Qt::WA_DeleteOnClose, false);
            m_deleteAfterStop = true;
        }
    }
    event->accept();
}

void StressMonitorWindow::onStageResults()
{
    const int closedEvent = addStageEvent();
    saveStudyAfterStage();
    updateStageHeader();
    updateStageClock();
    updateStageTable();
    m_ui->treeProtocol->scrollToBottom();
    const int index = m_analyzer->stageIndex();
    m_ui->btnNext->setEnabled(m_analyzer->isRecording() && index < m_protocol->stageCount() - 1);
    m_ui->btnRecovery->setEnabled(m_analyzer->isRecording() && recoveryFollows());
    m_prompts->stageClosed(closedEvent);
}

void StressMonitorWindow::saveStudyAfterStage()
{
    if (studyStorage == nullptr)
        return;
    // Written on a worker from a snapshot taken now, so that the sweep goes
    // on; the outcome comes back on this thread, from the event loop or from
    // the next save's wait for it, and may find the window gone.
    const QPointer<StressMonitorWindow> self(this);
    studyStorage->saveStudyInBackground(m_study, [self](const std::string& error) {
        if (!error.empty() && self)
            self->warnSaveFailed(TStoreMessages::text(error));
    });
}

void StressMonitorWindow::warnSaveFailed(const QString& text)
{
    // Shown once the engine's callback has returned; recording goes on, and
    // the study is saved again at the next stage and at the end.
    QTimer::singleShot(0, this, [this, text] {
        if (m_saveWarning) {
            m_saveWarning->setText(text);
            return;
        }
        m_saveWarning
            = new QMessageBox(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok, this);
        m_saveWarning->setAttribute(Qt::WA_DeleteOnClose);
        m_saveWarning->setModal(false);
        m_saveWarning->show();
    });
}

bool StressMonitorWindow::recoveryFollows() const
{
    const int index = m_analyzer->stageIndex();
    const int last = m_protocol->stageCount() - 1;
    if (index < 0 || index >= last || m_protocol->stage(index).phase() != TStage::Exercise)
        return false;
    for (int i = index + 1; i <= last; ++i)
        if (m_protocol->stage(i).phase() == TStage::Recovery)
            return true;
    return false;
}

void StressMonitorWindow::onData()
{
    m_ui->ecgDisplay1->refresh();
    m_ui->ecgDisplay2->refresh();
    m_statusTick->onData();
    if (!m_analyzer->isRecording())
        return;
    const int index = m_analyzer->stageIndex();
    if (index < 0 || index >= m_protocol->stageCount())
        return;
    const double remaining
        = m_protocol->stage(index).duration() - (now() - m_analyzer->stageStart());
    if (remaining <= kPromptLead && !m_prompts->isPromptOpen())
        m_prompts->stageTimeLeft(remaining);
}

void StressMonitorWindow::onEngineError(const char* message)
{
    // Not modal: the test goes on, but a lost link must not go unnoticed.
    const QString text = tr(message);
    m_ui->lblErrorBanner->setText(text);
    m_ui->lblErrorBanner->show();
    // The engine drops the machine as it says so, once per loss. From here on
    // the stages' loads reached no machine: the study's reader is told where.
    // A stage print takes the event its own stage close added, never this one.
    if (std::strcmp(message, TEcgAnalyzer::equipmentFailureText) == 0) {
        TEvent* event = m_study->m_events->add();
        event->position = now();
        event->duration = 0.0;
        event->setText(text.toUtf8().constData());
        event->print = true;
    }
}

void StressMonitorWindow::applyFilters()
{
    m_traces->rebuildLiveFilters(*m_analyzer, m_ui->ecgDisplay1, m_ui->ecgDisplay2);
}

void StressMonitorWindow::on_btnFilterNotch_clicked()
{
    applyFilters();
}

void StressMonitorWindow::on_btnFilterLowpass_clicked()
{
    applyFilters();
}

void StressMonitorWindow::on_btnFilterBaseline_clicked()
{
    applyFilters();
}

void StressMonitorWindow::on_btnSpeed12_clicked()
{
    m_traces->applySpeed();
}

void StressMonitorWindow::on_btnSpeed25_clicked()
{
    m_traces->applySpeed();
}

void StressMonitorWindow::on_btnSpeed50_clicked()
{
    m_traces->applySpeed();
}

void StressMonitorWindow::on_btnAmp5_clicked()
{
    m_traces->applyGain();
}

void StressMonitorWindow::on_btnAmp10_clicked()
{
    m_traces->applyGain();
}

void StressMonitorWindow::on_btnAmp20_clicked()
{
    m_traces->applyGain();
}

// Status

void StressMonitorWindow::placeOverlays()
{
    const int w = m_ui->frameECG->width();
    const int h = m_ui->frameECG->height();
    // From the frame's bottom right: low battery in the corner, printing to
    // its left, connecting above and to the left of the low-battery icon.
    if (m_lowBatteryIcon != nullptr)
        m_lowBatteryIcon->move(w - kIconSize - 10, h - kIconSize - 10);
    if (m_printingIcon != nullptr)
        m_printingIcon->move(w - 2 * kIconSize - 20, h - kIconSize - 10);
    if (m_connectingIcon != nullptr)
        m_connectingIcon->move(w - 2 * kIconSize - 10, h - 2 * kIconSize - 10);
    // At the frame's top right, where the patient row keeps room for it; the
    // frame is narrower than the window, whose right part holds the table.
    // A frame too narrow for that still shows it, at its left edge.
    if (QLabel* banner = m_overlay->inoperativeLabel())
        banner->move(std::max(0, w - kBannerRight), 10);
    if (ElectrodeStatusWidget* panel = m_overlay->electrodeWidget())
        panel->move(width() - panel->width() - 10, 10);
}

void StressMonitorWindow::fitPatientName()
{
    QLabel* label = m_ui->lblPatientName;
    const QString elided = label->fontMetrics().elidedText(
        m_patientName, Qt::ElideRight, label->contentsRect().width());
    label->setText(elided);
    label->setToolTip(elided == m_patientName ? QString() : m_patientName);
}

bool StressMonitorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_ui->frameECG)
            placeOverlays();
        else if (watched == m_ui->lblPatientName)
            fitPatientName();
    }
    return QMainWindow::eventFilter(watched, event);
}

void StressMonitorWindow::updateStatus()
{
    // A lost treadmill or ergometer is banner-worthy now, not at the next
    // stage change; the engine drops it and tells us through onError.
    m_analyzer->checkEquipment();
    m_overlay->blink(m_printingIcon, m_prompts->isPrinting(), "printingIcon", ":/res/Print-50.png");
    m_overlay->blink(
        m_lowBatteryIcon, m_analyzer->isBatteryLow(), "lowBatteryIcon", ":/res/low-battery.png");
    m_overlay->blink(
        m_connectingIcon, !m_device->isRunning(), "connectingIcon", ":/res/connecting.png");
    m_overlay->showElectrodes(*m_analyzer);

    if (!m_analyzer->isRecording())
        return;
    const double t = now();
    const int seconds = static_cast<int>(t);
    m_ui->lblTotalElapsedTime->setText(
        QString::asprintf("%2d:%2.2d ", seconds / 60, seconds % 60) + tr("total"));
    updateStageClock();
    showHeartRate(t);
    refreshHeartRatePlot(seconds);
}

void StressMonitorWindow::refreshHeartRatePlot(int seconds)
{
    const std::pair<double, double> window = heartRateWindow(seconds);
    THeartRatePlotState state;
    state.xMin = window.first;
    state.xMax = window.second;
    state.count = m_hrData->count();
    if (state.count > 0) {
        state.lastX = m_hrData->x(state.count - 1);
        state.lastY = m_hrData->y(state.count - 1);
    }
    // A whole redraw of the plot each second would cost a block's worth of
    // GUI time for an unchanged picture.
    if (state == m_hrPlotShown)
        return;
    m_hrPlotShown = state;
    m_ui->graphicHR->setXRange(window.first, window.second);
    m_ui->graphicHR->setYRange(50.0, 200.0);
    m_ui->graphicHR->refresh();
}

std::pair<double, double> StressMonitorWindow::heartRateWindow(int t)
{
    return t > 120 ? std::make_pair(t - 120.0, double(t)) : std::make_pair(0.0, 120.0);
}

void StressMonitorWindow::showHeartRate(double t)
{
    const THeartRateReadout::TReading reading = m_heartRate.read(*m_analyzer, t);
    switch (reading.shown) {
    case THeartRateReadout::Shown::Keep:
        break;
    case THeartRateReadout::Shown::None:
        // No percentages of a rate that is not known.
        m_ui->lblHR->setText("---");
        m_ui->lblHRInfo->clear();
        break;
    case THeartRateReadout::Shown::Rate:
        m_ui->lblHR->setText(QString::number(reading.bpm));
        m_ui->lblHRInfo->setText(TTrainingZone::text(*m_study, reading.bpm));
        break;
    }
}

// Stage labels, clock and table

QString StressMonitorWindow::runningStageText() const
{
    const int index = m_analyzer->stageIndex();
    if (index < 0 || index >= m_protocol->stageCount())
        return QString();
    return m_labels->stageText(m_protocol->stage(index).phase(), m_analyzer->stageInPhase());
}

QString StressMonitorWindow::promptText() const
{
    const int index = m_analyzer->stageIndex();
    QString text = runningStageText();
    if (index >= 0 && index < m_protocol->stageCount()) {
        const QString load = m_labels->loadText(m_protocol->stage(index));
        if (!load.isEmpty())
            text = QStringLiteral("%1\n%2").arg(text, load);
    }
    return text;
}

void StressMonitorWindow::updateStageHeader()
{
    const int index = m_analyzer->stageIndex();
    const QString load = index >= 0 && index < m_protocol->stageCount()
        ? m_labels->loadText(m_protocol->stage(index))
        : QString();
    m_ui->lblStageInfo->setText(QStringLiteral("<b>%1</b> || %2<br/>%3")
                                    .arg(QString::fromStdString(m_protocol->m_name).toHtmlEscaped(),
                                        runningStageText().toHtmlEscaped(), load.toHtmlEscaped()));
}

void StressMonitorWindow::updateStageClock()
{
    const int index = m_analyzer->stageIndex();
    const int elapsed = static_cast<int>(now() - m_analyzer->stageStart());
    const int planned = index >= 0 && index < m_protocol->stageCount()
        ? static_cast<int>(m_protocol->stage(index).duration())
        : 0;
    m_ui->lblStageElapsedTime->setText(clockText(elapsed));
    m_ui->lblStageTime->setText(
        QString::asprintf("/ %2d:%2.2d ", planned / 60, planned % 60) + tr("stage"));
}

void StressMonitorWindow::updateStageTable()
{
    QTreeWidget* tree = m_ui->treeProtocol;
    const QSignalBlocker blocker(tree);
    auto* performed = dynamic_cast<TProtocol*>(m_study->m_protocol.get());
    // Before the start the planned protocol gives the columns, and no rows.
    TStageTable table(m_study, performed != nullptr ? performed : m_protocol);
    table.setWorkloadUnits(m_workloadUnit);
    table.setStLead(m_v5 < TResultSet::stLeadCount ? m_v5 : TStageTable::NoStLead);
    tree->setColumnCount(table.columnCount());
    tree->setHeaderLabels(table.labels().tableHeader());
    tree->clear();
    if (performed == nullptr)
        return;

    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < table.rowCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << table.text(i, c);
        rows << new QTreeWidgetItem(cells);
    }
    tree->insertTopLevelItems(0, rows);
    for (int c = 0; c < tree->columnCount(); ++c)
        tree->resizeColumnToContents(c);
}

// Events

void StressMonitorWindow::resetEventPrompt()
{
    QLineEdit* line = m_ui->txtEventDescription;
    line->clear();
    line->setEnabled(false);
    line->setStyleSheet(QString());
    line->setPlaceholderText(tr("Press <Space> to mark event"));
    m_ui->btnStudyEvent->setEnabled(false);
    m_eventTimer->stop();
}

void StressMonitorWindow::on_actionSaveEvent_triggered()
{
    QLineEdit* line = m_ui->txtEventDescription;
    if (line->isEnabled())
        return;
    m_eventTime = std::max(0.0, now() - kEventLead);
    line->setPlaceholderText(tr("Describe event and press <Return>"));
    line->setStyleSheet("background-color: lightyellow");
    line->setEnabled(true);
    line->setFocus();
    m_eventTimer->start();
}

void StressMonitorWindow::on_txtEventDescription_textChanged(const QString& text)
{
    m_ui->btnStudyEvent->setEnabled(!text.isEmpty());
}

void StressMonitorWindow::on_txtEventDescription_returnPressed()
{
    if (m_ui->btnStudyEvent->isEnabled())
        m_ui->btnStudyEvent->click();
}

void StressMonitorWindow::on_btnStudyEvent_clicked()
{
    const QString description = m_ui->txtEventDescription->text().trimmed();
    TEvent* event = m_study->m_events->add();
    event->setText(description.toUtf8().constData());
    event->position = m_eventTime;
    event->duration = kEventLength;
    resetEventPrompt();
}

int StressMonitorWindow::addStageEvent()
{
    auto* performed = dynamic_cast<TProtocol*>(m_study->m_protocol.get());
    if (performed == nullptr || performed->stageCount() == 0)
        return -1;
    const int closed = performed->stageCount() - 1;
    // No new performed stage: the closed one was too short and went into the
    // last, whose one event follows it to its new end.
    TEvent* event = nullptr;
    if (performed->stageCount() == m_stagesWithEvent && m_stageEvent >= 0
        && m_stageEvent < m_study->m_events->count()) {
        event = m_study->m_events->at(m_stageEvent);
    } else {
        event = m_study->m_events->add();
        m_stageEvent = m_study->m_events->count() - 1;
        m_stagesWithEvent = performed->stageCount();
    }
    const int phase = performed->stage(closed).phase();
    const bool tilt = performed->type() == TProtocol::TiltTest;
    QString text;
    if (!tilt) {
        text = m_labels->stageText(phase, performed->countPhase(phase));
    } else if (phase == TStage::Rest) {
        text = m_labels->phaseName(TStage::Rest);
    } else {
        const int minutes = static_cast<int>(now() - m_analyzer->phaseStart()) / 60;
        text = QStringLiteral("%1 %2 min.").arg(m_labels->phaseName(TStage::Recovery)).arg(minutes);
    }
    const double end = performed->stageEndTime(closed);
    event->position = end > TEvent::StageEventSeconds ? end - TEvent::StageEventSeconds : 0.0;
    event->duration = TEvent::StageEventSeconds;
    event->setText(text.toUtf8().constData());
    event->print = !tilt;
    return m_stageEvent;
}
