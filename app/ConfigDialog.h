#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QProgressDialog;
class TAcqDevice;
class TSerialPortList;
class TSignal;

namespace Ui {
class ConfigDialog;
}

// The installation's settings: report header and signature, acquisition
// device, equipment, automatic export and hardware values. Read when built,
// written only on OK.
class ConfigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigDialog(QWidget* parent);
    ~ConfigDialog() override;

    // Where the USB device and the Bluetooth detection look for serial ports;
    // the system's list unless set. The list outlives the dialog.
    void setSerialPorts(const TSerialPortList& ports) { m_ports = &ports; }

    // The running acquisition test's device and signal; null while none runs.
    TAcqDevice* testDevice() const;
    const TSignal* testSignal() const;

private slots:
    void on_ConfigDialog_accepted();
    void on_listCategory_currentRowChanged(int row);
    void on_btnSelectLogo_clicked();
    void on_btnRemoveLogo_clicked();
    void on_btnSelectSignature_clicked();
    void on_btnRemoveSignature_clicked();
    void on_rbtAcqDeviceBT_toggled(bool checked);
    void on_cboErgometerEquipment_currentIndexChanged(int index);
    void on_cboTreadmillEquipment_currentIndexChanged(int index);
    void on_chkAutoExportReports_clicked();
    void on_chkAutoExportStudies_clicked();
    void on_btnExportEcgReportFolder_clicked();
    void on_btnExportStressReportFolder_clicked();
    void on_btnExportEcgStudyFolder_clicked();
    void on_btnExportStressStudyFolder_clicked();
    void on_btnHardwareDefaults_clicked();
    void on_btnAcqTest_clicked();
    void on_btnBluetoothDetect_clicked();

private:
    void fillEquipment();
    void loadSettings();
    void saveSettings();
    void setLogoFile(const QString& name);
    void setSignatureFile(const QString& name);
    void updateExportReports();
    void updateExportStudies();
    std::unique_ptr<TAcqDevice> createTestDevice() const;
    void onAcqTestClosed();
    void detectBluetoothPort(QProgressDialog* progress);

    struct TAcqTestRun;

    std::unique_ptr<Ui::ConfigDialog> m_ui;
    QString m_logoFile;
    QString m_signatureFile;
    const TSerialPortList* m_ports; // not owned
    std::unique_ptr<TAcqTestRun> m_testRun; // at most one: the test window is modal
};
