// A day at the workstation in one process, through the main window as the
// technician drives it: five resting ECGs (10 s of the demo device in real
// time, each reviewed page by page and closed), then an hour-long stress test
// recorded as fast as the engine takes it, reviewed and closed the same way.
// Counters: the resident memory (VmRSS) after each window closes, in MB, and
// the process's peak (VmHWM); at the end, the heap still in use and the
// resident memory once the allocator has handed back all it can. Run it
// alone in its process (the heap advice is made once, with the application
// object; VX_BENCH_HEAP_ADVICE=0 leaves it out).
#include "BPDialog.h"
#include "EcgMonitorWindow.h"
#include "ExamBenchApplication.h"
#include "MainWindow.h"
#include "QSignalBrowseDisplay.h"
#include "StressMonitorWindow.h"
#include "TAcqDevice.h"
#include "TEcgAnalyzer.h"
#include "TEcgFile.h"
#include "TMonitorListener.h"
#include "TProtocol.h"
#include "TReplayAcqDevice.h"
#include "TShortRingSignal.h"
#include "TStudy.h"
#include "TStudyStorage.h"
#include "TVisibleWindows.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

constexpr int kRestingStudies = 5;
constexpr double kRestingSeconds = 10.0;
constexpr double kStressSeconds = 3600.0;
constexpr int kStressStages = 20;

// A field of /proc/self/status, in MB.
double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return -1.0;
}

// Runs the event loop until done() holds; false after `limit` seconds.
bool waitFor(const std::function<bool()>& done, double limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit * 1000.0)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Lets the event loop settle: deferred deletions, queued handlers.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Answers what the technician answers: every blood-pressure prompt with a
// reading and no print, every message box with its escape button (noted).
class TTechnician
{
public:
    TTechnician()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    int readings = 0;
    QStringList boxes;

private:
    void answer()
    {
        if (auto* prompt = visibleWindow<BPDialog>()) {
            prompt->findChild<QLineEdit*>("txtSBP")->setText(QString::number(120 + readings % 60));
            prompt->findChild<QLineEdit*>("txtDBP")->setText("80");
            prompt->findChild<QCheckBox*>("chkPrint")->setChecked(false);
            prompt->findChild<QDialogButtonBox*>("buttonBox")
                ->button(QDialogButtonBox::Ok)
                ->click();
            ++readings;
            return;
        }
        if (auto* box = visibleWindow<QMessageBox>()) {
            boxes << box->text();
            if (QAbstractButton* button = box->escapeButton())
                button->click();
            else
                box->reject();
        }
    }

    QTimer m_timer;
};

// Lets the replay run as far ahead of the engine as it allows.
class TConfirmer final : public TMonitorListener
{
public:
    TConfirmer(TReplayAcqDevice* device, TEcgAnalyzer* engine)
        : m_device(device)
        , m_engine(engine)
    {
    }
    void onData() override { m_device->confirm(m_engine->rawRing()->length()); }
    void onBeat(const TBeat&) override { }
    void onRecordingStarted() override { }
    void onStageResults() override { }
    void onFinished() override { }
    void onError(const char*) override { }

private:
    TReplayAcqDevice* m_device;
    TEcgAnalyzer* m_engine;
};

// Pages through the review window's recording, first page to last.
bool review(QWidget* window)
{
    auto* display = window->findChild<QSignalBrowseDisplay*>("ecgDisplay1");
    if (display == nullptr)
        return false;
    QScrollBar* bar = display->scrollBar();
    for (int value = bar->minimum(); value <= bar->maximum(); value += qMax(1, bar->pageStep())) {
        bar->setValue(value);
        display->repaint();
        QCoreApplication::processEvents();
    }
    return true;
}

template <class W> W* waitForWindow(double limit)
{
    W* window = nullptr;
    waitFor([&window] { return (window = visibleWindow<W>()) != nullptr; }, limit);
    return window;
}

// The review opened by the main window once the monitor is gone.
QWidget* waitForReview(MainWindow& main)
{
    QWidget* review = nullptr;
    waitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget != &main && widget->isVisible()
                    && widget->findChild<QSignalBrowseDisplay*>("ecgDisplay1") != nullptr)
                    review = widget;
            return review != nullptr;
        },
        120.0);
    return review;
}

void BM_DayOfExaminations(benchmark::State& state)
{
    examBenchApplication();
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("config"));
    qputenv("XDG_DATA_HOME", home.filePath("share").toLocal8Bit());
    QSettings().setValue("Config/AcqMode", "demo");
    QDir().mkpath(home.filePath("work"));
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(home.filePath("work"));
    QFile::copy(SOURCE_ROOT "/res/ecg500.dat", home.filePath("work/ecg500.dat"));

    // The stress monitor over a replay of the demo recording instead of the
    // real-time demo device, so that the hour takes minutes.
    std::unique_ptr<TReplayAcqDevice> replay;
    std::unique_ptr<TConfirmer> confirmer;
    MainWindow::setWindowFactories(
        [&](TAcqDevice*, TStudy* study, TProtocol* protocol, TEquipmentDriver* equipment) {
            replay
                = std::make_unique<TReplayAcqDevice>(SOURCE_ROOT "/res/ecg500.dat", 14, 500, 300.0);
            auto* window
                = new StressMonitorWindow(nullptr, replay.get(), study, protocol, equipment);
            confirmer = std::make_unique<TConfirmer>(replay.get(), window->analyzer());
            window->analyzer()->addListener(confirmer.get());
            return window;
        },
        {});

    for (auto _ : state) {
        auto main = std::make_unique<MainWindow>();
        main->show();
        if (!waitFor([&] { return studyStorage != nullptr && main->isEnabled(); }, 30.0)) {
            state.SkipWithError("the main window did not start");
            break;
        }
        TTechnician technician;
        int closes = 0;
        const auto noteClose = [&](const std::string& what) {
            settle();
            char name[64];
            std::snprintf(name, sizeof name, "rss_%02d_%s_MB", ++closes, what.c_str());
            state.counters[name] = statusMegabytes("VmRSS");
        };

        for (int i = 1; i <= kRestingStudies && !state.error_occurred(); ++i) {
            QTest::keyClicks(main->findChild<QLineEdit*>("txtLastNameEcg"), "Perez");
            QTest::keyClicks(
                main->findChild<QLineEdit*>("txtFirstNameEcg"), QString("Ana %1").arg(i));
            main->findChild<QPushButton*>("btnStartEcg")->click();
            auto* monitor = waitForWindow<EcgMonitorWindow>(30.0);
            if (monitor == nullptr) {
                state.SkipWithError("no resting monitor");
                break;
            }
            monitor->findChild<QPushButton*>("btnStart")->click();
            TStudy* study = monitor->analyzer()->study();
            waitFor([study] { return study->m_ecgFile->duration() >= kRestingSeconds; }, 120.0);
            monitor->findChild<QPushButton*>("btnStop")->click();
            monitor->findChild<QPushButton*>("btnSave")->click();
            QWidget* window = waitForReview(*main);
            if (window == nullptr) {
                state.SkipWithError("no resting review");
                break;
            }
            noteClose("ecg" + std::to_string(i) + "_monitor");
            review(window);
            window->close();
            waitFor([&] { return visibleWindows<QWidget>().size() == 1; }, 30.0);
            noteClose("ecg" + std::to_string(i) + "_review");
        }

        // An hour on a treadmill: rest, exercise and recovery stages of
        // three minutes, closed by the engine.
        TProtocol hour;
        hour.m_name = "Hour";
        hour.setType(TProtocol::Treadmill);
        for (int s = 0; s < kStressStages; ++s) {
            const int phase = s == 0    ? TStage::Rest
                : s < kStressStages - 3 ? TStage::Exercise
                                        : TStage::Recovery;
            hour.addTreadmillStage(phase, kStressSeconds / kStressStages,
                phase == TStage::Exercise ? 1.0 + 0.4 * s : 0.0,
                phase == TStage::Exercise ? 2.0 * s : 0.0);
        }
        studyStorage->saveProtocol("Hour", hour);
        TStudyInfo info;
        info.studyType = "Stress test";
        info.lastName = "Muñoz";
        info.firstName = "Ana";
        info.age = "55";
        info.sex = "F";
        info.protocolName = "Hour";
        if (!state.error_occurred() && main->startStressStudy(info)) {
            auto* monitor = waitForWindow<StressMonitorWindow>(30.0);
            TEcgAnalyzer* engine = monitor->analyzer();
            waitFor([engine] { return engine->rawRing()->duration() >= 1.0; }, 30.0);
            monitor->findChild<QPushButton*>("btnStart")->click();
            TStudy* study = engine->study();
            waitFor([study] { return study->m_ecgFile->duration() >= kStressSeconds; }, 3600.0);
            state.counters["stress_recorded_s"] = study->m_ecgFile->duration();
            state.counters["stress_stages"] = engine->stageIndex() + 1;
            monitor->findChild<QPushButton*>("btnStop")->click();
            QWidget* window = waitForReview(*main);
            if (window == nullptr) {
                state.SkipWithError("no stress review");
            } else {
                noteClose("stress_monitor");
                review(window);
                window->close();
                waitFor([&] { return visibleWindows<QWidget>().size() == 1; }, 60.0);
                noteClose("stress_review");
            }
        } else if (!state.error_occurred()) {
            state.SkipWithError("the stress test did not start");
        }
        state.counters["bp_readings"] = technician.readings;
        state.counters["message_boxes"] = technician.boxes.size();
        state.counters["peak_MB"] = statusMegabytes("VmHWM");
        // What of the resident memory the program still holds, and what the
        // allocator kept of what was freed.
        const struct mallinfo2 heap = mallinfo2();
        state.counters["heap_in_use_MB"]
            = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
        malloc_trim(0);
        state.counters["rss_after_trim_MB"] = statusMegabytes("VmRSS");

        main.reset();
        delete studyStorage;
        studyStorage = nullptr;
    }
    MainWindow::setWindowFactories({}, {});
    QDir::setCurrent(oldCurrent);
}

} // namespace

BENCHMARK(BM_DayOfExaminations)->Iterations(1)->Unit(benchmark::kSecond);
