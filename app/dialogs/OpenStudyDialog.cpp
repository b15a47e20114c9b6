#include "OpenStudyDialog.h"

#include "TComboSettings.h"
#include "TSettingsFile.h"
#include "TStoreMessages.h"
#include "TStudyStorage.h"
#include "ui_OpenStudyDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace {

const char* const sharedFolderListKey = "OpenStudyDialog/SharedFolderList";
const char* const defaultSharedFolderKey = "OpenStudyDialog/DefaultSharedFolder";
const char* const resting = "ECG";

enum Column { ColId = 0, ColPatient = 1, ColType = 2, ColDate = 3, ColReport = 4, ColBase = 5 };
// The shared rows keep the archive's base file name beside its file name.
const int BaseRole = Qt::UserRole;

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Window-modal, without a cancel button: the loops it covers cannot stop halfway safely.
std::unique_ptr<QProgressDialog> waitDialog(QWidget* parent, int maximum)
{
    auto progress = std::make_unique<QProgressDialog>(
        QCoreApplication::translate("OpenStudyDialog", "Please wait..."), QString(), 0, maximum,
        parent);
    progress->setWindowModality(Qt::WindowModal);
    progress->setCancelButton(nullptr);
    progress->setValue(0);
    return progress;
}

// "yyyyMMddHHmmss" as a zone-less value, held in UTC: no stored time can fall
// into a daylight-saving gap of the local zone.
QDateTime studyDateTime(const QString& digits)
{
    if (digits.size() != 14)
        return {};
    auto field = [&digits](int from, int length) { return digits.midRef(from, length).toInt(); };
    return QDateTime(QDate(field(0, 4), field(4, 2), field(6, 2)),
        QTime(field(8, 2), field(10, 2), field(12, 2)), Qt::UTC);
}

// The date-time of those digits read as one number.
QDateTime studyDateTime(qint64 key)
{
    auto field = [key](qint64 scale, int modulo) { return int(key / scale % modulo); };
    return QDateTime(QDate(int(key / 10000000000LL), field(100000000, 100), field(1000000, 100)),
        QTime(field(10000, 100), field(100, 100), field(1, 100)), Qt::UTC);
}

// The 14 digits as one number, which orders them as the text does; -1 for
// anything else.
qint64 dateKey(const std::string& text)
{
    if (text.size() != 14)
        return -1;
    qint64 key = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        key = key * 10 + (c - '0');
    }
    return key;
}

// A listed study. Its cells are answered from its fields when the view asks
// (it paints a screenful) instead of being stored cell by cell for every row
// up front: 100,000 rows are then made in a few tens of milliseconds. A cell
// set through the item's own setters takes precedence, as in any item.
class TStudyRow : public QTreeWidgetItem
{
public:
    static constexpr int RowType = QTreeWidgetItem::UserType + 1;

    // Texts stay UTF-8 until a cell is asked for.
    TStudyRow(const TStudyInfo& info, const QString& type)
        : QTreeWidgetItem(RowType)
        , m_key(dateKey(info.studyDateTime))
        , m_dateTime(m_key >= 0 ? QString() : QString::fromStdString(info.studyDateTime))
        , m_lastName(info.lastName)
        , m_firstName(info.firstName)
        , m_type(type)
    {
    }

    // The columns a local study adds to the shared ones.
    void setLocal(int id, const QString& report, const std::string& baseFilename)
    {
        m_id = id;
        m_report = report;
        m_base = baseFilename;
    }

    const QString& patient() const
    {
        if (m_patient.isNull())
            m_patient
                = QString::fromStdString(m_lastName) + ", " + QString::fromStdString(m_firstName);
        return m_patient;
    }

    QVariant data(int column, int role) const override
    {
        const QVariant stored = QTreeWidgetItem::data(column, role);
        if (stored.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return stored;
        switch (column) {
        case ColId:
            return m_id ? QVariant(*m_id) : QVariant();
        case ColPatient:
            return patient();
        case ColType:
            return m_type;
        case ColDate:
            return m_key >= 0 ? studyDateTime(m_key) : studyDateTime(m_dateTime);
        case ColReport:
            return m_id ? QVariant(m_report) : QVariant();
        case ColBase:
            return m_id ? QVariant(QString::fromStdString(m_base)) : QVariant();
        default:
            return stored;
        }
    }

    // The patient column as the filter compares it, folded when first asked.
    const QString& foldedPatient()
    {
        if (m_folded.isNull())
            m_folded = patient().toCaseFolded();
        return m_folded;
    }
    // Whether the filter hides the row, as the view was last told: asking the
    // view costs a lookup in its set of hidden rows, a cache miss a row.
    bool filteredOut = false;

    // Qt compares date-time cells through their text in the locale's
    // collation; the digits as a number sort the same way, and 100,000 rows
    // in milliseconds.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column != ColDate || other.type() != RowType)
            return QTreeWidgetItem::operator<(other);
        return m_key < static_cast<const TStudyRow&>(other).m_key;
    }
    qint64 key() const { return m_key; }

private:
    qint64 m_key;
    QString m_dateTime; // only when the text is not 14 digits
    std::string m_lastName;
    std::string m_firstName;
    mutable QString m_patient;
    QString m_type;
    std::optional<int> m_id;
    QString m_report;
    std::string m_base;
    QString m_folded;
};

// Rows are shown and hidden through the view by row number: the item calls
// look each item's row up in a list, once per item, which 100,000 rows make
// quadratic.
bool rowHidden(const QTreeWidget* tree, int row)
{
    const QTreeWidgetItem* item = tree->topLevelItem(row);
    if (item && item->type() == TStudyRow::RowType)
        return static_cast<const TStudyRow*>(item)->filteredOut;
    return tree->isRowHidden(row, QModelIndex());
}

void setRowHidden(QTreeWidget* tree, int row, bool hidden)
{
    QTreeWidgetItem* item = tree->topLevelItem(row);
    if (item && item->type() == TStudyRow::RowType)
        static_cast<TStudyRow*>(item)->filteredOut = hidden;
    tree->setRowHidden(row, QModelIndex(), hidden);
}

// Whether the header asks for newest first, the order the browser opens with.
bool showsNewestFirst(const QTreeWidget* tree)
{
    const QHeaderView* header = tree->header();
    return header->sortIndicatorSection() == ColDate
        && header->sortIndicatorOrder() == Qt::DescendingOrder;
}

// The positions of the records in the order of their rows: newest first when
// the header asks for it, equal dates in the given order as the view's stable
// sort keeps them; as given otherwise, for the view to sort.
std::vector<int> shownOrder(const std::vector<const TStudyInfo*>& records, bool newestFirst)
{
    std::vector<std::pair<qint64, int>> keys;
    keys.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        keys.emplace_back(dateKey(records[i]->studyDateTime), int(i));
    if (newestFirst) {
        std::stable_sort(keys.begin(), keys.end(),
            [](const std::pair<qint64, int>& a, const std::pair<qint64, int>& b) {
                return b.first < a.first;
            });
    }
    std::vector<int> order;
    order.reserve(keys.size());
    for (const auto& key : keys)
        order.push_back(key.second);
    return order;
}

// Fills a tree with rows made in the order of shownOrder. Made in that order,
// rows stand in the view in the order of their addresses, which the view's
// sets of hidden rows need (they hash an index by its row plus its item's
// address, and rows made out of order collide there, 100,000 of them many
// times over). Sorted already, they need no sort when sorting is enabled (it
// would sort them once more, tens of milliseconds for 100,000 rows), so the
// header's indicator points nowhere for that moment.
void fillTree(QTreeWidget* tree, const QList<QTreeWidgetItem*>& rows, bool presorted)
{
    QHeaderView* header = tree->header();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    tree->setSortingEnabled(false);
    tree->addTopLevelItems(rows);
    if (!presorted) {
        tree->setSortingEnabled(true);
        return;
    }
    const QSignalBlocker quiet(header);
    header->setSortIndicator(-1, order);
    tree->setSortingEnabled(true);
    header->setSortIndicator(column, order);
}

// The selected rows that the filter shows, in the order they are shown, so
// that a batch runs top to bottom; by row number, since an item's own row is
// a search of the list.
QList<QTreeWidgetItem*> selectedRows(QTreeWidget* tree)
{
    std::vector<int> numbers;
    for (const QModelIndex& index : tree->selectionModel()->selectedIndexes()) {
        if (index.column() == ColPatient && !index.parent().isValid()
            && !rowHidden(tree, index.row()))
            numbers.push_back(index.row());
    }
    std::sort(numbers.begin(), numbers.end());
    QList<QTreeWidgetItem*> rows;
    rows.reserve(int(numbers.size()));
    for (int row : numbers)
        rows.append(tree->topLevelItem(row));
    return rows;
}

// Qt measures only the rows on screen, so this stays cheap for long lists.
void fitColumns(QTreeWidget* tree)
{
    tree->header()->setResizeContentsPrecision(100);
    for (int column = ColPatient; column < tree->columnCount() && column <= ColReport; ++column)
        tree->resizeColumnToContents(column);
}

} // namespace

OpenStudyDialog::OpenStudyDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::OpenStudyDialog>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_ui->frameShareControls->hide();
    m_ui->treeSharedStudies->hide();
    m_ui->frameSyncButtons->hide();
    addAction(m_ui->actionDelete);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_ui->btnReport->setEnabled(false);
    m_ui->btnDelete->setEnabled(false);

    m_ui->treeSharedStudies->setHeaderLabels(
        { QString(), tr("Patient"), tr("Study type"), tr("Date") });
    m_ui->treeSharedStudies->hideColumn(ColId);
    m_ui->treeStudies->setHeaderLabels(
        { QString(), tr("Patient"), tr("Study type"), tr("Date"), tr("Report"), QString() });
    m_ui->treeStudies->hideColumn(ColId);
    m_ui->treeStudies->hideColumn(ColBase);
    // Newest first from the first listing on, so that it is sorted only once.
    m_ui->treeStudies->sortByColumn(ColDate, Qt::DescendingOrder);

    selectedStudyId = -1;

    auto* down = new QShortcut(
        QKeySequence(Qt::Key_Down), m_ui->txtFilter, nullptr, nullptr, Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, [this] { m_ui->treeStudies->setFocus(); });

    QTimer::singleShot(0, this, &OpenStudyDialog::initialLoad);

    loadSharedFolders();
}

OpenStudyDialog::~OpenStudyDialog()
{
    saveSharedFolders();
}

void OpenStudyDialog::initialLoad()
{
    WaitCursor wait;
    loadLocalStudies();
    // Newest first; the listing leaves it so already unless the order was changed.
    QHeaderView* header = m_ui->treeStudies->header();
    if (header->sortIndicatorSection() != ColDate
        || header->sortIndicatorOrder() != Qt::DescendingOrder)
        m_ui->treeStudies->sortByColumn(ColDate, Qt::DescendingOrder);
}

void OpenStudyDialog::loadLocalStudies()
{
    const QString failure = reloadLocalStudies();
    if (failure.isEmpty())
        return;
    m_ui->treeStudies->clear();
    QMessageBox::critical(this, tr("Error"), failure);
}

QString OpenStudyDialog::reloadLocalStudies()
{
    std::list<TStudyInfo> studies;
    try {
        if (studyStorage)
            studies = studyStorage->listStudies();
    } catch (const std::exception& e) {
        return TStoreMessages::text(e);
    }

    std::vector<const TStudyInfo*> listed;
    for (const TStudyInfo& info : studies) {
        if (info.studyType == resting)
            listed.push_back(&info);
    }
    QTreeWidget* tree = m_ui->treeStudies;
    const bool newestFirst = showsNewestFirst(tree);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(int(listed.size()));
    const QString yes = tr("Yes");
    const QString type = tr(resting);
    for (int i : shownOrder(listed, newestFirst)) {
        const TStudyInfo& info = *listed[i];
        auto* item = new TStudyRow(info, type);
        item->setLocal(info.id, info.status == "report" ? yes : QString(), info.baseFilename);
        rows.append(item);
    }

    tree->setSortingEnabled(false);
    tree->clear();
    fillTree(tree, rows, newestFirst);
    // New rows are all shown: only a filter text has anything to hide.
    if (!m_ui->txtFilter->text().isEmpty())
        applyFilter(tree, m_ui->txtFilter->text());
    fitColumns(tree);
    return QString();
}

void OpenStudyDialog::dropRows(QTreeWidget* tree, const QSet<int>& ids)
{
    for (int row = tree->topLevelItemCount() - 1; row >= 0; --row) {
        if (ids.contains(tree->topLevelItem(row)->data(ColId, Qt::DisplayRole).toInt()))
            delete tree->takeTopLevelItem(row);
    }
}

QString OpenStudyDialog::sharedFolder() const
{
    return m_ui->cboShareFolders->currentText();
}

bool OpenStudyDialog::hasSharedFolder() const
{
    return m_ui->cboShareFolders->currentIndex() >= 0;
}

void OpenStudyDialog::loadSharedStudies()
{
    std::unique_ptr<QProgressDialog> progress = waitDialog(this, 1);
    WaitCursor wait;
    QTreeWidget* tree = m_ui->treeSharedStudies;
    tree->clear();

    // An empty folder name would list the working folder.
    const QString folder = sharedFolder();
    const QStringList entries = folder.isEmpty()
        ? QStringList()
        : QDir(folder).entryList({ QStringLiteral("*.vxz") }, QDir::Files);
    progress->setMaximum(entries.size());

    std::vector<std::pair<QString, TStudyInfo>> kept;
    for (int i = 0; i < entries.size(); ++i) {
        progress->setValue(i);
        QCoreApplication::processEvents();
        TStudyInfo info;
        try {
            const QByteArray path
                = QStringLiteral("%1/%2").arg(folder, entries.at(i)).toLocal8Bit();
            if (studyStorage && studyStorage->readExchangeInfo(path.constData(), info))
                kept.emplace_back(entries.at(i), info);
        } catch (...) {
            // Not one of ours, or unreadable: left out of the list.
        }
    }

    std::vector<const TStudyInfo*> listed;
    std::vector<const QString*> names;
    for (const auto& [name, info] : kept) {
        if (info.studyType == resting) {
            listed.push_back(&info);
            names.push_back(&name);
        }
    }
    const bool newestFirst = showsNewestFirst(tree);
    QList<QTreeWidgetItem*> rows;
    const QString type = tr(resting);
    for (int i : shownOrder(listed, newestFirst)) {
        auto* item = new TStudyRow(*listed[i], type);
        item->setText(ColId, *names[i]);
        item->setData(ColId, BaseRole, QString::fromStdString(listed[i]->baseFilename));
        rows.append(item);
    }
    fillTree(tree, rows, newestFirst);
    if (!m_ui->txtFilter->text().isEmpty())
        applyFilter(tree, m_ui->txtFilter->text());
    fitColumns(tree);
    progress->close();
}

int OpenStudyDialog::applyFilter(QTreeWidget* tree, const QString& text)
{
    const int count = tree->topLevelItemCount();
    // Only rows that change: each change costs the view a hidden-row lookup.
    auto show = [tree](int row, bool shown) {
        if (rowHidden(tree, row) == shown)
            setRowHidden(tree, row, !shown);
    };
    if (text.isEmpty()) {
        for (int i = 0; i < count; ++i)
            show(i, true);
        return count;
    }
    // Folded on both sides once, rather than letter by letter in every row.
    const QStringList words = text.toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int visible = 0;
    QString other;
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->type() != TStudyRow::RowType)
            other = item->text(ColPatient).toCaseFolded();
        const QString& name = item->type() == TStudyRow::RowType
            ? static_cast<TStudyRow*>(item)->foldedPatient()
            : other;
        const bool shown = std::all_of(words.begin(), words.end(),
            [&name](const QString& word) { return name.contains(word); });
        show(i, shown);
        visible += shown ? 1 : 0;
    }
    return visible;
}

void OpenStudyDialog::on_txtFilter_textChanged(const QString& text)
{
    QTreeWidget* tree = m_ui->treeStudies;
    const int visible = applyFilter(tree, text);
    if (!m_ui->treeSharedStudies->isHidden())
        applyFilter(m_ui->treeSharedStudies, text);

    if (visible == 0) {
        tree->setCurrentItem(nullptr);
    } else if (visible == 1) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (!rowHidden(tree, i)) {
                tree->setCurrentItem(tree->topLevelItem(i));
                break;
            }
        }
    }
}

void OpenStudyDialog::on_treeStudies_itemDoubleClicked(QTreeWidgetItem*, int)
{
    accept();
}

void OpenStudyDialog::on_treeStudies_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(current != nullptr);
    m_ui->btnReport->setEnabled(current && current->text(ColReport) == tr("Yes"));
}

void OpenStudyDialog::on_treeStudies_itemSelectionChanged()
{
    const bool selected = !selectedRows(m_ui->treeStudies).isEmpty();
    if (selected)
        m_ui->treeSharedStudies->clearSelection();
    updateTransferButtons();
    m_ui->btnDelete->setEnabled(selected);
}

// "<<" exports the selected local rows, ">>" imports the selected shared ones,
// both into or out of the current folder.
void OpenStudyDialog::updateTransferButtons()
{
    m_ui->btnShareExport->setEnabled(
        !selectedRows(m_ui->treeStudies).isEmpty() && hasSharedFolder());
    m_ui->btnShareImport->setEnabled(
        !selectedRows(m_ui->treeSharedStudies).isEmpty() && hasSharedFolder());
}

void OpenStudyDialog::on_treeSharedStudies_currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*) {
}

void OpenStudyDialog::on_treeSharedStudies_itemSelectionChanged()
{
    const bool selected = !selectedRows(m_ui->treeSharedStudies).isEmpty();
    if (selected)
        m_ui->treeStudies->clearSelection();
    updateTransferButtons();
    m_ui->btnDelete->setEnabled(selected);
}

void OpenStudyDialog::on_OpenStudyDialog_accepted()
{
    if (QTreeWidgetItem* item = m_ui->treeStudies->currentItem())
        selectedStudyId = item->data(ColId, Qt::DisplayRole).toInt();
}

void OpenStudyDialog::on_actionDelete_triggered()
{
    deleteSelectedStudies();
}

void OpenStudyDialog::on_btnDelete_clicked()
{
    deleteSelectedStudies();
}

void OpenStudyDialog::deleteSelectedStudies()
{
    const bool local = !selectedRows(m_ui->treeStudies).isEmpty();
    const bool shared = !selectedRows(m_ui->treeSharedStudies).isEmpty();
    if (!local && !shared)
        return;
    const QString question = local ? tr("Delete selected studies from local folder?")
                                   : tr("Delete selected studies from shared folder?");
    if (QMessageBox::question(this, tr("Confirm"), question, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (local)
        deleteLocalStudies();
    else
        deleteSharedStudies();
}

void OpenStudyDialog::deleteLocalStudies()
{
    QStringList kept;
    QStringList reports;
    QSet<int> deleted;
    QString error;
    QString listFailure;
    {
        WaitCursor wait;
        QCoreApplication::processEvents();
        // A store that fails (its index taken by another program) stops the
        // batch; what went before stays deleted and the list shows it.
        try {
            for (QTreeWidgetItem* item : selectedRows(m_ui->treeStudies)) {
                const int id = item->data(ColId, Qt::DisplayRole).toInt();
                // The store keeps an open study; the recent list must keep it too.
                if (studyStorage->isStudyOpen(id)) {
                    kept.append(item->text(ColPatient));
                    continue;
                }
                const std::string report = studyStorage->deleteStudy(id);
                if (!report.empty())
                    reports.append(QDir::toNativeSeparators(QFile::decodeName(report.c_str())));
                deleted.insert(id);
                emit deletedStudy(id);
            }
        } catch (const std::exception& e) {
            error = TStoreMessages::text(e);
        }
        // A store that cannot list now still has every study it did not
        // delete: those rows stay. The delete's warning, when there is one,
        // already names the cause.
        listFailure = reloadLocalStudies();
        if (!listFailure.isEmpty())
            dropRows(m_ui->treeStudies, deleted);
    }
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Warning"), error);
    else if (!listFailure.isEmpty())
        QMessageBox::critical(this, tr("Error"), listFailure);
    if (!kept.isEmpty()) {
        QMessageBox::information(this, tr("Information"),
            tr("These studies are open for review and were not deleted:\n%1")
                .arg(kept.join(QLatin1Char('\n'))));
    }
    // The study is gone, but its report still names the patient.
    if (!reports.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"),
            tr("These report files could not be deleted:\n%1")
                .arg(reports.join(QLatin1Char('\n'))));
    }
}

void OpenStudyDialog::deleteSharedStudies()
{
    QStringList failed;
    {
        WaitCursor wait;
        QCoreApplication::processEvents();
        const QDir folder(sharedFolder());
        for (QTreeWidgetItem* item : selectedRows(m_ui->treeSharedStudies)) {
            const QString name = item->text(ColId);
            if (!QFile::remove(folder.filePath(name)))
                failed.append(name);
        }
        loadSharedStudies();
    }
    if (!failed.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"),
            tr("These files could not be deleted from the shared folder:\n%1")
                .arg(failed.join(QLatin1Char('\n'))));
    }
}

void OpenStudyDialog::on_btnShareExport_clicked()
{
    const QByteArray folder = sharedFolder().toLocal8Bit();
    const QList<QTreeWidgetItem*> rows = selectedRows(m_ui->treeStudies);
    runBatch(rows, [&folder](QTreeWidgetItem* item) {
        studyStorage->exportStudy(item->data(ColId, Qt::DisplayRole).toInt(), folder.constData());
    });
    loadSharedStudies();
}

void OpenStudyDialog::on_btnShareImport_clicked()
{
    const QString folder = sharedFolder();
    const QList<QTreeWidgetItem*> rows = selectedRows(m_ui->treeSharedStudies);

    // Local studies by base file name: importing one of them replaces its
    // files, edits included, so the user decides first.
    std::map<std::string, int> local;
    try {
        for (const TStudyInfo& info : studyStorage->listStudies())
            local.emplace(info.baseFilename, info.id);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, tr("Error"), TStoreMessages::text(e));
        return;
    }

    const bool done = runBatch(rows, [this, &local, &folder](QTreeWidgetItem* item) {
        const auto existing = local.find(item->data(ColId, BaseRole).toString().toStdString());
        // An open one is refused by the store itself; no question for it.
        const bool replace
            = existing != local.end() && !studyStorage->isStudyOpen(existing->second);
        const bool skip = replace
            && QMessageBox::question(this, tr("Confirm"),
                   tr("The study of %1 already exists in the local folder. Replace it with "
                      "the shared copy? Changes made to the local study are lost.")
                       .arg(item->text(ColPatient)),
                   QMessageBox::Yes | QMessageBox::No)
                != QMessageBox::Yes;
        if (!skip) {
            const QByteArray path
                = QStringLiteral("%1/%2").arg(folder, item->text(ColId)).toLocal8Bit();
            studyStorage->importStudy(path.constData());
        }
    });
    // As after a delete: a store that cannot list now keeps the rows it had,
    // and a failed import has already said why.
    const QString failure = reloadLocalStudies();
    if (!failure.isEmpty() && done)
        QMessageBox::critical(this, tr("Error"), failure);
}

// One step a row under the wait dialog; the first failure ends the batch and
// is shown, the rows before it stay done. False after a failure.
bool OpenStudyDialog::runBatch(
    const QList<QTreeWidgetItem*>& rows, const std::function<void(QTreeWidgetItem*)>& step)
{
    std::unique_ptr<QProgressDialog> progress = waitDialog(this, rows.size());
    QString error;
    try {
        int done = 0;
        for (QTreeWidgetItem* item : rows) {
            step(item);
            progress->setValue(++done);
            QCoreApplication::processEvents();
        }
    } catch (const std::exception& e) {
        error = TStoreMessages::text(e);
    }
    progress->close();
    if (error.isEmpty())
        return true;
    QMessageBox::information(this, QString(), error);
    return false;
}

void OpenStudyDialog::on_btnReport_clicked()
{
    QTreeWidgetItem* item = m_ui->treeStudies->currentItem();
    if (!item || item->text(ColReport) != tr("Yes"))
        return;
    // The store's paths are in the file system's encoding.
    const QString path
        = QStringLiteral("%1/reports").arg(QFile::decodeName(studyStorage->dataPath().c_str()))
        + QStringLiteral("/%1.pdf").arg(item->text(ColBase));
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(this, tr("Error"), tr("Report file not found"));
        return;
    }
    // A file URL built from the path keeps "#", "%" and "?" part of the name.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        // Not on screen: say where it is rather than nothing.
        QMessageBox::information(this, tr("Information"),
            tr("The report is at %1, but no program was found to show it.")
                .arg(QDir::toNativeSeparators(path)));
    }
}

void OpenStudyDialog::on_btnShare_clicked()
{
    const bool show = m_ui->frameShareControls->isHidden();
    if (!show)
        m_ui->treeSharedStudies->clearSelection();
    m_ui->frameShareControls->setVisible(show);
    m_ui->treeSharedStudies->setVisible(show);
    m_ui->frameSyncButtons->setVisible(show);
    m_ui->btnShare->setText(show ? tr("Hide shared studies") : tr("Show shared studies"));
    m_ui->btnShareImport->setEnabled(m_ui->treeSharedStudies->currentItem() && hasSharedFolder());
    m_ui->btnShareExport->setEnabled(m_ui->treeStudies->currentItem() && hasSharedFolder());

    const QRect frame = geometry();
    const int w = frame.width();
    if (show)
        setGeometry(frame.x() - w / 4, frame.y(), w * 3 / 2, frame.height());
    else
        setGeometry(frame.x() + w / 6, frame.y(), w * 2 / 3, frame.height());

    if (show)
        loadSharedStudies();
}

void OpenStudyDialog::on_btnShareFolder_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select shared folder"), QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    QComboBox* combo = m_ui->cboShareFolders;
    const bool first = combo->count() == 0;
    combo->addItem(folder);
    if (first)
        combo->setCurrentIndex(0);
    loadSharedStudies();
    m_ui->treeSharedStudies->sortByColumn(ColDate, Qt::DescendingOrder);
    // The selection stayed, but the first folder is new.
    updateTransferButtons();
}

void OpenStudyDialog::on_cboShareFolders_currentIndexChanged(int)
{
    if (!m_ui->treeSharedStudies->isHidden()) {
        loadSharedStudies();
        m_ui->treeSharedStudies->sortByColumn(ColDate, Qt::DescendingOrder);
    }
    updateTransferButtons();
}

void OpenStudyDialog::loadSharedFolders()
{
    QSettings settings;
    loadComboFromSettings(settings, sharedFolderListKey, m_ui->cboShareFolders);
    const QString folder = settings.value(defaultSharedFolderKey).toString();
    if (!folder.isEmpty())
        m_ui->cboShareFolders->setCurrentText(folder);
}

void OpenStudyDialog::saveSharedFolders()
{
    QSettings settings;
    saveComboToSettings(settings, sharedFolderListKey, m_ui->cboShareFolders);
    settings.setValue(defaultSharedFolderKey, m_ui->cboShareFolders->currentText());
    TSettingsFile::commit(settings);
}
