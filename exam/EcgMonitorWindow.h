#pragma once

#include "THeartRateReadout.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ElectrodeStatusWidget;
class QLabel;
class QSignalBrowseDisplay;
class TAcqDevice;
class TDisplayMenu;
class TEcgAnalyzer;
class TEcgMonitorListener;
class TIirFilterSet;
class TMonitorAverageBeatSource;
class TMonitorSignalSource;
class TProtocol;
class TStatusOverlay;
class TStatusTick;
class TStudy;
class TTraceControls;

namespace Ui {
class EcgMonitorWindow;
}

// Records one resting 12-lead ECG: live sweeps while acquiring and recording,
// then a browse view of the recording with Repeat and Save. It never calls the
// store: the main window files or discards the study once the window is gone.
// The device and the study are borrowed; both outlive the window.
class EcgMonitorWindow : public QMainWindow
{
    Q_OBJECT

public:
    EcgMonitorWindow(QWidget* parent, TAcqDevice* device, TStudy* study);
    ~EcgMonitorWindow() override;

    bool repeatRecording() const { return m_repeatRecording; }
    // Queued: shown after the engine's callback has returned, one box at a time.
    void showWarning(const char* text);

    // What the tests and the status tick look at.
    TEcgAnalyzer* analyzer() const { return m_analyzer.get(); }
    QSignalBrowseDisplay* browser() const { return m_browser; }
    TIirFilterSet* filters() const { return m_filters.get(); }
    TDisplayMenu* displayMenu() const;
    QLabel* inoperativeLabel() const;
    QWidget* lowBatteryIcon() const { return m_lowBatteryIcon; }
    QWidget* connectingIcon() const { return m_connectingIcon; }
    ElectrodeStatusWidget* electrodeWidget() const;
    void updateStatus(); // the one-second tick

    // Tests only: runs last in the constructor, so that a failure with the
    // acquisition already running can be made to happen.
    static void setConstructionFault(std::function<void()> fault);

signals:
    // Sent once as the window closes. The device stays in use until the window
    // is destroyed, so the receiver acts only after that.
    void ended(bool repeat);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_btnSpeed12_clicked();
    void on_btnSpeed25_clicked();
    void on_btnSpeed50_clicked();
    void on_btnAmp5_clicked();
    void on_btnAmp10_clicked();
    void on_btnAmp20_clicked();
    void on_btnFilterNotch_clicked();
    void on_btnFilterLowpass_clicked();
    void on_btnFilterBaseline_clicked();
    void on_btnStart_clicked();
    void on_btnStop_clicked();
    void on_ecgDisplay1_customContextMenuRequested(const QPoint& pos);
    void on_ecgDisplay2_customContextMenuRequested(const QPoint& pos);
    void on_btnRepeat_clicked();
    void on_btnSave_clicked();

private:
    friend class TEcgMonitorListener;

    void applyFilters();
    void setHexaxialOrder(bool on);
    void loadSettings();
    void saveSettings();
    void detachLiveDisplays();
    void deleteEngine();
    void showPendingWarnings();
    void placeBlinkingIcon(QWidget* icon, int steps);
    // The banner, icons and electrode panel over the frame and the window,
    // placed again whenever the frame, and so the window, changes size.
    void placeOverlays();

    TAcqDevice* m_device; // not owned
    TStudy* m_study; // not owned; the store owns it
    std::unique_ptr<TProtocol> m_protocol;
    std::unique_ptr<TEcgAnalyzer> m_analyzer; // null from the stop on
    std::unique_ptr<TEcgMonitorListener> m_listener;
    std::unique_ptr<TMonitorSignalSource> m_outOfRange;
    std::unique_ptr<TMonitorAverageBeatSource> m_stSource;
    std::unique_ptr<TTraceControls> m_traces; // the buttons under the displays, their menu
    std::unique_ptr<TStatusOverlay> m_overlay; // the banner and electrode panel; icons below
    QWidget* m_lowBatteryIcon = nullptr;
    QWidget* m_connectingIcon = nullptr;
    QLabel* m_demoLabel = nullptr;
    bool m_repeatRecording = false;
    bool m_endSent = false;
    std::unique_ptr<TIirFilterSet> m_filters;
    QSignalBrowseDisplay* m_browser = nullptr; // child of frameECG, from the stop on
    TStatusTick* m_statusTick = nullptr; // a child
    QStringList m_pendingWarnings;
    bool m_warningShown = false;
    THeartRateReadout m_heartRate;
    std::unique_ptr<Ui::EcgMonitorWindow> m_ui;
};
