#pragma once

#include <QDialog>

#include <memory>

class QListWidgetItem;
class TProtocol;

namespace Ui {
class ProtocolListDialog;
}

// The stored stress protocols by name: new, edit, delete. A protocol reaches
// the store only when its editor is closed with OK; an edit saved under a
// new name keeps the old one too, which is how a protocol is copied.
class ProtocolListDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProtocolListDialog(QWidget* parent);
    ~ProtocolListDialog() override;

private slots:
    void on_btnNew_clicked();
    void on_btnEdit_clicked();
    void on_btnDelete_clicked();
    void on_listProtocols_itemDoubleClicked(QListWidgetItem* item);

private:
    void fillList();
    // Runs the editor until it is cancelled or its name may be stored: a
    // name that belongs to another protocol is replaced only when confirmed.
    void editAndSave(TProtocol protocol, const std::string& original);
    void showError(const std::exception& e);

    std::unique_ptr<Ui::ProtocolListDialog> m_ui;
};
