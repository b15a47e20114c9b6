/*
 * Drives the configuration dialog through its widgets, found by object name, and checks what
 * reaches QSettings, which messages appear and how the built-in acquisition test behaves. The
 * fixture gives a test an empty settings store in a temporary folder and holds one dialog at a
 * time; a test opens it, edits widgets, and usually ends it with OK or Cancel before reading the
 * store again. Acquisition tests run against a demo recording or a unit on a pseudo-terminal, with
 * the port list replaced after the dialog opens and before a button is pressed. Where a click can
 * block in a message box, the code that answers the box is armed before the click.
 */
#include "ConfigDialog.h"

#include "MainWindow.h"
#include "QSignalMonitorDisplay.h"
#include "TCutTexts.h"
#include "TDemoAcqDevice.h"
#include "TDemoRecording.h"
#include "TEcgAcqDevice.h"
#include "TModalPoller.h"
#include "TPtyEcgUnit.h"
#include "TSerialPortList.h"
#include "TSignal.h"
#include "TVisibleWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace {

// Owns the temporary settings folder and the dialog under test. The helpers work on the current
// m_dialog, so open() has to come before field(), press() or the test window helpers.
class ConfigDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so without a temporary
        // folder no test goes on to write into the user's own settings.
        ASSERT_TRUE(m_dir.isValid());
        // The redirection is process-wide and applies to QSettings objects made after it, so it
        // has to precede the first QSettings here and the dialog's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
    }

    // Frees a dialog that the test left open, also after a failed ASSERT; when press() has already
    // freed it, the reset does nothing.
    void TearDown() override { m_dialog.reset(); }

    // Uses show() and not exec(), so control returns to the test while the dialog is up. The new
    // dialog is built before the assignment destroys the old one, so a test that reopens ends the
    // previous dialog first, through press() or a reset.
    ConfigDialog* open()
    {
        m_dialog = std::make_unique<ConfigDialog>(nullptr);
        m_dialog->show();
        return m_dialog.get();
    }

    template <typename T> T* field(const char* name)
    {
        T* widget = m_dialog->findChild<T*>(name);
        // ASSERT cannot be used in a function that returns a value. The failed EXPECT puts the
        // missing object name in the log, and null goes back to the caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Clicks the real button, so the dialog's own accept or reject code runs, then destroys the
    // dialog. What a test reads afterwards comes from the store and not from widgets that are
    // still alive.
    void press(QDialogButtonBox::StandardButton which)
    {
        field<QDialogButtonBox>("buttonBox")->button(which)->click();
        m_dialog.reset();
    }

    // A snapshot of the whole store by full key, such as "Config/SignalGain". Being a map, two
    // snapshots compare with ==, which shows an added, a lost and a changed key alike.
    static std::map<QString, QVariant> stored()
    {
        QSettings settings;
        std::map<QString, QVariant> values;
        for (const QString& key : settings.allKeys())
            values[key] = settings.value(key);
        return values;
    }

    // Closes the next message box from inside whatever loop shows it, and
    // returns its text; empty when none came within waitMs.
    static QString nextMessage(int waitMs)
    {
        // This waits in an event loop of its own. A caller whose click may block in the box
        // therefore queues this call with a zero timer before clicking; a caller whose box comes
        // later from the event loop calls it directly.
        QString text;
        bool seen = false;
        TModalPoller poller;
        poller.whenModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            seen = true;
            box->accept();
        });
        (void)QTest::qWaitFor([&seen] { return seen; }, waitMs); // none: an empty text
        return text;
    }

    // Answers every modal message box shown while action runs and until done
    // holds: the first with firstAnswer, the rest with OK. Returns their texts.
    static QStringList answerBoxes(QMessageBox::StandardButton firstAnswer,
        const std::function<void()>& action, const std::function<bool()>& done)
    {
        QStringList texts;
        // Polling works even when action blocks: the loop that shows the box also delivers this
        // timer, which then closes the box and lets action return.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Skips ticks with no modal widget, with a modal widget of another kind, such as a
            // progress dialog, and with a box that is not on screen yet.
            if (!box || !box->isVisible())
                return;
            // The text is taken before the click, which may close the box and bring up the next.
            // Appending first also makes size() the number of this box: 1 for the first, which
            // gets firstAnswer, and 2 or more for those answered with OK.
            texts.append(box->text());
            box->button(texts.size() == 1 ? firstAnswer : QMessageBox::Ok)->click();
        });
        poll.start();
        action();
        // Work started by action may go on after it returns, and boxes shown in that time are
        // still answered, because poll runs until this wait ends.
        EXPECT_TRUE(QTest::qWaitFor(done, 20000));
        return texts;
    }

    // Looked up among the dialog's children on each call, so it gives null before a test run and
    // again once the window is freed.
    QSignalMonitorDisplay* testWindow() { return m_dialog->findChild<QSignalMonitorDisplay*>(); }

    // Closes the test window and waits until its run is freed.
    void closeTestWindow()
    {
        QSignalMonitorDisplay* window = testWindow();
        // A failed ASSERT leaves this helper and not the test that called it.
        ASSERT_NE(window, nullptr);
        window->close();
        // close() need not free the window at once, so the wait is for it to vanish from the
        // dialog's children. Only then must the device and the signal be gone too.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !testWindow(); }, 5000));
        EXPECT_EQ(m_dialog->testDevice(), nullptr);
        EXPECT_EQ(m_dialog->testSignal(), nullptr);
    }

    // Asks for the signal anew at each poll, so a run that has not started or has already ended
    // counts as not reached. At 500 samples a second, 1000 samples are two seconds of signal.
    bool signalReaches(int samples, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [this, samples] {
                return m_dialog->testSignal() && m_dialog->testSignal()->length() >= samples;
            },
            timeoutMs);
    }

    // Declared before m_dialog and so destroyed after it: the settings folder outlasts the dialog.
    QTemporaryDir m_dir;
    std::unique_ptr<ConfigDialog> m_dialog;
};

// The demo device opens "ecg500.dat" from the working folder.
class WorkingFolder
{
public:
    // The old folder is stored before the change, so the destructor has a place to go back to even
    // if the change fails. A constructor cannot use ASSERT, hence EXPECT.
    explicit WorkingFolder(const QString& path)
        : m_previous(QDir::currentPath())
    {
        EXPECT_TRUE(QDir::setCurrent(path));
    }
    // A WorkingFolder local to a test is destroyed before the fixture, so the process has left the
    // temporary folder by the time that folder is deleted.
    ~WorkingFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

// Sets the two fields these tests use and leaves the rest of the entry at its defaults.
TSerialPortEntry portEntry(const std::string& name, const std::string& description)
{
    TSerialPortEntry e;
    e.portName = name;
    e.description = description;
    return e;
}

} // namespace

TEST_F(ConfigDialogTest, FirstRunShowsDefaultsAndOkWritesEveryKey)
{
    open();
    auto* list = field<QListWidget>("listCategory");
    QStringList categories;
    for (int i = 0; i < list->count(); ++i)
        categories.append(list->item(i)->text());
    EXPECT_EQ(categories,
        (QStringList { "Report/header", "Report/signature", "Acquisition", "Export reports",
            "Export studies", "Hardware" }));
    // Row 3, counted from 0, is "Export reports" and has to bring up the page of that name. This
    // ties the order of the list to the order of the pages.
    list->setCurrentRow(3);
    EXPECT_EQ(field<QStackedWidget>("pages")->currentWidget()->objectName(), "pageExportReports");

    // With nothing stored, rbtAcqDevice is chosen, which leaves the Bluetooth widgets disabled.
    // Automatic export is off, so the export folders are disabled as well.
    EXPECT_TRUE(field<QRadioButton>("rbtAcqDevice")->isChecked());
    EXPECT_TRUE(field<QPushButton>("btnAcqTest")->isEnabled());
    for (const char* name :
        { "lblBluetoothPort", "txtBluetoothPort", "btnBluetoothDetect", "txtExportEcgReportFolder",
            "btnExportEcgReportFolder", "txtExportEcgStudyFolder", "btnExportEcgStudyFolder" })
        EXPECT_FALSE(field<QWidget>(name)->isEnabled()) << name;
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("numLowBatteryLevel")->value(), 2.6);
    // The device keeps its own range until someone sets one.
    EXPECT_EQ(field<QSpinBox>("numSignalGain")->value(), 0);
    // The spin box shows a text in place of its zero, so value() and text() are checked
    // separately.
    EXPECT_EQ(field<QSpinBox>("numSignalGain")->text(), "Device default");
    EXPECT_FALSE(field<QCheckBox>("chkHRProtocol")->isChecked());
    EXPECT_EQ(field<QLabel>("logoImage")->text(), "[none]");
    EXPECT_EQ(field<QLabel>("signatureImage")->text(), "[none]");

    press(QDialogButtonBox::Ok);
    // OK writes keys the user never touched, including those of settings left empty; a choice not
    // made is stored as an empty string.
    const std::map<QString, QVariant> expected = {
        { "ReportDialog/HeaderLogoFilename", "" },
        { "ReportDialog/HeaderTitle", "" },
        { "ReportDialog/HeaderInfo", "" },
        { "ReportDialog/SignatureFilename", "" },
        { "ReportDialog/SignatureName", "" },
        { "ReportDialog/SignatureLicense", "" },
        { "Config/AcqMode", "" },
        { "Config/AcqBluetoothPort", "" },
        { "Config/ErgometerWorkloadUnits", "" },
        { "Config/LowBatteryLevel", "2.6" },
        { "Config/SignalGain", "0" },
        { "Config/HRProtocol", "false" },
        { "Config/ErgometerEquipment", "" },
        { "Config/ErgometerPort", "" },
        { "Config/TreadmillEquipment", "" },
        { "Config/TreadmillPort", "" },
        { "Config/AutoExportReports", "false" },
        { "Config/ExportEcgReportFolder", "" },
        { "Config/ExportStressReportFolder", "" },
        { "Config/AutoExportStudies", "false" },
        { "Config/ExportEcgStudyFolder", "" },
        { "Config/ExportStressStudyFolder", "" },
    };
    const std::map<QString, QVariant> values = stored();
    // Equal sizes rule out extra keys, and the loop rules out missing ones.
    ASSERT_EQ(values.size(), expected.size());
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(values.count(key), 1u) << key.toStdString();
        // Compared as text, so a stored number 2.6 and the string "2.6" count as equal.
        EXPECT_EQ(values.at(key).toString(), value.toString()) << key.toStdString();
    }
}

// Puts a value in the store, opens the dialog and presses OK without touching a widget. A value
// the dialog knows comes back unchanged and an unknown one comes back empty.
TEST_F(ConfigDialogTest, HiddenKeysComeBackNormalised)
{
    struct Case
    {
        const char* key;
        const char* storedValue;
        const char* written;
    };
    // Matching is exact, case included: "watts" survives and "Watts" becomes empty. It also goes
    // by key: "olmo" is kept as an ergometer but dropped as a treadmill.
    const Case cases[] = {
        { "Config/ErgometerWorkloadUnits", "watts", "watts" },
        { "Config/ErgometerWorkloadUnits", "Watts", "" },
        { "Config/ErgometerEquipment", "olmo", "olmo" },
        { "Config/TreadmillEquipment", "olmo", "" }, // not a treadmill
        { "Config/TreadmillEquipment", "kipmachines", "kipmachines" },
        { "Config/AcqMode", "bluetooth-com", "bluetooth-com" },
        { "Config/AcqMode", "usb", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.storedValue);
        // The store is not cleared between cases; the key under test is overwritten, and the other
        // keys hold what the previous OK wrote.
        QSettings().setValue(c.key, c.storedValue);
        open();
        press(QDialogButtonBox::Ok);
        EXPECT_EQ(QSettings().value(c.key).toString(), c.written);
    }
}

TEST_F(ConfigDialogTest, EveryPageIsKeptAcrossReopen)
{
    open();
    field<QLineEdit>("txtHeaderTitle")->setText("Clinica Norte");
    field<QPlainTextEdit>("txtHeaderInfo")->setPlainText("Calle 1\nTel. 555");
    field<QLineEdit>("txtSignatureName")->setText("Dra. Paz");
    field<QLineEdit>("txtSignatureLicense")->setText("MP 123");
    field<QRadioButton>("rbtAcqDeviceBT")->setChecked(true);
    EXPECT_TRUE(field<QLineEdit>("txtBluetoothPort")->isEnabled());
    EXPECT_TRUE(field<QPushButton>("btnBluetoothDetect")->isEnabled());
    field<QLineEdit>("txtBluetoothPort")->setText("/dev/rfcomm0");
    // click() toggles the box from off to on as a user would, emitting clicked as well as toggled;
    // the folder field must become editable at once, before OK.
    field<QCheckBox>("chkAutoExportReports")->click();
    EXPECT_TRUE(field<QLineEdit>("txtExportEcgReportFolder")->isEnabled());
    field<QLineEdit>("txtExportEcgReportFolder")->setText("/srv/reports");
    field<QCheckBox>("chkAutoExportStudies")->click();
    field<QLineEdit>("txtExportEcgStudyFolder")->setText("/srv/studies");
    field<QDoubleSpinBox>("numLowBatteryLevel")->setValue(3.1);
    field<QSpinBox>("numSignalGain")->setValue(300);
    field<QCheckBox>("chkHRProtocol")->setChecked(true);
    press(QDialogButtonBox::Ok);

    // A new dialog knows the values only through the settings, so the checks below cover writing
    // and reading. The enabled states are checked again because they have to follow from the
    // loaded choices, without a click.
    open();
    EXPECT_EQ(field<QLineEdit>("txtHeaderTitle")->text(), "Clinica Norte");
    EXPECT_EQ(field<QPlainTextEdit>("txtHeaderInfo")->toPlainText(), "Calle 1\nTel. 555");
    EXPECT_EQ(field<QLineEdit>("txtSignatureName")->text(), "Dra. Paz");
    EXPECT_EQ(field<QLineEdit>("txtSignatureLicense")->text(), "MP 123");
    EXPECT_TRUE(field<QRadioButton>("rbtAcqDeviceBT")->isChecked());
    EXPECT_TRUE(field<QLineEdit>("txtBluetoothPort")->isEnabled());
    EXPECT_EQ(field<QLineEdit>("txtBluetoothPort")->text(), "/dev/rfcomm0");
    EXPECT_TRUE(field<QCheckBox>("chkAutoExportReports")->isChecked());
    EXPECT_TRUE(field<QLineEdit>("txtExportEcgReportFolder")->isEnabled());
    EXPECT_EQ(field<QLineEdit>("txtExportEcgReportFolder")->text(), "/srv/reports");
    EXPECT_TRUE(field<QLineEdit>("txtExportEcgStudyFolder")->isEnabled());
    EXPECT_EQ(field<QLineEdit>("txtExportEcgStudyFolder")->text(), "/srv/studies");
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("numLowBatteryLevel")->value(), 3.1);
    EXPECT_EQ(field<QSpinBox>("numSignalGain")->value(), 300);
    EXPECT_TRUE(field<QCheckBox>("chkHRProtocol")->isChecked());
    EXPECT_EQ(QSettings().value("Config/AcqMode").toString(), "bluetooth-com");
}

TEST_F(ConfigDialogTest, CancelChangesNothingAndDefaultsKeepTheDeviceRange)
{
    {
        // The inner scope ends this QSettings object, which writes its pending changes before the
        // snapshot is taken and the dialog opens.
        QSettings settings;
        settings.setValue("Config/LowBatteryLevel", 3.0);
        settings.setValue("Config/SignalGain", 300);
        settings.setValue("Config/HRProtocol", true);
        settings.setValue("ReportDialog/HeaderTitle", "Kept");
    }
    const std::map<QString, QVariant> before = stored();

    open();
    field<QLineEdit>("txtHeaderTitle")->setText("Changed");
    // The defaults button changes the fields alone: the stored 3.0, 300 and true show as 2.6, 0
    // and false, and Cancel afterwards must still leave the store as it was.
    field<QPushButton>("btnHardwareDefaults")->click();
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("numLowBatteryLevel")->value(), 2.6);
    EXPECT_EQ(field<QSpinBox>("numSignalGain")->value(), 0);
    EXPECT_FALSE(field<QCheckBox>("chkHRProtocol")->isChecked());
    press(QDialogButtonBox::Cancel);
    EXPECT_EQ(stored(), before);

    // The same button, now followed by OK: the store still holds 3.0, 300 and true from the start,
    // so the defaults read back below can have come only from this dialog.
    open();
    field<QPushButton>("btnHardwareDefaults")->click();
    press(QDialogButtonBox::Ok);
    // Zero leaves the device's own full scale (300 for the HR amplifier): a
    // fixed 450 would rescale every signal and ST value.
    EXPECT_EQ(QSettings().value("Config/SignalGain").toInt(), 0);
    EXPECT_DOUBLE_EQ(QSettings().value("Config/LowBatteryLevel").toDouble(), 2.6);
    EXPECT_FALSE(QSettings().value("Config/HRProtocol").toBool());
}

TEST_F(ConfigDialogTest, AMissingLogoWarnsAfterShowingAndKeepsItsName)
{
    // The folder "gone" is never made, so loading the logo fails. The signature is a real image,
    // which shows that one bad file does not keep the other from loading.
    const QString missing = m_dir.filePath("gone/logo.png");
    const QString signature = m_dir.filePath("signature.png");
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(signature));
    QSettings().setValue("ReportDialog/HeaderLogoFilename", missing);
    QSettings().setValue("ReportDialog/SignatureFilename", signature);

    open();
    // The placeholder is there as soon as open() returns, while the warning comes later from the
    // event loop. That is why nextMessage() can be called directly here, with no timer.
    EXPECT_EQ(field<QLabel>("logoImage")->text(), "[none]");
    EXPECT_FALSE(field<QLabel>("signatureImage")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(nextMessage(5000), "Logo image could not be loaded from file: " + missing);
    press(QDialogButtonBox::Ok);
    // OK keeps the name of a file that could not be read, so a logo on a folder that is absent for
    // now is not forgotten.
    EXPECT_EQ(QSettings().value("ReportDialog/HeaderLogoFilename").toString(), missing);
    EXPECT_EQ(QSettings().value("ReportDialog/SignatureFilename").toString(), signature);
}

TEST_F(ConfigDialogTest, AFailedWriteIsReported)
{
    // A folder where the settings file should be: every write fails, and
    // the program's warning says so.
    const QString file = QSettings().fileName();
    // Makes a folder at the exact path of the settings file, which cannot then be opened for
    // writing.
    ASSERT_TRUE(QDir().mkpath(file));
    MainWindow::protectSettings();
    open();
    field<QLineEdit>("txtHeaderTitle")->setText("Lost");
    QString message;
    // Queued before the click so that the message is read even if its box blocks inside the click.
    QTimer::singleShot(0, [&message] { message = nextMessage(5000); });
    // Clicked directly and not through press(), which would destroy the dialog before the wait
    // below has seen the message.
    field<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    (void)QTest::qWaitFor([&message] { return !message.isEmpty(); }, 5000);
    EXPECT_TRUE(message.startsWith("The settings could not be saved to")) << message.toStdString();
    // The folder is still in place, so the settings file was not written over it.
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST_F(ConfigDialogTest, EveryPageIsTranslated)
{
    // Texts that read the same in both languages.
    const QSet<QString> same { "Hardware", "Kgm/min", "Watts", "<Manual>", "Error" };
    const TProgramStyle style;
    // Filled by the English pass and compared in the Spanish one, so "en" has to come first in the
    // loop.
    std::map<QString, QString> english;
    for (const char* language : { "en", "es" }) {
        SCOPED_TRACE(language);
        QTranslator translator;
        const bool spanish = QString(language) == "es";
        if (spanish) {
            ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
            // Installed before open(), because the dialog takes its texts while it is being built.
            QCoreApplication::installTranslator(&translator);
        }
        open();
        std::map<QString, QString> texts;
        texts["title"] = m_dialog->windowTitle();
        auto* list = field<QListWidget>("listCategory");
        for (int page = 0; page < list->count(); ++page) {
            list->setCurrentRow(page);
            texts[QString("category %1").arg(page)] = list->item(page)->text();
            // Lets the page change and its layout take effect before the texts are measured for
            // being cut off.
            QCoreApplication::processEvents();
            SCOPED_TRACE(page);
            EXPECT_EQ(cutTextsWithoutTooltip(m_dialog.get()), "");
            const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
            // Pictures are saved only when the environment variable names a folder.
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                m_dialog->grab().save(
                    QString("%1/config-%2-%3.png").arg(folder, language).arg(page));
            }
        }
        for (QLabel* label : m_dialog->findChildren<QLabel*>())
            texts[label->objectName()] = label->text();
        for (QAbstractButton* button : m_dialog->findChildren<QAbstractButton*>()) {
            // Buttons without an object name have no key of their own to be compared under and are
            // left out.
            if (!button->objectName().isEmpty())
                texts[button->objectName()] = button->text();
        }
        // The text shown for zero belongs to a spin box, so neither the label loop nor the button
        // loop collects it.
        texts["gain"] = field<QSpinBox>("numSignalGain")->text();
        // The dialog goes before the translator is removed, so no open dialog receives the
        // language change that the removal sets off.
        m_dialog.reset();
        QCoreApplication::removeTranslator(&translator);
        if (!spanish) {
            english = texts;
            continue;
        }
        for (const auto& [widget, text] : texts) {
            // An empty text has nothing to translate, and the texts in same are meant to match in
            // both languages.
            if (text.isEmpty() || same.contains(text))
                continue;
            SCOPED_TRACE(widget.toStdString());
            EXPECT_NE(text, english[widget]) << "untranslated: " << text.toStdString();
        }
    }
}

TEST_F(ConfigDialogTest, DemoTestShowsALiveTraceAndKeepsTheSavedMode)
{
    // The demo recording is opened from the working folder, so it is copied there first. The mode
    // and gain stored below differ from what the run uses, which lets the test see whether either
    // leaks across.
    ASSERT_TRUE(
        QFile::copy(QString(SOURCE_ROOT) + "/res/ecg500.dat", m_dir.filePath("ecg500.dat")));
    const WorkingFolder folder(m_dir.path());
    QSettings().setValue("Config/AcqMode", "");
    QSettings().setValue("Config/SignalGain", 200);
    const std::map<QString, QVariant> before = stored();

    open();
    field<QRadioButton>("rbtAcqDemo")->setChecked(true);
    // A second run builds everything anew.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        field<QPushButton>("btnAcqTest")->click();
        QSignalMonitorDisplay* window = testWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isWindow());
        EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(window->windowModality(), Qt::WindowModal);
        EXPECT_EQ(window->windowTitle(), "Acquisition test");
        auto* device = dynamic_cast<TDemoAcqDevice*>(m_dialog->testDevice());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->channelCount(), 14);
        EXPECT_EQ(device->samplingRate(), 500);
        // The stored gain is 200; a full scale of 300 here and in the signal shows that it was not
        // applied.
        EXPECT_DOUBLE_EQ(device->maximumValue(), 300.0); // no signal gain on the demo
        EXPECT_EQ(m_dialog->testSignal()->channelCount(), 14);
        EXPECT_DOUBLE_EQ(m_dialog->testSignal()->gainMax(), 300.0);

        const QImage first = window->grab().toImage();
        // Waits for new samples, then handles pending events so that they are drawn before the
        // second picture is taken.
        ASSERT_TRUE(signalReaches(1000));
        QCoreApplication::processEvents();
        const QImage later = window->grab().toImage();
        EXPECT_NE(first, later); // the sweep has moved on
        const QString shots = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            later.save(shots + "/config-acq-test.png");
        closeTestWindow();
    }
    // The demo mode was chosen in the dialog and used by both runs, yet it was never accepted, so
    // the store must equal the snapshot.
    press(QDialogButtonBox::Cancel);
    EXPECT_EQ(stored(), before);
}

// Started from elsewhere (a desktop launcher), the program finds the demo
// recording beside itself, and the test replays it as an examination would.
TEST_F(ConfigDialogTest, TheDemoTestFindsTheRecordingBesideTheProgram)
{
    const QString program = m_dir.filePath("program");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QString(SOURCE_ROOT) + "/res/ecg500.dat", program + "/ecg500.dat"));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("elsewhere")));
    // The working folder holds no recording, so the copy in the program folder is the one that can
    // be found.
    const WorkingFolder folder(m_dir.filePath("elsewhere"));
    TDemoRecording::setProgramFolder(program);
    EXPECT_EQ(TDemoRecording::path(), program + "/ecg500.dat");

    open();
    field<QRadioButton>("rbtAcqDemo")->setChecked(true);
    QStringList errors;
    QTimer answer;
    // No box is expected, but one shown inside the click would block it for good. The timer closes
    // it and keeps its text, so the test fails with the reason and does not hang.
    QObject::connect(&answer, &QTimer::timeout, [&errors] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            errors << box->text();
            box->close();
        }
    });
    answer.start(20);
    field<QPushButton>("btnAcqTest")->click();
    // The program folder is static state. It is put back right after the click, before an ASSERT
    // can end the test and leave it set for later ones.
    TDemoRecording::setProgramFolder(QString());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_NE(testWindow(), nullptr);
    ASSERT_NE(dynamic_cast<TDemoAcqDevice*>(m_dialog->testDevice()), nullptr);
    ASSERT_TRUE(signalReaches(500));
    closeTestWindow();
}

TEST_F(ConfigDialogTest, SetUpFailuresShowAnErrorAndNoWindow)
{
    // Offers one plain serial port that does not pass for the unit, so the result does not depend
    // on what is plugged into the machine.
    const TFixedSerialPortList noPorts({ portEntry("ttyS0", "Serial") });
    const WorkingFolder folder(m_dir.path()); // no recording here
    struct Case
    {
        const char* mode;
        const char* message;
    };
    const Case cases[] = {
        { "rbtAcqDevice", "Device not found" },
        { "rbtAcqDemo", "Cannot open file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        open();
        m_dialog->setSerialPorts(noPorts);
        field<QRadioButton>(c.mode)->setChecked(true);
        QString message;
        // The box may block inside the click, so its reader is queued first.
        QTimer::singleShot(0, [&message] { message = nextMessage(5000); });
        field<QPushButton>("btnAcqTest")->click();
        EXPECT_TRUE(QTest::qWaitFor([&message] { return !message.isEmpty(); }, 5000));
        EXPECT_EQ(message, c.message);
        // A failed start leaves neither a window nor a device, so the next attempt begins from
        // nothing.
        EXPECT_EQ(testWindow(), nullptr);
        EXPECT_EQ(m_dialog->testDevice(), nullptr);
        m_dialog.reset();
    }
}

TEST_F(ConfigDialogTest, TheTestTalksToTheUnitAsTheFirstDeviceClass)
{
    for (const char* mode : { "rbtAcqDevice", "rbtAcqDeviceBT" }) {
        SCOPED_TRACE(mode);
        TPtyEcgUnit unit(TPtyEcgUnit::Protocol::ecg40, TEcgAcqDevice::defaultBaud);
        // The unit's path is offered in two ways, as a described entry in the port list and as
        // text in the Bluetooth field, so either mode can reach it.
        const TFixedSerialPortList ports({ portEntry(unit.portPath(), "Velmarix ECG") });
        open();
        m_dialog->setSerialPorts(ports);
        field<QRadioButton>(mode)->setChecked(true);
        field<QLineEdit>("txtBluetoothPort")->setText(QString::fromStdString(unit.portPath()));
        // Neither the HR protocol nor the gain reaches the test's device.
        field<QCheckBox>("chkHRProtocol")->setChecked(true);
        field<QSpinBox>("numSignalGain")->setValue(200);
        field<QPushButton>("btnAcqTest")->click();

        auto* device = dynamic_cast<TEcgAcqDevice*>(m_dialog->testDevice());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->portName(), unit.portPath());
        EXPECT_EQ(m_dialog->testSignal()->channelCount(), 14);
        // 450 is neither the 200 set in the gain box nor the 300 of the HR amplifier, so both
        // settings were left out of this run.
        EXPECT_DOUBLE_EQ(m_dialog->testSignal()->gainMax(), 450.0);
        ASSERT_TRUE(signalReaches(500));
        EXPECT_TRUE(unit.hostStarted());
        EXPECT_EQ(unit.refusedCommands(), 0);
        EXPECT_TRUE(visibleWindows<QMessageBox>().empty());
        closeTestWindow();
        // Closing the window has to end the stream at the unit's side too. That takes a moment,
        // hence the wait.
        EXPECT_TRUE(TPtyPeer::waitUntil([&unit] { return !unit.isStreaming(); }, 5000));
        // The dialog is freed before the unit and the port list, which are locals of this pass,
        // are destroyed.
        m_dialog.reset();
    }
}

TEST_F(ConfigDialogTest, ALostPortShowsOneBoxPerRun)
{
    TPtyEcgUnit unit(TPtyEcgUnit::Protocol::ecg40, TEcgAcqDevice::defaultBaud);
    open();
    field<QRadioButton>("rbtAcqDeviceBT")->setChecked(true);
    field<QLineEdit>("txtBluetoothPort")->setText(QString::fromStdString(unit.portPath()));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (!unit.isPlugged())
            unit.replug();
        field<QPushButton>("btnAcqTest")->click();
        // Data must be flowing first, so that unplugging is a loss during the run and not a failed
        // start.
        ASSERT_TRUE(signalReaches(500));
        unit.unplug();
        ASSERT_TRUE(QTest::qWaitFor([] { return !visibleWindows<QMessageBox>().empty(); }, 10000));
        // The driver restarts the device about once a second; every restart
        // fails again, and none may add a box. Nothing the test may look at
        // from this thread shows a restart (the device's error text belongs
        // to the driver's thread), so the pause covers two of them: it can
        // let a second box pass unseen on a loaded machine, never fail a
        // dialog that shows one.
        const int seen = m_dialog->testSignal()->length();
        QTest::qWait(2500);
        const std::vector<QMessageBox*> boxes = visibleWindows<QMessageBox>();
        ASSERT_EQ(boxes.size(), 1u);
        // Without a parent and not modal, the box leaves the test window usable, so the user can
        // still close it.
        EXPECT_EQ(boxes[0]->parent(), nullptr);
        EXPECT_FALSE(boxes[0]->isModal());
        EXPECT_EQ(boxes[0]->windowTitle(), "Error");
        EXPECT_FALSE(boxes[0]->text().isEmpty());
        // Allows up to 500 samples, one second of signal, that were still on their way; more would
        // mean the recording had gone on.
        EXPECT_LE(m_dialog->testSignal()->length(), seen + 500);
        ASSERT_NE(testWindow(), nullptr); // open until the user closes it
        closeTestWindow();
        // The box has no parent to take it along, so this checks that ending the run removes it.
        EXPECT_TRUE(visibleWindows<QMessageBox>().empty());
    }
}

TEST_F(ConfigDialogTest, DetectFindsOneUnitNoneOrTooMany)
{
    // Stored before each case, so that a search without a single result can be seen to leave the
    // port as it was.
    const QString kept = "/dev/rfcomm7";
    const QString ask = "Make sure that the device has been paired and is turned on.\nPress <OK> "
                        "to continue.";
    struct Case
    {
        const char* name;
        int answering; // units that answer the probe
        bool silentToo; // one more candidate whose unit does not answer
        QMessageBox::StandardButton answer;
        QStringList messages; // after the question
        bool found;
    };
    const Case cases[] = {
        { "cancelled", 1, false, QMessageBox::Cancel, {}, false },
        { "none", 0, true, QMessageBox::Ok,
            { "No device found.\nPlease make sure that the device is paired and turned on." },
            false },
        { "one", 1, true, QMessageBox::Ok, {}, true },
        { "two", 2, false, QMessageBox::Ok,
            { "There is more than one device in range.\nPlease make sure that only one device is "
              "turned on and try again." },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string d = dir.path().toStdString() + "/";
        std::vector<std::unique_ptr<TPtyEcgUnit>> units;
        std::vector<TSerialPortEntry> entries { portEntry(d + "ttyUSB0", "USB Serial") };
        for (int i = 0; i < c.answering + (c.silentToo ? 1 : 0); ++i) {
            const std::string name = d + "rfcomm" + std::to_string(i);
            units.push_back(std::make_unique<TPtyEcgUnit>(
                TPtyEcgUnit::Protocol::ecg40, TEcgAcqDevice::defaultBaud, name));
            // The first units answer and the one after them is silent. In case "one", i = 0
            // answers and i = 1 does not, since 1 >= 1; in case "none", i = 0 is already silent.
            units.back()->setSilent(i >= c.answering);
            entries.push_back(portEntry(name, ""));
        }
        const TFixedSerialPortList ports(entries);
        QSettings().setValue("Config/AcqBluetoothPort", kept);
        open();
        m_dialog->setSerialPorts(ports);
        field<QRadioButton>("rbtAcqDeviceBT")->setChecked(true);

        bool progressSeen = false;
        const QStringList texts = answerBoxes(
            c.answer, [this] { field<QPushButton>("btnBluetoothDetect")->click(); },
            [&] {
                // The search is over when no progress dialog is visible and the wait cursor is
                // gone. Any progress dialog met on the way is noted, because the cancelled case
                // must not create one.
                for (QProgressDialog* p : m_dialog->findChildren<QProgressDialog*>()) {
                    progressSeen = true;
                    if (p->isVisible())
                        return false;
                }
                return !QApplication::overrideCursor();
            });
        // Comparing the whole list checks the order and also that no further box was shown.
        EXPECT_EQ(texts, QStringList { ask } + c.messages);
        EXPECT_EQ(progressSeen, c.answer == QMessageBox::Ok);
        const QString port = field<QLineEdit>("txtBluetoothPort")->text();
        // rfcomm0 has index 0 and is therefore the unit that answers in case "one"; in the other
        // cases the field keeps its old port.
        EXPECT_EQ(port, c.found ? QString::fromStdString(d + "rfcomm0") : kept);
        // Declining the question must leave the ports untouched, so no unit may have been asked to
        // identify itself.
        if (c.answer != QMessageBox::Ok) {
            for (const auto& unit : units)
                EXPECT_EQ(unit->identifies(), 0);
        }
        // Found, but kept only on OK.
        press(QDialogButtonBox::Cancel);
        EXPECT_EQ(QSettings().value("Config/AcqBluetoothPort").toString(), kept);
    }
}
