/*
 * Lets the user choose report options and turns a study into a PDF, a page print or a strip print.
 * The constructor fills the lists and then loads the saved choices, and the finish of the dialog
 * writes them back. Create checks the strip settings, then runs createReport or printStrip under a
 * wait cursor; both save the study before they read the widgets into a report object. Exceptions
 * from either end up in the one handler in Create, while lesser failures are shown as warnings on
 * the spot.
 */
#include "ReportDialog.h"

#include "TChannel.h"
#include "TECGStripReport.h"
#include "TEcgFile.h"
#include "TErgoReport.h"
#include "TExchangeArchive.h"
#include "TImagePreview.h"
#include "TProtocol.h"
#include "TReportEngine.h"
#include "TReportFile.h"
#include "TReportHeaderSettings.h"
#include "TReportOptions.h"
#include "TReportPrinter.h"
#include "TSettingsFile.h"
#include "TStoreMessages.h"
#include "TStudy.h"
#include "TStudyStorage.h"
#include "ui_ReportDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPrinterInfo>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

// Returned by reference so that setPortLister can replace the content. While it is empty,
// fillPrinterPorts asks the system instead.
ReportDialog::TPortLister& portLister()
{
    static ReportDialog::TPortLister lister;
    return lister;
}

QStringList systemPorts()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    return names;
}

// The override cursor of one Create, restored once whichever way it ends.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { restore(); }
    void restore()
    {
        // Qt keeps override cursors on a stack. The flag makes sure this object pops its own entry
        // once, even when a warning, the error handler and the destructor all ask for it.
        if (m_set)
            QApplication::restoreOverrideCursor();
        m_set = false;
    }

private:
    bool m_set = true;
};

// createReport shows its warnings while the wait cursor is still set. This pointer lets it take
// the cursor down first without being handed the object.
TWaitCursor* g_cursor = nullptr; // the running Create's, for the warnings

void restoreCursor()
{
    if (g_cursor)
        g_cursor->restore();
}

} // namespace

ReportDialog::ReportDialog(QWidget* parent, TStudy* study)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ReportDialog>())
    , m_study(study)
{
    // Registered before setupUi, so the icons can be found when the form is built.
    registerReportResources(); // the category icons
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_ui->listCategory->setCurrentRow(0);
    m_ui->pages->setCurrentIndex(0);

    // Rows and pages stay aligned. The page of the other study type leaves the
    // stack but lives on hidden: its options still reach the report.
    if (std::string(m_study->property("studyType")) == "ECG") {
        // takeItem hands the row over to the caller, so it must be deleted here. Before the
        // removal, row 1 belongs to the ECG page and row 2 to the stress page.
        delete m_ui->listCategory->takeItem(2);
        m_ui->pages->removeWidget(m_ui->pageStressTest);
    } else {
        delete m_ui->listCategory->takeItem(1);
        m_ui->pages->removeWidget(m_ui->pageECG);
    }
    m_ui->frameReport->hide();
    // Selecting a category moves the focus to the pages, so the Create button gets it after the
    // first row has been chosen.
    m_ui->btnCreate->setFocus();

    // A study without an ECG file counts as having no channels: both lead lists stay empty and the
    // layout choice is hidden.
    const TEcgFile* ecg = m_study->m_ecgFile.get();
    const int channels = ecg ? ecg->channelCount() : 0;
    m_ui->frameLayout->setVisible(channels >= 12);
    for (int c = 0; c < channels; ++c) {
        const QString name = QString::fromUtf8(ecg->channel(c)->name());
        m_ui->cboRhythmLead->addItem(name);
        m_ui->cboSTLead->addItem(name);
    }

    // The ports and leads must be listed before loadSettings, which selects the saved ones among
    // them.
    fillPrinterPorts();
    loadSettings();
}

ReportDialog::~ReportDialog() = default;

void ReportDialog::setPortLister(TPortLister lister)
{
    portLister() = std::move(lister);
}

void ReportDialog::setFilters(bool notch, bool lowpass, bool baseline)
{
    m_ui->btnFilterNotch->setChecked(notch);
    m_ui->btnFilterLowpass->setChecked(lowpass);
    m_ui->btnFilterBaseline->setChecked(baseline);
}

// The comparison is exact, which these values allow. A speed other than 12.5 or 25 selects the 50
// button.
void ReportDialog::setSpeed(double mmPerSecond)
{
    if (mmPerSecond == 12.5)
        m_ui->btnSpeed12->setChecked(true);
    else if (mmPerSecond == 25.0)
        m_ui->btnSpeed25->setChecked(true);
    else
        m_ui->btnSpeed50->setChecked(true);
}

void ReportDialog::setAmplitude(double mmPerMillivolt)
{
    if (mmPerMillivolt == 5.0)
        m_ui->btnAmp5->setChecked(true);
    else if (mmPerMillivolt == 20.0)
        m_ui->btnAmp20->setChecked(true);
    else
        m_ui->btnAmp10->setChecked(true);
}

void ReportDialog::setHexaxialOrder(bool hexaxial)
{
    m_ui->chkHexaxialOrder->setChecked(hexaxial);
}

void ReportDialog::setSTLead(const QString& lead)
{
    // The match is on case as well, and a lead the study does not have leaves the current choice
    // alone.
    const int index = m_ui->cboSTLead->findText(lead, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_ui->cboSTLead->setCurrentIndex(index);
}

void ReportDialog::setStartTime(double seconds)
{
    // The report uses this unrounded value; the text is for display. Tenths are cut off, not
    // rounded, and minutes may pass 59: 75.48 shows as 01:15.4 and 3725 as 62:05.0.
    m_startTime = seconds;
    const double whole = std::floor(seconds);
    const int total = static_cast<int>(whole);
    const int tenths = static_cast<int>((seconds - whole) * 10.0);
    m_ui->txtStartTime->setText(QString::asprintf("%02d:%02d.%d", total / 60, total % 60, tenths));
}

void ReportDialog::setLogoFile(const QString& fileName)
{
    // The path is stored before the preview is tried, so it goes into the settings and the report
    // whatever the preview shows.
    m_logoFile = fileName;
    showImagePreview(this, m_ui->logoImage, fileName, tr("[none]"), tr("Warning"),
        tr("Logo image could not be loaded from file: %1").arg(fileName));
}

void ReportDialog::setSignatureFile(const QString& fileName)
{
    m_signatureFile = fileName;
    showImagePreview(this, m_ui->signatureImage, fileName, tr("[none]"), tr("Warning"),
        tr("Signature image could not be loaded from file: %1").arg(fileName));
}

void ReportDialog::fillPrinterPorts()
{
    // The two names are left out by exact comparison, so COM10 stays. A saved port is added back
    // by loadSettings even if it was left out here.
    const QStringList ports = portLister() ? portLister()() : systemPorts();
    for (const QString& port : ports)
        if (port != "COM1" && port != "COM2")
            m_ui->cboPrinterName->addItem(port);
}

void ReportDialog::loadSettings()
{
    QSettings settings;
    const TReportHeaderSettings header = TReportHeaderSettings::load();
    // The image paths live in members as well as in the previews, so they go through the setters;
    // the other header fields are put straight into the form.
    setLogoFile(header.logoFile);
    setSignatureFile(header.signatureFile);
    header.showIn(*m_ui);

    // A missing or unknown value falls to the last branch, here and for the report model and the
    // destination below.
    const QString layout = settings.value("ReportDialog/EcgGraphicLayout").toString();
    if (layout == "6by2")
        m_ui->rbtLayout6by2->setChecked(true);
    else if (layout == "4by3")
        m_ui->rbtLayout4by3->setChecked(true);
    else
        m_ui->rbtLayout12by1->setChecked(true);
    m_ui->cboRhythmLead->setCurrentText(
        settings.value("ReportDialog/EcgGraphicRhythmLead", "II").toString());
    m_ui->chkShowAverage->setChecked(settings.value("ReportDialog/EcgShowAverage", false).toBool());
    m_ui->chkPrintTrendGraphics->setChecked(
        settings.value("ReportDialog/PrintStressGraphics", true).toBool());
    m_ui->chkShowExpectedStageDuration->setChecked(
        settings.value("ReportDialog/ShowExpectedStageDuration", false).toBool());
    if (settings.value("ReportDialog/EcgReportModel").toString() == "TracesOnly")
        m_ui->rbtECGModelTracesOnly->setChecked(true);
    else
        m_ui->rbtECGModelDefault->setChecked(true);

    const QString destination = settings.value("ReportDialog/PrintDestination").toString();
    if (destination == "printer")
        m_ui->rbtPrintDirect->setChecked(true);
    else if (destination == "stripPrinter")
        m_ui->rbtPrintStrip->setChecked(true);
    else
        m_ui->rbtPrintToPDF->setChecked(true);

    const QString port = settings.value("ReportDialog/PrinterName").toString();
    if (port.isEmpty()) {
        // Qt selects the first entry added to an empty list. Clearing that choice makes Create ask
        // for a printer rather than use whichever port came first.
        m_ui->cboPrinterName->setCurrentIndex(-1);
    } else {
        int index = m_ui->cboPrinterName->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            // A Bluetooth port is listed only while Bluetooth is on.
            m_ui->cboPrinterName->addItem(port);
            index = m_ui->cboPrinterName->count() - 1;
        }
        m_ui->cboPrinterName->setCurrentIndex(index);
    }
}

void ReportDialog::saveSettings()
{
    QSettings settings;
    // The image paths are passed on their own because they are held in members, not in widgets.
    TReportHeaderSettings::fromForm(*m_ui, m_logoFile, m_signatureFile).save(settings);
    // The words written here must stay those that loadSettings compares with, or the choice falls
    // back to its default at the next start.
    settings.setValue("ReportDialog/EcgGraphicLayout",
        m_ui->rbtLayout6by2->isChecked()       ? "6by2"
            : m_ui->rbtLayout4by3->isChecked() ? "4by3"
                                               : "12by1");
    settings.setValue("ReportDialog/EcgGraphicRhythmLead", m_ui->cboRhythmLead->currentText());
    settings.setValue("ReportDialog/EcgShowAverage", m_ui->chkShowAverage->isChecked());
    settings.setValue("ReportDialog/PrintStressGraphics", m_ui->chkPrintTrendGraphics->isChecked());
    settings.setValue(
        "ReportDialog/ShowExpectedStageDuration", m_ui->chkShowExpectedStageDuration->isChecked());
    settings.setValue("ReportDialog/EcgReportModel",
        m_ui->rbtECGModelTracesOnly->isChecked() ? "TracesOnly" : "");
    settings.setValue("ReportDialog/PrintDestination",
        m_ui->rbtPrintDirect->isChecked()      ? "printer"
            : m_ui->rbtPrintStrip->isChecked() ? "stripPrinter"
                                               : "pdf");
    settings.setValue("ReportDialog/PrinterName", m_ui->cboPrinterName->currentText());
    // Comes after the last value is set, so that the commit covers all of them.
    TSettingsFile::commit(settings);
}

void ReportDialog::on_listCategory_currentRowChanged(int currentRow)
{
    // The row number serves directly as the page number. This holds because the constructor
    // removes the unused row and its page together.
    m_ui->pages->setCurrentIndex(currentRow);
    m_ui->pages->setFocus();
}

void ReportDialog::on_rbtPrintStrip_toggled(bool checked)
{
    // Runs for a change made in code too, so loading a saved strip destination also enables these
    // two.
    m_ui->cboPrinterName->setEnabled(checked);
    m_ui->lblBluetoothWarning->setEnabled(checked);
}

void ReportDialog::on_btnSelectLogo_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, tr("Open Image"), QString(), tr("Image Files (*.png *.jpg *.bmp)"));
    // A cancelled file dialog returns an empty name, which must not wipe the current logo; removal
    // has its own button.
    if (!name.isEmpty())
        setLogoFile(name);
}

void ReportDialog::on_btnSelectSignature_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, tr("Open Image"), QString(), tr("Image Files (*.png *.jpg *.bmp)"));
    if (!name.isEmpty())
        setSignatureFile(name);
}

void ReportDialog::on_btnRemoveLogo_clicked()
{
    setLogoFile(QString());
}

void ReportDialog::on_btnRemoveSignature_clicked()
{
    setSignatureFile(QString());
}

void ReportDialog::on_ReportDialog_finished(int)
{
    // Qt connects this slot by its name when the form is set up. The signal comes on every normal
    // end of the dialog, so the choices are kept after a cancel too.
    saveSettings();
}

double ReportDialog::timeScale() const
{
    if (m_ui->btnSpeed12->isChecked())
        return 12.5;
    // With none of the three buttons checked the result is 25, just as ampScale falls back to 10.
    return m_ui->btnSpeed50->isChecked() ? 50.0 : 25.0;
}

double ReportDialog::ampScale() const
{
    if (m_ui->btnAmp5->isChecked())
        return 5.0;
    return m_ui->btnAmp20->isChecked() ? 20.0 : 10.0;
}

void ReportDialog::showProgressFrame(const QString& text, int maximum)
{
    m_ui->frameReport->show();
    m_ui->lblReport->setText(text);
    m_ui->barReport->setMaximum(maximum);
    m_ui->barReport->setValue(0);
    // Painted at once, because the work that follows keeps the GUI thread busy and would hold back
    // an ordinary update.
    m_ui->frameReport->repaint();
}

void ReportDialog::on_btnCreate_clicked()
{
    // These checks come before the wait cursor and leave the dialog open for a correction. Past
    // them, the dialog closes whether the report succeeds or not.
    if (m_ui->rbtPrintStrip->isChecked()) {
        if (std::string(m_study->property("studyType")) != "ECG") {
            QMessageBox::information(this, tr("Information"),
                tr("Please select another print destination for stress report."));
            return;
        }
        if (m_ui->cboPrinterName->currentText().isEmpty()) {
            QMessageBox::information(
                this, tr("Information"), tr("Please select the destination printer."));
            return;
        }
    }
    TWaitCursor cursor;
    g_cursor = &cursor;
    try {
        if (m_ui->rbtPrintStrip->isChecked())
            printStrip();
        else
            createReport();
    } catch (const std::exception& e) {
        // The cursor must be back to normal while the message is up; the later restore then does
        // nothing.
        cursor.restore();
        m_ui->frameReport->hide();
        QMessageBox::critical(this, tr("Error"), TStoreMessages::text(e));
    }
    // Cleared while the object still exists, so that the pointer does not outlast it.
    g_cursor = nullptr;
    cursor.restore();
    // Ends the dialog through its finished signal, which saves the settings. The result is 0 after
    // success and failure alike, so it tells the caller nothing about the outcome.
    done(0);
}

void ReportDialog::createReport()
{
    const bool toPdf = m_ui->rbtPrintToPDF->isChecked();
    const std::string base = m_study->property("baseFilename");
    // The name becomes a path: refuse it before anything is written.
    if (toPdf && !TExchangeArchive::isPlainFileName(base))
        throw std::runtime_error(tr("The study has no valid file name for its report: \"%1\"")
                                     .arg(QString::fromStdString(base))
                                     .toStdString());

    const QString folder = QFile::decodeName(studyStorage->dataPath().c_str()) + "/reports";
    // Patient reports, inside the private data root: private too.
    QDir().mkpath(folder);
    // Set on each run, so a folder that already existed is narrowed as well. The owner needs the
    // execute right to enter it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    showProgressFrame(tr("Preparing report..."), 100);

    // Saved before the report is built: if this throws, no report is started and the old PDF is
    // untouched.
    studyStorage->saveStudy(m_study);
    auto report = std::make_unique<TErgoReport>(m_study);
    TProtocol planned;
    // The stored protocol is looked up by the name of the study's own one. If there is none under
    // that name, the report is made without setProtocol.
    if (m_study->m_protocol
        && studyStorage->getProtocol(m_study->m_protocol->m_name.c_str(), planned))
        report->setProtocol(&planned);

    TReportOptions options;
    options.notchFilter = m_ui->btnFilterNotch->isChecked();
    options.lowPassFilter = m_ui->btnFilterLowpass->isChecked();
    options.baselineFilter = m_ui->btnFilterBaseline->isChecked();
    options.timeScale = timeScale();
    options.ampScale = ampScale();
    options.showAverage = m_ui->chkShowAverage->isChecked();
    options.hexaxialOrder = m_ui->chkHexaxialOrder->isChecked();
    // Hidden widgets count all the same: a saved layout applies to fewer leads too.
    options.layout = m_ui->rbtLayout6by2->isChecked() ? 1
        : m_ui->rbtLayout4by3->isChecked()            ? 2
                                                      : 0;
    options.rhythmLead = m_ui->cboRhythmLead->currentText();
    options.startTime = m_startTime;
    options.model = m_ui->rbtECGModelTracesOnly->isChecked() ? 1 : 0;
    options.printTrendGraphics = m_ui->chkPrintTrendGraphics->isChecked();
    options.showExpectedStageDuration = m_ui->chkShowExpectedStageDuration->isChecked();
    options.stLeadName = m_ui->cboSTLead->currentText();
    options.logoFile = m_logoFile;
    options.headerTitle = m_ui->txtHeaderTitle->text();
    options.headerInfo = m_ui->txtHeaderInfo->toPlainText();
    options.signatureName = m_ui->txtSignatureName->text();
    options.signatureLicense = m_ui->txtSignatureLicense->text();
    options.signatureFile = m_signatureFile;
    // The options must be in place before print or prepare below starts the work.
    report->setOptions(options);

    connect(report.get(), &TErgoReport::progress, this, [this](int page, int total) {
        m_ui->frameReport->repaint();
        // Until a total is known the bar keeps its provisional range of 100. Then it counts pages:
        // page 3 of 12 sets a maximum of 12 and a value of 3.
        if (total > 0) {
            m_ui->barReport->setMaximum(total);
            m_ui->barReport->setValue(page);
            m_ui->lblReport->setText(tr("Page %1 of %2").arg(page).arg(total));
        }
    });

    // Direct printing ends in this block: it writes no PDF, does not mark the study as reported
    // and makes no exported copy.
    if (!toPdf) {
        if (!report->print()) {
            restoreCursor();
            const QString printer = QPrinterInfo::defaultPrinterName();
            QMessageBox::warning(this, tr("Warning"),
                printer.isEmpty()
                    ? tr("The report was not printed: no default printer is set up.")
                    : tr("The report was not printed: the default printer \"%1\" did not take it.")
                          .arg(printer));
        }
        m_ui->frameReport->hide();
        return;
    }

    const QString fileName = folder + "/" + QString::fromStdString(base) + ".pdf";
    // The old report stays until the new one is complete; opened below.
    report->prepare();
    if (!report->engine().printToPdf(fileName, false, TReportFile::Access::OwnerOnly)) {
        restoreCursor();
        QMessageBox::warning(this, tr("Warning"),
            tr("Report file could not be generated at:\n\n%1\n\nPlease check disk space, folder "
               "access and antivirus software.")
                .arg(QDir::toNativeSeparators(fileName)));
        m_ui->frameReport->hide();
        return;
    }
    QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
    // The result is kept until the end, so a missing viewer does not stop the status mark or the
    // export.
    const bool shown = QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));

    m_study->putProperty("status", "report");
    // The report exists whether or not the mark is saved: its copy is still
    // made, and the study, marked in memory, is saved again at its close.
    std::exception_ptr unsaved;
    try {
        studyStorage->saveStudy(m_study);
    } catch (const std::exception&) {
        // Holds the exception beyond the catch block. It is thrown again as the last step, when
        // the copy has been made and the messages shown.
        unsaved = std::current_exception();
    }

    QSettings settings;
    const bool isEcg = std::string(m_study->property("studyType")) == "ECG";
    const QString share
        = settings.value(isEcg ? "Config/ExportEcgReportFolder" : "Config/ExportStressReportFolder")
              .toString();
    // Both the switch and a folder for this study type are needed; otherwise no copy is tried.
    if (settings.value("Config/AutoExportReports", false).toBool() && !share.isEmpty()) {
        const QString copy = share + "/" + QString::fromStdString(base) + ".pdf";
        // A failed copy gives a warning and no more, as the report in the local folder is already
        // complete.
        if (!TReportFile::copy(fileName, copy)) {
            restoreCursor();
            QMessageBox::warning(this, tr("Warning"),
                tr("Report file could not be exported to folder: %1\nPlease check shared folder "
                   "access with your network administrator.")
                    .arg(share));
        }
    }
    m_ui->frameReport->hide();
    if (!shown) {
        // Written but not on screen: say where it is rather than nothing.
        restoreCursor();
        QMessageBox::information(this, tr("Information"),
            tr("The report was saved as:\n\n%1\n\nbut no program to show PDF files was found.")
                .arg(QDir::toNativeSeparators(fileName)));
    }
    // Lands in the handler of Create, which shows the save error although the PDF exists.
    if (unsaved)
        std::rethrow_exception(unsaved);
}

void ReportDialog::printStrip()
{
    const QString port = m_ui->cboPrinterName->currentText();
    showProgressFrame(tr("Printing..."), 100);
    // Lets the progress frame appear before the long print starts.
    QCoreApplication::processEvents();

    studyStorage->saveStudy(m_study);
    auto strip = std::make_unique<TECGStripReport>(m_study);
    strip->notchFilter = m_ui->btnFilterNotch->isChecked();
    strip->lowPassFilter = m_ui->btnFilterLowpass->isChecked();
    strip->baselineFilter = m_ui->btnFilterBaseline->isChecked();
    strip->timeScale = timeScale();
    strip->ampScale = ampScale();
    strip->rhythmLead = m_ui->cboRhythmLead->currentText();
    strip->startTime = m_startTime;

    // This signal carries a percentage, which fits the maximum of 100 set above, so the range is
    // not touched.
    connect(strip.get(), &TECGStripReport::progress, this, [this](int percent) {
        m_ui->frameReport->repaint();
        m_ui->barReport->setValue(percent);
    });
    // If this throws, the next line is skipped and the handler in Create hides the frame.
    strip->print(port);
    m_ui->frameReport->hide();
}
