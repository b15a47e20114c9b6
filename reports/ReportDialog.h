#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class TStudy;

namespace Ui {
class ReportDialog;
}

// Turns a reviewed study into a report: a PDF in the data root's "reports"
// folder (optionally copied to a share), a print on the default printer, or a
// strip on the serial thermal printer. Every choice but the trace options the
// review window hands in is kept in the "ReportDialog" settings group.
class ReportDialog : public QDialog
{
    Q_OBJECT

public:
    ReportDialog(QWidget* parent, TStudy* study); // study not owned, outlives the dialog
    ~ReportDialog() override;

    // The review window's display options; they override form and settings.
    void setFilters(bool notch, bool lowpass, bool baseline);
    void setSpeed(double mmPerSecond);
    void setAmplitude(double mmPerMillivolt);
    void setHexaxialOrder(bool hexaxial);
    void setSTLead(const QString& lead);
    void setStartTime(double seconds);

    void setLogoFile(const QString& fileName);
    void setSignatureFile(const QString& fileName);

    // Where the strip printer's ports come from; an empty function restores
    // the system's list. Pseudo-terminals are not listed there, so tests hand
    // in their own. Takes effect for dialogs constructed afterwards.
    using TPortLister = std::function<QStringList()>;
    static void setPortLister(TPortLister lister);

private slots:
    void on_listCategory_currentRowChanged(int currentRow);
    void on_rbtPrintStrip_toggled(bool checked);
    void on_btnSelectLogo_clicked();
    void on_btnSelectSignature_clicked();
    void on_btnRemoveLogo_clicked();
    void on_btnRemoveSignature_clicked();
    void on_btnCreate_clicked();
    void on_ReportDialog_finished(int result);

private:
    void fillPrinterPorts();
    void loadSettings();
    void saveSettings();
    void createReport();
    void printStrip();
    void showProgressFrame(const QString& text, int maximum);
    double timeScale() const;
    double ampScale() const;

    std::unique_ptr<Ui::ReportDialog> m_ui;
    TStudy* m_study; // not owned
    QString m_logoFile;
    QString m_signatureFile;
    double m_startTime = 0.0;
};
