#pragma once

#include "TProtocol.h"

#include <QDialog>
#include <QString>

#include <memory>

class QTreeWidgetItem;

namespace Ui {
class ProtocolDialog;
}

// Edits one protocol: its name, its type while it has no stages, and its
// stages (phase, duration, the load of its type). Works on a copy; the
// caller stores protocol() after OK.
class ProtocolDialog : public QDialog
{
    Q_OBJECT

public:
    ProtocolDialog(QWidget* parent, TProtocol protocol);
    ~ProtocolDialog() override;

    TProtocol protocol() const { return m_protocol; }

private slots:
    void on_btnInsert_clicked();
    void on_btnDelete_clicked();
    void on_btnAppend_clicked();
    void on_ProtocolDialog_accepted();
    void on_cboProtocolType_currentIndexChanged(int index);
    void on_treeStages_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeStages_itemChanged(QTreeWidgetItem* item, int column);
    void on_treeStages_itemDoubleClicked(QTreeWidgetItem* item, int column);

private:
    void fillTree();
    void updateStates();
    bool isValid() const;
    // Reads a typed load into the stage, in the shown unit; a text that is
    // not a number from 0 to the limit is refused. Returns the cell's text.
    QString editValue(TStage& stage, const char* name, const QString& unit, double limit,
        const QString& text, const QRect& cell);

    std::unique_ptr<Ui::ProtocolDialog> m_ui;
    TProtocol m_protocol;
    QString m_workloadUnit; // "watts" or "kgm/min"
};
