/*
 * Runs the ECG monitor window against a scripted device and checks it from live display through
 * recording to the browser shown after the stop. The fixture's open() builds device, study and
 * window; feed() releases frames and turns the event loop until the engine has taken them; the
 * tests then click buttons, call updateStatus() for a status tick and read widgets, files and
 * settings. Start begins recording, and Stop drops the analyzer, so feed() belongs before Stop.
 * The window works on the device and study of the fixture's exam, so it has to be deleted before
 * that exam is replaced or reset.
 */
#include "EcgMonitorWindow.h"

#include "DisplayColors.h"
#include "ElectrodeStatusWidget.h"
#include "QSignalBrowseDisplay.h"
#include "QSignalMonitorDisplay.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TCutTexts.h"
#include "TDisplayMenu.h"
#include "TDisplayMenuChoice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TFirFilterSet.h"
#include "THeartRateTicks.h"
#include "TIirFilterSet.h"
#include "TLeadDisplay.h"
#include "TMarkedColumns.h"
#include "TProgramLanguage.h"
#include "TQtAcqDriver.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTestExam.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The first `channels` leads of a synthetic 14-lead ECG, of the given shape or at 75 bpm.
std::vector<int16_t> syntheticFrames(int channels, double seconds, std::vector<std::string>& names,
    const TSyntheticEcg* shape = nullptr)
{
    TSyntheticEcg ecg = shape != nullptr ? *shape : TSyntheticEcg();
    // The length asked for replaces the one in the given shape.
    ecg.seconds = seconds;
    const std::vector<int16_t> all = ecg.frames();
    const std::vector<std::string> allNames = ecg.names();
    // Takes names from the front of the list, so channels must not exceed the number of leads the
    // generator makes.
    names.assign(allNames.begin(), allNames.begin() + channels);
    std::vector<int16_t> frames;
    const size_t count = all.size() / TSyntheticEcg::channels;
    frames.reserve(count * static_cast<size_t>(channels));
    // Copies the leading channels of each interleaved frame. With 3 of 14 channels, channel 1 of
    // frame 2 is read at 2 * 14 + 1 = 29 and lands at 2 * 3 + 1 = 7.
    for (size_t f = 0; f < count; ++f)
        for (int c = 0; c < channels; ++c)
            frames.push_back(all[f * TSyntheticEcg::channels + static_cast<size_t>(c)]);
    return frames;
}

// A window over a scripted device and a study in a temporary folder, with
// settings of its own.
class EcgMonitorWindowTest : public ::testing::Test
{
protected:
    // Redirects the settings before a test can store preferences or open a window, and empties
    // them so that each test starts from the defaults. A failed assertion here keeps the test body
    // from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        QSettings().clear();
    }

    void TearDown() override
    {
        closeExam();
        QSettings().clear();
    }

    // The order matters: the window holds raw pointers got from m_exam, so it goes first, then
    // message boxes still open, and the exam last. It also works when the window has already
    // deleted itself, since the QPointer is then null. m_device and m_study must not be used again
    // until open() has set them.
    void closeExam()
    {
        delete m_window.data();
        m_window.clear();
        closeBoxes();
        m_exam.reset();
    }

    // edit, when given, changes the interleaved frames before the device gets them.
    void open(int channels = 14, double seconds = 20.0,
        const std::function<void(std::vector<int16_t>& frames)>& edit = {},
        const TSyntheticEcg* shape = nullptr)
    {
        std::vector<std::string> names;
        std::vector<int16_t> frames = syntheticFrames(channels, seconds, names, shape);
        if (edit)
            edit(frames);
        // Replaces any earlier exam, so a window from a previous open() must be gone by now. The
        // frames are played at 500 per second, which the tests use to turn frame counts into
        // seconds.
        m_exam = std::make_unique<TTestExam>(
            std::make_unique<TScriptedAcqDevice>(names, 500, std::move(frames), 100));
        // The exam owns the device; this pointer is kept so that tests can release frames and set
        // faults on it.
        m_device = static_cast<TScriptedAcqDevice*>(m_exam->setup.device());
        TStudyInfo info;
        info.lastName = "Pérez";
        info.firstName = "Ana";
        m_study = m_exam->createStudy(info);
        // Has no parent, so the fixture deletes it, unless the window does so itself on closing.
        m_window = new EcgMonitorWindow(nullptr, m_device, m_study);
        m_window->resize(1280, 800);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.data()));
    }

    // Releases frames and waits until the engine has taken them.
    void feed(int frames)
    {
        // An absolute count: after feed(1000), feed(3000) waits for 4000 frames. Frames fed before
        // Start count here too, although they are not recorded.
        const int target = m_device->released() + frames;
        m_device->release(frames);
        QElapsedTimer timer;
        timer.start();
        // The engine takes its frames while events are processed, so the loop keeps them running,
        // for 60 s at most. It needs a live analyzer, which the window no longer has after Stop.
        while (m_window->analyzer()->rawRing()->length() < target && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(m_window->analyzer()->rawRing()->length(), target);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a missing
    // widget is reported by name and null is returned.
    template <class T> T* child(const char* name) const
    {
        T* found = m_window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QSignalMonitorDisplay* display(int i) const
    {
        return child<QSignalMonitorDisplay>(i == 0 ? "ecgDisplay1" : "ecgDisplay2");
    }
    // The channel settings of the same panel: which leads it shows, in what order and with which
    // sign. display() gives the widget that draws them.
    TLeadDisplay* leads(int i) const { return m_window->displayMenu()->display(i); }

    // Lists channel numbers in rising order, whatever order the panel draws them in.
    std::vector<int> visibleChannels(int display) const
    {
        std::vector<int> shown;
        for (int c = 0; c < TLeadDisplay::MaxChannels; ++c)
            if (leads(display)->isChannelVisible(c))
                shown.push_back(c);
        return shown;
    }

    // done() also ends the nested event loop of a box opened with exec(). topLevelWidgets()
    // returns a list of its own, so closing boxes does not disturb the loop.
    static void closeBoxes()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                box->done(QMessageBox::Ok);
    }

    // Does nothing unless VX_SCREENSHOT_DIR is set, so tests can call it freely between their
    // checks.
    void grab(const QString& name)
    {
        const QByteArray folder = qgetenv("VX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(folder));
        m_window->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
    }

    // Declared first and so destroyed last, after the exam and anything that might still write
    // settings.
    QTemporaryDir m_dir;
    std::unique_ptr<TTestExam> m_exam; // a store of its own in a data root of its own
    TScriptedAcqDevice* m_device = nullptr; // the examination's
    TStudy* m_study = nullptr;
    // Turns null when the window is deleted, which lets closeExam() and the repeat test notice a
    // window that deleted itself.
    QPointer<EcgMonitorWindow> m_window;
};

} // namespace

TEST_F(EcgMonitorWindowTest, StatesFocusAndReadoutsFromStartToStop)
{
    open();
    EXPECT_TRUE(button("btnStart")->isEnabled());
    EXPECT_TRUE(button("btnStart")->hasFocus());
    for (const char* name : { "btnStop", "btnRepeat", "btnSave" })
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    for (const char* name : { "btnFilterNotch", "btnFilterLowpass", "btnFilterBaseline" })
        EXPECT_TRUE(button(name)->isChecked()) << name;
    EXPECT_EQ(child<QLabel>("lblPatientName")->text(), QString::fromUtf8("Pérez, Ana"));

    // Acquiring fills the displays, but nothing is recorded.
    feed(1000);
    EXPECT_EQ(m_study->m_ecgFile->length(), 0);

    button("btnStart")->click();
    EXPECT_FALSE(button("btnStart")->isEnabled());
    EXPECT_TRUE(button("btnStop")->isEnabled());
    EXPECT_TRUE(button("btnStop")->hasFocus());
    EXPECT_TRUE(m_window->analyzer()->isRecording());

    // Before the first beat the heart rate keeps its text.
    m_window->updateStatus();
    EXPECT_EQ(child<QLabel>("lblHR")->text(), "0");

    feed(3000);
    m_window->updateStatus();
    const QString early = child<QLabel>("lblTotalElapsedTime")->text();
    feed(3500);
    m_window->updateStatus();
    // Elapsed time runs from Start: 3000 frames at 500 per second are 6 s, and 3500 more make 13
    // s. The 1000 frames taken before Start do not count.
    EXPECT_EQ(early, " 0:06");
    EXPECT_EQ(child<QLabel>("lblTotalElapsedTime")->text(), " 0:13");
    const int hr = child<QLabel>("lblHR")->text().toInt();
    EXPECT_NEAR(hr, 75, 3);
    grab("ecg-monitor-recording.png");

    // Chosen on the live displays; the checks after the stop expect the browser to open with the
    // same gain, speed and filters.
    button("btnAmp20")->click();
    button("btnSpeed50")->click();
    button("btnFilterNotch")->click(); // off while recording: the stop keeps it off
    button("btnStop")->click();
    // The stop gives up the engine, and from here on the browser and its filters take the place of
    // the live displays.
    EXPECT_EQ(m_window->analyzer(), nullptr);
    EXPECT_FALSE(button("btnStart")->isEnabled());
    EXPECT_FALSE(button("btnStop")->isEnabled());
    EXPECT_TRUE(button("btnRepeat")->isEnabled());
    EXPECT_TRUE(button("btnSave")->isEnabled());
    EXPECT_TRUE(button("btnSave")->hasFocus());
    EXPECT_TRUE(display(0)->isHidden());
    EXPECT_TRUE(display(1)->isHidden());

    QSignalBrowseDisplay* browser = m_window->browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    // Every channel of the recording, CM5 and CR5 included.
    EXPECT_EQ(m_window->filters()->output()->channelCount(), 14);
    // The browser's filters read the recorded file and not the live ring, so what is browsed is
    // what was stored.
    EXPECT_EQ(m_window->filters()->source(), m_study->m_ecgFile.get());
    EXPECT_DOUBLE_EQ(browser->gain(), 20.0);
    EXPECT_DOUBLE_EQ(browser->speed(), 50.0);
    EXPECT_FALSE(m_window->filters()->mainsOn());
    EXPECT_TRUE(m_window->filters()->lowPassOn());
    EXPECT_TRUE(m_window->filters()->baselineOn());
    // 3000 + 3500 frames, all fed after Start.
    EXPECT_EQ(m_study->m_ecgFile->length(), 6500);

    // After the stop the buttons drive the browser.
    button("btnFilterNotch")->click();
    // Each click toggles: the mains filter was off since the recording and comes on, the baseline
    // filter was on and goes off.
    button("btnFilterBaseline")->click();
    EXPECT_TRUE(m_window->filters()->mainsOn());
    EXPECT_FALSE(m_window->filters()->baselineOn());
    button("btnAmp5")->click();
    button("btnSpeed12")->click();
    EXPECT_DOUBLE_EQ(browser->gain(), 5.0);
    EXPECT_DOUBLE_EQ(browser->speed(), 12.5);
    grab("ecg-monitor-stopped.png");

    // The spy must be in place before the click. The signal's argument is true for Repeat and
    // false for Save or a plain close.
    QSignalSpy ended(m_window.data(), &EcgMonitorWindow::ended);
    button("btnSave")->click();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
}

// The heart rate at each second of recording, blocks fed as the device sends
// them and the status ticking on the recording's clock: a regular rhythm
// always shows its rate; through a flat line the rate gives way to dashes
// until the first beat after the pause.
TEST_F(EcgMonitorWindowTest, HeartRateThroughRegularRhythmsAndPauses)
{
    // The last two numbers bound the flat stretch in seconds of recording, 15.5 - 7.5 = 8 s; -1
    // stands for a rhythm without a pause.
    const TPauseCase cases[] = {
        { "40 bpm", 40.0, -1.0, -1.0 },
        { "60 bpm", 60.0, -1.0, -1.0 },
        { "80 bpm", 80.0, -1.0, -1.0 },
        { "120 bpm", 120.0, -1.0, -1.0 },
        { "160 bpm", 160.0, -1.0, -1.0 },
        { "60 bpm, 8 s flat", 60.0, 7.5, 15.5 },
        { "120 bpm, 8 s flat", 120.0, 7.5, 15.5 },
    };
    const int leadIn = 300; // frames acquired before Start
    for (const TPauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 26 s leave 10.5 s of beats after the pause for the rate to come back; a steady rhythm is
        // followed for a full minute.
        const double seconds = c.paused() ? 26.0 : 60.0;
        // The 2 s extra cover the 0.6 s acquired before Start, so the script does not run out
        // before the last tick.
        const TSyntheticEcg shape = c.ecg(seconds + 2.0);
        open(
            14, shape.seconds,
            [&c](std::vector<int16_t>& frames) {
                // The pause is given on the recording's clock, while the frames begin 300 / 500.0
                // = 0.6 s earlier, so the lead-in is passed along. Dividing by 500.0 matters: with
                // integers the result would be 0.
                c.flatten(frames, TSyntheticEcg::channels, 500, leadIn / 500.0);
            },
            &shape);
        child<QTimer>("statusTimer")->stop(); // the ticks come with the recording's seconds
        feed(leadIn);
        button("btnStart")->click();
        std::vector<TRateTick> ticks;
        for (int second = 1; second <= seconds; ++second) {
            // Feeds 0.2 s at a time and stops as soon as the recording reaches this second, so
            // each tick sees only what would have arrived by then.
            while (m_study->m_ecgFile->duration() < second)
                feed(100);
            m_window->updateStatus();
            TBeat newest;
            // -1 marks a tick before the first detected beat; otherwise the newest beat's time is
            // kept with the label text, for comparing the two later.
            const double beat = m_study->m_beatFile->getLast(newest)
                ? newest.globalValue(TBeat::GlobalBeatTime)
                : -1.0;
            ticks.push_back({ m_study->m_ecgFile->duration(), child<QLabel>("lblHR")->text(),
                QString(), beat });
        }
        if (c.paused())
            expectDashesThroughThePause(c, ticks, c.lastQrs(leadIn / 500.0, shape.seconds));
        else
            expectSteadyRate(c, ticks);
        if (!qEnvironmentVariableIsEmpty("VX_RATE_TICKS"))
            std::cout << c.name << "\n" << describe(ticks).toStdString() << std::endl;
        // The next case opens a new exam, which must not replace this one while its window is
        // alive.
        closeExam();
    }
}

TEST_F(EcgMonitorWindowTest, LeadsGoToThePanelsByName)
{
    struct Case
    {
        int channels;
        bool secondShown;
        std::vector<int> first;
        std::vector<int> second;
    };
    // With 12 or 14 leads the first six go to the first panel and the next six to the second;
    // channels 12 and 13 appear in neither. With 7 or fewer the second panel is hidden and all
    // leads share the first.
    const Case cases[] = {
        { 14, true, { 0, 1, 2, 3, 4, 5 }, { 6, 7, 8, 9, 10, 11 } },
        { 12, true, { 0, 1, 2, 3, 4, 5 }, { 6, 7, 8, 9, 10, 11 } },
        { 7, false, { 0, 1, 2, 3, 4, 5, 6 }, {} },
        { 6, false, { 0, 1, 2, 3, 4, 5 }, {} },
        { 3, false, { 0, 1, 2 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        open(c.channels, 2.0);
        EXPECT_EQ(!display(1)->isHidden(), c.secondShown);
        EXPECT_EQ(visibleChannels(0), c.first);
        if (c.secondShown) {
            EXPECT_EQ(visibleChannels(1), c.second);
        }
        // The window has to go before the next open() replaces the exam under it.
        delete m_window.data();
    }
}

TEST_F(EcgMonitorWindowTest, HexaxialOrderNeedsSixLeadsAndIsWrittenBackAsRead)
{
    // Stored before open(), because the window takes its preferences when it is built.
    QSettings().setValue("EcgMonitorWindow/HexaxialOrder", true);
    open(3, 2.0);
    EXPECT_EQ(leads(0)->channelAt(0), 0); // no reordering with three leads
    // By the time the window is gone it has had its chance to write its preferences. Three leads
    // cannot use the order, yet the stored choice must still be true for a later examination with
    // more leads.
    delete m_window.data();
    EXPECT_TRUE(QSettings().value("EcgMonitorWindow/HexaxialOrder").toBool());

    open(14, 2.0);
    EXPECT_EQ(leads(0)->channelAt(0), 4); // aVL first
    EXPECT_TRUE(leads(0)->isChannelInverted(3)); // -aVR
}

TEST_F(EcgMonitorWindowTest, ClosingWhileRecordingStopsTheEngine)
{
    open();
    button("btnStart")->click();
    feed(1500);
    QSignalSpy ended(m_window.data(), &EcgMonitorWindow::ended);
    // Fetched before close(), because the check after it is about this same engine. Without
    // WA_DeleteOnClose, close() does not delete the window.
    TEcgAnalyzer* engine = m_window->analyzer();
    m_window->close();
    EXPECT_FALSE(engine->isRecording());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    // Closing loses none of the 1500 frames fed since Start.
    EXPECT_EQ(m_study->m_ecgFile->length(), 1500);
}

TEST_F(EcgMonitorWindowTest, StopBeforeAnyBlockShowsAnEmptyRecording)
{
    open();
    button("btnStart")->click();
    // No frame has been released, so the browser is opened on a recording of length zero.
    button("btnStop")->click();
    ASSERT_NE(m_window->browser(), nullptr);
    EXPECT_EQ(m_study->m_ecgFile->length(), 0);
    m_window->updateStatus(); // nothing left to look at
    QCoreApplication::processEvents(); // what the stopped run had posted is dropped
}

TEST_F(EcgMonitorWindowTest, EngineErrorsAreShownAfterTheCallbackOneAtATime)
{
    open();
    std::vector<QString> shown;
    bool nested = false;
    // A modal box runs an event loop of its own, so code after it would wait; a timer still fires
    // inside that loop and can read and close the box.
    auto* poll = new QTimer(m_window.data());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [&] {
        int boxes = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // A box already closed but not yet destroyed may still be in the list; checking
            // visibility keeps it from being counted twice.
            if (box && box->isVisible()) {
                ++boxes;
                shown.push_back(box->text());
                EXPECT_EQ(box->windowTitle(), "Warning");
                box->done(QMessageBox::Ok);
            }
        }
        nested = nested || boxes > 1;
    });
    poll->start();

    TEcgAnalyzer* engine = m_window->analyzer();
    // Called directly, the way the driver would report an error. The second "Write error" repeats
    // one still waiting to be shown.
    engine->onError(engine->driver(), "Communication with ECG acquiring device failed.");
    engine->onError(engine->driver(), "Write error");
    engine->onError(engine->driver(), "Write error");
    // Nothing from inside the callback.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The boxes come one after another inside one call that ends only when
    // none is pending: once no box is modal, a third would have come.
    EXPECT_TRUE(QTest::qWaitFor(
        [&shown] { return shown.size() >= 2 && QApplication::activeModalWidget() == nullptr; },
        10000));
    EXPECT_FALSE(nested);
    // Three errors give two boxes, in the order they came: a text already waiting is not queued
    // again.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Communication with ECG acquiring device failed.");
    EXPECT_EQ(shown[1], "Write error");
    // The window stays in its state.
    EXPECT_TRUE(button("btnStart")->isEnabled());
}

TEST_F(EcgMonitorWindowTest, RepeatEndsWithTheFlagAndTheNextWindowReadsThePreferences)
{
    open();
    button("btnStart")->click();
    feed(1000);
    button("btnStop")->click();
    m_window->displayMenu()->setColorScheme("Blue");
    QSignalSpy ended(m_window.data(), &EcgMonitorWindow::ended);
    // Makes the window delete itself once closed, so the test can follow it to its end through the
    // QPointer.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    button("btnRepeat")->click();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    // Deletion on close is deferred to the event loop, so it has to be waited for. The preferences
    // are checked only after the window has gone.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_window.isNull(); }, 30000));
    EXPECT_EQ(QSettings().value("EcgMonitorWindow/DisplayColorScheme").toString(), "Blue");

    // The settings are not cleared in between, so the new window starts from what the old one
    // stored.
    open();
    EXPECT_EQ(m_window->displayMenu()->colorScheme(), "Blue");
}

TEST_F(EcgMonitorWindowTest, TheTickedSchemeUnticksAndChangesNothing)
{
    QSettings().setValue("EcgMonitorWindow/DisplayColorScheme", "Light");
    open();
    QMenu* menu = m_window->displayMenu()->showDisplayMenu(0, QPoint(10, 10));
    QMenu* schemes = nullptr;
    // The colour schemes are recognised as the menu entry that has a submenu.
    for (QAction* action : menu->actions())
        if (action->menu() != nullptr)
            schemes = action->menu();
    ASSERT_NE(schemes, nullptr);
    QAction* light = nullptr;
    QAction* black = nullptr;
    for (QAction* action : schemes->actions()) {
        // Exactly the stored scheme is ticked when the menu opens.
        EXPECT_EQ(action->isChecked(), action->data().toString() == "Light");
        if (action->data().toString() == "Light")
            light = action;
        if (action->data().toString() == "Black")
            black = action;
    }
    ASSERT_TRUE(light && black);
    // Triggering a ticked checkable action turns it off, so the handler is told "unchecked". It
    // must not take that as a choice, or the current scheme would be lost.
    light->trigger(); // unticks it
    EXPECT_EQ(m_window->displayMenu()->colorScheme(), "Light");
    black->trigger();
    EXPECT_EQ(m_window->displayMenu()->colorScheme(), "Black");
    menu->hide();
}

// The banner and the icons over the ECG frame, and the electrode panel over
// the window, follow each change of size between the screens the monitor
// runs on, also after the stop, when the tick leaves them alone; the banner
// reads whole in both languages.
TEST_F(EcgMonitorWindowTest, OverlaysFollowEverySize)
{
    QSettings().setValue("Config/LowBatteryLevel", 3.0);
    // Contains steps up and steps down, so an overlay that followed only growth, or only
    // shrinking, would be caught.
    const QSize sizes[] = { { 1920, 1080 }, { 1366, 768 }, { 1280, 720 }, { 1920, 1080 },
        { 1280, 720 }, { 1366, 768 }, { 1920, 1080 } };
    for (const bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        // Comes before open(), so that the window is built with the language's texts, and lasts
        // until closeExam() has removed it.
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        open();
        child<QTimer>("statusTimer")->stop(); // only the sizes move them
        // Sets the three warnings at once: an electrode off, its channel off (8 is V3, counting
        // from zero), and a battery at 2.9, under the 3.0 stored above.
        m_device->offElectrodes = { "V3" };
        m_device->offChannels = { 8 };
        m_device->battery = 2.9;
        m_window->updateStatus();
        m_window->updateStatus(); // the panel from the second tick
        QLabel* banner = m_window->inoperativeLabel();
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->text(), spanish ? "ECG inoperativo" : "Inoperative ECG");
        const auto check = [&](const QSize& size) {
            SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            m_window->resize(size);
            // A resize may take effect only after events are processed; measuring earlier could
            // read the old geometry.
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->size() == size; }, 10000));
            QWidget* frame = child<QWidget>("frameECG");
            const int W = frame->width();
            const int H = frame->height();
            // The banner keeps its distance from the right edge: x = W - 350 and a width of 160
            // leave 190 pixels free. In a frame 1000 wide it covers 650 to 810.
            EXPECT_EQ(banner->geometry(), QRect(W - 350, 10, 160, 30));
            EXPECT_LE(banner->sizeHint().width(), banner->width());
            EXPECT_FALSE(banner->visibleRegion().isEmpty());
            // A 50 pixel square placed 60 from the right and bottom edges, which leaves a margin
            // of 10.
            EXPECT_EQ(m_window->lowBatteryIcon()->geometry(), QRect(W - 60, H - 60, 50, 50));
            ElectrodeStatusWidget* panel = m_window->electrodeWidget();
            // The electrode panel is placed in the window's coordinates, unlike the banner and the
            // icon, which use the frame's.
            EXPECT_EQ(panel->pos(), QPoint(size.width() - panel->width() - 10, 10));
            EXPECT_TRUE(m_window->rect().contains(panel->geometry()));
        };
        for (const QSize& size : sizes)
            check(size);
        // After the stop the status tick no longer moves the overlays, so the two sizes below test
        // the resize handling alone.
        button("btnStart")->click();
        button("btnStop")->click();
        check(QSize(1366, 768));
        check(QSize(1920, 1080));
        closeExam();
    }
}

// At a laptop's screen, under the program's style and X's default font,
// every text of the monitor reads whole; the English may lean on a tooltip.
TEST_F(EcgMonitorWindowTest, TextsReadWholeInEnglishAndSpanish)
{
    // Style and font are set before a window is built and kept for both languages, since the
    // widths measured depend on them.
    const TProgramStyle style;
    ASSERT_TRUE(style.loaded());
    const TXDefaultFont font;
    for (const bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        const TProgramLanguage catalogue(spanish);
        ASSERT_TRUE(catalogue.loaded());
        open();
        m_window->resize(1366, 768);
        // Lets the resize and the layout finish before the texts are measured.
        QApplication::processEvents();
        EXPECT_EQ(cutTexts(m_window.data(), !spanish), "");
        closeExam();
    }
}

TEST_F(EcgMonitorWindowTest, StatusOverlaysFollowTheDeviceUntilTheStop)
{
    // The acquisition mode and battery limit are stored first, because the window picks them up on
    // opening.
    QSettings().setValue("Config/AcqMode", "demo");
    QSettings().setValue("Config/LowBatteryLevel", 3.0);
    open();
    bool demoShown = false;
    // The label is searched by its text among all labels, and it must be visible as well as
    // present.
    for (QLabel* label : m_window->findChildren<QLabel*>())
        demoShown = demoShown || (label->text() == "Simulated ECG" && label->isVisible());
    EXPECT_TRUE(demoShown);

    m_device->offElectrodes = { "V3" };
    m_device->offChannels = { 8 };
    m_device->battery = 2.9;
    m_window->updateStatus();
    // The first tick only places the electrode panel.
    ASSERT_NE(m_window->electrodeWidget(), nullptr);
    EXPECT_FALSE(m_window->electrodeWidget()->isVisible());
    ASSERT_NE(m_window->inoperativeLabel(), nullptr);
    EXPECT_TRUE(m_window->inoperativeLabel()->isVisible());
    ASSERT_NE(m_window->lowBatteryIcon(), nullptr);
    EXPECT_TRUE(m_window->lowBatteryIcon()->isVisible());
    m_window->updateStatus();
    EXPECT_TRUE(m_window->electrodeWidget()->isVisible());
    EXPECT_FALSE(m_window->lowBatteryIcon()->isVisible()); // blinks

    // The panel's own hide button keeps it away; the banner still follows.
    m_window->electrodeWidget()->findChild<QPushButton*>("btnHide")->click();
    m_window->updateStatus();
    EXPECT_FALSE(m_window->electrodeWidget()->isVisible());
    // The banner follows the channels reported at each tick: it goes when the list is empty and
    // returns when channel 8 is reported again, even with the panel hidden by hand.
    m_device->offChannels.clear();
    m_window->updateStatus();
    EXPECT_FALSE(m_window->inoperativeLabel()->isVisible());
    m_device->offChannels = { 8 };
    m_window->updateStatus();
    EXPECT_TRUE(m_window->inoperativeLabel()->isVisible());

    button("btnStart")->click();
    button("btnStop")->click();
    m_device->offChannels.clear();
    // The icon blinks, so whether it shows at the stop depends on the ticks so far; its state is
    // noted and must stay the same.
    const bool battery = m_window->lowBatteryIcon()->isVisible();
    m_window->updateStatus();
    // The device now reports no channel off, yet the banner stays: a tick after the stop no longer
    // looks at the device.
    EXPECT_TRUE(m_window->inoperativeLabel()->isVisible());
    EXPECT_EQ(m_window->lowBatteryIcon()->isVisible(), battery);
    demoShown = false;
    for (QLabel* label : m_window->findChildren<QLabel*>())
        demoShown = demoShown || (label->text() == "Simulated ECG" && label->isVisible());
    EXPECT_TRUE(demoShown);
    EXPECT_DOUBLE_EQ(TEcgAnalyzer::lowBatteryLevel, 3.0);
    // The limit is static and outlives window and settings, so it is set back here; otherwise 3.0
    // would still apply in later tests.
    TEcgAnalyzer::lowBatteryLevel = 2.3;
}

// A warning that first comes with the window already at its size starts at
// its place: no resize will come to put it there.
TEST_F(EcgMonitorWindowTest, ALateWarningStartsAtItsPlace)
{
    QSettings().setValue("Config/LowBatteryLevel", 3.0);
    open();
    child<QTimer>("statusTimer")->stop(); // only these ticks
    // Taken before any warning exists, and the window is not resized afterwards, so both expected
    // places come from this one size.
    const QSize frame = child<QWidget>("frameECG")->size();
    m_device->battery = 2.9;
    m_window->updateStatus();
    ASSERT_NE(m_window->lowBatteryIcon(), nullptr);
    EXPECT_EQ(m_window->lowBatteryIcon()->geometry(),
        QRect(frame.width() - 60, frame.height() - 60, 50, 50));
    // The banner first appears a tick after the icon, so each is checked at the moment it is
    // created.
    m_device->offChannels = { 8 };
    m_window->updateStatus();
    ASSERT_NE(m_window->inoperativeLabel(), nullptr);
    EXPECT_EQ(m_window->inoperativeLabel()->geometry(), QRect(frame.width() - 350, 10, 160, 30));
}

// Offscreen pictures of the window, in Spanish, for a person to look at.
TEST_F(EcgMonitorWindowTest, SpanishScreenshots)
{
    // Skips before anything is built; the test has no result but its pictures.
    if (qEnvironmentVariableIsEmpty("VX_SCREENSHOT_DIR"))
        GTEST_SKIP() << "VX_SCREENSHOT_DIR not set";
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(BUILD_ROOT "/app/VelmarixStressECG_es.qm")));
    // Must precede open(), since the window takes its texts while being built.
    QCoreApplication::installTranslator(&translator);
    open();
    button("btnStart")->click();
    feed(5000);
    m_window->updateStatus();
    grab("ecg-monitor-recording-es.png");
    button("btnStop")->click();
    grab("ecg-monitor-stopped-es.png");
    QCoreApplication::removeTranslator(&translator);
}

// The speed, gain and filter buttons and the display menu act on the live
// displays, and after the stop on the browser; with VX_SCREENSHOT_DIR set,
// pictures of both for a person to look at.
TEST_F(EcgMonitorWindowTest, TraceButtonsAndMenuDriveTheDisplays)
{
    open();
    button("btnStart")->click();
    feed(2000);
    // Changed in the middle of a recording, with 2000 frames before and 3000 after, so the
    // settings have to reach displays that are already drawing.
    button("btnSpeed50")->click();
    button("btnAmp5")->click();
    button("btnFilterBaseline")->click();
    // Scheme and hexaxial order are chosen from the first display's menu and the lead and average
    // beat entries from the second's, so the menus of both panels are exercised.
    chooseFromDisplayMenu(m_window, display(0), { "Hexaxial order", "Blue" });
    chooseFromDisplayMenu(m_window, display(1), { "V2", "Average beat" });
    feed(3000);
    m_window->updateStatus();
    for (int d = 0; d < 2; ++d) {
        EXPECT_DOUBLE_EQ(display(d)->speed(), 50.0);
        EXPECT_DOUBLE_EQ(display(d)->gain(), 5.0);
        // With the baseline filter off the trace may drift, and the displays centre it themselves
        // instead.
        EXPECT_TRUE(display(d)->autoCenter()) << "without the baseline filter";
    }
    const TFirFilterSet* live = m_window->analyzer()->filterSet();
    EXPECT_TRUE(live->mainsOn());
    EXPECT_TRUE(live->lowPassOn());
    EXPECT_FALSE(live->baselineOn());
    EXPECT_EQ(m_window->displayMenu()->colorScheme(), "Blue");
    EXPECT_TRUE(m_window->displayMenu()->hexaxialOrder());
    grab("ecg-monitor-controls.png");
    button("btnStop")->click();
    button("btnSpeed12")->click();
    button("btnAmp20")->click();
    // Switched off on the browser; the baseline filter, checked below, was already off and is
    // carried over from the recording.
    button("btnFilterLowpass")->click();
    ASSERT_NE(m_window->browser(), nullptr);
    EXPECT_DOUBLE_EQ(m_window->browser()->speed(), 12.5);
    EXPECT_DOUBLE_EQ(m_window->browser()->gain(), 20.0);
    EXPECT_FALSE(m_window->filters()->lowPassOn());
    EXPECT_FALSE(m_window->filters()->baselineOn());
    EXPECT_EQ(m_window->browser()->color(DisplayColor::Background),
        colorSchemeTable().at("Blue").at(DisplayColor::Background))
        << "the browser takes the chosen scheme";
    grab("ecg-monitor-controls-stopped.png");
}

// A chest lead held at the top code for 3 s is drawn as saturated on the
// display that shows it, and only there.
TEST_F(EcgMonitorWindowTest, MarksAClippedLead)
{
    // Counted from zero: the six limb leads are 0 to 5 and V1 is 6. The second panel shows this
    // channel, the first does not.
    const int v2 = 7;
    open(14, 10.0, [v2](std::vector<int16_t>& frames) {
        // Frames 2000 to 3499, which is 1500 frames or 3 s at 500 per second, set to the largest
        // value an int16_t can hold.
        for (size_t f = 4 * 500; f < 7 * 500; ++f)
            frames[f * 14 + v2] = 32767;
    });
    // 4000 frames run past the end of the clipped stretch at 3500 and stay within the 5000 the
    // script holds.
    feed(8 * 500);
    EXPECT_GT(markedColumns(display(1)->picture()), 50);
    EXPECT_EQ(markedColumns(display(0)->picture()), 0);
}
