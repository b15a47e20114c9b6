/*
 * Runs the settings dialog: it fills the form from QSettings, keeps dependent fields enabled or
 * disabled as choices change, and writes everything back when the dialog is accepted. It can also
 * try out the acquisition set-up on the page before it is saved. Such a test is held in one
 * TAcqTestRun, which owns the device, signal, driver and listener and ends when its window closes.
 * The Bluetooth search runs on the GUI thread, started from a short timer so that its progress
 * window can appear first.
 */
#include "ConfigDialog.h"

#include "QSignalMonitorDisplay.h"
#include "TAcqTestListener.h"
#include "TDemoAcqDevice.h"
#include "TDemoRecording.h"
#include "TEcgAcqDevice.h"
#include "TImagePreview.h"
#include "TQtAcqDriver.h"
#include "TReportHeaderSettings.h"
#include "TSerialPortList.h"
#include "TSettingsFile.h"
#include "TShortRingSignal.h"
#include "ui_ConfigDialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QTimer>

#include <exception>

namespace {

// Positions in both the category list and the page stack, as the form defines them. Inserting a
// page before either one in the form means changing these numbers too.
const int StressTestPage = 3;
const int DicomPage = 6;

// Zero is the device's own full-scale range: the two amplifier variants have
// different ones, so a fixed default would rescale every signal of one of them.
const int DeviceDefaultGain = 0;
const double DefaultLowBatteryLevel = 2.6;

// Returns an empty string when the user cancels, which the callers take as "keep the present
// folder".
QString chooseFolder(QWidget* parent)
{
    return QFileDialog::getExistingDirectory(parent,
        QCoreApplication::translate("ConfigDialog", "Select shared folder"), QString(),
        QFileDialog::ShowDirsOnly);
}

// Selects the entry whose data, not its visible text, equals the value. An unknown value falls
// back to the first entry, which for both equipment lists is the manual one.
void selectByData(QComboBox* combo, const QString& value)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toString() == value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    combo->setCurrentIndex(0);
}

// The test signal: 4096-sample blocks, the last 40960 samples of each channel.
const int TestBlockSize = 4096;
// Ten blocks of TestBlockSize; keep it a whole multiple when changing either.
const int TestCapacity = 40960;
// How often the test looks at the driver's device error: a device whose
// port fails is restarted by the driver, which tells only its status.
const int TestErrorPollMs = 250;

} // namespace

// One acquisition test, from "Test" until its window closes.
struct ConfigDialog::TAcqTestRun
{
    // The driver is given plain pointers to the device and the signal, and the window one to the
    // signal, so those two have to be released last.
    std::unique_ptr<TAcqDevice> device;
    std::unique_ptr<TShortRingSignal> signal;
    std::unique_ptr<TQtAcqDriver> driver;
    std::unique_ptr<TAcqTestListener> listener;
    QPointer<QWidget> window; // a child of the dialog, deletes itself when closed

    ~TAcqTestRun()
    {
        // Set-up failed, or the dialog goes first: the window must not outlive its signal.
        delete window.data();
        // The driver is missing when set-up failed before it was created. Otherwise it must stop
        // before the device and signal it works with are freed. The listener is still alive during
        // all this, since members are destroyed only after this body.
        if (driver)
            driver->stop();
        driver.reset();
        device.reset();
        signal.reset();
    }
};

ConfigDialog::ConfigDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ConfigDialog>())
    , m_ports(&TSerialPortList::system())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Higher index first, so the lower one still names its page.
    for (int index : { DicomPage, StressTestPage }) {
        // takeItem() hands the item to the caller, so it is deleted here. The page is only taken
        // out of the stack and hidden: it stays alive, and its controls can still be reached
        // through m_ui.
        delete m_ui->listCategory->takeItem(index);
        QWidget* page = m_ui->pages->widget(index);
        m_ui->pages->removeWidget(page);
        page->hide();
    }
    m_ui->frameExportStressReports->hide();
    m_ui->frameExportStressStudies->hide();

    // Qt shows this text in place of the number while the box stands at its minimum value.
    m_ui->numSignalGain->setSpecialValueText(tr("Device default"));

    m_ui->listCategory->setCurrentRow(0);
    m_ui->pages->setCurrentIndex(0);

    // The equipment lists must be filled before the settings are loaded, because selectByData()
    // can only choose among entries that exist.
    fillEquipment();
    loadSettings();

    // Called by hand because Qt signals a change only when the value really changes: a setting
    // equal to the form's initial state would leave the dependent fields unadjusted.
    on_rbtAcqDeviceBT_toggled(m_ui->rbtAcqDeviceBT->isChecked());
    on_cboErgometerEquipment_currentIndexChanged(m_ui->cboErgometerEquipment->currentIndex());
    on_cboTreadmillEquipment_currentIndexChanged(m_ui->cboTreadmillEquipment->currentIndex());
}

ConfigDialog::~ConfigDialog()
{
    // The test window is a child: its end has to run while the members live.
    m_testRun.reset();
}

// Null while no test is open. The pointer is good only until the test window closes, as the device
// is freed then.
TAcqDevice* ConfigDialog::testDevice() const
{
    return m_testRun ? m_testRun->device.get() : nullptr;
}

const TSignal* ConfigDialog::testSignal() const
{
    return m_testRun ? m_testRun->signal.get() : nullptr;
}

// The second argument is what gets saved and compared; the first is translated text, so a saved
// choice survives a change of language. The manual entry must stay at index 0, since the port
// fields are enabled for indexes above 0.
void ConfigDialog::fillEquipment()
{
    m_ui->cboErgometerEquipment->clear();
    m_ui->cboErgometerEquipment->addItem(tr("<Manual>"), QString());
    m_ui->cboErgometerEquipment->addItem(tr("OLMO bicycle"), QStringLiteral("olmo"));
    m_ui->cboErgometerEquipment->addItem(tr("Kip Machines"), QStringLiteral("kipmachines"));
    m_ui->cboTreadmillEquipment->clear();
    m_ui->cboTreadmillEquipment->addItem(tr("<Manual>"), QString());
    m_ui->cboTreadmillEquipment->addItem(tr("Kip Machines"), QStringLiteral("kipmachines"));
}

void ConfigDialog::loadSettings()
{
    QSettings settings;
    const TReportHeaderSettings header = TReportHeaderSettings::load();
    // Both names are kept in members through these setters, as the form shows only the pictures;
    // saveSettings() takes the names from there.
    setLogoFile(header.logoFile);
    setSignatureFile(header.signatureFile);
    header.showIn(*m_ui);

    // A missing or unknown mode selects the cable-connected device, matching the empty string that
    // saveSettings() stores for it.
    const QString mode = settings.value("Config/AcqMode").toString();
    if (mode == "demo")
        m_ui->rbtAcqDemo->setChecked(true);
    else if (mode == "bluetooth-com")
        m_ui->rbtAcqDeviceBT->setChecked(true);
    else
        m_ui->rbtAcqDevice->setChecked(true);
    m_ui->txtBluetoothPort->setText(settings.value("Config/AcqBluetoothPort").toString());

    if (settings.value("Config/ErgometerWorkloadUnits").toString() == "watts")
        m_ui->rbtWorkloadWatts->setChecked(true);
    else
        m_ui->rbtWorkloadKgm->setChecked(true);

    // The default applies only when the key is absent; a stored value is shown as it is, within
    // the limits of the box.
    m_ui->numLowBatteryLevel->setValue(
        settings.value("Config/LowBatteryLevel", DefaultLowBatteryLevel).toDouble());
    m_ui->numSignalGain->setValue(settings.value("Config/SignalGain", DeviceDefaultGain).toInt());
    m_ui->chkHRProtocol->setChecked(settings.value("Config/HRProtocol", false).toBool());

    selectByData(
        m_ui->cboErgometerEquipment, settings.value("Config/ErgometerEquipment").toString());
    m_ui->txtErgometerPort->setText(settings.value("Config/ErgometerPort").toString());
    selectByData(
        m_ui->cboTreadmillEquipment, settings.value("Config/TreadmillEquipment").toString());
    m_ui->txtTreadmillPort->setText(settings.value("Config/TreadmillPort").toString());

    m_ui->chkAutoExportReports->setChecked(
        settings.value("Config/AutoExportReports", false).toBool());
    m_ui->txtExportEcgReportFolder->setText(
        settings.value("Config/ExportEcgReportFolder").toString());
    m_ui->txtExportStressReportFolder->setText(
        settings.value("Config/ExportStressReportFolder").toString());
    // Setting the check box from code does not emit clicked(), so the folder fields have to be
    // brought into line here.
    updateExportReports();

    m_ui->chkAutoExportStudies->setChecked(
        settings.value("Config/AutoExportStudies", false).toBool());
    m_ui->txtExportEcgStudyFolder->setText(
        settings.value("Config/ExportEcgStudyFolder").toString());
    m_ui->txtExportStressStudyFolder->setText(
        settings.value("Config/ExportStressStudyFolder").toString());
    updateExportStudies();
}

void ConfigDialog::saveSettings()
{
    QSettings settings;
    // The header values go through the same QSettings object as the rest, so the one commit at the
    // end covers both.
    TReportHeaderSettings::fromForm(*m_ui, m_logoFile, m_signatureFile).save(settings);

    // Stays empty for the cable-connected device, which is the case loadSettings() falls back to.
    QString mode;
    if (m_ui->rbtAcqDemo->isChecked())
        mode = "demo";
    else if (m_ui->rbtAcqDeviceBT->isChecked())
        mode = "bluetooth-com";
    settings.setValue("Config/AcqMode", mode);
    settings.setValue("Config/AcqBluetoothPort", m_ui->txtBluetoothPort->text());
    // Only watts has a name of its own; an empty string means the other unit when loaded again.
    settings.setValue("Config/ErgometerWorkloadUnits",
        m_ui->rbtWorkloadWatts->isChecked() ? QStringLiteral("watts") : QString());
    settings.setValue("Config/LowBatteryLevel", m_ui->numLowBatteryLevel->value());
    settings.setValue("Config/SignalGain", m_ui->numSignalGain->value());
    settings.setValue("Config/HRProtocol", m_ui->chkHRProtocol->isChecked());
    settings.setValue(
        "Config/ErgometerEquipment", m_ui->cboErgometerEquipment->currentData().toString());
    // The port text is saved even while its field is disabled for manual equipment.
    // TUsbPortDetector reads this key and the treadmill's to keep those ports out of its search by
    // USB ids.
    settings.setValue("Config/ErgometerPort", m_ui->txtErgometerPort->text());
    settings.setValue(
        "Config/TreadmillEquipment", m_ui->cboTreadmillEquipment->currentData().toString());
    settings.setValue("Config/TreadmillPort", m_ui->txtTreadmillPort->text());
    settings.setValue("Config/AutoExportReports", m_ui->chkAutoExportReports->isChecked());
    settings.setValue("Config/ExportEcgReportFolder", m_ui->txtExportEcgReportFolder->text());
    settings.setValue("Config/ExportStressReportFolder", m_ui->txtExportStressReportFolder->text());
    settings.setValue("Config/AutoExportStudies", m_ui->chkAutoExportStudies->isChecked());
    settings.setValue("Config/ExportEcgStudyFolder", m_ui->txtExportEcgStudyFolder->text());
    settings.setValue("Config/ExportStressStudyFolder", m_ui->txtExportStressStudyFolder->text());

    TSettingsFile::commit(settings);
}

// Runs on acceptance only, so cancelling the dialog drops the edits made on its pages.
void ConfigDialog::on_ConfigDialog_accepted()
{
    saveSettings();
}

void ConfigDialog::on_listCategory_currentRowChanged(int row)
{
    // The row is used directly as page index, which holds only while the list and the stack have
    // the same entries in the same order. The constructor therefore removes pages from both.
    m_ui->pages->setCurrentIndex(row);
    m_ui->pages->setFocus();
}

// Stores the name and refreshes the preview together, so what is shown and what will be saved
// cannot drift apart. An empty name means no logo.
void ConfigDialog::setLogoFile(const QString& name)
{
    m_logoFile = name;
    showImagePreview(this, m_ui->logoImage, name, tr("[none]"), tr("Warning"),
        tr("Logo image could not be loaded from file: %1").arg(name));
}

void ConfigDialog::setSignatureFile(const QString& name)
{
    m_signatureFile = name;
    showImagePreview(this, m_ui->signatureImage, name, tr("[none]"), tr("Warning"),
        tr("Signature image could not be loaded from file: %1").arg(name));
}

void ConfigDialog::on_btnSelectLogo_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, tr("Open Image"), QString(), tr("Image Files (*.png *.jpg *.bmp)"));
    // The name is empty when the file dialog was cancelled; the present logo then stays.
    if (!name.isEmpty())
        setLogoFile(name);
}

void ConfigDialog::on_btnRemoveLogo_clicked()
{
    setLogoFile(QString());
}

void ConfigDialog::on_btnSelectSignature_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, tr("Open Image"), QString(), tr("Image Files (*.png *.jpg *.bmp)"));
    if (!name.isEmpty())
        setSignatureFile(name);
}

void ConfigDialog::on_btnRemoveSignature_clicked()
{
    setSignatureFile(QString());
}

// Only the enabled state changes: the port text is kept, so switching to another mode and back
// does not lose it.
void ConfigDialog::on_rbtAcqDeviceBT_toggled(bool checked)
{
    m_ui->lblBluetoothPort->setEnabled(checked);
    m_ui->txtBluetoothPort->setEnabled(checked);
    m_ui->btnBluetoothDetect->setEnabled(checked);
}

// Index 0 is manual control, which needs no port; -1, for no selection, disables the field as
// well.
void ConfigDialog::on_cboErgometerEquipment_currentIndexChanged(int index)
{
    m_ui->lblErgometerPort->setEnabled(index > 0);
    m_ui->txtErgometerPort->setEnabled(index > 0);
}

void ConfigDialog::on_cboTreadmillEquipment_currentIndexChanged(int index)
{
    m_ui->lblTreadmillPort->setEnabled(index > 0);
    m_ui->txtTreadmillPort->setEnabled(index > 0);
}

// One check box governs both folder pairs. The stress pair follows it too, although the
// constructor hides its frame.
void ConfigDialog::updateExportReports()
{
    const bool on = m_ui->chkAutoExportReports->isChecked();
    m_ui->txtExportEcgReportFolder->setEnabled(on);
    m_ui->btnExportEcgReportFolder->setEnabled(on);
    m_ui->txtExportStressReportFolder->setEnabled(on);
    m_ui->btnExportStressReportFolder->setEnabled(on);
}

void ConfigDialog::updateExportStudies()
{
    const bool on = m_ui->chkAutoExportStudies->isChecked();
    m_ui->txtExportEcgStudyFolder->setEnabled(on);
    m_ui->btnExportEcgStudyFolder->setEnabled(on);
    m_ui->txtExportStressStudyFolder->setEnabled(on);
    m_ui->btnExportStressStudyFolder->setEnabled(on);
}

// clicked() comes from user action only; loadSettings() calls the update itself.
void ConfigDialog::on_chkAutoExportReports_clicked()
{
    updateExportReports();
}

void ConfigDialog::on_chkAutoExportStudies_clicked()
{
    updateExportStudies();
}

void ConfigDialog::on_btnExportEcgReportFolder_clicked()
{
    const QString folder = chooseFolder(this);
    if (!folder.isEmpty())
        m_ui->txtExportEcgReportFolder->setText(folder);
}

void ConfigDialog::on_btnExportStressReportFolder_clicked()
{
    const QString folder = chooseFolder(this);
    if (!folder.isEmpty())
        m_ui->txtExportStressReportFolder->setText(folder);
}

void ConfigDialog::on_btnExportEcgStudyFolder_clicked()
{
    const QString folder = chooseFolder(this);
    if (!folder.isEmpty())
        m_ui->txtExportEcgStudyFolder->setText(folder);
}

void ConfigDialog::on_btnExportStressStudyFolder_clicked()
{
    const QString folder = chooseFolder(this);
    if (!folder.isEmpty())
        m_ui->txtExportStressStudyFolder->setText(folder);
}

// Resets the three form fields only; the stored settings change when the dialog is accepted.
void ConfigDialog::on_btnHardwareDefaults_clicked()
{
    m_ui->numLowBatteryLevel->setValue(DefaultLowBatteryLevel);
    m_ui->numSignalGain->setValue(DeviceDefaultGain);
    m_ui->chkHRProtocol->setChecked(false);
}

// From the page as it stands, not from the saved settings. Unlike an
// examination's device: always the first device class whatever the HR
// protocol says, all channels, and the device's own range.
std::unique_ptr<TAcqDevice> ConfigDialog::createTestDevice() const
{
    if (m_ui->rbtAcqDevice->isChecked())
        return std::make_unique<TEcgAcqDevice>(acqAllChannelsMask, *m_ports);
    if (m_ui->rbtAcqDeviceBT->isChecked()) {
        // Held in a named variable because constData() points into it and must stay valid while
        // the device is constructed.
        const QByteArray port = m_ui->txtBluetoothPort->text().toLocal8Bit();
        return std::make_unique<TEcgAcqDevice>(
            port.constData(), TEcgAcqDevice::defaultBaud, acqAllChannelsMask);
    }
    // Found as an examination finds it, whatever the working folder.
    return std::make_unique<TDemoAcqDevice>(QFile::encodeName(TDemoRecording::path()).constData(),
        14, 500, 2, 16, 300.0, 0, acqAllChannelsMask);
}

void ConfigDialog::on_btnAcqTest_clicked()
{
    try {
        // The run is held locally until everything has started. If a step throws, its destructor
        // takes down whatever was built so far, and m_testRun is not touched.
        auto run = std::make_unique<TAcqTestRun>();
        // The device comes first because the signal takes its channel count, sampling rate,
        // resolution and range from it.
        run->device = createTestDevice();
        TAcqDevice& device = *run->device;
        run->signal = std::make_unique<TShortRingSignal>(
            TestBlockSize, TestCapacity, device.channelCount(), device.samplingRate());
        run->signal->setResolution(device.resolutionBits());
        run->signal->setRange(device.minimumValue(), device.maximumValue());
        run->driver = std::make_unique<TQtAcqDriver>(&device, run->signal.get());

        auto* window = new QSignalMonitorDisplay(this);
        // Recorded right after creation, so that a failure in a later step also deletes the
        // window.
        run->window = window;
        window->setWindowFlags(Qt::Dialog);
        window->setWindowTitle(tr("Acquisition test"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowModality(Qt::WindowModal);
        window->setSignal(run->signal.get());

        run->listener = std::make_unique<TAcqTestListener>(window);
        // The listener is attached to signal and driver before the start, so nothing they report
        // early is missed.
        run->signal->addListener(run->listener.get());
        run->driver->addListener(run->listener.get());
        // This also fires when the run itself deletes the window. Then m_testRun is already null,
        // either not yet set or emptied by reset() before the old run is destroyed, so the call
        // has no effect.
        connect(window, &QObject::destroyed, this, [this] { onAcqTestClosed(); });

        auto* watch = new QTimer(window);
        TQtAcqDriver* driver = run->driver.get();
        TAcqTestListener* listener = run->listener.get();
        // The timer is a child of the window and goes with it, so the plain driver and listener
        // pointers are not used after the test has ended.
        connect(watch, &QTimer::timeout, window, [watch, driver, listener] {
            const QByteArray error = driver->lastDeviceError().toUtf8();
            if (error.isEmpty())
                return;
            // The first error is passed on once and the polling then stops; otherwise the same
            // text would be reported again every 250 ms.
            listener->onError(driver, error.constData());
            watch->stop();
        });
        watch->start(TestErrorPollMs);

        run->driver->start();
        // Ownership moves only after start() has returned. From here run is empty, so the local
        // window pointer is used to show the window.
        m_testRun = std::move(run);
        window->showMaximized();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, tr("Error"), QString::fromLocal8Bit(e.what()));
    }
}

void ConfigDialog::onAcqTestClosed()
{
    // Called from the window's destructor: it is going already.
    if (m_testRun)
        m_testRun->window = nullptr;
    // Destroying the run stops the driver first and then frees the device and the signal.
    m_testRun.reset();
}

void ConfigDialog::on_btnBluetoothDetect_clicked()
{
    QMessageBox ask(QMessageBox::Information, tr("Information"),
        tr("Make sure that the device has been paired and is turned on.\nPress <OK> to "
           "continue."),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    ask.setTextFormat(Qt::PlainText); // "<OK>" is text, not a tag
    if (ask.exec() != QMessageBox::Ok)
        return;

    // Undone in detectBluetoothPort(). Each override needs exactly one restore, because Qt keeps
    // these cursors on a stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* progress = new QProgressDialog(tr("Please wait..."), QString(), 0, 1, this);
    // The window has no cancel button, as the search blocks the thread that would have to handle
    // the click.
    progress->setCancelButton(nullptr);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->show();

    // The search blocks this thread: let the progress dialog paint first.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The progress pointer is handed on to detectBluetoothPort(), which disposes of it; the timer
    // fires once and deletes itself later.
    connect(timer, &QTimer::timeout, this, [this, timer, progress] {
        timer->deleteLater();
        detectBluetoothPort(progress);
    });
    timer->start(10);
}

void ConfigDialog::detectBluetoothPort(QProgressDialog* progress)
{
    const std::list<std::string> ports = TEcgAcqDevice::scanBluetoothPorts(*m_ports);
    // The cursor and the progress window are cleared before any message box opens, or the user
    // would have to answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    progress->hide();
    progress->deleteLater();

    // Only a single hit is taken over. With none or several, the port text stays as it was, and
    // nothing is saved until the dialog is accepted.
    if (ports.size() == 1) {
        m_ui->txtBluetoothPort->setText(QString::fromStdString(ports.front()));
    } else if (ports.empty()) {
        QMessageBox::information(this, tr("Information"),
            tr("No device found.\nPlease make sure that the device is paired and turned on."));
    } else {
        QMessageBox::information(this, tr("Information"),
            tr("There is more than one device in range.\nPlease make sure that only one device "
               "is turned on and try again."));
    }
}
