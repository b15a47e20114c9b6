#pragma once

#include "THeartRateReadout.h"
#include "TMonitorListener.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <utility>

class QLabel;
class QMessageBox;
class QTimer;
class TAcqDevice;
class TDisplayMenu;
class TEcgAnalyzer;
class TEquipmentDriver;
class TMonitorAverageBeatSource;
class TMonitorSignalSource;
class TProtocol;
class TStageLabels;
class TStagePrompts;
class TStatusOverlay;
class TStatusTick;
class TStudy;
class TTraceControls;
class TTrendPlotData;
class StressMonitorWindow;

namespace Ui {
class StressMonitorWindow;
}

// The window's ears on the engine; it only forwards.
class TStressMonitorListener final : public TMonitorListener
{
public:
    explicit TStressMonitorListener(StressMonitorWindow* window)
        : m_window(window)
    {
    }

    void onData() override;
    void onBeat(const TBeat&) override { }
    void onRecordingStarted() override;
    void onStageResults() override;
    void onFinished() override { }
    void onError(const char* message) override;

private:
    StressMonitorWindow* m_window; // not owned
};

// The full-screen window in which a stress test is recorded. It runs the
// engine over the borrowed device, study, protocol and equipment, which all
// outlive it; the study is saved through the store, in the background, after
// every stage.
class StressMonitorWindow : public QMainWindow
{
    Q_OBJECT

public:
    StressMonitorWindow(QWidget* parent, TAcqDevice* device, TStudy* study, TProtocol* protocol,
        TEquipmentDriver* equipment);
    ~StressMonitorWindow() override;

    TEcgAnalyzer* analyzer() const { return m_analyzer.get(); }
    TDisplayMenu* displayMenu() const;
    const TStageLabels& stageLabels() const { return *m_labels; }

    // Engine reactions, through the listener.
    void onData();
    void onRecordingStarted();
    void onStageResults();
    void onEngineError(const char* message);

    void updateStatus(); // the one-second refresh
    void applyFilters();

    void updateStageHeader();
    void updateStageClock();
    void updateStageTable();

    // The event of the stage just closed, added or moved to its end: its index.
    int addStageEvent();
    void resetEventPrompt();

    void setHexaxialOrder(bool on);

    // The heart-rate plot's time axis at recording second t: the last two minutes.
    static std::pair<double, double> heartRateWindow(int t);

    // The stage text of the running stage, with its load on a second line when any.
    QString promptText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_btnStart_clicked();
    void on_btnNext_clicked();
    void on_btnRecovery_clicked();
    void on_btnStop_clicked();
    void on_btnSpeed12_clicked();
    void on_btnSpeed25_clicked();
    void on_btnSpeed50_clicked();
    void on_btnAmp5_clicked();
    void on_btnAmp10_clicked();
    void on_btnAmp20_clicked();
    void on_btnFilterNotch_clicked();
    void on_btnFilterLowpass_clicked();
    void on_btnFilterBaseline_clicked();
    void on_ecgDisplay1_customContextMenuRequested(const QPoint& pos);
    void on_ecgDisplay2_customContextMenuRequested(const QPoint& pos);
    void on_actionBP_triggered();
    void on_actionSaveEvent_triggered();
    void on_btnStudyEvent_clicked();
    void on_txtEventDescription_returnPressed();
    void on_txtEventDescription_textChanged(const QString& text);

private:
    double now() const; // recording time: seconds of the study's sample file
    QString runningStageText() const;
    bool recoveryFollows() const;
    void showHeartRate(double now);
    void refreshHeartRatePlot(int seconds);
    void saveStudyAfterStage();
    void warnSaveFailed(const QString& text);
    // Stores a description under way, stops the engine and waits for the
    // last stage's save.
    void stopRecording();
    void loadSettings();
    void saveSettings();
    // The banner, icons and electrode panel that lie over the ECG frame and
    // the window, placed again whenever the frame changes size: it does with
    // every change of the window's.
    void placeOverlays();
    void fitPatientName();

    TAcqDevice* m_device; // not owned
    TStudy* m_study; // not owned
    TProtocol* m_protocol; // not owned
    TEquipmentDriver* m_equipment; // not owned
    std::unique_ptr<Ui::StressMonitorWindow> m_ui;
    std::unique_ptr<TStageLabels> m_labels;
    std::unique_ptr<TEcgAnalyzer> m_analyzer;
    std::unique_ptr<TStressMonitorListener> m_listener;
    std::unique_ptr<TMonitorSignalSource> m_signalSource;
    std::unique_ptr<TMonitorAverageBeatSource> m_stSource;
    std::unique_ptr<TTrendPlotData> m_hrData;
    std::unique_ptr<TTraceControls> m_traces; // the buttons under the displays, their menu
    std::unique_ptr<TStagePrompts> m_prompts; // destroyed before the engine

    std::unique_ptr<TStatusOverlay> m_overlay; // the banner and electrode panel; icons below
    QWidget* m_lowBatteryIcon = nullptr;
    QWidget* m_connectingIcon = nullptr;
    QWidget* m_printingIcon = nullptr;
    QLabel* m_errorBanner = nullptr;
    QPointer<QMessageBox> m_saveWarning;
    std::string m_workloadUnit;
    int m_v5 = -1; // channel of V5 in the device's order, -1 without one
    QString m_patientName; // whole; the label may show it shortened
    THeartRateReadout m_heartRate;
    // What the HR plot last drew: its x window, point count and newest point.
    // The status tick redraws it only when one of these moved.
    struct THeartRatePlotState
    {
        double xMin = 0.0;
        double xMax = 0.0;
        int count = -1;
        double lastX = 0.0;
        double lastY = 0.0;
        bool operator==(const THeartRatePlotState& other) const
        {
            return xMin == other.xMin && xMax == other.xMax && count == other.count
                && lastX == other.lastX && lastY == other.lastY;
        }
    };
    THeartRatePlotState m_hrPlotShown;
    double m_eventTime = 0.0;
    QTimer* m_eventTimer = nullptr;
    int m_stageEvent = -1; // the last performed stage's event, -1 before the first close
    int m_stagesWithEvent = 0; // performed stages that have their event
    TStatusTick* m_statusTick = nullptr; // a child
    bool m_stopping = false; // Stop's slot is running
    bool m_closedDuringStop = false;
    bool m_deleteAfterStop = false; // a close during Stop left the deletion to it
};
