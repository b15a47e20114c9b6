#pragma once

#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>

#include <memory>

class QBeatDisplay;
class QMenu;
class QTimer;
class QTreeWidgetItem;
class TAverageBeat;
class TBeatList;
class TDisplayMenu;
class TIirFilterSet;
class TReviewAnnotations;
class TReviewSignalSource;
class TStudy;
class TTraceControls;

namespace Ui {
class EcgReviewWindow;
}

// A recorded resting ECG for review: the whole recording in a browser, the
// average beat of one lead with its fiducial cursors, the marks and the
// conclusion. Changes the study in memory only, except that an accepted
// study data dialog saves it; the main window saves and closes the study
// once this window has been destroyed. The study is borrowed from the store
// and must outlive the window. GUI thread only.
class EcgReviewWindow : public QMainWindow
{
    Q_OBJECT

public:
    EcgReviewWindow(QWidget* parent, TStudy* study);
    ~EcgReviewWindow() override;

    // The average of the beats of the last window seconds before the right
    // edge of the browser page.
    void updateAverageBeat(TAverageBeat* average, TBeatList* beats);
    void updateInfo();
    void setHexaxialOrder(bool on);
    QMenu* showDisplayMenu(const QPoint& globalPos);
    void refreshEvents();
    void saveConclusion(); // stores a pending conclusion at once

    // Measurement tab.
    bool loadMeasurements();
    void storeMeasurements();
    // Places the four cursors from the delineated average beat of the shown
    // lead. With onlyUnset, cursors that hold a position are kept.
    void autoMeasure(bool onlyUnset = false);
    double qrsAxis(int onset, int offset);
    QMenu* showBeatMenu(QBeatDisplay* display, const QPoint& globalPos);

    TAverageBeat* averageBeat() const { return m_averageBeat.get(); }
    TIirFilterSet* filters() const { return m_filters.get(); }
    TDisplayMenu* displayMenu() const;
    TReviewAnnotations* annotations() const { return m_annotations.get(); }
    bool isAverageDirty() const { return m_averageDirty; }
    bool hexaxialOrder() const;
    int measurementLead() const { return m_lead; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_ecgDisplay1_customContextMenuRequested(const QPoint& pos);
    void on_beatDisplay_customContextMenuRequested(const QPoint& pos);
    void on_btnSpeed12_clicked();
    void on_btnSpeed25_clicked();
    void on_btnSpeed50_clicked();
    void on_btnAmp5_clicked();
    void on_btnAmp10_clicked();
    void on_btnAmp20_clicked();
    void on_btnFilterNotch_clicked();
    void on_btnFilterLowpass_clicked();
    void on_btnFilterBaseline_clicked();
    void on_btnStudyData_clicked();
    void on_btnReport_clicked();
    void on_btnPredefinedAdd_clicked();
    void on_btnPredefinedRemove_clicked();
    void on_btnPredefinedUp_clicked();
    void on_btnPredefinedDown_clicked();
    void on_chkPredefinedAlphaSort_toggled(bool checked);
    void on_listPredefinedText_doubleClicked(const QModelIndex& index);
    void on_btnAddEvent_clicked();
    void on_btnRemoveEvent_clicked();
    void on_treeEvents_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_treeEvents_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeEvents_itemChanged(QTreeWidgetItem* item, int column);

private:
    void rebuildFilters();
    void startTimeChanged();
    void averageTick();
    void firstMeasurement();
    int channelCount() const;
    void loadSettings();
    void saveSettings();

    TStudy* m_study; // not owned
    std::unique_ptr<TAverageBeat> m_averageBeat;
    std::unique_ptr<TIirFilterSet> m_filters;
    bool m_averageDirty = true;
    int m_lead = 0; // the lead the beat display shows
    std::unique_ptr<TTraceControls> m_traces; // its menu keeps the hexaxial order and the scheme
    QMenu* m_beatMenu = nullptr; // child, built on first use
    std::unique_ptr<Ui::EcgReviewWindow> m_ui;
    std::unique_ptr<TReviewSignalSource> m_outOfRange;
    std::unique_ptr<TReviewAnnotations> m_annotations;
    QTimer* m_averageTimer = nullptr; // child
};
