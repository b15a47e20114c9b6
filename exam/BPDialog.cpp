/*
 * Collects one pressure reading: every edit re-checks both fields, so OK is enabled only for a
 * plausible pair, and accepting copies the widgets into the public members and stores the print
 * box.
 */
#include "BPDialog.h"

#include "TSettingsFile.h"
#include "ui_BPDialog.h"

#include <QPushButton>
#include <QSettings>

namespace {

const char* const kPrintKey = "BPDialog/Print";

// The typed pressure at which the systolic field hands over to the diastolic.
constexpr int kJumpFrom = 36;

} // namespace

BPDialog::BPDialog(QString stageText, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::BPDialog>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_ui->lblStageInfo->setText(tr("Stage: ") + stageText);
    m_ui->chkPrint->setChecked(QSettings().value(kPrintKey, false).toBool());
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
}

BPDialog::~BPDialog() = default;

void BPDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_ui->txtSBP->setFocus();
}

void BPDialog::validate()
{
    // toInt gives 0 for empty or non-numeric text, so the tests against 1 reject those too: 120
    // over 80 enables OK, 80 over 80 does not.
    const int s = m_ui->txtSBP->text().toInt();
    const int d = m_ui->txtDBP->text().toInt();
    m_ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(s >= 1 && d >= 1 && s > d && s <= MaxSystolic);
}

void BPDialog::on_txtSBP_returnPressed()
{
    m_ui->txtDBP->setFocus();
}

void BPDialog::on_txtSBP_textChanged(const QString& text)
{
    validate();
    // Typing 120 passes 1 and 12 before it jumps; no three-digit reading up to 300 is cut short,
    // as its first two digits are at most 30.
    if (text.toInt() >= kJumpFrom)
        m_ui->txtDBP->setFocus();
}

void BPDialog::on_txtDBP_textChanged(const QString&)
{
    validate();
}

void BPDialog::on_BPDialog_accepted()
{
    systolic = m_ui->txtSBP->text().toInt();
    diastolic = m_ui->txtDBP->text().toInt();
    printRequested = m_ui->chkPrint->isChecked();
    QSettings settings;
    settings.setValue(kPrintKey, printRequested);
    TSettingsFile::commit(settings);
}
