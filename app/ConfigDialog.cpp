#include "ConfigDialog.h"

#include "ui_ConfigDialog.h"

#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QTimer>

namespace {

const int StressTestPage = 3;
const int DicomPage = 6;

// Zero is the device's own full-scale range: the two amplifier variants have
// different ones, so a fixed default would rescale every signal of one of them.
const int DeviceDefaultGain = 0;
const double DefaultLowBatteryLevel = 2.6;

QString chooseFolder(QWidget* parent)
{
    return QFileDialog::getExistingDirectory(parent,
        QCoreApplication::translate("ConfigDialog", "Select shared folder"), QString(),
        QFileDialog::ShowDirsOnly);
}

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

} // namespace

ConfigDialog::ConfigDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ConfigDialog>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Higher index first, so the lower one still names its page.
    for (int index : { DicomPage, StressTestPage }) {
        delete m_ui->listCategory->takeItem(index);
        QWidget* page = m_ui->pages->widget(index);
        m_ui->pages->removeWidget(page);
        page->hide();
    }
    m_ui->frameExportStressReports->hide();
    m_ui->frameExportStressStudies->hide();

    m_ui->numSignalGain->setSpecialValueText(tr("Device default"));
    // The device test and the detection are not available yet.
    m_ui->btnAcqTest->setEnabled(false);

    m_ui->listCategory->setCurrentRow(0);
    m_ui->pages->setCurrentIndex(0);

    fillEquipment();
    loadSettings();

    on_rbtAcqDeviceBT_toggled(m_ui->rbtAcqDeviceBT->isChecked());
    on_cboErgometerEquipment_currentIndexChanged(m_ui->cboErgometerEquipment->currentIndex());
    on_cboTreadmillEquipment_currentIndexChanged(m_ui->cboTreadmillEquipment->currentIndex());
}

ConfigDialog::~ConfigDialog() = default;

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
    setLogoFile(settings.value("ReportDialog/HeaderLogoFilename").toString());
    m_ui->txtHeaderTitle->setText(settings.value("ReportDialog/HeaderTitle").toString());
    m_ui->txtHeaderInfo->setPlainText(settings.value("ReportDialog/HeaderInfo").toString());
    setSignatureFile(settings.value("ReportDialog/SignatureFilename").toString());
    m_ui->txtSignatureName->setText(settings.value("ReportDialog/SignatureName").toString());
    m_ui->txtSignatureLicense->setText(settings.value("ReportDialog/SignatureLicense").toString());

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
    settings.setValue("ReportDialog/HeaderLogoFilename", m_logoFile);
    settings.setValue("ReportDialog/HeaderTitle", m_ui->txtHeaderTitle->text());
    settings.setValue("ReportDialog/HeaderInfo", m_ui->txtHeaderInfo->toPlainText());
    settings.setValue("ReportDialog/SignatureFilename", m_signatureFile);
    settings.setValue("ReportDialog/SignatureName", m_ui->txtSignatureName->text());
    settings.setValue("ReportDialog/SignatureLicense", m_ui->txtSignatureLicense->text());

    QString mode;
    if (m_ui->rbtAcqDemo->isChecked())
        mode = "demo";
    else if (m_ui->rbtAcqDeviceBT->isChecked())
        mode = "bluetooth-com";
    settings.setValue("Config/AcqMode", mode);
    settings.setValue("Config/AcqBluetoothPort", m_ui->txtBluetoothPort->text());
    settings.setValue("Config/ErgometerWorkloadUnits",
        m_ui->rbtWorkloadWatts->isChecked() ? QStringLiteral("watts") : QString());
    settings.setValue("Config/LowBatteryLevel", m_ui->numLowBatteryLevel->value());
    settings.setValue("Config/SignalGain", m_ui->numSignalGain->value());
    settings.setValue("Config/HRProtocol", m_ui->chkHRProtocol->isChecked());
    settings.setValue(
        "Config/ErgometerEquipment", m_ui->cboErgometerEquipment->currentData().toString());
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

    settings.sync();
    if (settings.status() != QSettings::NoError) {
        QMessageBox::critical(this, tr("Error"),
            tr("The configuration could not be saved to %1").arg(settings.fileName()));
    }
}

void ConfigDialog::on_ConfigDialog_accepted()
{
    saveSettings();
}

void ConfigDialog::on_listCategory_currentRowChanged(int row)
{
    m_ui->pages->setCurrentIndex(row);
    m_ui->pages->setFocus();
}

// Shows the image scaled into the label, or "[none]"; false when a named
// file could not be read as an image.
bool ConfigDialog::showPreview(QLabel* preview, const QString& name)
{
    const QImage image = name.isEmpty() ? QImage() : QImage(name);
    if (image.isNull()) {
        preview->setText(tr("[none]"));
        return name.isEmpty();
    }
    preview->setPixmap(QPixmap::fromImage(image.scaled(
        preview->width(), preview->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

void ConfigDialog::setLogoFile(const QString& name)
{
    m_logoFile = name;
    if (showPreview(m_ui->logoImage, name))
        return;
    QTimer::singleShot(0, this, [this, name] {
        QMessageBox::warning(
            this, tr("Warning"), tr("Logo image could not be loaded from file: %1").arg(name));
    });
}

void ConfigDialog::setSignatureFile(const QString& name)
{
    m_signatureFile = name;
    if (showPreview(m_ui->signatureImage, name))
        return;
    QTimer::singleShot(1, this, [this, name] {
        QMessageBox::warning(
            this, tr("Warning"), tr("Signature image could not be loaded from file: %1").arg(name));
    });
}

void ConfigDialog::on_btnSelectLogo_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, tr("Open Image"), QString(), tr("Image Files (*.png *.jpg *.bmp)"));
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

void ConfigDialog::on_rbtAcqDeviceBT_toggled(bool checked)
{
    m_ui->lblBluetoothPort->setEnabled(checked);
    m_ui->txtBluetoothPort->setEnabled(checked);
    // Detection is not available yet.
    m_ui->btnBluetoothDetect->setEnabled(false);
}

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

void ConfigDialog::on_btnHardwareDefaults_clicked()
{
    m_ui->numLowBatteryLevel->setValue(DefaultLowBatteryLevel);
    m_ui->numSignalGain->setValue(DeviceDefaultGain);
    m_ui->chkHRProtocol->setChecked(false);
}
