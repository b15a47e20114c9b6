#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QListView;
class QModelIndex;
class QSettings;
class QSortFilterProxyModel;
class QStringListModel;
class QTabWidget;
class QTextEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TStudy;

// The review windows' form widgets that the marks and conclusion tabs use;
// all belong to the window.
struct TReviewAnnotationWidgets
{
    QTreeWidget* treeEvents = nullptr;
    QAbstractButton* btnAddEvent = nullptr;
    QAbstractButton* btnRemoveEvent = nullptr;
    QTextEdit* textConclusion = nullptr;
    QListView* listPredefinedText = nullptr;
    QAbstractButton* btnPredefinedAdd = nullptr;
    QAbstractButton* btnPredefinedRemove = nullptr;
    QAbstractButton* btnPredefinedUp = nullptr;
    QAbstractButton* btnPredefinedDown = nullptr;
    QAbstractButton* chkPredefinedAlphaSort = nullptr;
};

// The "Marks" and "Conclusion" tabs of both review windows: the study's
// events in time order, the conclusion stored into the study property
// "conclusion" every 500 ms, and the predefined phrases of the settings.
//
// The window owns it (unique_ptr) and builds it after its form. The window's
// by-name slots forward to the operations below; only the conclusion's
// textChanged, the 500 ms timer and the tree's Insert and Delete shortcuts
// are connected here. The study is borrowed and must outlive this.
// GUI thread only.
class TReviewAnnotations : public QObject
{
    Q_OBJECT

public:
    // startTime: the browser's page start, taken by a new mark. jumpTo: move
    // the browser to a mark's time (the window follows with what it shows).
    TReviewAnnotations(QWidget* window, const TReviewAnnotationWidgets& widgets, TStudy* study,
        std::function<double()> startTime, std::function<void(double)> jumpTo);
    ~TReviewAnnotations() override;

    // Events tree.
    void refreshEvents();
    void addEvent();
    void removeEvent(); // no confirmation; nothing without a current row
    void currentEventChanged(QTreeWidgetItem* current);
    void eventDoubleClicked(QTreeWidgetItem* item, int column);
    void eventChanged(QTreeWidgetItem* item, int column);

    // Conclusion. saveConclusion stores a pending change at once: the timer
    // calls it, and so must a window before it closes or opens a dialog.
    void saveConclusion();
    bool isConclusionModified() const { return m_conclusionModified; }
    // The stress review focuses the editor when its tab becomes current.
    void focusConclusionOnTab(QTabWidget* tabs, QWidget* conclusionTab);

    // Predefined phrases; view rows are mapped through the sorting proxy.
    void addPhrase();
    void removePhrase();
    void movePhraseUp(); // nothing while sorting
    void movePhraseDown(); // nothing while sorting
    void setAlphaSort(bool on);
    void usePhrase(const QModelIndex& viewIndex);
    QStringList phrases() const; // in the user's order, never the sorted one

    // Keys PredefinedConclusionList and PredefinedConclusionListAlphaSort of the group.
    void loadSettings(QSettings& settings, const QString& group);
    void saveSettings(QSettings& settings, const QString& group) const;

    QStringListModel* phraseModel() const { return m_phrases; }
    QSortFilterProxyModel* phraseProxy() const { return m_proxy; }

private:
    QTreeWidgetItem* itemOfEvent(int index) const;
    bool alphaSort() const;

    TReviewAnnotationWidgets m_w;
    TStudy* m_study; // not owned
    std::function<double()> m_startTime;
    std::function<void(double)> m_jumpTo;
    bool m_conclusionModified = false;
    QTimer* m_conclusionTimer; // child
    QStringListModel* m_phrases; // child of the window
    QSortFilterProxyModel* m_proxy; // child of the window
};
