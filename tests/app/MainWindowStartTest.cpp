// What the main window builds to start an examination: the acquisition
// device from the acquisition settings, the treadmill or ergometer driver
// from the equipment settings, and the stress quick start's target rates.
#include "MainWindow.h"
#include "TAcqDevice.h"
#include "TEquipmentDriver.h"
#include "TKipnetTreadmill.h"
#include "TLocalStudyStorage.h"
#include "TMainWindowFixture.h"
#include "TOlmoErgometer.h"
#include "TProtocol.h"
#include "TPtyEcgUnit.h"
#include "TPtyPeer.h"
#include "TStudy.h"
#include "TStudyStorage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

class MainWindowStartTest : public TMainWindowFixture
{
};

// Joins the names in channel order, with a comma before each one but the first, so a single
// comparison checks number, order and naming at once. Three channels give "II,V2,V5"; a device
// with no channels gives an empty string.
std::string channelNames(TAcqDevice& device)
{
    std::string names;
    for (int c = 0; c < device.channelCount(); ++c)
        names += (c > 0 ? "," : "") + std::string(device.channelName(c));
    return names;
}

} // namespace

// Over a Bluetooth port each device kind opens the line at its own speed (the
// unit ignores a host on any other), with the tilt test's three leads where
// the kind takes a mask and the configured range where one is set.
TEST_F(MainWindowStartTest, EachAcquisitionDeviceTalksToItsUnitAtItsLineSpeed)
{
    using Unit = TPtyEcgUnit;
    const std::string all14 = "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6,CM5,CR5";
    struct Case
    {
        const char* name;
        bool hrProtocol;
        bool tiltTest;
        // Written as the configured range: 250 comes back as the device's maximum value, while 0
        // and -5 are not used and the kind's own range applies, 450 for the ECG unit and 300 for
        // the HR unit.
        double signalGain;
        Unit::Protocol protocol;
        int baud;
        std::string channels;
        double range;
    };
    // The tilt test cuts the ECG unit to three leads, but the HR unit still reports all fourteen,
    // so its last case expects the full list with tiltTest set.
    const Case cases[] = {
        { "ECG unit", false, false, 0.0, Unit::Protocol::ecg40, 230400, all14, 450.0 },
        { "ECG unit, tilt test, gain", false, true, 250.0, Unit::Protocol::ecg40, 230400,
            "II,V2,V5", 250.0 },
        { "HR unit, gain", true, false, 250.0, Unit::Protocol::hr34, 570000, all14, 250.0 },
        { "HR unit, tilt test, negative gain", true, true, -5.0, Unit::Protocol::hr34, 570000,
            all14, 300.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the device, so it is destroyed after it and the port stays there for
        // as long as the device may hold it open.
        Unit unit(c.protocol, c.baud);
        unit.setPaced(false);
        QSettings settings;
        settings.setValue("Config/AcqMode", "bluetooth-com");
        settings.setValue("Config/AcqBluetoothPort", QString::fromStdString(unit.portPath()));
        settings.setValue("Config/HRProtocol", c.hrProtocol);
        settings.setValue("Config/SignalGain", c.signalGain);
        settings.sync();

        std::unique_ptr<TAcqDevice> device = m_window->createAcqDriver(c.tiltTest);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(channelNames(*device), c.channels);
        EXPECT_DOUBLE_EQ(device->maximumValue(), c.range);
        EXPECT_EQ(device->samplingRate(), 500);
        device->start();
        // The start reaches the unit over the line, not as a direct call, so the test waits for
        // it. The speed below is read after that, once the host has set up the port.
        EXPECT_TRUE(TPtyPeer::waitUntil([&] { return unit.hostStarted(); }, 5000))
            << "refused commands: " << unit.refusedCommands();
        EXPECT_EQ(unit.lineState().baud, c.baud);
        unit.sendFrames(20);
        EXPECT_TRUE(TPtyPeer::waitUntil([&] { return device->bytesAvailable() > 0; }, 5000));
        device->stop();
    }
}

// The demo recording has its own format, whatever range is configured.
TEST_F(MainWindowStartTest, TheDemoDeviceKeepsItsOwnFormat)
{
    // The temporary QSettings saves the value when it is destroyed at the end of this statement.
    // No acquisition mode is written here, so the mode is the one the fixture leaves.
    QSettings().setValue("Config/SignalGain", 250.0);
    for (bool tiltTest : { false, true }) {
        SCOPED_TRACE(tiltTest ? "tilt test" : "all leads");
        std::unique_ptr<TAcqDevice> device = m_window->createAcqDriver(tiltTest);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(channelNames(*device),
            tiltTest ? "II,V2,V5" : "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6,CM5,CR5");
        EXPECT_EQ(device->samplingRate(), 500);
        EXPECT_EQ(device->resolutionBits(), 16);
        EXPECT_DOUBLE_EQ(device->maximumValue(), 300.0);
    }
}

// The protocol's type picks the setting, the setting picks the driver, and the
// driver opens the port of its own setting at its own speed: 9600 for the OLMO
// ergometer, 4800 for Kipnet. Any other pairing runs without equipment.
TEST_F(MainWindowStartTest, EquipmentDriverFollowsTheProtocolTypeAndItsSetting)
{
    enum class Driver { none, olmo, kipnet };
    enum class Port { none, ergometer, treadmill };
    struct Case
    {
        const char* name;
        int protocolType;
        const char* ergometer;
        const char* treadmill;
        Driver driver;
        Port port;
    };
    // The two settings differ in eight of the ten rows so that reading the wrong one shows: with
    // no ergometer set, for instance, the treadmill's kipmachines would yield a driver where none
    // is expected. The last three types have both settings filled in and still get no driver.
    const Case cases[] = {
        { "ergometer, OLMO", TProtocol::Ergometer, "olmo", "kipmachines", Driver::olmo,
            Port::ergometer },
        { "ergometer, Kipnet", TProtocol::Ergometer, "kipmachines", "kipmachines", Driver::kipnet,
            Port::ergometer },
        { "ergometer, nothing set", TProtocol::Ergometer, "", "kipmachines", Driver::none,
            Port::none },
        { "ergometer, unknown", TProtocol::Ergometer, "monark", "kipmachines", Driver::none,
            Port::none },
        { "treadmill, Kipnet", TProtocol::Treadmill, "olmo", "kipmachines", Driver::kipnet,
            Port::treadmill },
        { "treadmill, OLMO", TProtocol::Treadmill, "olmo", "olmo", Driver::none, Port::none },
        { "treadmill, nothing set", TProtocol::Treadmill, "kipmachines", "", Driver::none,
            Port::none },
        { "resting ECG", TProtocol::RestingEcg, "olmo", "kipmachines", Driver::none, Port::none },
        { "tilt test", TProtocol::TiltTest, "olmo", "kipmachines", Driver::none, Port::none },
        { "pharmacological", TProtocol::Pharmacologic, "olmo", "kipmachines", Driver::none,
            Port::none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh pair of lines, so a speed left by an earlier driver cannot pass
        // for this one's.
        TPtyPeer ergometerLine;
        TPtyPeer treadmillLine;
        ergometerLine.start();
        treadmillLine.start();
        // The speed of a line that no driver has opened, read before the driver exists, as the
        // mark for the port that must be left alone.
        const int untouched = ergometerLine.lineState().baud;
        QSettings settings;
        settings.setValue("Config/ErgometerEquipment", c.ergometer);
        settings.setValue("Config/ErgometerPort", QString::fromStdString(ergometerLine.portPath()));
        settings.setValue("Config/TreadmillEquipment", c.treadmill);
        settings.setValue("Config/TreadmillPort", QString::fromStdString(treadmillLine.portPath()));
        settings.sync();
        TProtocol protocol;
        protocol.setType(c.protocolType);

        std::unique_ptr<TEquipmentDriver> driver = m_window->createEquipmentDriver(protocol);
        // A dynamic_cast of a null pointer gives null, so both checks also hold when no driver was
        // made: false is compared with false.
        EXPECT_EQ(dynamic_cast<TOlmoErgometer*>(driver.get()) != nullptr, c.driver == Driver::olmo);
        EXPECT_EQ(
            dynamic_cast<TKipnetTreadmill*>(driver.get()) != nullptr, c.driver == Driver::kipnet);
        if (c.driver == Driver::none) {
            EXPECT_EQ(driver, nullptr);
        }
        if (c.port != Port::none) {
            TPtyPeer& used = c.port == Port::ergometer ? ergometerLine : treadmillLine;
            TPtyPeer& other = c.port == Port::ergometer ? treadmillLine : ergometerLine;
            const int baud = c.driver == Driver::olmo ? 9600 : 4800;
            EXPECT_TRUE(TPtyPeer::waitUntil([&] { return used.lineState().baud == baud; }, 5000))
                << "line at " << used.lineState().baud;
            EXPECT_EQ(other.lineState().baud, untouched);
        }
        // The driver goes first, while both lines are still running; left to the end of the scope,
        // it would outlive the stop() calls below.
        driver.reset();
        ergometerLine.stop();
        treadmillLine.stop();
    }
}

// The quick start's training zone: 220 (men) or 210 (women) minus the age,
// and 85 % of that, truncated, both stored with the study.
TEST_F(MainWindowStartTest, StressQuickStartStoresTheTrainingZone)
{
    auto* store = dynamic_cast<TLocalStudyStorage*>(studyStorage);
    ASSERT_NE(store, nullptr);
    store->setFreeSpaceQuery([](const QString&) -> int64_t { return int64_t(1) << 40; });
    TStudyInfo started;
    QPointer<QWidget> monitor;
    // Plain widgets take the place of the monitor and the review window. The first factory copies
    // the study's record from the storage while the study is at hand, so the checks below see what
    // was stored and not what was typed.
    MainWindow::setWindowFactories(
        [&](TAcqDevice*, TStudy* study, TProtocol*, TEquipmentDriver*) {
            started = studyStorage->getStudyInfo(study);
            monitor = new QWidget;
            return monitor.data();
        },
        [](TStudy*) { return new QWidget; });
    auto* protocols = child<QComboBox>("cboStageProtocol");
    ASSERT_GT(protocols->count(), 1);
    protocols->setCurrentIndex(0);

    struct Case
    {
        // Text, because it is typed key by key and compared with the stored strings. The limits
        // follow from it: 220 - 45 = 175 for the man, 210 - 36 = 174 for the woman.
        const char* age;
        bool male;
        const char* max;
        const char* subMax;
    };
    // 175 × 0.85 = 148.75 and 174 × 0.85 = 147.9: truncated, not rounded.
    const Case cases[] = {
        { "45", true, "175", "148" },
        { "36", false, "174", "147" },
        { "20", true, "200", "170" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.age) + (c.male ? " M" : " F"));
        // keyClicks() adds to what a field already holds, so each case relies on the form having
        // been cleared at the end of the one before.
        QTest::keyClicks(child<QLineEdit>("txtLastNameStress"), "Zona");
        QTest::keyClicks(child<QLineEdit>("txtFirstNameStress"), "Ana");
        QTest::keyClicks(child<QLineEdit>("txtAgeStress"), c.age);
        child<QPushButton>(c.male ? "btnMaleStress" : "btnFemaleStress")->click();
        auto* start = child<QPushButton>("btnStartStress");
        ASSERT_TRUE(start->isEnabled());
        start->click();
        ASSERT_FALSE(monitor.isNull());
        EXPECT_EQ(started.trainingZoneMax, c.max);
        EXPECT_EQ(started.trainingZoneSubMax, c.subMax);
        EXPECT_EQ(started.sex, c.male ? "M" : "F");
        EXPECT_EQ(started.age, c.age);
        EXPECT_EQ(started.protocolName, protocols->itemText(0).toStdString());

        // The monitor's end clears the form for the next case.
        monitor->close();
        // The window is disabled while the examination runs; its return to enabled marks the end,
        // and after that the form takes the next case.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isEnabled(); }, 10000));
        // Close what the finished examination left on screen, which may include the review widget
        // from the second factory, but keep the main window for the next case.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != m_window.get() && widget->isVisible())
                widget->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !studyStorage->isStudyOpen(started.id); }, 10000));
    }
}
