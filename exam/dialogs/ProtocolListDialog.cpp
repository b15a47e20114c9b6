/*
 * Lists the stored protocols by name and passes each new, edited or deleted one to studyStorage,
 * which holds the protocols themselves. New and Edit meet in editAndSave(), which gets a copy of
 * the protocol and the name it started from; a double click counts as Edit. The list is refilled
 * after each attempt to save or delete, so it follows the store and not the user's clicks.
 */
#include "ProtocolListDialog.h"

#include "ProtocolDialog.h"
#include "TProtocol.h"
#include "TStudyStorage.h"
#include "ui_ProtocolListDialog.h"

#include <QMessageBox>

#include <algorithm>
#include <exception>

ProtocolListDialog::ProtocolListDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ProtocolListDialog>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    fillList();
}

ProtocolListDialog::~ProtocolListDialog() = default;

void ProtocolListDialog::fillList()
{
    m_ui->listProtocols->clear();
    for (const std::string& name : studyStorage->protocolNames())
        m_ui->listProtocols->addItem(QString::fromStdString(name));
}

void ProtocolListDialog::showError(const std::exception& e)
{
    QMessageBox::critical(this, tr("Error"), QString::fromUtf8(e.what()));
}

// New passes an empty original, so a name already in the store counts as taken. Editing "A" and
// keeping the name saves without a question; renaming it to a stored "B" asks first.
void ProtocolListDialog::editAndSave(TProtocol protocol, const std::string& original)
{
    for (;;) {
        ProtocolDialog editor(this, protocol);
        if (editor.exec() != QDialog::Accepted)
            return;
        // Taken over before the name check, so that after a No the next editor opens with the
        // user's changes and not with the first values.
        protocol = editor.protocol();
        const std::string& name = protocol.m_name;
        const std::list<std::string> names = studyStorage->protocolNames();
        const bool taken
            = name != original && std::find(names.begin(), names.end(), name) != names.end();
        if (!taken
            || QMessageBox::question(this, tr("Confirm"),
                   tr("A protocol named %1 exists. Replace it?").arg(QString::fromStdString(name)),
                   QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes)
            break;
    }
    try {
        studyStorage->saveProtocol(protocol.m_name.c_str(), protocol);
    } catch (const std::exception& e) {
        // The store keeps the protocol in memory; only its file is behind.
        showError(e);
    }
    fillList();
}

void ProtocolListDialog::on_btnNew_clicked()
{
    editAndSave(TProtocol(), std::string());
}

void ProtocolListDialog::on_btnEdit_clicked()
{
    QListWidgetItem* item = m_ui->listProtocols->currentItem();
    if (!item)
        return;
    const std::string name = item->text().toStdString();
    TProtocol protocol;
    // The list holds only names, so the protocol is fetched by name at the moment of editing.
    if (!studyStorage->getProtocol(name.c_str(), protocol)) {
        // Gone from the store since the list was filled.
        QMessageBox::critical(this, tr("Error"), tr("Cannot load protocol"));
        return;
    }
    editAndSave(protocol, name);
}

void ProtocolListDialog::on_btnDelete_clicked()
{
    QListWidgetItem* item = m_ui->listProtocols->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    if (QMessageBox::question(this, tr("Confirm"), tr("Remove protocol %1?").arg(name),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        studyStorage->deleteProtocol(name.toStdString().c_str());
    } catch (const std::exception& e) {
        showError(e);
    }
    // Also runs after a failed delete, so the list shows what the store really holds.
    fillList();
}

void ProtocolListDialog::on_listProtocols_itemDoubleClicked(QListWidgetItem*)
{
    on_btnEdit_clicked();
}
