#include "TStagePrompts.h"

#include "BPDialog.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TEventList.h"
#include "TMonitorListener.h"
#include "TProtocol.h"
#include "TRecordingPrinter.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TScriptedAcqDevice.h"
#include "TStudy.h"
#include "TSyntheticEcg.h"
#include "TTestExam.h"
#include "TVisibleWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>

namespace {

void type(BPDialog* d, const char* sbp, const char* dbp, bool print)
{
    d->findChild<QLineEdit*>("txtSBP")->setText(sbp);
    d->findChild<QLineEdit*>("txtDBP")->setText(dbp);
    d->findChild<QCheckBox*>("chkPrint")->setChecked(print);
}

void answer(BPDialog* d, const char* sbp, const char* dbp, bool print)
{
    ASSERT_TRUE(d);
    type(d, sbp, dbp, print);
    QTest::mouseClick(
        d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

void cancel(BPDialog* d)
{
    ASSERT_TRUE(d);
    QTest::mouseClick(
        d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel),
        Qt::LeftButton);
}

// The stress monitor reduced to what the prompts need: an engine over a
// scripted device, the window's reactions to it (the data reaction with the
// time left in the stage, the automatic stage event then the stage close) and
// a plain widget as the window.
struct TPromptHost : TMonitorListener
{
    QTemporaryDir dir;
    TSyntheticEcg ecg;
    TTestExam exam;
    TScriptedAcqDevice* device; // the examination's
    TStudy& study; // the store's
    TProtocol& protocol; // the examination's
    std::unique_ptr<TEcgAnalyzer> engine;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::unique_ptr<TStagePrompts> prompts;
    bool stageEvents = true;
    int readings = 0;

    explicit TPromptHost(double seconds = 70.0)
        : exam(scriptedDevice(ecg, seconds))
        , device(static_cast<TScriptedAcqDevice*>(exam.setup.device()))
        , study(*exam.createStudy(patient()))
        , protocol(bruce(exam.setup))
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        QSettings().clear();
        engine = exam.setup.createEngine();
        TStagePromptHooks hooks;
        hooks.promptText = [this] { return QStringLiteral("Stage %1").arg(engine->stageIndex()); };
        hooks.readingStored = [this] { ++readings; };
        hooks.printOptions = [] { return TStagePrintOptions { true, false, false, false }; };
        prompts = std::make_unique<TStagePrompts>(window.get(), &study, engine.get(), hooks);
        engine->addListener(this);
        engine->startAcquisition();
        engine->start("20261219083000");
    }
    ~TPromptHost() override
    {
        // As the window does: prompts first, the engine after.
        prompts.reset();
        engine->removeListener(this);
        engine->stopAcquisition();
        engine.reset();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    double now() const { return study.m_ecgFile->duration(); }

    static std::unique_ptr<TScriptedAcqDevice> scriptedDevice(TSyntheticEcg& ecg, double seconds)
    {
        ecg.seconds = seconds;
        return std::make_unique<TScriptedAcqDevice>(ecg.names(), ecg.rate, ecg.frames(), 250);
    }
    static TStudyInfo patient()
    {
        TStudyInfo info;
        info.lastName = "Pérez";
        info.firstName = "María";
        info.studyDateTime = "20261219083000";
        return info;
    }
    static TProtocol& bruce(TExamSetup& setup)
    {
        auto plan = std::make_unique<TProtocol>();
        plan->setType(TProtocol::Treadmill);
        plan->m_name = "Bruce";
        plan->addTreadmillStage(TStage::Rest, 20.0, 0.0, 0.0);
        plan->addTreadmillStage(TStage::Exercise, 20.0, 2.7, 10.0);
        plan->addTreadmillStage(TStage::Exercise, 20.0, 4.0, 12.0);
        TProtocol& planned = *plan;
        setup.setProtocol(std::move(plan));
        return planned;
    }

    // Lets the device deliver up to that recording time, and waits until the
    // engine has written it.
    void runTo(double seconds)
    {
        const int frames = std::min(device->totalFrames(), static_cast<int>(seconds * ecg.rate));
        if (frames > device->released())
            device->release(frames - device->released());
        QElapsedTimer timer;
        timer.start();
        while (study.m_ecgFile->length() < frames && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_GE(study.m_ecgFile->length(), frames);
    }
    void waitForPrints() { prompts->waitForPrints(); }
    void mark(const char* text)
    {
        TEvent* e = study.m_events->add();
        e->position = now() - 7.0;
        e->duration = 7.0;
        e->setText(text);
    }
    double systolicAt(int stage)
    {
        auto* a = dynamic_cast<TResultArray*>(study.m_results->find("sysBPPerStage"));
        return a ? a->at(stage) : 0.0;
    }
    const TResultTrend* sysTrend()
    {
        return dynamic_cast<const TResultTrend*>(study.m_results->find("sysBPTrend"));
    }

    void onData() override
    {
        if (!engine->isRecording())
            return;
        const TStage& s = protocol.stage(engine->stageIndex());
        prompts->stageTimeLeft(s.duration() - (now() - engine->stageStartTime()));
    }
    void onBeat(const TBeat&) override { }
    void onRecordingStarted() override { prompts->recordingStarted(); }
    void onStageResults() override
    {
        if (stageEvents) {
            const int closed = static_cast<int>(study.m_protocol
                    ? dynamic_cast<TProtocol*>(study.m_protocol.get())->stageCount()
                    : 0);
            TEvent* e = study.m_events->add();
            e->position = std::max(0.0, now() - 11.0);
            e->duration = 11.0;
            e->setText(QStringLiteral("End of stage %1").arg(closed).toUtf8().constData());
        }
        prompts->stageClosed(study.m_events->count() - 1);
    }
    void onFinished() override { }
    void onError(const char*) override { }
};

} // namespace

// Auto prompt at 15 s before the planned end (5 s into a 20 s stage),
// answered with print before the stage closes: the page prints at the close
// and shows the stage's own event.
TEST(TStagePrompts, AutomaticPromptPrintsAtTheStageClose)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(4.0);
    EXPECT_FALSE(host.prompts->isPromptOpen());
    host.runTo(6.0);
    ASSERT_TRUE(host.prompts->isPromptOpen());
    BPDialog* d = visibleWindow<BPDialog>();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    answer(d, "120", "80", true);
    EXPECT_FALSE(host.prompts->isPromptOpen());
    EXPECT_EQ(host.readings, 1);
    host.runTo(10.0);
    EXPECT_FALSE(host.prompts->isPrinting());
    EXPECT_FALSE(visibleWindow<BPDialog>()); // once per stage
    host.runTo(21.0);
    EXPECT_TRUE(host.prompts->isPrinting());
    host.waitForPrints();
    EXPECT_FALSE(host.prompts->isPrinting());
    ASSERT_EQ(printer.count(), 1);
    EXPECT_TRUE(printer.page(0).contains("End of stage 1"));
    EXPECT_TRUE(printer.page(0).contains(QString::fromUtf8("Pérez, María - Ergometría")));
    EXPECT_EQ(host.systolicAt(0), 120.0);
    // Re-armed: the next stage prompts again 15 s before its end.
    host.runTo(26.0);
    EXPECT_TRUE(visibleWindow<BPDialog>());
}

// The same prompt still open when the stage closes and answered 5 s later:
// printed at acceptance, the reading in the stage the prompt opened in, and
// the page of that stage's event although the user marked one since.
TEST(TStagePrompts, PromptAnsweredAfterTheCloseKeepsItsStage)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(6.0);
    BPDialog* d = visibleWindow<BPDialog>();
    ASSERT_TRUE(d);
    const double opened = 5.0; // the first block 15 s before the planned end
    host.runTo(21.0);
    EXPECT_FALSE(host.prompts->isPrinting());
    host.runTo(26.0);
    host.mark("Marked by the user");
    answer(d, "130", "85", true);
    EXPECT_TRUE(host.prompts->isPrinting());
    host.waitForPrints();
    ASSERT_EQ(printer.count(), 1);
    EXPECT_TRUE(printer.page(0).contains("End of stage 1"));
    EXPECT_FALSE(printer.page(0).contains("Marked by the user"));
    ASSERT_TRUE(host.sysTrend() && host.sysTrend()->count() == 1);
    EXPECT_NEAR(host.sysTrend()->x(0), opened - 1.0, 0.51);
    EXPECT_EQ(host.systolicAt(0), 130.0);
}

// Next stage: the prompt's reading is stamped 1 s before it opened, in the
// stage just left, and its print prints that stage's page at acceptance.
// A cancelled prompt neither stores nor prints, then or at a later close.
TEST(TStagePrompts, NextStageAndCancel)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(3.0);
    const double opened = host.now();
    host.prompts->leavingStage();
    host.engine->nextStage();
    BPDialog* d = visibleWindow<BPDialog>();
    ASSERT_TRUE(d);
    host.runTo(5.0);
    answer(d, "125", "82", true);
    host.waitForPrints();
    ASSERT_EQ(printer.count(), 1);
    EXPECT_TRUE(printer.page(0).contains("End of stage 1"));
    ASSERT_TRUE(host.sysTrend() && host.sysTrend()->count() == 1);
    EXPECT_NEAR(host.sysTrend()->x(0), opened - 1.0, 0.2);
    EXPECT_EQ(host.systolicAt(0), 125.0);

    // The automatic prompt of the second stage, cancelled.
    host.runTo(host.engine->stageStartTime() + 6.0);
    d = visibleWindow<BPDialog>();
    ASSERT_TRUE(d);
    type(d, "140", "90", true);
    cancel(d);
    host.runTo(host.engine->stageStartTime() + 21.0);
    host.waitForPrints();
    EXPECT_EQ(printer.count(), 1);
    EXPECT_EQ(host.sysTrend()->count(), 1);
    EXPECT_EQ(host.readings, 1);
}

// A print asked for at an accepted automatic prompt stays with its stage
// when a Next prompt follows and is cancelled.
TEST(TStagePrompts, AcceptedPrintSurvivesACancelledNextPrompt)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(6.0);
    answer(visibleWindow<BPDialog>(), "120", "80", true);
    host.runTo(8.0);
    host.prompts->leavingStage();
    host.engine->nextStage();
    cancel(visibleWindow<BPDialog>());
    host.waitForPrints();
    ASSERT_EQ(printer.count(), 1);
    EXPECT_TRUE(printer.page(0).contains("End of stage 1"));
    EXPECT_EQ(host.systolicAt(0), 120.0);
}

// One stage prints at most one page, whatever the prompts for it answer: an
// automatic prompt accepted with print, then the Next prompt of the same
// stage accepted with print (the box stays ticked) prints the page once.
TEST(TStagePrompts, TwoPrintRequestsForAStagePrintItOnce)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(6.0);
    answer(visibleWindow<BPDialog>(), "120", "80", true);
    host.runTo(8.0);
    host.prompts->leavingStage();
    host.engine->nextStage();
    answer(visibleWindow<BPDialog>(), "125", "82", true);
    host.waitForPrints();
    ASSERT_EQ(printer.count(), 1);
    EXPECT_TRUE(printer.page(0).contains("End of stage 1"));
    EXPECT_EQ(host.readings, 2);
    EXPECT_EQ(host.systolicAt(0), 125.0) << "the later reading of the stage";
}

// Stop while the Next prompt of the stage just left is still open: that
// prompt becomes Stop's, and its print is the page of the stage its reading
// belongs to, not a second page for the last stage too.
TEST(TStagePrompts, StopOverAnOpenNextPromptPrintsOnlyItsStage)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(3.0);
    host.prompts->leavingStage();
    host.engine->nextStage();
    ASSERT_TRUE(visibleWindow<BPDialog>());
    host.runTo(host.engine->stageStartTime() + 2.0);
    QTimer::singleShot(0, [] {
        answer(qobject_cast<BPDialog*>(QApplication::activeModalWidget()), "140", "85", true);
    });
    host.prompts->stopping();
    host.engine->stop();
    host.waitForPrints();
    ASSERT_EQ(printer.count(), 1);
    EXPECT_TRUE(printer.page(0).contains("End of stage 1"));
    EXPECT_FALSE(printer.page(0).contains("End of stage 2"));
    EXPECT_EQ(host.systolicAt(0), 140.0);
    EXPECT_EQ(host.systolicAt(1), 0.0);
}

TEST(TStagePrompts, NothingPrintsWithoutAnEventAndNoTimeIsNegative)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.stageEvents = false;
    host.runTo(0.5);
    host.prompts->leavingStage();
    host.engine->nextStage();
    answer(visibleWindow<BPDialog>(), "120", "80", true);
    EXPECT_FALSE(host.prompts->isPrinting());
    host.waitForPrints();
    EXPECT_EQ(printer.count(), 0);
    EXPECT_EQ(host.readings, 1);
    // Half a second in, a second before is still the recording's start.
    ASSERT_TRUE(host.sysTrend() && host.sysTrend()->count() == 1);
    EXPECT_EQ(host.sysTrend()->x(0), 0.0);
}

// Stop: a modal prompt; accepted with print, the last stage's page prints as
// the engine closes it and the wait returns only after the job has finished.
TEST(TStagePrompts, StopWithPrintWaitsForThePage)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(3.0);
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<BPDialog*>(QApplication::activeModalWidget());
        answered = d != nullptr;
        if (d)
            answer(d, "150", "90", true);
    });
    host.prompts->stopping();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(host.prompts->isPromptOpen());
    host.engine->stop();
    EXPECT_TRUE(host.prompts->isPrinting());
    host.waitForPrints();
    EXPECT_FALSE(host.prompts->isPrinting());
    ASSERT_EQ(printer.count(), 1);
    EXPECT_TRUE(printer.page(0).contains("End of stage 1"));
    EXPECT_EQ(host.systolicAt(0), 150.0);
}

// Stop while the automatic prompt is open: that prompt becomes the modal
// one, with what was typed, its time and its flags.
TEST(TStagePrompts, StopKeepsTheOpenPrompt)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(6.0);
    QPointer<BPDialog> open = visibleWindow<BPDialog>();
    ASSERT_TRUE(open);
    const double opened = 5.0;
    type(open, "160", "95", true);
    host.runTo(9.0);
    QString typed;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<BPDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        typed = d->findChild<QLineEdit*>("txtSBP")->text();
        QTest::mouseClick(
            d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
            Qt::LeftButton);
    });
    host.prompts->stopping();
    EXPECT_EQ(typed, "160");
    EXPECT_TRUE(open.isNull());
    host.engine->stop();
    host.waitForPrints();
    EXPECT_EQ(printer.count(), 1);
    ASSERT_TRUE(host.sysTrend() && host.sysTrend()->count() == 1);
    EXPECT_NEAR(host.sysTrend()->x(0), opened - 1.0, 0.51);
}

// Two stages printed in quick succession: both jobs run at once and the wait
// at Stop covers both, the first to finish clearing nothing.
TEST(TStagePrompts, StopWaitsForTwoOverlappingJobs)
{
    TRecordingPrinter printer;
    printer.gated = true;
    TPromptHost host;
    host.runTo(2.0);
    host.prompts->leavingStage();
    host.engine->nextStage();
    answer(visibleWindow<BPDialog>(), "120", "80", true);
    host.runTo(4.0);
    host.prompts->leavingStage();
    host.engine->nextStage();
    answer(visibleWindow<BPDialog>(), "130", "80", true);
    EXPECT_TRUE(host.prompts->isPrinting());
    printer.gate.release(1);
    QTimer::singleShot(300, [&] { printer.gate.release(1); });
    host.waitForPrints();
    EXPECT_FALSE(host.prompts->isPrinting());
    EXPECT_EQ(printer.count(), 2);
}

// A failed print ends its job and shows a warning that blocks nothing.
TEST(TStagePrompts, FailedPrintWarnsWithoutBlocking)
{
    TRecordingPrinter printer;
    printer.result = false;
    TPromptHost host;
    host.runTo(2.0);
    host.prompts->leavingStage();
    host.engine->nextStage();
    answer(visibleWindow<BPDialog>(), "120", "80", true);
    host.waitForPrints();
    EXPECT_FALSE(host.prompts->isPrinting());
    QMessageBox* box = host.window->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->text(), "The stage could not be printed.");
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// A prompt left open when the window goes: gone with it, and nothing it does
// afterwards reaches the window. A print still running is released when it ends.
TEST(TStagePrompts, ClosingTheWindowTakesOpenPromptsAndJobs)
{
    TRecordingPrinter printer;
    printer.gated = true;
    auto host = std::make_unique<TPromptHost>();
    host->runTo(2.0);
    host->prompts->leavingStage();
    host->engine->nextStage();
    answer(visibleWindow<BPDialog>(), "120", "80", true);
    EXPECT_TRUE(host->prompts->isPrinting());
    host->runTo(host->engine->stageStartTime() + 6.0);
    QPointer<BPDialog> late = visibleWindow<BPDialog>();
    ASSERT_TRUE(late);
    host->prompts->closePrompts();
    EXPECT_TRUE(late.isNull());
    EXPECT_FALSE(host->prompts->isPromptOpen());

    // A prompt answered after its window has gone.
    host->prompts->leavingStage();
    late = visibleWindow<BPDialog>();
    ASSERT_TRUE(late);
    type(late, "120", "80", true);
    host.reset();
    EXPECT_TRUE(late.isNull());
    printer.gate.release(1);
    QElapsedTimer timer;
    timer.start();
    while (printer.count() < 1 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(printer.count(), 1);
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// A page that cannot be built (here: no samples to print) is warned about
// where the print starts; the test goes on and nothing is left running.
TEST(TStagePrompts, AReportThatCannotBeBuiltWarns)
{
    TRecordingPrinter printer;
    TPromptHost host;
    host.runTo(2.0);
    host.prompts->leavingStage();
    host.engine->nextStage();
    BPDialog* d = visibleWindow<BPDialog>();
    ASSERT_TRUE(d);
    type(d, "120", "80", true);
    // Accepted with no event processing, so the engine cannot miss its file.
    std::unique_ptr<TEcgFile> file = std::move(host.study.m_ecgFile);
    d->accept();
    host.study.m_ecgFile = std::move(file);
    EXPECT_FALSE(host.prompts->isPrinting());
    QMessageBox* box = host.window->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "The study has no ECG to print");
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(printer.count(), 0);
    host.runTo(4.0);
}
