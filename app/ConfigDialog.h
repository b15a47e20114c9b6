#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;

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

private:
    void fillEquipment();
    void loadSettings();
    void saveSettings();
    void setLogoFile(const QString& name);
    void setSignatureFile(const QString& name);
    bool showPreview(QLabel* preview, const QString& name);
    void updateExportReports();
    void updateExportStudies();

    std::unique_ptr<Ui::ConfigDialog> m_ui;
    QString m_logoFile;
    QString m_signatureFile;
};
