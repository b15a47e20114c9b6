#pragma once

#include <QDialog>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class OpenStudyDialog;
}

// The study browser: finds a resting-ECG study of the local store by the
// patient's name, deletes studies, shows their PDF reports and exchanges
// them as archives with a shared folder.
class OpenStudyDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OpenStudyDialog(QWidget* parent);
    ~OpenStudyDialog() override; // saves the shared folders, however the dialog ended

    // The chosen study once accepted with a current local row; -1 otherwise.
    int selectedStudyId = -1;

    // Shows the rows whose patient name holds every blank-separated word of
    // text, ignoring case; returns how many are visible.
    static int applyFilter(QTreeWidget* tree, const QString& text);

signals:
    // Once per local study that the store deleted; not for one kept open.
    void deletedStudy(int id);

private slots:
    void on_txtFilter_textChanged(const QString& text);
    void on_treeStudies_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_treeStudies_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeStudies_itemSelectionChanged();
    void on_treeSharedStudies_currentItemChanged(
        QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeSharedStudies_itemSelectionChanged();
    void on_OpenStudyDialog_accepted();
    void on_actionDelete_triggered();
    void on_btnDelete_clicked();
    void on_btnShareExport_clicked();
    void on_btnShareImport_clicked();
    void on_btnShare_clicked();
    void on_btnShareFolder_clicked();
    void on_cboShareFolders_currentIndexChanged(int index);
    void on_btnReport_clicked();

private:
    void initialLoad();
    void loadLocalStudies(); // a store that cannot list empties the list and says why
    // Lists the store's studies anew; the store's failure when it cannot,
    // the rows then as they were.
    QString reloadLocalStudies();
    void dropRows(QTreeWidget* tree, const QSet<int>& ids);
    void loadSharedStudies();
    void deleteSelectedStudies();
    void deleteLocalStudies();
    void deleteSharedStudies();
    void loadSharedFolders();
    void saveSharedFolders();
    bool hasSharedFolder() const;
    void updateTransferButtons();
    QString sharedFolder() const;
    bool runBatch(
        const QList<QTreeWidgetItem*>& rows, const std::function<void(QTreeWidgetItem*)>& step);

    std::unique_ptr<Ui::OpenStudyDialog> m_ui;
};
