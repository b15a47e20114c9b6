/*
 * Edits a protocol's name, type and stages in a dialog that works on its own m_protocol. Tree row
 * i stands for stage i, so the button slots change m_protocol first and then have fillTree()
 * rebuild the rows. A typed cell goes the other way: on_treeStages_itemChanged() parses it, stores
 * what is accepted and writes the resulting value back into the cell. A timer calls
 * updateStates(), which enables OK while isValid() holds.
 */
#include "ProtocolDialog.h"

#include "TDecimalText.h"
#include "TEquipmentLimits.h"
#include "ui_ProtocolDialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolTip>

#include <limits>

namespace {

// Combo box indices and the types they stand for.
const int typeOfIndex[] = { TProtocol::Treadmill, TProtocol::Ergometer, TProtocol::Pharmacologic };

QString durationText(double seconds)
{
    const int whole = static_cast<int>(seconds);
    return QString::asprintf("%02d:%02d", whole / 60, whole % 60);
}

QString loadText(double value, const QString& unit)
{
    return QString::asprintf("%.1f %s", value, unit.toUtf8().constData());
}

QString doseText(double value)
{
    return QString::asprintf("%.0f", value);
}

} // namespace

ProtocolDialog::ProtocolDialog(QWidget* parent, TProtocol protocol)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ProtocolDialog>())
    , m_protocol(std::move(protocol))
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    const QString units
        = QSettings().value(QStringLiteral("Config/ErgometerWorkloadUnits")).toString();
    // Anything but "watts", a missing setting included, means kgm/min.
    m_workloadUnit
        = units == QLatin1String("watts") ? QStringLiteral("watts") : QStringLiteral("kgm/min");

    m_ui->txtProtocolName->setText(QString::fromStdString(m_protocol.m_name));
    // Resting ECG and tilt test have no entry: they stay at the first one.
    const int type = m_protocol.type();
    m_ui->cboProtocolType->setCurrentIndex(type == TProtocol::Ergometer ? 1
            : type == TProtocol::Pharmacologic                          ? 2
                                                                        : 0);
    // Setting the combo box to the index it already has sends no signal, so the tree is filled
    // here in any case.
    fillTree();

    // The shortcut works while the tree itself has the focus, so Delete pressed in an open cell
    // editor still edits the text. It clicks the button, which ignores the click while disabled.
    auto* remove = new QShortcut(
        QKeySequence(Qt::Key_Delete), m_ui->treeStages, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, m_ui->btnDelete, &QPushButton::click);
    auto* insert = new QShortcut(
        QKeySequence(Qt::Key_Insert), m_ui->treeStages, nullptr, nullptr, Qt::WidgetShortcut);
    connect(insert, &QShortcut::activated, m_ui->btnInsert, &QPushButton::click);

    // Polled every 10 ms, so the code that changes the name or the stages need not call
    // updateStates() itself.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ProtocolDialog::updateStates);
    timer->start(10);
    updateStates();
}

ProtocolDialog::~ProtocolDialog() = default;

void ProtocolDialog::updateStates()
{
    // The type can only be chosen while there is no stage to carry its loads.
    m_ui->cboProtocolType->setEnabled(m_ui->treeStages->topLevelItemCount() == 0);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(isValid());
}

bool ProtocolDialog::isValid() const
{
    if (m_ui->txtProtocolName->text().trimmed().isEmpty()
        || m_ui->treeStages->topLevelItemCount() == 0)
        return false;
    // One rest stage, then exercise, then recovery, each at least once.
    const int n = m_protocol.stageCount();
    if (n == 0 || m_protocol.stage(0).phase() != TStage::Rest)
        return false;
    // Rest, Exercise, Exercise, Recovery gives recoveryStart 3 and i 4, which equals n. A second
    // Rest at index 1 stops the first loop at once, so recoveryStart equals exerciseStart and the
    // protocol is invalid; a stage after the recovery run leaves i short of n.
    int i = 1;
    const int exerciseStart = i;
    while (i < n && m_protocol.stage(i).phase() == TStage::Exercise)
        ++i;
    const int recoveryStart = i;
    while (i < n && m_protocol.stage(i).phase() == TStage::Recovery)
        ++i;
    return recoveryStart > exerciseStart && i > recoveryStart && i == n;
}

void ProtocolDialog::fillTree()
{
    QTreeWidget* tree = m_ui->treeStages;
    const int index = m_ui->cboProtocolType->currentIndex();
    QStringList header;
    if (index == 1)
        header = QStringList { tr("Stage"), tr("Duration"), tr("Workload"), QString() };
    else if (index == 2)
        header = QStringList { tr("Stage"), tr("Duration"), tr("Dose"), QString() };
    else
        header = QStringList { tr("Stage"), tr("Duration"), tr("Speed"), tr("Incline"), QString() };

    QList<QTreeWidgetItem*> rows;
    // Numbering runs per phase: Rest, Exercise, Exercise, Recovery reads Rest 1, Exercise 1,
    // Exercise 2, Recovery 1.
    int counts[3] = { 0, 0, 0 };
    for (int i = 0; i < m_protocol.stageCount(); ++i) {
        const TStage& stage = m_protocol.stage(i);
        QString label;
        switch (stage.phase()) {
        case TStage::Rest:
            label = tr("Rest %1").arg(++counts[0]);
            break;
        case TStage::Exercise:
            label = tr("Exercise %1").arg(++counts[1]);
            break;
        case TStage::Recovery:
            label = tr("Recovery %1").arg(++counts[2]);
            break;
        default:
            break;
        }
        QStringList cells = { label, durationText(stage.duration()) };
        if (m_protocol.type() == TProtocol::Ergometer) {
            cells << loadText(
                stage.value("workload", m_workloadUnit.toStdString()), m_workloadUnit);
        } else if (m_protocol.type() == TProtocol::Pharmacologic) {
            cells << doseText(stage.value("dose", ""));
        } else {
            cells << loadText(stage.value("speed", "km/h"), QStringLiteral("km/h"))
                  << loadText(stage.value("incline", "%"), QStringLiteral("%"));
        }
        cells << QString();
        auto* item = new QTreeWidgetItem(cells);
        // Rows start without the editable flag; a double click on a value cell grants it.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        rows << item;
    }

    {
        // clear() would otherwise report the change of current row in the middle of the refill.
        // The slot is called by hand below instead.
        QSignalBlocker blocker(tree);
        tree->setColumnCount(header.size());
        tree->setHeaderLabels(header);
        tree->clear();
        tree->addTopLevelItems(rows);
    }
    for (int c = 0; c < tree->columnCount(); ++c)
        tree->resizeColumnToContents(c);
    // The refill dropped the current row.
    on_treeStages_currentItemChanged(tree->currentItem(), nullptr);
}

void ProtocolDialog::on_cboProtocolType_currentIndexChanged(int index)
{
    // An index of -1 means no selection. The range test keeps it and anything past 2 from reading
    // outside typeOfIndex.
    if (m_ui->treeStages->topLevelItemCount() > 0 || index < 0 || index > 2)
        return;
    m_protocol.setType(typeOfIndex[index]);
    fillTree();
}

void ProtocolDialog::on_btnAppend_clicked()
{
    TStage& stage = m_protocol.insertStage(m_protocol.stageCount());
    // The combo box index is used directly as the phase, so its entries must stand in the order of
    // the TStage phase values.
    stage.setPhase(m_ui->cboPhase->currentIndex());
    fillTree();
}

void ProtocolDialog::on_btnInsert_clicked()
{
    QTreeWidgetItem* current = m_ui->treeStages->currentItem();
    // The new stage takes the current row's index, or 0 with no current row; max() below covers
    // the -1 of an item that is not top-level.
    const int row = current ? m_ui->treeStages->indexOfTopLevelItem(current) : 0;
    TStage& stage = m_protocol.insertStage(std::max(0, row));
    stage.setPhase(m_ui->cboPhase->currentIndex());
    fillTree();
}

void ProtocolDialog::on_btnDelete_clicked()
{
    QTreeWidgetItem* current = m_ui->treeStages->currentItem();
    if (!current)
        return;
    m_protocol.removeStage(m_ui->treeStages->indexOfTopLevelItem(current));
    fillTree();
}

void ProtocolDialog::on_treeStages_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    m_ui->btnDelete->setEnabled(current != nullptr);
    m_ui->btnInsert->setEnabled(current != nullptr);
}

void ProtocolDialog::on_treeStages_itemDoubleClicked(QTreeWidgetItem* item, int column)
{
    // The flags belong to the whole row, so they are worked out again for the column of each
    // double click. Qt emits this signal before it tries to open the editor, so the new flags
    // already count.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The label and the trailing filler are not for typing into.
    if (column >= 1 && column < m_ui->treeStages->columnCount() - 1)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
}

// Returns the text for the cell in either case: the typed value if it was stored, otherwise the
// one the stage already had, with a tooltip naming the allowed range. The limit is in the stored
// unit, the typed number in the shown one.
QString ProtocolDialog::editValue(TStage& stage, const char* name, const QString& unit,
    double limit, const QString& text, const QRect& cell)
{
    const std::string u = unit.toStdString();
    double typed = 0.0;
    const bool number = TDecimalText::parse(text, typed);
    // The limit holds in the stored unit; a hair of slack for the kgm/min division.
    const bool fits = number && typed >= 0.0 && convertFromUnit(name, typed, u) <= limit + 1e-9;
    double shown = stage.value(name, u);
    if (fits) {
        stage.setValue(name, typed, u);
        shown = typed;
    } else {
        // An infinite limit, as doses have, leaves no upper bound to print. A finite one is
        // converted to the shown unit, so that the message matches what the user types.
        const QString message = limit == std::numeric_limits<double>::infinity()
            ? tr("%1 is refused: a number of 0 or more is needed.").arg(text)
            : tr("%1 is refused: a number from 0 to %2 is needed.")
                  .arg(text, loadText(convertToUnit(name, limit, u), unit));
        QToolTip::showText(
            m_ui->treeStages->viewport()->mapToGlobal(cell.center()), message, m_ui->treeStages);
    }
    return unit.isEmpty() ? doseText(shown) : loadText(shown, unit);
}

void ProtocolDialog::on_treeStages_itemChanged(QTreeWidgetItem* item, int column)
{
    const int row = m_ui->treeStages->indexOfTopLevelItem(item);
    // Also turns away an item that is not a top-level row, for which the index is -1.
    if (row < 0 || row >= m_protocol.stageCount())
        return;
    TStage& stage = m_protocol.stage(row);
    const QString text = item->text(column);
    const QRect cell = m_ui->treeStages->visualItemRect(item);
    const int index = m_ui->cboProtocolType->currentIndex();
    QString rewritten;

    if (column == 1) {
        static const QRegularExpression clock(QStringLiteral("(\\d+)\\:(\\d+)"));
        static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
        int minutes = 0;
        int seconds = 0;
        // "2:30" gives 150 seconds and a bare "5" gives 300. "1:75" has too many seconds and is
        // set to zero, which stands for refused, as "0:00" and "-3" are too.
        const QRegularExpressionMatch m = clock.match(text);
        if (m.hasMatch()) {
            minutes = m.captured(1).toInt();
            seconds = m.captured(2).toInt();
            if (seconds > 59)
                minutes = seconds = 0;
        } else {
            const QRegularExpressionMatch l = leading.match(text);
            minutes = l.hasMatch() ? std::max(0, l.captured(1).toInt()) : 0;
        }
        if (minutes != 0 || seconds != 0)
            stage.setDuration(minutes * 60.0 + seconds);
        // What is stored, also when the text was refused.
        rewritten = durationText(stage.duration());
    } else if (column == 2 && index == 1) {
        rewritten = editValue(
            stage, "workload", m_workloadUnit, TEquipmentLimits::maxWorkloadWatts, text, cell);
    } else if (column == 2 && index == 0) {
        rewritten = editValue(
            stage, "speed", QStringLiteral("km/h"), TEquipmentLimits::maxSpeedKmh, text, cell);
    } else if (column == 2 && index == 2) {
        rewritten = editValue(
            stage, "dose", QString(), std::numeric_limits<double>::infinity(), text, cell);
    } else if (column == 3 && index == 0) {
        rewritten = editValue(
            stage, "incline", QStringLiteral("%"), TEquipmentLimits::maxInclinePercent, text, cell);
    } else {
        return;
    }
    // Without the blocker setText() would send itemChanged again and bring the rounded text back
    // in as new input: a speed of 3.14 is stored in full but shown as 3.1.
    QSignalBlocker blocker(m_ui->treeStages);
    item->setText(column, rewritten);
}

void ProtocolDialog::on_ProtocolDialog_accepted()
{
    // Cell edits went into m_protocol as they were made; the name is taken over here, on
    // acceptance.
    m_protocol.m_name = m_ui->txtProtocolName->text().toStdString();
}
