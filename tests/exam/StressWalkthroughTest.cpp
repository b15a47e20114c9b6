// A stress test walked through as a technician would, for a person to look
// at: the real monitor, review and report windows over a made-up ECG rising to
// 170 bpm, a Bruce protocol on a simulated treadmill and then an ergometer
// protocol on a simulated ergometer, each unplugged mid-stage. It writes
// screenshots of the whole screen, the printed stage pages and the report as
// PNG files, and a log of what it saw, into the folder VX_WALKTHROUGH_DIR
// names; without it the test is skipped. Meant for a real X server with a
// window manager (the prompts stay on top of the full-screen monitor);
// VX_WALKTHROUGH_LANG=es shows the program in Spanish.
#include "BPDialog.h"
#include "ReportDialog.h"
#include "StressMonitorWindow.h"
#include "StressReviewWindow.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TEventList.h"
#include "TExamSetup.h"
#include "TKipnetTreadmill.h"
#include "TLocalStudyStorage.h"
#include "TModalPoller.h"
#include "TOlmoErgometer.h"
#include "TOpenedUrls.h"
#include "TProtocol.h"
#include "TRecordingPrinter.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TScriptedAcqDevice.h"
#include "TShortRingSignal.h"
#include "TSimulatedErgometer.h"
#include "TSimulatedTreadmill.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTemporaryHome.h"
#include "TVisibleWindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QTranslator>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 500;
constexpr int kChunk = 150; // 0.3 s a block

class Walkthrough
{
public:
    Walkthrough(QString folder, QString language)
        : m_folder(std::move(folder))
        , m_language(std::move(language))
        , m_log(&m_logFile)
    {
        QDir().mkpath(m_folder);
        m_logFile.setFileName(QStringLiteral("%1/walkthrough-%2.txt").arg(m_folder, m_language));
        m_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    }

    void note(const QString& text)
    {
        m_log << QString::asprintf("[%7.1f s] ", recordingTime()) << text << "\n";
        m_log.flush();
    }

    // The whole screen, dialogs on top included.
    void shot(const QString& name)
    {
        QApplication::processEvents();
        QTest::qWait(150); // let the window manager map and paint what was just shown
        const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                 .arg(m_folder, m_language)
                                 .arg(++m_shots, 2, 10, QLatin1Char('0'))
                                 .arg(name);
        QApplication::primaryScreen()->grabWindow(0).save(file);
        note("screenshot " + QFileInfo(file).fileName());
    }

    void pdfToPng(const QString& pdf, const QString& name)
    {
        const QString out = QStringLiteral("%1/%2-%3").arg(m_folder, m_language, name);
        QFile::copy(pdf, out + ".pdf");
        QProcess p;
        p.start("pdftoppm", { "-r", "80", "-png", pdf, out });
        p.waitForFinished(120000);
        note("page " + name + " rendered from " + QFileInfo(pdf).fileName());
    }

    double recordingTime() const
    {
        return study != nullptr && study->m_ecgFile ? study->m_ecgFile->duration() : 0.0;
    }

    // Makes the device deliver up to that recording time as fast as the
    // engine takes it.
    void feedTo(double seconds)
    {
        TEcgAnalyzer* engine = monitor->analyzer();
        const int start = engine->recordStart();
        const int target = std::min(device->totalFrames() / kChunk * kChunk,
            (start + static_cast<int>(seconds * kRate)) / kChunk * kChunk);
        if (target > device->released())
            device->release(target - device->released());
        EXPECT_TRUE(QTest::qWaitFor([&] { return engine->rawRing()->length() >= target; }, 120000));
    }

    // Delivers in real time, as a device does, until done() holds or `limit`
    // seconds have passed; returns the milliseconds taken.
    qint64 realTime(double limit, const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limit * 1000.0) {
            const int due = static_cast<int>(clock.elapsed() * kRate / 1000) / kChunk * kChunk;
            if (due > m_paced && device->released() + kChunk <= device->totalFrames()) {
                device->release(kChunk);
                m_paced += kChunk;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done && done())
                return clock.elapsed();
        }
        return clock.elapsed();
    }
    void startPacing() { m_paced = 0; }

    BPDialog* prompt() const { return visibleWindow<BPDialog>(); }

    void answer(BPDialog* dialog, const char* sys, const char* dia, bool print)
    {
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("txtSBP")->setText(sys);
        dialog->findChild<QLineEdit*>("txtDBP")->setText(dia);
        dialog->findChild<QCheckBox*>("chkPrint")->setChecked(print);
        note(QStringLiteral("prompt \"%1\" answered %2/%3%4")
                 .arg(dialog->findChild<QLabel*>("lblStageInfo")->text().replace('\n', " | "), sys,
                     dia, print ? " with print" : ""));
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }

    QString label(const char* name) const
    {
        auto* l = monitor->findChild<QLabel*>(name);
        return l != nullptr ? l->text() : QString();
    }
    void noteMonitor()
    {
        note(QStringLiteral("monitor: stage \"%1\", clock %2%3, %4, HR %5 (%6)")
                 .arg(label("lblStageInfo"), label("lblStageElapsedTime"), label("lblStageTime"),
                     label("lblTotalElapsedTime"), label("lblHR"),
                     label("lblHRInfo").replace("<br/>", " / ")));
        auto* banner = monitor->findChild<QLabel*>("lblErrorBanner");
        if (banner != nullptr && banner->isVisible())
            note("banner: " + banner->text());
    }
    void noteTable(QTreeWidget* tree, const QString& what)
    {
        QStringList header;
        for (int c = 0; c < tree->columnCount(); ++c)
            header << tree->headerItem()->text(c);
        note(what + " header: " + header.join(" | "));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << tree->topLevelItem(i)->text(c);
            note(what + " row: " + cells.join(" | "));
        }
    }

    // Opens the monitor for a new study on this machine and protocol. The
    // machine's driver stays the test's: its simulated peer must outlive it.
    void openMonitor(TStudyStorage& store, const TProtocol& plan, TEquipmentDriver* equipment,
        const std::function<double(double)>& heartRate, double seconds)
    {
        TSyntheticEcg ecg;
        ecg.seconds = seconds;
        ecg.heartRate = heartRate;
        ecg.stLevel[10] = -0.12; // V5
        ecg.stSlope[10] = -0.5;
        ecg.stLevel[11] = -0.08; // V6
        exam = std::make_unique<TExamSetup>(
            std::make_unique<TScriptedAcqDevice>(ecg.names(), kRate, ecg.frames(), kChunk));
        device = static_cast<TScriptedAcqDevice*>(exam->device());
        TStudyInfo info;
        info.lastName = "Pérez Gómez";
        info.firstName = "Ana";
        info.studyType = "Stress test";
        info.protocolName = plan.m_name;
        info.studyDateTime = "20261224100000";
        info.weight = "68";
        info.trainingZoneMax = "170";
        info.trainingZoneSubMax = "145";
        study = exam->createStudy(store, info);
        exam->setProtocol(std::make_unique<TProtocol>(plan));
        monitor = new StressMonitorWindow(nullptr, device, study, exam->protocol(), equipment);
        monitor->setAttribute(Qt::WA_DeleteOnClose);
        monitor->showFullScreen();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(monitor.data()));
        feedToRaw(0.6);
        monitor->findChild<QPushButton*>("btnStart")->click();
        note("recording started: " + QString::fromStdString(plan.m_name));
    }
    void feedToRaw(double seconds)
    {
        const int target = static_cast<int>(seconds * kRate) / kChunk * kChunk + kChunk;
        device->release(target - device->released());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return monitor->analyzer()->rawRing()->length() >= target; }, 60000));
    }
    // As the main window does once the monitor is gone: the device and the
    // protocol go, the study is saved and closed.
    void endExamination(TStudyStorage& store)
    {
        TStudy* done = exam->release();
        store.saveStudy(done);
        store.closeStudy(done);
        study = nullptr;
    }
    void click(const char* button)
    {
        note(QStringLiteral("click %1").arg(button));
        monitor->findChild<QPushButton*>(button)->click();
    }

    QString m_folder;
    QString m_language;
    QFile m_logFile;
    QTextStream m_log;
    int m_shots = 0;
    int m_paced = 0;
    std::unique_ptr<TExamSetup> exam;
    TScriptedAcqDevice* device = nullptr; // the examination's
    TStudy* study = nullptr;
    QPointer<StressMonitorWindow> monitor;
};

TProtocol libraryProtocol(TStudyStorage& store, const char* name)
{
    TProtocol p;
    EXPECT_TRUE(store.getProtocol(name, p)) << name;
    return p;
}

} // namespace

TEST(StressWalkthrough, ATechnicianRunsATestAndReviewsIt)
{
    const QString folder = qEnvironmentVariable("VX_WALKTHROUGH_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VX_WALKTHROUGH_DIR not set";
    const QString language = qEnvironmentVariable("VX_WALKTHROUGH_LANG", "en");
    QTranslator program;
    QTranslator qt;
    if (language == "es") {
        ASSERT_TRUE(program.load(BUILD_ROOT "/app/VelmarixStressECG_es.qm"));
        QCoreApplication::installTranslator(&program);
        if (qt.load(BUILD_ROOT "/app/qtbase_es.qm"))
            QCoreApplication::installTranslator(&qt);
    }
    TTemporaryHome home;
    TLocalStudyStorage store(home.filePath("root"));
    studyStorage = &store;
    TRecordingPrinter printer;
    TOpenedUrls opened;
    Walkthrough w(folder, language);

    // ---- Bruce on the treadmill ----
    TSimulatedTreadmill treadmill;
    auto treadmillDriver = std::make_unique<TKipnetTreadmill>(treadmill.portPath().c_str());
    ASSERT_TRUE(TPtyPeer::waitUntil([&] { return treadmill.lineState().baud == 4800; }, 5000));
    TProtocol bruce = libraryProtocol(store, "Bruce");
    // Rest, left at 40 s, four exercise stages up to 170 bpm, then recovery.
    const double exerciseStart = 40.0;
    const double exerciseEnd = exerciseStart + 4 * 180.0 - 10.0;
    auto rate = [=](double t) {
        if (t < exerciseStart)
            return 75.0;
        if (t < exerciseEnd)
            return 75.0 + 95.0 * (t - exerciseStart) / (exerciseEnd - exerciseStart);
        return std::max(110.0, 170.0 - 0.6 * (t - exerciseEnd));
    };
    w.openMonitor(store, bruce, treadmillDriver.get(), rate, 900.0);
    w.feedTo(30.0);
    w.monitor->updateStatus();
    w.noteMonitor();
    w.shot("monitor-rest");

    w.feedTo(exerciseStart);
    w.click("btnNext"); // the technician leaves the rest early
    w.shot("prompt-next-from-rest");
    w.answer(w.prompt(), "118", "76", false);

    // Exercise 1: the automatic prompt, 15 s before the planned end, with print.
    w.feedTo(exerciseStart + 168.0);
    w.monitor->updateStatus();
    w.noteMonitor();
    w.shot("prompt-automatic-exercise-1");
    w.answer(w.prompt(), "132", "80", true);
    w.feedTo(exerciseStart + 181.0);
    w.note(
        QStringLiteral("after the close of exercise 1: %1 page(s) started").arg(printer.started));

    // Exercise 2: an event marked with the space bar, then a prompt without print.
    w.feedTo(exerciseStart + 180.0 + 60.0);
    w.monitor->findChild<QAction*>("actionSaveEvent")->trigger();
    QTest::keyClicks(w.monitor->findChild<QLineEdit*>("txtEventDescription"), "Chest tightness");
    w.monitor->updateStatus();
    w.shot("event-being-described");
    QTest::keyClick(w.monitor->findChild<QLineEdit*>("txtEventDescription"), Qt::Key_Return);
    w.note(QStringLiteral("event stored: \"%1\" at %2 s")
               .arg(QString::fromStdString(
                   w.study->m_events->at(w.study->m_events->count() - 1)->description))
               .arg(w.study->m_events->at(w.study->m_events->count() - 1)->position));
    w.feedTo(exerciseStart + 360.0 - 12.0);
    w.answer(w.prompt(), "146", "82", false);

    // Exercise 3: the treadmill unplugged mid-stage, in real time.
    w.feedTo(exerciseStart + 360.0 + 60.0);
    w.monitor->updateStatus();
    w.noteMonitor();
    w.shot("monitor-exercise-3");
    QLabel* banner = w.monitor->findChild<QLabel*>("lblErrorBanner");
    w.startPacing();
    w.note("treadmill unplugged");
    treadmill.unplug();
    const qint64 treadmillMs = w.realTime(10.0, [&] { return banner->isVisible(); });
    w.note(QStringLiteral("banner %1 %2 ms after the unplug: \"%3\"")
               .arg(banner->isVisible() ? "shown" : "NOT shown")
               .arg(treadmillMs)
               .arg(banner->text()));
    w.realTime(1.0, {});
    w.noteMonitor();
    w.shot("treadmill-unplugged");
    // A chest electrode comes off meanwhile: overlay and banner join the red one.
    w.device->offElectrodes = { "V3" };
    w.device->offChannels = { 8 };
    w.realTime(2.5, {});
    w.noteMonitor();
    w.shot("electrode-off-too");
    w.device->offElectrodes.clear();
    w.device->offChannels.clear();
    w.realTime(1.5, {});
    w.feedTo(exerciseStart + 540.0 - 12.0);
    w.answer(w.prompt(), "162", "84", true);
    w.feedTo(exerciseStart + 541.0);

    // Exercise 4 to 170 bpm, then Recovery with print at acceptance.
    w.feedTo(exerciseStart + 540.0 + 160.0);
    w.monitor->updateStatus();
    w.noteMonitor();
    w.shot("monitor-exercise-4-peak");
    w.monitor->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    w.shot("monitor-heart-rate-tab");
    w.monitor->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(0);
    w.click("btnRecovery");
    w.shot("prompt-recovery");
    w.answer(w.prompt(), "178", "86", true);

    // Recovery 1 closes by itself; its automatic prompt is cancelled.
    w.feedTo(exerciseStart + 720.0 + 50.0);
    if (BPDialog* open = w.prompt()) {
        w.note("automatic prompt of recovery 1 cancelled");
        open->reject();
    }
    w.feedTo(exerciseStart + 720.0 + 100.0);
    w.monitor->updateStatus();
    w.noteMonitor();
    w.noteTable(w.monitor->findChild<QTreeWidget*>("treeProtocol"), "monitor table");
    w.shot("monitor-recovery-2");

    // Stop: the modal prompt, with print; the window waits for the page.
    TModalPoller modals;
    modals.whenModal<BPDialog>([&](BPDialog* dialog) {
        w.shot("prompt-stop");
        w.answer(dialog, "138", "80", true);
    });
    w.click("btnStop");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.monitor.isNull(); }, 60000));
    w.note(QStringLiteral("monitor %1 after Stop; %2 stage page(s) printed, %3 events")
               .arg(w.monitor.isNull() ? "closed" : "STILL OPEN")
               .arg(printer.count())
               .arg(w.study->m_events->count()));
    for (int i = 0; i < w.study->m_events->count(); ++i) {
        const TEvent* e = w.study->m_events->at(i);
        w.note(QStringLiteral("event %1: \"%2\" at %3 s for %4 s%5")
                   .arg(i)
                   .arg(QString::fromStdString(e->description))
                   .arg(e->position)
                   .arg(e->duration)
                   .arg(e->print ? ", printable" : ""));
    }
    for (int i = 0; i < printer.count(); ++i)
        w.pdfToPng(printer.pdf(i), QStringLiteral("stage-page-%1").arg(i + 1));
    treadmillDriver.reset();

    // As the main window does: save, close, open it again for review.
    const int bruceId = w.study->m_id;
    w.endExamination(store);

    // ---- An ergometer protocol, the ergometer unplugged mid-stage ----
    TSimulatedErgometer ergometer;
    TOlmoErgometerTiming timing;
    timing.resetWaitStepMs = 5; // past the 7 s reset wait of the first connection
    auto ergometerDriver = std::make_unique<TOlmoErgometer>(ergometer.portPath().c_str(), timing);
    ASSERT_TRUE(ergometer.waitForText("rc", 5000));
    TProtocol astrand = libraryProtocol(store, "Astrand (f.)");
    w.openMonitor(
        store, astrand, ergometerDriver.get(), [](double t) { return 80.0 + t * 0.3; }, 200.0);
    w.feedTo(20.0);
    w.click("btnNext");
    w.answer(w.prompt(), "120", "78", false);
    w.feedTo(80.0);
    TPtyPeer::waitUntil(
        [&] { return ergometer.commandText().find("50\n") != std::string::npos; }, 5000);
    w.note("ergometer commands so far: "
        + QString::fromStdString(ergometer.commandText()).replace('\n', "\\n"));
    w.monitor->updateStatus();
    w.noteMonitor();
    w.shot("monitor-ergometer");
    banner = w.monitor->findChild<QLabel*>("lblErrorBanner");
    w.startPacing();
    w.note("ergometer unplugged");
    ergometer.unplug();
    const qint64 ergometerMs = w.realTime(10.0, [&] { return banner->isVisible(); });
    w.note(QStringLiteral("banner %1 %2 ms after the unplug: \"%3\"")
               .arg(banner->isVisible() ? "shown" : "NOT shown")
               .arg(ergometerMs)
               .arg(banner->text()));
    w.realTime(1.0, {});
    w.noteMonitor();
    w.shot("ergometer-unplugged");
    w.click("btnNext");
    w.answer(w.prompt(), "138", "80", false);
    w.monitor->updateStatus();
    w.noteMonitor();
    w.shot("ergometer-next-stage-after-loss");
    TModalPoller stopModals;
    stopModals.whenModal<BPDialog>([&](BPDialog* dialog) { dialog->reject(); });
    w.click("btnStop");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.monitor.isNull(); }, 60000));
    ergometerDriver.reset();
    w.endExamination(store);

    // ---- The review and the report of the Bruce test ----
    w.study = store.openStudy(bruceId);
    ASSERT_NE(w.study, nullptr);
    auto review = std::make_unique<StressReviewWindow>(nullptr, w.study);
    review->showFullScreen();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(review.get()));
    w.noteTable(review->findChild<QTreeWidget*>("treeProtocol"), "review table");
    w.shot("review-protocol");
    auto* tabs = review->findChild<QTabWidget*>("tabs");
    for (int i = 1; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        w.shot(QStringLiteral("review-tab-%1").arg(i));
    }
    tabs->setCurrentIndex(0);
    TModalPoller reportModals;
    reportModals.whenModal<ReportDialog>([&](ReportDialog* dialog) {
        dialog->findChild<QRadioButton*>("rbtPrintToPDF")->setChecked(true);
        w.shot("report-dialog");
        dialog->findChild<QPushButton*>("btnCreate")->click();
    });
    review->findChild<QPushButton*>("btnReport")->click();
    w.note(QStringLiteral("report: %1 file(s) opened, status \"%2\"")
               .arg(opened.urls.size())
               .arg(QString::fromUtf8(w.study->property("status"))));
    if (!opened.urls.isEmpty())
        w.pdfToPng(opened.urls.first().toLocalFile(), "report");
    review.reset();
    store.closeStudy(w.study);
    w.study = nullptr;
    studyStorage = nullptr;
    if (language == "es") {
        QCoreApplication::removeTranslator(&program);
        QCoreApplication::removeTranslator(&qt);
    }
}
