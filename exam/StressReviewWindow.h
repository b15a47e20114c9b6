#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>
#include <vector>

class QColor;
class QMenu;
class QModelIndex;
class QPlotGraphic;
class QTimer;
class QTreeWidgetItem;
class TAverageBeat;
class TIirFilterSet;
class TPlotData;
class TProtocol;
class TResultTrend;
class TReviewAnnotations;
class TReviewSignalSource;
class TSignal;
struct TStageCell;
class TStageTable;
class TStudy;
class TTraceControls;
class TTrendPairPlotData;
class TTrendPlotData;

namespace Ui {
class StressReviewWindow;
}

// A recorded stress test in full disclosure: the filtered recording with its
// average beat, five trend plots linked to it both ways, the stage table in
// which the physician corrects loads and results, marks and conclusion. Works
// on the open study in memory; only "Study..." saves it through the store.
// The study must outlive the window.
class StressReviewWindow : public QMainWindow
{
    Q_OBJECT

public:
    StressReviewWindow(QWidget* parent, TStudy* study);
    ~StressReviewWindow() override;

    // Start of the shown page, in seconds of the recording; clamped so that
    // the page never runs past the end nor starts before 0.
    void moveTo(double t);
    void setHexaxialOrder(bool on);
    void setStLead(int channel);
    int stLead() const;
    void recomputeMets();
    TAverageBeat* averageBeat() const { return m_averageBeat.get(); }
    TIirFilterSet* filters() const { return m_filters.get(); }

private slots:
    void on_btnFilterNotch_clicked();
    void on_btnFilterLowpass_clicked();
    void on_btnFilterBaseline_clicked();
    void on_btnAmp5_clicked();
    void on_btnAmp10_clicked();
    void on_btnAmp20_clicked();
    void on_btnSpeed12_clicked();
    void on_btnSpeed25_clicked();
    void on_btnSpeed50_clicked();
    void on_ecgDisplay1_customContextMenuRequested(const QPoint& pos);
    void on_graphicST_customContextMenuRequested(const QPoint& pos);
    void on_btnStudyData_clicked();
    void on_btnReport_clicked();
    void on_treeProtocol_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_treeProtocol_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeProtocol_itemChanged(QTreeWidgetItem* item, int column);
    void on_btnAddEvent_clicked();
    void on_btnRemoveEvent_clicked();
    void on_treeEvents_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeEvents_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_treeEvents_itemChanged(QTreeWidgetItem* item, int column);
    void on_btnPredefinedAdd_clicked();
    void on_btnPredefinedRemove_clicked();
    void on_btnPredefinedUp_clicked();
    void on_btnPredefinedDown_clicked();
    void on_chkPredefinedAlphaSort_toggled(bool checked);
    void on_listPredefinedText_doubleClicked(const QModelIndex& index);

private:
    void loadSettings();
    void saveSettings();
    void setUpPlots();
    void setUpPlot(
        QPlotGraphic* plot, TPlotData* data, int style, const QString& title, const QColor& color);
    void onBrowse();
    void onTick();
    void updateAverageBeat();
    void buildReferenceBeat();
    void updateStageLabels();
    void applyFilters();
    QMenu* showStLeadMenu();
    void updateStageTable();
    void updateStTable();
    void showCells(const std::vector<TStageCell>& cells);
    void redrawMetsPlot();

    TSignal* ecgSignal() const;
    TResultTrend* trend(const char* name) const;
    QString channelName(int channel) const;

    TStudy* m_study; // not owned
    TProtocol* m_protocol; // the study's; an empty stand-in when it has none
    std::unique_ptr<TProtocol> m_emptyProtocol;
    std::unique_ptr<TAverageBeat> m_averageBeat;
    std::unique_ptr<TIirFilterSet> m_filters;
    std::unique_ptr<TReviewSignalSource> m_outOfRange;
    std::unique_ptr<TTraceControls> m_traces; // the buttons under the browser, its menu
    std::unique_ptr<TReviewAnnotations> m_annotations; // marks and conclusion
    std::unique_ptr<TTrendPlotData> m_hrData;
    std::unique_ptr<TTrendPairPlotData> m_bpData;
    std::unique_ptr<TTrendPlotData> m_dpData;
    std::unique_ptr<TTrendPlotData> m_stData;
    std::unique_ptr<TTrendPlotData> m_metsData;
    std::unique_ptr<TStageTable> m_table; // cell texts, edit rules, maxima
    bool m_averageDirty = true;
    QMenu* m_stLeadMenu = nullptr; // child of the window
    std::unique_ptr<Ui::StressReviewWindow> m_ui;
};
