#include "ConfigDialog.h"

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

#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

class ConfigDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
    }

    void TearDown() override { m_dialog.reset(); }

    ConfigDialog* open()
    {
        m_dialog = std::make_unique<ConfigDialog>(nullptr);
        m_dialog->show();
        return m_dialog.get();
    }

    template <typename T> T* field(const char* name)
    {
        T* widget = m_dialog->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void press(QDialogButtonBox::StandardButton which)
    {
        field<QDialogButtonBox>("buttonBox")->button(which)->click();
        m_dialog.reset();
    }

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
        QString text;
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            text = box->text();
            seen = true;
            box->accept();
        });
        poll.start();
        (void)QTest::qWaitFor([&seen] { return seen; }, waitMs); // none: an empty text
        return text;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ConfigDialog> m_dialog;
};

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
    list->setCurrentRow(3);
    EXPECT_EQ(field<QStackedWidget>("pages")->currentWidget()->objectName(), "pageExportReports");

    EXPECT_TRUE(field<QRadioButton>("rbtAcqDevice")->isChecked());
    for (const char* name : { "lblBluetoothPort", "txtBluetoothPort", "btnBluetoothDetect",
             "btnAcqTest", "txtExportEcgReportFolder", "btnExportEcgReportFolder",
             "txtExportEcgStudyFolder", "btnExportEcgStudyFolder" })
        EXPECT_FALSE(field<QWidget>(name)->isEnabled()) << name;
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("numLowBatteryLevel")->value(), 2.6);
    // The device keeps its own range until someone sets one.
    EXPECT_EQ(field<QSpinBox>("numSignalGain")->value(), 0);
    EXPECT_EQ(field<QSpinBox>("numSignalGain")->text(), "Device default");
    EXPECT_FALSE(field<QCheckBox>("chkHRProtocol")->isChecked());
    EXPECT_EQ(field<QLabel>("logoImage")->text(), "[none]");
    EXPECT_EQ(field<QLabel>("signatureImage")->text(), "[none]");

    press(QDialogButtonBox::Ok);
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
    ASSERT_EQ(values.size(), expected.size());
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(values.count(key), 1u) << key.toStdString();
        EXPECT_EQ(values.at(key).toString(), value.toString()) << key.toStdString();
    }
}

TEST_F(ConfigDialogTest, HiddenKeysComeBackNormalised)
{
    struct Case
    {
        const char* key;
        const char* storedValue;
        const char* written;
    };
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
    field<QLineEdit>("txtBluetoothPort")->setText("/dev/rfcomm0");
    field<QCheckBox>("chkAutoExportReports")->click();
    EXPECT_TRUE(field<QLineEdit>("txtExportEcgReportFolder")->isEnabled());
    field<QLineEdit>("txtExportEcgReportFolder")->setText("/srv/reports");
    field<QCheckBox>("chkAutoExportStudies")->click();
    field<QLineEdit>("txtExportEcgStudyFolder")->setText("/srv/studies");
    field<QDoubleSpinBox>("numLowBatteryLevel")->setValue(3.1);
    field<QSpinBox>("numSignalGain")->setValue(300);
    field<QCheckBox>("chkHRProtocol")->setChecked(true);
    press(QDialogButtonBox::Ok);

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
        QSettings settings;
        settings.setValue("Config/LowBatteryLevel", 3.0);
        settings.setValue("Config/SignalGain", 300);
        settings.setValue("Config/HRProtocol", true);
        settings.setValue("ReportDialog/HeaderTitle", "Kept");
    }
    const std::map<QString, QVariant> before = stored();

    open();
    field<QLineEdit>("txtHeaderTitle")->setText("Changed");
    field<QPushButton>("btnHardwareDefaults")->click();
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("numLowBatteryLevel")->value(), 2.6);
    EXPECT_EQ(field<QSpinBox>("numSignalGain")->value(), 0);
    EXPECT_FALSE(field<QCheckBox>("chkHRProtocol")->isChecked());
    press(QDialogButtonBox::Cancel);
    EXPECT_EQ(stored(), before);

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
    const QString missing = m_dir.filePath("gone/logo.png");
    const QString signature = m_dir.filePath("signature.png");
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(signature));
    QSettings().setValue("ReportDialog/HeaderLogoFilename", missing);
    QSettings().setValue("ReportDialog/SignatureFilename", signature);

    open();
    EXPECT_EQ(field<QLabel>("logoImage")->text(), "[none]");
    EXPECT_FALSE(field<QLabel>("signatureImage")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(nextMessage(5000), "Logo image could not be loaded from file: " + missing);
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(QSettings().value("ReportDialog/HeaderLogoFilename").toString(), missing);
    EXPECT_EQ(QSettings().value("ReportDialog/SignatureFilename").toString(), signature);
}

TEST_F(ConfigDialogTest, AFailedWriteIsReported)
{
    // A folder where the settings file should be: every write fails.
    const QString file = QSettings().fileName();
    ASSERT_TRUE(QDir().mkpath(file));
    open();
    field<QLineEdit>("txtHeaderTitle")->setText("Lost");
    QString message;
    QTimer::singleShot(0, [&message] { message = nextMessage(5000); });
    field<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    (void)QTest::qWaitFor([&message] { return !message.isEmpty(); }, 5000);
    EXPECT_TRUE(message.startsWith("The configuration could not be saved"))
        << message.toStdString();
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST_F(ConfigDialogTest, EveryPageIsTranslated)
{
    // Texts that read the same in both languages.
    const QSet<QString> same { "Hardware", "Kgm/min", "Watts", "<Manual>", "Error" };
    std::map<QString, QString> english;
    for (const char* language : { "en", "es" }) {
        SCOPED_TRACE(language);
        QTranslator translator;
        const bool spanish = QString(language) == "es";
        if (spanish) {
            ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
            QCoreApplication::installTranslator(&translator);
        }
        open();
        std::map<QString, QString> texts;
        texts["title"] = m_dialog->windowTitle();
        auto* list = field<QListWidget>("listCategory");
        for (int page = 0; page < list->count(); ++page) {
            list->setCurrentRow(page);
            texts[QString("category %1").arg(page)] = list->item(page)->text();
            QCoreApplication::processEvents();
            const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                m_dialog->grab().save(
                    QString("%1/config-%2-%3.png").arg(folder, language).arg(page));
            }
        }
        for (QLabel* label : m_dialog->findChildren<QLabel*>())
            texts[label->objectName()] = label->text();
        for (QAbstractButton* button : m_dialog->findChildren<QAbstractButton*>()) {
            if (!button->objectName().isEmpty())
                texts[button->objectName()] = button->text();
        }
        texts["gain"] = field<QSpinBox>("numSignalGain")->text();
        m_dialog.reset();
        QCoreApplication::removeTranslator(&translator);
        if (!spanish) {
            english = texts;
            continue;
        }
        for (const auto& [widget, text] : texts) {
            if (text.isEmpty() || same.contains(text))
                continue;
            SCOPED_TRACE(widget.toStdString());
            EXPECT_NE(text, english[widget]) << "untranslated: " << text.toStdString();
        }
    }
}
