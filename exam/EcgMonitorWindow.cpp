/*
 * Runs one resting ECG recording from live preview to review. The constructor starts acquisition,
 * so both panels show traces before Start is pressed; Start begins the recording, and Stop deletes
 * the engine and replaces the panels with a browse display over the stored samples. A non-null
 * m_analyzer marks the live phase, and handlers that need the engine test it first. The engine
 * reports back through the listener, while the status tick refreshes icons, clock and heart rate.
 * Closing emits ended once, telling the receiver whether a repeat is wanted.
 */
#include "EcgMonitorWindow.h"

#include "ElectrodeStatusWidget.h"
#include "QSignalBrowseDisplay.h"
#include "QSignalMonitorDisplay.h"
#include "TAcqDevice.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TDisplayMenu.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TIirFilterSet.h"
#include "TMonitorAverageBeatSource.h"
#include "TMonitorListener.h"
#include "TMonitorSignalSource.h"
#include "TProtocol.h"
#include "TShortRingSignal.h"
#include "TStatusOverlay.h"
#include "TStatusTick.h"
#include "TStudy.h"
#include "TTraceControls.h"
#include "ui_EcgMonitorWindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <utility>

namespace {

const char* const SettingsGroup = "EcgMonitorWindow";

// The function-local static is built on first use and starts empty, which the constructor takes as
// no fault set.
std::function<void()>& constructionFault()
{
    static std::function<void()> fault;
    return fault;
}

} // namespace

// The engine's listener: everything arrives on the GUI thread from inside the
// engine's own handlers, so nothing here may delete the engine.
class TEcgMonitorListener final : public TMonitorListener
{
public:
    explicit TEcgMonitorListener(EcgMonitorWindow* window)
        : m_window(window)
    {
    }

    void onData() override
    {
        m_window->m_ui->ecgDisplay1->refresh();
        m_window->m_ui->ecgDisplay2->refresh();
        m_window->m_statusTick->onData();
    }
    void onBeat(const TBeat&) override { }
    void onRecordingStarted() override
    {
        // Stop becomes available when the engine reports the start, not when Start is clicked, so
        // the two can lie apart.
        m_window->m_ui->btnStop->setEnabled(true);
        m_window->m_ui->btnStop->setFocus(Qt::OtherFocusReason);
    }
    void onStageResults() override { }
    void onFinished() override { }
    void onError(const char* text) override { m_window->showWarning(text); }

private:
    EcgMonitorWindow* m_window; // owns the listener
};

EcgMonitorWindow::EcgMonitorWindow(QWidget* parent, TAcqDevice* device, TStudy* study)
    : QMainWindow(parent)
    , m_device(device)
    , m_study(study)
    , m_ui(std::make_unique<Ui::EcgMonitorWindow>())
{
    m_ui->setupUi(this);
    m_overlay = std::make_unique<TStatusOverlay>(this, m_ui->frameECG, [this] { placeOverlays(); });
    // Before the engine: its first block may already ask for a status.
    m_statusTick = new TStatusTick(this, [this] { updateStatus(); });

    // One resting stage; as the last stage never ends by itself, the
    // recording runs until Stop.
    m_protocol = std::make_unique<TProtocol>();
    m_protocol->setType(TProtocol::RestingEcg);
    m_protocol->m_name = "ECG";
    m_protocol->insertStage(0).setPhase(TStage::Rest);

    // The engine gets a bare pointer to the protocol, so the protocol must outlive it; the
    // destructor frees them in that order.
    m_analyzer = std::make_unique<TEcgAnalyzer>(device, study, m_protocol.get(), nullptr);
    m_listener = std::make_unique<TEcgMonitorListener>(this);
    m_analyzer->addListener(m_listener.get());

    TDisplayMenuVariant variant;
    variant.schemes = TDisplayMenuVariant::Schemes::Toggled;
    m_traces = std::make_unique<TTraceControls>(
        this, TTraceButtons::of(*m_ui), variant, m_ui->ecgDisplay1, m_ui->ecgDisplay2);

    // Samples flow from here on, before any recording: the panels are live while Start still
    // waits.
    m_analyzer->startAcquisition();

    // Leads go to the panels by name: a masked device delivers a subset.
    m_ui->ecgDisplay1->setSignal(m_analyzer->displaySignal());
    m_ui->ecgDisplay2->setSignal(m_analyzer->displaySignal());
    m_traces->setChannels(m_analyzer->displayRing());

    // Without an ECG file in the study the resolution falls back to 16.
    m_outOfRange = std::make_unique<TMonitorSignalSource>(
        m_analyzer.get(), study->m_ecgFile ? study->m_ecgFile->resolution() : 16);
    m_ui->ecgDisplay1->setOutOfRangeSource(m_outOfRange.get());
    m_ui->ecgDisplay2->setOutOfRangeSource(m_outOfRange.get());

    // No browse display exists yet, so this takes the live branch and filters the two panels.
    applyFilters();

    m_ui->btnStart->setEnabled(true);
    m_ui->btnStop->setEnabled(false);
    m_ui->btnRepeat->setEnabled(false);
    m_ui->btnSave->setEnabled(false);
    m_ui->btnStart->setFocus(Qt::OtherFocusReason);

    m_ui->lblPatientName->setText(
        QStringLiteral("%1, %2").arg(QString::fromUtf8(study->property("patient/lastName")),
            QString::fromUtf8(study->property("patient/firstName"))));

    if (QSettings().value(QStringLiteral("Config/AcqMode"), QString()).toString()
        == QLatin1String("demo")) {
        m_demoLabel = TStatusOverlay::banner(m_ui->frameECG, tr("Simulated ECG"));
        m_demoLabel->move(40, 10);
        m_demoLabel->show();
    }

    // Banners and icons lie over the frame: they follow its size.
    m_ui->frameECG->installEventFilter(this);

    loadSettings();
    // Runs last, when the engine, displays and settings are all in place.
    if (constructionFault())
        constructionFault()();
}

void EcgMonitorWindow::setConstructionFault(std::function<void()> fault)
{
    constructionFault() = std::move(fault);
}

EcgMonitorWindow::~EcgMonitorWindow()
{
    // The tick goes first, so that no status update runs during the teardown. The engine follows,
    // then the listener and protocol it points to. saveSettings still needs m_traces, and the
    // browse display must let go of the filter output before m_filters frees it.
    m_statusTick->stop();
    deleteEngine();
    m_listener.reset();
    m_protocol.reset();
    saveSettings();
    if (m_browser != nullptr)
        m_browser->setSignal(nullptr);
    m_filters.reset();
}

void EcgMonitorWindow::detachLiveDisplays()
{
    for (QSignalMonitorDisplay* display : { m_ui->ecgDisplay1, m_ui->ecgDisplay2 }) {
        display->setSignal(nullptr);
        display->setOutOfRangeSource(nullptr);
        display->setStMeasureSource(nullptr);
        display->setAverageBeat(nullptr);
    }
}

void EcgMonitorWindow::deleteEngine()
{
    // Both Stop and the destructor come here; after a Stop the second call finds no engine and
    // returns.
    if (!m_analyzer)
        return;
    // Unhooked before acquisition stops, so nothing the engine reports while stopping reaches the
    // window.
    m_analyzer->removeListener(m_listener.get());
    m_analyzer->stopAcquisition();
    // The displays read the engine's signals and average beat: let go first.
    detachLiveDisplays();
    // Both sources were built on the engine's pointer, so they go before it, and after the
    // displays have dropped them.
    m_stSource.reset();
    m_outOfRange.reset();
    m_analyzer.reset();
}

void EcgMonitorWindow::closeEvent(QCloseEvent* event)
{
    // Closing in mid-recording ends the recording here; the engine itself lives on until the
    // destructor.
    if (m_analyzer && m_analyzer->isRecording())
        m_analyzer->stop();
    event->accept();
    if (!m_endSent) {
        // Set before the emit, so a receiver that closes the window again does not trigger a
        // second signal.
        m_endSent = true;
        emit ended(m_repeatRecording);
    }
}

TDisplayMenu* EcgMonitorWindow::displayMenu() const
{
    return m_traces->menu();
}

QLabel* EcgMonitorWindow::inoperativeLabel() const
{
    return m_overlay->inoperativeLabel();
}

ElectrodeStatusWidget* EcgMonitorWindow::electrodeWidget() const
{
    return m_overlay->electrodeWidget();
}

// After the stop the scale and filter buttons drive the browse display.
void EcgMonitorWindow::on_btnSpeed12_clicked()
{
    // The three speed handlers are alike and pass no value: m_traces was handed the buttons at
    // construction. The gain handlers work the same way.
    m_traces->applySpeed();
}

void EcgMonitorWindow::on_btnSpeed25_clicked()
{
    m_traces->applySpeed();
}

void EcgMonitorWindow::on_btnSpeed50_clicked()
{
    m_traces->applySpeed();
}

void EcgMonitorWindow::on_btnAmp5_clicked()
{
    m_traces->applyGain();
}

void EcgMonitorWindow::on_btnAmp10_clicked()
{
    m_traces->applyGain();
}

void EcgMonitorWindow::on_btnAmp20_clicked()
{
    m_traces->applyGain();
}

void EcgMonitorWindow::on_btnFilterNotch_clicked()
{
    applyFilters();
}

void EcgMonitorWindow::on_btnFilterLowpass_clicked()
{
    applyFilters();
}

void EcgMonitorWindow::on_btnFilterBaseline_clicked()
{
    applyFilters();
}

void EcgMonitorWindow::applyFilters()
{
    // After Stop the chosen filters are rebuilt over the stored samples; before it they are
    // rebuilt on the engine. With neither a browse display nor an engine, the call does nothing.
    if (m_browser != nullptr && m_filters) {
        const TFilterChoice chosen = m_traces->filters();
        m_browser->setSignal(nullptr); // the build replaces the views it shows
        m_filters->build(chosen.notch, chosen.lowPass, chosen.baseline);
        m_browser->setSignal(m_filters->output());
        return;
    }
    if (m_analyzer)
        m_traces->rebuildLiveFilters(*m_analyzer, m_ui->ecgDisplay1, m_ui->ecgDisplay2);
}

void EcgMonitorWindow::setHexaxialOrder(bool on)
{
    m_traces->menu()->setHexaxialOrder(on);
}

void EcgMonitorWindow::on_btnStart_clicked()
{
    // Ignores a click once the engine is gone or while it is already recording.
    if (!m_analyzer || m_analyzer->isRecording())
        return;
    // A fresh readout, so the heart rate starts without any earlier state.
    m_heartRate = THeartRateReadout();
    m_stSource = std::make_unique<TMonitorAverageBeatSource>(m_analyzer.get());
    for (QSignalMonitorDisplay* display : { m_ui->ecgDisplay1, m_ui->ecgDisplay2 }) {
        display->setAverageBeat(m_analyzer->averageBeat());
        display->setStMeasureSource(m_stSource.get());
    }
    m_ui->btnStart->setEnabled(false);
    // The local time as fourteen digits, year first, so these texts sort by time. The pointer from
    // constData is valid only until this statement ends.
    m_analyzer->start(QDateTime::currentDateTime()
                          .toString(QStringLiteral("yyyyMMddHHmmss"))
                          .toUtf8()
                          .constData());
}

void EcgMonitorWindow::updateStatus()
{
    // The tick keeps running after Stop; returning here leaves the last clock and heart rate on
    // show.
    if (!m_analyzer)
        return;

    m_overlay->blink(
        m_lowBatteryIcon, m_analyzer->isBatteryLow(), "lowBatteryIcon", ":/res/low-battery.png");
    // The connecting icon is asked for whenever the device is not running, with or without a
    // recording.
    m_overlay->blink(
        m_connectingIcon, !m_device->isRunning(), "connectingIcon", ":/res/connecting.png");
    m_overlay->showElectrodes(*m_analyzer);

    TEcgAnalyzer* engine = m_analyzer.get();
    if (!engine->isRecording())
        return;
    // The clock follows the recorded length rather than wall time, and reads zero while the study
    // has no ECG file.
    const double now = m_study->m_ecgFile ? m_study->m_ecgFile->duration() : 0.0;
    const int seconds = static_cast<int>(now);
    // Whole seconds, minutes unbounded: 125.7 s shows as 2:05 and 3725 s as 62:05.
    m_ui->lblTotalElapsedTime->setText(QString::asprintf("%2d:%2.2d", seconds / 60, seconds % 60));
    const THeartRateReadout::TReading reading = m_heartRate.read(*engine, now);
    // Any reading other than None or Rate leaves the label as it was.
    if (reading.shown == THeartRateReadout::Shown::None)
        m_ui->lblHR->setText(QStringLiteral("---"));
    else if (reading.shown == THeartRateReadout::Shown::Rate)
        m_ui->lblHR->setText(QString::number(reading.bpm));
}

void EcgMonitorWindow::placeBlinkingIcon(QWidget* icon, int steps)
{
    // Steps count icon sizes diagonally from the bottom right corner, less a 10-pixel margin. In
    // an 800 by 600 frame a 48-pixel icon lands at (742, 542) for one step and (694, 494) for two,
    // so the two icons never overlap when equal in size.
    const QSize area = m_ui->frameECG->size();
    icon->move(
        area.width() - steps * icon->width() - 10, area.height() - steps * icon->height() - 10);
}

void EcgMonitorWindow::placeOverlays()
{
    // Each overlay may not exist yet, hence the null tests.
    if (m_lowBatteryIcon != nullptr)
        placeBlinkingIcon(m_lowBatteryIcon, 1);
    if (m_connectingIcon != nullptr)
        placeBlinkingIcon(m_connectingIcon, 2);
    // The frame spans the window: its top right is the window's.
    if (QLabel* banner = m_overlay->inoperativeLabel())
        banner->move(m_ui->frameECG->width() - 350, 10);
    if (ElectrodeStatusWidget* panel = m_overlay->electrodeWidget())
        panel->move(width() - panel->width() - 10, 10);
}

bool EcgMonitorWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed; it is passed on so that the frame still handles it.
    if (watched == m_ui->frameECG && event->type() == QEvent::Resize)
        placeOverlays();
    return QMainWindow::eventFilter(watched, event);
}

void EcgMonitorWindow::on_btnStop_clicked()
{
    if (!m_analyzer)
        return;
    // The recording is ended while the listener is still attached; deleteEngine then clears
    // m_analyzer, which switches the other handlers out of the live phase.
    m_analyzer->stop();
    deleteEngine();

    // Set before the check for samples, so Repeat and Save are usable even when there is no ECG
    // file to browse.
    m_ui->btnStart->setEnabled(false);
    m_ui->btnStop->setEnabled(false);
    m_ui->btnRepeat->setEnabled(true);
    m_ui->btnSave->setEnabled(true);
    m_ui->btnSave->setFocus(Qt::OtherFocusReason);

    m_ui->ecgDisplay1->hide();
    m_ui->ecgDisplay2->hide();

    // Borrowed: the study keeps ownership, and the filter set reads from this file.
    TEcgFile* samples = m_study->m_ecgFile.get();
    if (samples == nullptr)
        return;
    samples->updateBlocks(true);
    m_filters = std::make_unique<TIirFilterSet>(samples, m_study->m_beatFile.get());
    m_filters->setMains("50hz");
    m_filters->setLowPass("40hz");
    const TFilterChoice chosen = m_traces->filters();
    m_filters->build(chosen.notch, chosen.lowPass, chosen.baseline);

    // Created without a parent; adding it to the layout gives it one, which later deletes it.
    m_browser = new QSignalBrowseDisplay();
    m_ui->horizontalLayout->addWidget(m_browser);
    m_browser->show();
    m_browser->setSignal(m_filters->output());
    // The new display takes over the colours, gain and speed that the live panels had.
    applyColorSchemeToBrowser(m_browser, m_traces->menu()->colorScheme());
    m_browser->setGain(m_traces->gain());
    m_browser->setSpeed(m_traces->speed());
    m_traces->scaleOnly(m_browser);
    m_browser->refresh();
    // The banners and icons stay above the new display.
    for (QWidget* overlay :
        { static_cast<QWidget*>(m_demoLabel), static_cast<QWidget*>(m_overlay->inoperativeLabel()),
            m_lowBatteryIcon, m_connectingIcon }) {
        if (overlay != nullptr)
            overlay->raise();
    }
}

void EcgMonitorWindow::on_ecgDisplay1_customContextMenuRequested(const QPoint& pos)
{
    // The menu opens only in the live phase; the index, 0 here and 1 below, tells which panel was
    // clicked.
    if (m_analyzer)
        m_traces->menu()->popup(0, pos);
}

void EcgMonitorWindow::on_ecgDisplay2_customContextMenuRequested(const QPoint& pos)
{
    if (m_analyzer)
        m_traces->menu()->popup(1, pos);
}

void EcgMonitorWindow::on_btnRepeat_clicked()
{
    // Must precede close, which runs closeEvent at once and sends this flag with ended.
    m_repeatRecording = true;
    close();
}

void EcgMonitorWindow::on_btnSave_clicked()
{
    close();
}

void EcgMonitorWindow::showWarning(const char* text)
{
    const QString message = QString::fromUtf8(text);
    // A device that keeps failing repeats itself: one box per pending text.
    if (!m_pendingWarnings.contains(message))
        m_pendingWarnings << message;
    // Deferred until the engine's handler has returned: a modal box runs its own event loop, in
    // which a click on Stop would delete the engine beneath its own call. Several timers may be
    // queued; the first empties the list and the rest find nothing to do.
    if (!m_warningShown)
        QTimer::singleShot(0, this, [this] { showPendingWarnings(); });
}

void EcgMonitorWindow::showPendingWarnings()
{
    if (m_warningShown)
        return;
    m_warningShown = true;
    // The window can be destroyed while exec runs, so members are touched only after this pointer
    // is tested.
    QPointer<EcgMonitorWindow> alive(this);
    while (alive && !m_pendingWarnings.isEmpty()) {
        // Taken off the list before it is shown, so the same text arriving while the box is open
        // is queued again.
        const QString message = m_pendingWarnings.takeFirst();
        // The window may close under the box: the box is its child then.
        QPointer<QMessageBox> box
            = new QMessageBox(QMessageBox::Warning, tr("Warning"), message, QMessageBox::Ok, this);
        box->exec();
        // Null if the window has already deleted its child box, and deleting null does nothing.
        delete box.data();
    }
    if (alive)
        m_warningShown = false;
}

void EcgMonitorWindow::loadSettings()
{
    QSettings settings;
    m_traces->menu()->loadSettings(settings, QString::fromLatin1(SettingsGroup));
    const double lowBattery
        = settings.value(QStringLiteral("Config/LowBatteryLevel"), 0.0).toDouble();
    // Zero, also the default for a missing key, keeps the current level. The level is static, so
    // it applies to every analyzer in the process.
    if (lowBattery > 0.0)
        TEcgAnalyzer::lowBatteryLevel = lowBattery;
}

void EcgMonitorWindow::saveSettings()
{
    QSettings settings;
    m_traces->menu()->saveSettings(settings, QString::fromLatin1(SettingsGroup));
}
