/*
 * Runs ReportDialog the way a user would, finding widgets by object name, and compares its effects
 * with what each test expects. A typical test builds a study kit, writes QSettings, constructs the
 * dialog and calls create(). It then looks at the PDF, the copy in the share, the message boxes,
 * the opened URLs and the study's "status" property. Settings and hooks come before the dialog
 * they are meant for, and reopen() before a status check makes the value come from the store.
 * Hooks that capture a test's locals by reference must not be called after those locals are gone.
 */
#include "ReportDialog.h"

#include "ESCPPrinter.h"
#include "TCutTexts.h"
#include "TFailingSettings.h"
#include "TOpenedUrls.h"
#include "TPdfTools.h"
#include "TProgramLanguage.h"
#include "TPulseStudy.h"
#include "TReportDialogFixture.h"
#include "TReportFile.h"
#include "TReportPrinter.h"
#include "TReportStudyKit.h"
#include "TStripPrinterPeer.h"
#include "TTmpfs.h"
#include "TUmask.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <sys/stat.h>

namespace {

// Reads the width and height that follow "Page size:" in the tool's output; 10 is the length of
// that label. "842 x 595 pts" splits at the spaces into 842, x and 595, so items 0 and 2 are
// compared and 842 > 595 gives true. Fewer than three items, or text that is not a number, gives
// false.
bool landscapePdf(const QString& pdf)
{
    const QString info = pdfInfo(pdf);
    const QStringList size = info.mid(info.indexOf("Page size:") + 10).trimmed().split(' ');
    return size.size() > 2 && size.at(0).toDouble() > size.at(2).toDouble();
}

// A file that cannot be opened gives the same empty array as an empty file. Where the file itself
// must exist, look for the "%PDF" start as well as comparing bytes.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds nothing to the fixture; it gives the tests below their suite name.
class ReportDialogTest : public TReportDialogFixture
{
};

// The permission bits of a file or folder, as the file system keeps them.
unsigned fileMode(const QString& path)
{
    // The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
    // gives ~0u, which no masked mode can equal, so a missing file fails a comparison with 0600
    // instead of passing by chance.
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : ~0u;
}

} // namespace

// The second category is the one that changes with the study type; the list rows and the stacked
// pages must stay in the same order, because row n is expected to show page n.
TEST_F(ReportDialogTest, CategoriesFollowTheStudyType)
{
    // rows and pages run in parallel: entry n of one belongs to entry n of the other, so a new
    // category needs an entry in both.
    struct Case
    {
        const char* type;
        QStringList rows;
        QStringList pages;
    };
    const Case cases[] = {
        { "ECG", { "Traces", "ECG", "Header", "Signature", "Printing" },
            { "pageTraces", "pageECG", "pageReportHeader", "pageReportSignature",
                "pagePrintOptions" } },
        { "Stress test", { "Traces", "Stress test", "Header", "Signature", "Printing" },
            { "pageTraces", "pageStressTest", "pageReportHeader", "pageReportSignature",
                "pagePrintOptions" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto k = kit(c.type, 2);
        ReportDialog dialog(nullptr, k->study);
        EXPECT_EQ(dialog.windowTitle(), "Create report");
        EXPECT_EQ(dialog.size(), QSize(411, 322));
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
        auto* list = field<QListWidget>(dialog, "listCategory");
        auto* pages = field<QStackedWidget>(dialog, "pages");
        ASSERT_EQ(list->count(), c.rows.size());
        ASSERT_EQ(pages->count(), c.pages.size());
        // Going from the last row down means that row 0 is reached from row 1, so the first page
        // too has to be selected by a real change of row.
        for (int row = c.rows.size() - 1; row >= 0; --row) {
            list->setCurrentRow(row);
            EXPECT_EQ(list->item(row)->text(), c.rows.at(row));
            EXPECT_FALSE(list->item(row)->icon().isNull()) << row;
            EXPECT_EQ(pages->currentWidget()->objectName(), c.pages.at(row));
        }
        auto* leads = field<QComboBox>(dialog, "cboRhythmLead");
        // With 14 items the last index is 13, so the next check pins the end of the lead list as
        // well as its length.
        EXPECT_EQ(leads->count(), 14);
        EXPECT_EQ(leads->itemText(13), "CR5");
        EXPECT_EQ(field<QComboBox>(dialog, "cboSTLead")->count(), 14);
        // The dialog is not shown in this test, so isVisible() would be false for all its widgets.
        // isVisibleTo() tells whether the frame would appear if the dialog did.
        EXPECT_TRUE(field<QWidget>(dialog, "frameLayout")->isVisibleTo(&dialog)) << "14 leads";
        EXPECT_FALSE(field<QWidget>(dialog, "frameReport")->isVisibleTo(&dialog));
        EXPECT_FALSE(field<QComboBox>(dialog, "cboPrinterName")->isEnabled());
        EXPECT_FALSE(field<QLabel>(dialog, "lblBluetoothWarning")->isEnabled());
        // The port combo and the Bluetooth label follow this radio button: both were disabled just
        // above and must be enabled as soon as it is checked.
        field<QRadioButton>(dialog, "rbtPrintStrip")->setChecked(true);
        EXPECT_TRUE(field<QComboBox>(dialog, "cboPrinterName")->isEnabled());
        EXPECT_TRUE(field<QLabel>(dialog, "lblBluetoothWarning")->isEnabled());
    }
    auto k = kit("ECG", 2);
    // This kit is needed for its store, in which a second study with three leads is made. The
    // layout frame must be hidden for it, whereas the 14-lead studies above show it.
    TStudy* three = pulseStudy(*k->store, 3, [](int) { return 1.0; });
    ReportDialog dialog(nullptr, three);
    EXPECT_FALSE(field<QWidget>(dialog, "frameLayout")->isVisibleTo(&dialog));
}

// Each setter must end with the matching button checked, and a value that has no button of its own
// must still leave a defined choice.
TEST_F(ReportDialogTest, SettersChooseTheirButtons)
{
    auto k = kit("Stress test", 2);
    ReportDialog dialog(nullptr, k->study);
    // 30.0 has no button and must leave btnSpeed50 checked, the button that the entry before it
    // selected.
    const std::pair<double, const char*> speeds[] = { { 12.5, "btnSpeed12" },
        { 25.0, "btnSpeed25" }, { 50.0, "btnSpeed50" }, { 30.0, "btnSpeed50" } };
    for (const auto& [value, button] : speeds) {
        dialog.setSpeed(value);
        EXPECT_TRUE(field<QPushButton>(dialog, button)->isChecked()) << value;
    }
    // 15.0 has no button either. It follows 20.0 on purpose in this order: ending on btnAmp10
    // shows that an unlisted amplitude selects 10 and does not keep the previous choice.
    const std::pair<double, const char*> amplitudes[]
        = { { 5.0, "btnAmp5" }, { 20.0, "btnAmp20" }, { 15.0, "btnAmp10" }, { 10.0, "btnAmp10" } };
    for (const auto& [value, button] : amplitudes) {
        dialog.setAmplitude(value);
        EXPECT_TRUE(field<QPushButton>(dialog, button)->isChecked()) << value;
    }
    // The arguments are notch, lowpass and baseline in that order. The odd one out in the middle
    // makes a swap of lowpass with either neighbour show up.
    dialog.setFilters(true, false, true);
    EXPECT_TRUE(field<QPushButton>(dialog, "btnFilterNotch")->isChecked());
    EXPECT_FALSE(field<QPushButton>(dialog, "btnFilterLowpass")->isChecked());
    EXPECT_TRUE(field<QPushButton>(dialog, "btnFilterBaseline")->isChecked());
    dialog.setHexaxialOrder(true);
    EXPECT_TRUE(field<QCheckBox>(dialog, "chkHexaxialOrder")->isChecked());
    dialog.setSTLead("V2");
    dialog.setSTLead("v5"); // not a lead: no change
    EXPECT_EQ(field<QComboBox>(dialog, "cboSTLead")->currentText(), "V2");

    auto e = kit("ECG", 2);
    ReportDialog ecg(nullptr, e->study);
    auto* start = field<QLineEdit>(ecg, "txtStartTime");
    EXPECT_TRUE(start->isReadOnly());
    // Tenths are cut, not rounded: 75.37 s is 1 min 15.37 s and shows 15.3, and 9.99 shows 09.9
    // where rounding would give 10.0. Minutes do not roll over into hours, so 3600 s reads
    // 60:00.0.
    const std::pair<double, const char*> times[]
        = { { 75.37, "01:15.3" }, { 3600.0, "60:00.0" }, { 0.0, "00:00.0" }, { 9.99, "00:09.9" } };
    for (const auto& [seconds, text] : times) {
        ecg.setStartTime(seconds);
        EXPECT_EQ(start->text(), text) << seconds;
    }
}

// Checks the round trip in two halves: first the raw QSettings keys, then the widgets of a new
// dialog. A key renamed on both the saving and the loading side would pass the second half but
// fail the first.
TEST_F(ReportDialogTest, FourteenSettingsSurviveAReopen)
{
    auto k = kit("ECG", 2);
    const QString logo = k->dir.filePath("logo.png");
    // A real image has to exist on disk, because the reopened dialog is expected to load it into a
    // pixmap.
    QImage(40, 20, QImage::Format_RGB32).save(logo);
    // The lister is installed before any dialog is built, since the combo is filled from it. Of
    // these four names the two COM ones must be left out, which leaves a count of 2.
    ReportDialog::setPortLister([] {
        return QStringList { "COM1", "ttyUSB3", "COM2", "rfcomm0" };
    });
    // The button members are the object names of the radio buttons that stand for the layout and
    // destination values stored in the settings.
    struct Values
    {
        const char* layout;
        const char* layoutButton;
        const char* destination;
        const char* destinationButton;
        bool tracesOnly;
        bool flag;
    };
    // The three rounds cover each layout and each destination once. flag goes true, false, true,
    // so the check boxes and the logo have to change in both directions over settings that the
    // round before left behind.
    for (const Values& v :
        { Values { "4by3", "rbtLayout4by3", "stripPrinter", "rbtPrintStrip", true, true },
            Values { "6by2", "rbtLayout6by2", "printer", "rbtPrintDirect", false, false },
            Values { "12by1", "rbtLayout12by1", "pdf", "rbtPrintToPDF", false, true } }) {
        SCOPED_TRACE(v.layout);
        {
            // The dialog lives in a scope of its own, so it is closed and destroyed before the
            // settings are read and the second dialog is built.
            ReportDialog dialog(nullptr, k->study);
            dialog.setLogoFile(v.flag ? logo : QString());
            dialog.setSignatureFile(logo);
            field<QLineEdit>(dialog, "txtHeaderTitle")->setText("Clínica Norte");
            field<QPlainTextEdit>(dialog, "txtHeaderInfo")->setPlainText("Calle 1\nTel. 5");
            field<QLineEdit>(dialog, "txtSignatureName")->setText("Dra. Núñez");
            field<QLineEdit>(dialog, "txtSignatureLicense")->setText("MP 1234");
            field<QRadioButton>(dialog, v.layoutButton)->setChecked(true);
            field<QComboBox>(dialog, "cboRhythmLead")->setCurrentText("V2");
            field<QCheckBox>(dialog, "chkShowAverage")->setChecked(v.flag);
            // The opposite of the check boxes beside it, so that two settings stored under each
            // other's key would not go unnoticed.
            field<QCheckBox>(dialog, "chkPrintTrendGraphics")->setChecked(!v.flag);
            field<QCheckBox>(dialog, "chkShowExpectedStageDuration")->setChecked(v.flag);
            field<QRadioButton>(
                dialog, v.tracesOnly ? "rbtECGModelTracesOnly" : "rbtECGModelDefault")
                ->setChecked(true);
            field<QRadioButton>(dialog, v.destinationButton)->setChecked(true);
            field<QComboBox>(dialog, "cboPrinterName")->setCurrentText("rfcomm0");
            dialog.show();
            dialog.reject(); // closing saves, whichever way
        }
        QSettings s;
        EXPECT_EQ(s.value("ReportDialog/HeaderLogoFilename").toString(), v.flag ? logo : "");
        EXPECT_EQ(s.value("ReportDialog/HeaderTitle").toString(), "Clínica Norte");
        EXPECT_EQ(s.value("ReportDialog/HeaderInfo").toString(), "Calle 1\nTel. 5");
        EXPECT_EQ(s.value("ReportDialog/SignatureFilename").toString(), logo);
        EXPECT_EQ(s.value("ReportDialog/SignatureName").toString(), "Dra. Núñez");
        EXPECT_EQ(s.value("ReportDialog/SignatureLicense").toString(), "MP 1234");
        EXPECT_EQ(s.value("ReportDialog/EcgGraphicLayout").toString(), v.layout);
        EXPECT_EQ(s.value("ReportDialog/EcgGraphicRhythmLead").toString(), "V2");
        EXPECT_EQ(s.value("ReportDialog/EcgShowAverage").toBool(), v.flag);
        EXPECT_EQ(s.value("ReportDialog/PrintStressGraphics").toBool(), !v.flag);
        EXPECT_EQ(s.value("ReportDialog/ShowExpectedStageDuration").toBool(), v.flag);
        EXPECT_EQ(
            s.value("ReportDialog/EcgReportModel").toString(), v.tracesOnly ? "TracesOnly" : "");
        EXPECT_EQ(s.value("ReportDialog/PrintDestination").toString(), v.destination);
        EXPECT_EQ(s.value("ReportDialog/PrinterName").toString(), "rfcomm0");

        ReportDialog again(nullptr, k->study);
        EXPECT_EQ(field<QLabel>(again, "logoImage")->text(), v.flag ? "" : "[none]");
        EXPECT_FALSE(field<QLabel>(again, "signatureImage")->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(field<QLineEdit>(again, "txtHeaderTitle")->text(), "Clínica Norte");
        EXPECT_EQ(field<QPlainTextEdit>(again, "txtHeaderInfo")->toPlainText(), "Calle 1\nTel. 5");
        EXPECT_EQ(field<QLineEdit>(again, "txtSignatureName")->text(), "Dra. Núñez");
        EXPECT_EQ(field<QLineEdit>(again, "txtSignatureLicense")->text(), "MP 1234");
        EXPECT_TRUE(field<QRadioButton>(again, v.layoutButton)->isChecked());
        EXPECT_EQ(field<QComboBox>(again, "cboRhythmLead")->currentText(), "V2");
        EXPECT_EQ(field<QCheckBox>(again, "chkShowAverage")->isChecked(), v.flag);
        EXPECT_EQ(field<QCheckBox>(again, "chkPrintTrendGraphics")->isChecked(), !v.flag);
        EXPECT_EQ(field<QCheckBox>(again, "chkShowExpectedStageDuration")->isChecked(), v.flag);
        EXPECT_EQ(field<QRadioButton>(again, "rbtECGModelTracesOnly")->isChecked(), v.tracesOnly);
        EXPECT_TRUE(field<QRadioButton>(again, v.destinationButton)->isChecked());
        auto* ports = field<QComboBox>(again, "cboPrinterName");
        EXPECT_EQ(ports->count(), 2) << "COM1 and COM2 are never offered";
        // The port is remembered in each round, also when the destination is the PDF or the
        // default printer and the combo is therefore disabled.
        EXPECT_EQ(ports->currentText(), "rfcomm0");
        // The QString makes this a comparison of text; two plain char pointers would be compared
        // by address.
        EXPECT_EQ(ports->isEnabled(), QString(v.destination) == "stripPrinter");
    }
}

// The combo offers the listed ports without the COM ones, plus the saved port when the lister does
// not return it. With COM1 and COM2 listed, that gives no items without a saved name and exactly
// one with it.
TEST_F(ReportDialogTest, PrinterPortListAndSavedPort)
{
    auto k = kit("ECG", 2);
    ReportDialog::setPortLister([] { return QStringList { "COM1", "COM2" }; });
    {
        ReportDialog dialog(nullptr, k->study);
        auto* ports = field<QComboBox>(dialog, "cboPrinterName");
        EXPECT_EQ(ports->count(), 0);
        // An empty combo has no current item, which Qt reports as index -1.
        EXPECT_EQ(ports->currentIndex(), -1);
    }
    QSettings().setValue("ReportDialog/PrinterName", "rfcomm3"); // Bluetooth off: not listed
    ReportDialog dialog(nullptr, k->study);
    auto* ports = field<QComboBox>(dialog, "cboPrinterName");
    ASSERT_EQ(ports->count(), 1);
    EXPECT_EQ(ports->currentText(), "rfcomm3");
}

// The plain successful path from start to end: PDF written over an older one, file modes, viewer
// opened once, study marked.
TEST_F(ReportDialogTest, CreateWritesThePdfMarksTheStudyAndOpensTheViewer)
{
    auto k = kit("ECG");
    TOpenedUrls urls;
    TMessageCatcher messages;
    const QString pdf = reportFile(*k);
    // The folder and an older report are made by the test itself, so that Create has to work on
    // what already exists and replace the file's content.
    QDir().mkpath(QFileInfo(pdf).path());
    {
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    ReportDialog dialog(nullptr, k->study);
    create(dialog);
    EXPECT_FALSE(dialog.isVisible()) << "closes after Create";
    EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
    EXPECT_TRUE(fileBytes(pdf).startsWith("%PDF")) << "replaced the old report";
    // QDir::Hidden matters here: the temporaries have names that begin with a dot and would not be
    // counted without it.
    EXPECT_EQ(QDir(QFileInfo(pdf).path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file left";
    // A patient's report stays private, as the rest of the data root.
    EXPECT_EQ(fileMode(pdf), 0600u);
    // The folder was made above by a plain mkpath(), so 0700 is expected of a folder that existed
    // before the dialog ran, not just of a new one.
    EXPECT_EQ(fileMode(QFileInfo(pdf).path()), 0700u);
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls.at(0), QUrl::fromLocalFile(pdf));
    // Closes and loads the study again, so the status below is what the store kept and not the
    // value left in memory.
    k->reopen();
    EXPECT_STREQ(k->study->property("status"), "report");
}

// Follows the choices into the finished PDF: the layout by the page's orientation, and speed,
// amplitude and filters by the text on the page.
TEST_F(ReportDialogTest, ChoicesReachThePaper)
{
    auto k = kit("ECG");
    TOpenedUrls urls;
    {
        // Create closes this dialog, and closing saves its choices. The second part of the test
        // relies on the 6by2 layout stored here.
        ReportDialog dialog(nullptr, k->study);
        dialog.setSpeed(50.0);
        dialog.setAmplitude(20.0);
        dialog.setFilters(true, false, false);
        field<QRadioButton>(dialog, "rbtLayout6by2")->setChecked(true);
        create(dialog);
    }
    const QString pdf = reportFile(*k);
    EXPECT_TRUE(landscapePdf(pdf));
    // Without this environment variable nothing is kept; with it, the PDF is left there for a
    // person to look at.
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        // QFile::copy() refuses to overwrite, so the file of an earlier run has to go first.
        QFile::remove(folder + "/report-dialog-6by2.pdf");
        QFile::copy(pdf, folder + "/report-dialog-6by2.pdf");
    }
    // The "-" makes pdftotext write to standard output, where runTool picks the text up.
    const QString text = runTool("pdftotext", { pdf, "-" });
    EXPECT_TRUE(text.contains("50 mm/seg - 20 mm/mV - Filtros: notch 50hz")) << text.toStdString();

    // Fewer than 12 leads hide the layout frame; the saved layout still counts.
    TStudy* three = pulseStudy(*k->store, 3, [](int) { return 1.0; });
    // reportFile() works out the path from the kit's study, so the kit must point to the new study
    // or the check below would look at the first report.
    k->study = three;
    ReportDialog dialog(nullptr, three);
    EXPECT_FALSE(field<QWidget>(dialog, "frameLayout")->isVisibleTo(&dialog));
    create(dialog);
    // The layout buttons are hidden for three leads and this test does not touch them again, so a
    // landscape page can only follow from the saved 6by2.
    EXPECT_TRUE(landscapePdf(reportFile(*k)));
}

// The saved layout reaches the paper of a recording with fewer leads (the
// layout frame is hidden then), and every row keeps the layout's height: V1
// and V2 lie as far apart in their column as I and II in theirs.
TEST_F(ReportDialogTest, ASavedLayoutOnFewerLeadsKeepsItsRowHeights)
{
    TOpenedUrls urls;
    for (const char* layout : { "6by2", "4by3" }) {
        SCOPED_TRACE(layout);
        auto k = kit("ECG", 2);
        // Eight leads are too few for the layout frame but reach V2, so the second column is begun
        // and not filled.
        k->study = pulseStudy(*k->store, 8, [](int c) { return 1.0 + c; });
        QSettings().setValue("ReportDialog/EcgGraphicLayout", layout);
        ReportDialog dialog(nullptr, k->study);
        EXPECT_FALSE(field<QWidget>(dialog, "frameLayout")->isVisibleTo(&dialog));
        create(dialog);
        const QString pdf = reportFile(*k);
        // Stops here if the page is not landscape, because the places of the words below mean
        // something only in that layout.
        ASSERT_TRUE(landscapePdf(pdf));
        const QMap<QString, QPointF> at = pdfWordPlaces(pdf);
        // The map is const, so looking up a missing lead would quietly give the point (0, 0). The
        // lookups below are made only once all four leads are known to be there.
        for (const char* lead : { "I", "II", "V1", "V2" })
            ASSERT_TRUE(at.contains(lead)) << lead;
        EXPECT_GT(at["V1"].x(), at["II"].x()) << "V1 and V2 have a column of their own";
        EXPECT_NEAR(at["V2"].y() - at["V1"].y(), at["II"].y() - at["I"].y(), 1.0);
        EXPECT_FALSE(at.contains("V3")) << "a lead the recording lacks";
    }
}

// A copy in the share is an extra: whether it is made, not configured or fails, the study must be
// marked.
TEST_F(ReportDialogTest, ReportCopiedToTheShare)
{
    TOpenedUrls urls;
    // key differs by study type, because resting and stress reports have an export folder each.
    // copied and warned are separate, since a missing folder setting gives neither a copy nor a
    // message.
    struct Case
    {
        const char* name;
        const char* type;
        const char* key;
        QString folder; // relative to the kit's folder; empty: none
        bool copied;
        bool warned;
    };
    // "file/share" cannot be created by anyone, root included, because "file" is made below as a
    // regular file and cannot hold a folder.
    const Case cases[] = {
        { "resting ECG share", "ECG", "Config/ExportEcgReportFolder", "share", true, false },
        { "stress share", "Stress test", "Config/ExportStressReportFolder", "share", true, false },
        { "no folder: no copy, no message", "ECG", "Config/ExportEcgReportFolder", "", false,
            false },
        { "share below a regular file", "ECG", "Config/ExportEcgReportFolder", "file/share", false,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = kit(c.type, 2);
        TMessageCatcher messages;
        const QString share = c.folder.isEmpty() ? QString() : k->dir.filePath(c.folder);
        QFile(k->dir.filePath("file")).open(QIODevice::WriteOnly);
        QDir().mkpath(k->dir.filePath("share"));
        const QString base = QString::fromUtf8(k->study->property("baseFilename"));
        {
            // An older copy of the same name lies in the share in each case. It has to be replaced
            // when the export succeeds and left untouched when it does not, so both outcomes can
            // be told from the content.
            QFile old(k->dir.filePath("share/" + base + ".pdf"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old copy");
        }
        // Export is switched on in each case, so the folder alone decides what happens.
        QSettings().setValue("Config/AutoExportReports", true);
        QSettings().setValue(c.key, share);
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
        const QByteArray copy = fileBytes(k->dir.filePath("share/" + base + ".pdf"));
        if (c.copied) {
            EXPECT_EQ(copy, fileBytes(reportFile(*k)));
            // The share exists to share: its copy follows the user's umask.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            // The mask can only be read by setting it, so it was set to 0 and put back at once.
            // With a mask of 022 the expected mode is 0666 & ~022 = 0644.
            EXPECT_EQ(fileMode(k->dir.filePath("share/" + base + ".pdf")), 0666u & ~mask);
        } else
            EXPECT_EQ(copy, "old copy");
        if (c.warned) {
            ASSERT_EQ(messages.seen.size(), 1);
            EXPECT_EQ(messages.seen.at(0),
                "Warning|Report file could not be exported to folder: " + share
                    + "\nPlease check shared folder access with your network administrator.");
        } else {
            EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
        }
        // The reopened study must be marked in the failing case too: the export's warning does not
        // undo the report.
        k->reopen();
        EXPECT_STREQ(k->study->property("status"), "report") << "marked all the same";
    }
}

// Under the usual umask 022 the patient's report is its owner's alone from its
// first byte: the temporary that becomes it is 0600 before anything is
// written, in the data root's reports folder. Its copy in the share keeps the
// umask (0644), for the clinic's readers.
TEST_F(ReportDialogTest, UnderUmask022TheReportIsOwnerOnlyFromItsFirstByteAndItsCopyIsNot)
{
    TOpenedUrls urls;
    TMessageCatcher messages;
    auto k = kit("ECG", 2);
    const QString share = k->dir.filePath("share");
    QDir().mkpath(share);
    QSettings().setValue("Config/AutoExportReports", true);
    QSettings().setValue("Config/ExportEcgReportFolder", share);
    // The copy bears the report's own file name, so this path is also the target that the write
    // hook will see for it.
    const QString copy = share + "/" + QFileInfo(reportFile(*k)).fileName();
    const TUmask umask(022);
    // Each temporary's mode as the first byte of a target goes to it.
    QMap<QString, QList<unsigned>> firstByte;
    // The hook returns 0, so no write is refused; it serves to look at the disk in the middle of a
    // write. It gets the final target's name, and the temporary is found by listing the target's
    // folder.
    TReportFile::setWriteFault([&](const QString& target, qint64 offset, qint64) {
        // The dot at the start of the temporary's name makes it hidden, so the listing below needs
        // QDir::Hidden to see it.
        const QDir folder = QFileInfo(target).dir();
        if (offset == 0)
            for (const QString& name :
                folder.entryList({ ".vxreport-*" }, QDir::Files | QDir::Hidden | QDir::System))
                firstByte[target].append(fileMode(folder.filePath(name)));
        return 0;
    });
    {
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
    }
    // The hook captures firstByte by reference and is not tied to the dialog, so it must be
    // removed before this test's locals go away.
    TReportFile::setWriteFault({});
    EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
    // A list with exactly one value says two things: the first byte was written once for this
    // target, and one temporary lay in the folder at that moment. A target that was not written
    // would give an empty list.
    EXPECT_EQ(firstByte.value(reportFile(*k)), QList<unsigned> { 0600u });
    EXPECT_EQ(firstByte.value(copy), QList<unsigned> { 0644u });
    EXPECT_EQ(fileMode(reportFile(*k)), 0600u);
    EXPECT_EQ(fileMode(copy), 0644u);
    EXPECT_EQ(fileBytes(copy), fileBytes(reportFile(*k)));
}

// Two ways to fail before a PDF exists: the folder cannot be made, or the base name is not fit to
// be a file name. Either gives one message and leaves the study unmarked.
TEST_F(ReportDialogTest, NothingIsMarkedWhenThePdfOrItsNameFails)
{
    TOpenedUrls urls;
    {
        SCOPED_TRACE("reports folder cannot be made");
        auto k = kit("ECG", 2);
        TMessageCatcher messages;
        QFile(k->dir.filePath("root/reports")).open(QIODevice::WriteOnly); // a file, not a folder
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
        ASSERT_EQ(messages.seen.size(), 1);
        EXPECT_EQ(messages.seen.at(0),
            "Warning|Report file could not be generated at:\n\n" + reportFile(*k)
                + "\n\nPlease check disk space, folder access and antivirus software.");
        EXPECT_TRUE(urls.urls.isEmpty());
        k->reopen();
        EXPECT_STREQ(k->study->property("status"), "");
    }
    // An empty name, two names with a slash in them and the name of the parent folder: none of
    // these is a plain file name inside the reports folder.
    for (const char* name : { "", "../outside", "a/b", ".." }) {
        SCOPED_TRACE(name);
        auto k = kit("ECG", 2);
        TMessageCatcher messages;
        k->study->putProperty("baseFilename", name);
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
        ASSERT_EQ(messages.seen.size(), 1);
        EXPECT_TRUE(
            messages.seen.at(0).startsWith("Error|The study has no valid file name for its report"))
            << messages.seen.at(0).toStdString();
        // The name is refused before the reports folder is made, so even an empty folder would be
        // a failure here.
        EXPECT_FALSE(QFileInfo::exists(k->dir.filePath("root/reports")));
        EXPECT_FALSE(QFileInfo::exists(k->dir.filePath("outside.pdf")));
        EXPECT_STREQ(k->study->property("status"), "");
    }
}

// A report that did not reach the disk whole: the older report stays byte for
// byte, no viewer opens, no copy goes to the share and the study keeps its
// status; the warning names the file. Once by an injected refusal half-way,
// once on a real disk that ran full.
TEST_F(ReportDialogTest, AReportThatCannotBeWrittenChangesNothing)
{
    TOpenedUrls urls;
    TTmpfs disk;
    // The injected round comes first and needs no special rights, so it runs on machines where the
    // tmpfs cannot be mounted.
    for (bool realDisk : { false, true }) {
        SCOPED_TRACE(realDisk ? "full tmpfs" : "injected ENOSPC");
        // Leaves out this round only. GTEST_SKIP would report the whole test as skipped although
        // the injected round has run.
        if (realDisk && !disk.isMounted()) {
            std::cout << "[  SKIPPED ] the full disk: " << disk.reason() << std::endl;
            continue;
        }
        auto k = kit("ECG");
        const QString reports = k->dir.filePath("root/reports");
        // The link puts just the reports folder on the small disk. The study's store and the share
        // stay where they are, so the report is the one thing that runs out of room.
        if (realDisk)
            ASSERT_TRUE(QFile::link(disk.path(), reports));
        else
            QDir().mkpath(reports);
        QDir().mkpath(k->dir.filePath("share"));
        QSettings().setValue("Config/AutoExportReports", true);
        QSettings().setValue("Config/ExportEcgReportFolder", k->dir.filePath("share"));
        {
            ReportDialog dialog(nullptr, k->study);
            create(dialog); // the older report, and its copy
        }
        const QByteArray older = fileBytes(reportFile(*k));
        ASSERT_TRUE(older.startsWith("%PDF"));
        // "reviewed" differs from the "report" that Create has just set, so a mark made by the
        // failing run would be noticed. The reopen stores it.
        k->study->putProperty("status", "reviewed");
        k->reopen();
        // The first, successful run opened a viewer and exported a copy. Both traces are removed,
        // so anything found later comes from the failing run.
        urls.urls.clear();
        QFile::remove(k->dir.filePath("share/" + QFileInfo(reportFile(*k)).fileName()));

        TMessageCatcher messages;
        // The injected fault lets writes through up to offset 50000 and refuses those beyond it,
        // so part of the new report has been written when the error comes and has to be cleaned
        // up.
        if (realDisk)
            ASSERT_TRUE(disk.fill(8192));
        else
            TReportFile::setWriteFault(
                [](const QString&, qint64 offset, qint64) { return offset > 50000 ? ENOSPC : 0; });
        {
            ReportDialog dialog(nullptr, k->study);
            dialog.setStartTime(5.0); // another page than the older one
            create(dialog);
        }
        // Both ways of failing are undone before the checks, whichever was used in this round, so
        // that the reopen below can save normally.
        TReportFile::setWriteFault({});
        disk.empty();
        ASSERT_EQ(messages.seen.size(), 1);
        EXPECT_EQ(messages.seen.at(0),
            "Warning|Report file could not be generated at:\n\n" + reportFile(*k)
                + "\n\nPlease check disk space, folder access and antivirus software.");
        // The new run asked for a different start time, so a file that had been rewritten could
        // not be mistaken for the older one.
        EXPECT_EQ(fileBytes(reportFile(*k)), older);
        // Hidden files are listed too, and the joined names must equal the report's name alone. A
        // leftover would therefore show up by name in the failure text.
        EXPECT_EQ(QDir(reports).entryList(QDir::Files | QDir::Hidden).join(" | ").toStdString(),
            QFileInfo(reportFile(*k)).fileName().toStdString())
            << "no temporary left";
        EXPECT_TRUE(urls.urls.isEmpty());
        EXPECT_TRUE(QDir(k->dir.filePath("share")).isEmpty()) << "nothing exported";
        k->reopen();
        EXPECT_STREQ(k->study->property("status"), "reviewed");
        // Removes the link, not the folder it points to.
        if (realDisk)
            QFile::remove(reports);
    }
}

// The store cuts a base name to 247 bytes, so that "name.pdf" fits the
// 255-byte limit of a file name; the temporaries beside the report and beside
// its copy in the share must fit too.
TEST_F(ReportDialogTest, NamesThatFillTheBaseNameGiveTheReportAndItsCopy)
{
    TOpenedUrls urls;
    // Both names have 200 characters, but in UTF-8 the first takes 200 bytes and the second 400. A
    // limit counted in characters would pass the first and fail the second.
    for (const QString& name : { QString(200, QChar('a')), QString(200, QChar(0x00F1)) }) {
        SCOPED_TRACE(name.left(1).toStdString());
        const QByteArray utf8 = name.toUtf8();
        TReportStudyKit k("ECG", utf8.constData(), utf8.constData(), 12);
        // This kit is built directly, because the test needs its own patient names, so the global
        // store has to be pointed at it by hand before the dialog is used.
        studyStorage = k.store.get();
        const QString base = QString::fromUtf8(k.study->property("baseFilename"));
        // Makes sure the case is as tight as meant: 240 to 247 bytes plus the 4 of ".pdf" make 244
        // to 251, which leaves few of the 255 for anything a temporary's name adds.
        ASSERT_GE(base.toUtf8().size(), 240) << "the names fill the base name";
        QDir().mkpath(k.dir.filePath("share"));
        QSettings().setValue("Config/AutoExportReports", true);
        QSettings().setValue("Config/ExportEcgReportFolder", k.dir.filePath("share"));
        TMessageCatcher messages;
        ReportDialog dialog(nullptr, k.study);
        create(dialog);
        EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
        const QByteArray report = fileBytes(reportFile(k));
        EXPECT_TRUE(report.startsWith("%PDF"));
        EXPECT_EQ(fileBytes(k.dir.filePath("share/" + base + ".pdf")), report);
        // Only the first 40 characters are looked for, so a long name that is wrapped or cut after
        // them on the page still matches.
        EXPECT_TRUE(pdfText(reportFile(k)).contains(name.left(40))) << "the patient's name";
        k.reopen();
        EXPECT_STREQ(k.study->property("status"), "report");
    }
}

// A print on the default printer leaves no file behind, so the study keeps its status whether the
// printer accepts the report or not.
TEST_F(ReportDialogTest, DefaultPrinterNeverMarksTheStudy)
{
    for (bool printed : { true, false }) {
        SCOPED_TRACE(printed ? "printed" : "no printer");
        auto k = kit("ECG", 2);
        TMessageCatcher messages;
        int prints = 0;
        // Takes the place of the real printing step: it counts the calls and answers with the
        // outcome of the round. It captures the round's locals by reference, so it must not be
        // called after the round.
        setReportPrinter([&](TReportEngine&) {
            ++prints;
            return printed;
        });
        QSettings().setValue("ReportDialog/PrintDestination", "printer");
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
        EXPECT_EQ(prints, 1);
        if (printed) {
            EXPECT_TRUE(messages.seen.isEmpty());
        } else {
            ASSERT_EQ(messages.seen.size(), 1);
            EXPECT_TRUE(messages.seen.at(0).startsWith("Warning|The report was not printed"))
                << messages.seen.at(0).toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(reportFile(*k)));
        k->reopen();
        EXPECT_STREQ(k->study->property("status"), "");
    }
}

// Four outcomes of the strip destination. The first two are refusals that the user can put right,
// so the dialog stays open; a port that fails to open, or a finished print, closes it.
TEST_F(ReportDialogTest, StripDestinationChecksAndPrints)
{
    TStripPrinterPeer peer;
    ASSERT_TRUE(peer.isOpen());
    ReportDialog::setPortLister([&] { return QStringList { peer.portName() }; });
    QSettings().setValue("ReportDialog/PrintDestination", "stripPrinter");
    {
        SCOPED_TRACE("stress study");
        auto k = kit("Stress test", 2);
        // Each block writes its settings after it has made its kit and before it builds the
        // dialog, which is the order the dialog needs to find them.
        QSettings().setValue("ReportDialog/PrintDestination", "stripPrinter");
        QSettings().setValue("ReportDialog/PrinterName", peer.portName());
        TMessageCatcher messages;
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
        EXPECT_EQ(messages.seen,
            QStringList {
                "Information|Please select another print destination for stress report." });
        EXPECT_TRUE(dialog.isVisible()) << "stays open";
        // The refusal left the dialog open, so the test has to close it itself before it goes on.
        dialog.reject();
    }
    {
        SCOPED_TRACE("no port");
        auto k = kit("ECG", 2);
        QSettings().setValue("ReportDialog/PrintDestination", "stripPrinter");
        // Replaces the lister set at the top of the test. With no listed port and no saved one,
        // nothing can be chosen.
        ReportDialog::setPortLister([] { return QStringList(); });
        TMessageCatcher messages;
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
        EXPECT_EQ(
            messages.seen, QStringList { "Information|Please select the destination printer." });
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    }
    {
        SCOPED_TRACE("a port that does not open");
        auto k = kit("ECG", 2);
        QSettings().setValue("ReportDialog/PrintDestination", "stripPrinter");
        // The saved name is offered although no lister returns it, so the check for a chosen
        // printer passes and the failure comes from opening the port.
        QSettings().setValue("ReportDialog/PrinterName", "ttyVX-absent");
        TMessageCatcher messages;
        ReportDialog dialog(nullptr, k->study);
        create(dialog);
        EXPECT_EQ(messages.seen,
            QStringList { "Error|Cannot connect to printer (please check it is turned on)" });
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        SCOPED_TRACE("printed");
        auto k = kit("ECG", 2);
        // Puts the peer's port back in the list, because the "no port" block replaced the lister
        // for the blocks after it as well.
        ReportDialog::setPortLister([&] { return QStringList { peer.portName() }; });
        QSettings().setValue("ReportDialog/PrintDestination", "stripPrinter");
        QSettings().setValue("ReportDialog/PrinterName", peer.portName());
        TMessageCatcher messages;
        ReportDialog dialog(nullptr, k->study);
        // Keeps the highest value seen, since the bar's value after Create need not be the one it
        // reached while printing.
        int highest = 0;
        QObject::connect(field<QProgressBar>(dialog, "barReport"), &QProgressBar::valueChanged,
            [&](int v) { highest = std::max(highest, v); });
        create(dialog);
        EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
        // Bytes may still be on their way when create() returns, so the test waits for the full
        // number first. The exact size after it also catches a surplus.
        EXPECT_TRUE(peer.waitForBytes(175205));
        EXPECT_EQ(peer.bytes().size(), 175205);
        EXPECT_EQ(highest, 100);
        EXPECT_FALSE(QFileInfo::exists(reportFile(*k)));
        k->reopen();
        EXPECT_STREQ(k->study->property("status"), "");
    }
}

// The constructor must not bring up a box: it shows "[none]" for the logo and leaves the warning
// for when the dialog is on the screen.
TEST_F(ReportDialogTest, MissingLogoWarnsOnceTheDialogIsShown)
{
    auto k = kit("ECG", 2);
    const QString gone = k->dir.filePath("deleted-logo.png");
    QSettings().setValue("ReportDialog/HeaderLogoFilename", gone);
    TMessageCatcher messages;
    ReportDialog dialog(nullptr, k->study);
    EXPECT_EQ(field<QLabel>(dialog, "logoImage")->text(), "[none]");
    EXPECT_TRUE(messages.seen.isEmpty());
    dialog.show();
    // Runs the event loop until the message arrives, for at most 5 seconds; the warning is not
    // expected to be there as soon as show() returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.seen.isEmpty(); }, 5000));
    EXPECT_EQ(
        messages.seen, QStringList { "Warning|Logo image could not be loaded from file: " + gone });
    // Closing saves the settings, so this is the moment when a logo that could not be loaded might
    // be overwritten with nothing.
    dialog.reject();
    EXPECT_EQ(QSettings().value("ReportDialog/HeaderLogoFilename").toString(), gone)
        << "the name is kept";
}

// Walks through all pages in both languages and for both study types, looking for cut texts and
// for words left in English.
TEST_F(ReportDialogTest, EveryPageInEnglishAndSpanish)
{
    auto ecg = kit("ECG", 2);
    const TProgramStyle style;
    // Filled by the English pass and searched by the Spanish one, so "en" has to come first in the
    // loop.
    QStringList english;
    for (const char* language : { "en", "es" }) {
        QTranslator translator;
        const bool spanish = QString(language) == "es";
        if (spanish) {
            ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
            QCoreApplication::installTranslator(&translator);
        }
        for (const char* type : { "ECG", "Stress test" }) {
            // One study serves both types: the property is changed before the dialog is built,
            // which takes its categories from it.
            ecg->study->putProperty("studyType", type);
            ReportDialog dialog(nullptr, ecg->study);
            dialog.setStartTime(75.37);
            dialog.show();
            QStringList texts { dialog.windowTitle() };
            auto* list = field<QListWidget>(dialog, "listCategory");
            for (int row = 0; row < list->count(); ++row) {
                list->setCurrentRow(row);
                texts << list->item(row)->text();
                // Lets the newly selected page be laid out and painted before its texts are
                // measured and the picture is taken.
                QCoreApplication::processEvents();
                SCOPED_TRACE(std::string(language) + " " + type + " page " + std::to_string(row));
                EXPECT_EQ(cutTextsWithoutTooltip(&dialog), "");
                const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
                if (!folder.isEmpty()) {
                    QDir().mkpath(folder);
                    // The first arg() call fills the folder, the language and the first three
                    // letters of the type, the second the row: Spanish, "Stress test" and row 2
                    // give report-dialog-es-Str-2.png.
                    dialog.grab().save(QString("%1/report-dialog-%2-%3-%4.png")
                                           .arg(folder, language, QString(type).left(3))
                                           .arg(row));
                }
            }
            // Only named buttons with three lowercase letters in a row are collected. Captions
            // such as "NF" or a bare number are the same in both languages and would fail the
            // comparison below without being untranslated.
            for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
                if (!b->objectName().isEmpty()
                    && b->text().contains(QRegularExpression("[a-z]{3}")))
                    texts << b->text();
            if (!spanish) {
                english << texts;
            } else {
                // english holds the texts of both study types by now. A Spanish text that is also
                // in it was not translated, except "ECG", which is the same word in both.
                for (const QString& t : texts)
                    EXPECT_FALSE(english.contains(t) && t != "ECG") << t.toStdString();
                // As the examination windows name them; the tooltips say what they are.
                EXPECT_EQ(field<QPushButton>(dialog, "btnFilterNotch")->text().toStdString(), "NF");
                EXPECT_EQ(
                    field<QPushButton>(dialog, "btnFilterLowpass")->text().toStdString(), "MF");
                EXPECT_EQ(
                    field<QPushButton>(dialog, "btnFilterBaseline")->text().toStdString(), "BF");
            }
            dialog.reject();
        }
        // Must happen before the translator goes out of scope at the end of the round. For English
        // none was installed, and the call does nothing.
        QCoreApplication::removeTranslator(&translator);
    }
}

// The viewer is a convenience: when it does not open, the user is told where the file is, and the
// report counts as made.
TEST_F(ReportDialogTest, APdfWithoutAViewerSaysWhereItWasSaved)
{
    auto k = kit("ECG");
    // A handler whose slot does not exist: the desktop finds no viewer.
    QObject nowhere;
    QDesktopServices::setUrlHandler("file", &nowhere, "noSuchViewer");
    TMessageCatcher messages;
    ReportDialog dialog(nullptr, k->study);
    create(dialog);
    // The handler is registered for the whole application and points to a local object, so it is
    // taken out as soon as Create is done.
    QDesktopServices::unsetUrlHandler("file");
    const QString pdf = reportFile(*k);
    EXPECT_TRUE(fileBytes(pdf).startsWith("%PDF"));
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_TRUE(messages.seen.at(0).startsWith("Information|"));
    EXPECT_TRUE(messages.seen.at(0).contains(QDir::toNativeSeparators(pdf)))
        << messages.seen.at(0).toStdString();
    k->reopen();
    EXPECT_STREQ(k->study->property("status"), "report") << "the report is written all the same";
}

// The dialog's choices that cannot be written are reported once it closes.
TEST_F(ReportDialogTest, ChoicesThatCannotBeWrittenAreReported)
{
    auto k = kit("ECG", 2);
    // Has to exist while the dialog closes, because that is when the choices are written.
    TFailingSettings failing;
    ReportDialog dialog(nullptr, k->study);
    dialog.show();
    dialog.reject();
    // Many choices are saved at once, yet the failure must be reported once and not per setting.
    EXPECT_EQ(failing.reports, 1);
}

// The save that marks the study fails on the index: the report is written and
// its copy goes to the share all the same, and only then does the box name the
// save's failure, in the program's language. The study stays marked in memory
// for the save at its close.
TEST_F(ReportDialogTest, AMarkThatCannotBeSavedStillSharesTheReport)
{
    TOpenedUrls urls;
    // An empty box means that the exact text is not fixed by the test, only that some text follows
    // the title.
    struct Case
    {
        const char* name;
        int code; // SQLite's result for the index write
        bool spanish;
        QString box; // empty: "Error" with the store's text
    };
    const Case cases[] = {
        { "full disk, en", 13, false, "Error|Write error" },
        { "full disk, es", 13, true, "Error|Error de escritura" },
        { "index busy", 5, false, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = kit("ECG", 2);
        const TProgramLanguage language(c.spanish);
        ASSERT_TRUE(language.loaded());
        const QString share = k->dir.filePath("share");
        QDir().mkpath(share);
        QSettings().setValue("Config/AutoExportReports", true);
        QSettings().setValue("Config/ExportEcgReportFolder", share);
        const QString copy = share + "/" + QFileInfo(reportFile(*k)).fileName();

        // The index fails from the PDF's first byte on: the save before it works.
        bool writingPdf = false;
        // This hook lets the write through and only raises the flag. The flag stays up afterwards,
        // so index writes fail during the export and the marking too.
        TReportFile::setWriteFault([&writingPdf](const QString&, qint64, qint64) {
            writingPdf = true;
            return 0;
        });
        // Until the flag is raised the hook returns 0 and the index is written normally; from then
        // on it returns the case's SQLite code.
        k->store->setRowWriteFault([&writingPdf, &c](int) { return writingPdf ? c.code : 0; });
        QStringList seen;
        QList<bool> copied;
        // A timer is used because the test has to look at the share while the box is still open.
        // The box runs an event loop of its own, in which the timer goes on firing and calls the
        // lambda.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    seen << box->windowTitle() + "|" + box->text();
                    copied << QFileInfo::exists(copy);
                    // Closes the box. Without this the dialog would wait in it and create() would
                    // not return.
                    box->accept();
                }
            }
        });
        poll.start(10);
        {
            ReportDialog dialog(nullptr, k->study);
            create(dialog);
        }
        poll.stop();
        // Both hooks refer to locals of this round, and the reopen further down needs an index
        // that can be written, so they are removed before the checks.
        TReportFile::setWriteFault({});
        k->store->setRowWriteFault({});

        ASSERT_EQ(seen.size(), 1) << seen.join("\n").toStdString();
        if (c.box.isEmpty()) {
            // "Error|" is 6 characters long, so a size above 6 means that the store gave some text
            // of its own.
            EXPECT_TRUE(seen.at(0).startsWith("Error|") && seen.at(0).size() > 6)
                << seen.at(0).toStdString();
        } else {
            EXPECT_EQ(seen.at(0), c.box);
        }
        EXPECT_TRUE(copied.at(0)) << "the copy is made before the box";
        EXPECT_TRUE(fileBytes(reportFile(*k)).startsWith("%PDF"));
        EXPECT_EQ(fileBytes(copy), fileBytes(reportFile(*k)));
        EXPECT_EQ(urls.urls.size(), 1) << "the report is shown";
        // urls outlives the round, and each case expects exactly one opened report.
        urls.urls.clear();
        EXPECT_STREQ(k->study->property("status"), "report");
        // The check before this line read the mark from memory. After the reopen the same value
        // must come from the store, now that the index accepts writes again.
        k->reopen(); // the close's save
        EXPECT_STREQ(k->study->property("status"), "report");
    }
}
