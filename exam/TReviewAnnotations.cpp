/*
 * Ties a review window's event tree, conclusion text and phrase list to the study and the
 * settings. Events live in the study's list; the tree is a sorted copy whose rows carry the
 * event's index, so each addition or removal is followed by a rebuild. Edits to the conclusion
 * only raise a flag, and a repeating timer writes the text to the study. Phrases live in a string
 * list model seen through a sorting proxy, so view rows have to be mapped before the model is
 * touched.
 */
#include "TReviewAnnotations.h"

#include "TStudy.h"

#include <QAbstractButton>
#include <QListView>
#include <QSettings>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr int ConclusionStoreMs = 500;
constexpr double NewEventDuration = 7.0;

// Rows are not editable by default; addEvent and eventDoubleClicked add that flag to a single row
// when its description is to be edited.
const Qt::ItemFlags RowFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

// Positions come from documents of any station: a NaN would break the sort.
double sortablePosition(const TEvent* event)
{
    return std::isfinite(event->position) ? event->position : 0.0;
}

// Minutes run on past the hour: 125.9 gives 02:05 and 3725 gives 62:05. Negative positions and NaN
// show as 00:00.
QString eventTime(double position)
{
    const long long whole = position > 0.0 ? static_cast<long long>(position) : 0;
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

} // namespace

TReviewAnnotations::TReviewAnnotations(QWidget* window, const TReviewAnnotationWidgets& widgets,
    TStudy* study, std::function<double()> startTime, std::function<void(double)> jumpTo)
    : QObject(window)
    , m_w(widgets)
    , m_study(study)
    , m_startTime(std::move(startTime))
    , m_jumpTo(std::move(jumpTo))
    , m_conclusionTimer(new QTimer(this))
    , m_phrases(new QStringListModel(window))
    , m_proxy(new QSortFilterProxyModel(window))
{
    m_proxy->setSourceModel(m_phrases);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_w.listPredefinedText->setModel(m_proxy);
    m_w.listPredefinedText->setEditTriggers(
        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);

    refreshEvents();

    // The widget context limits both keys to when the tree itself has the focus, so Delete pressed
    // in a row's text editor does not remove the event. Going through the button's click means a
    // disabled button disables its key too.
    auto* insert = new QShortcut(QKeySequence(Qt::Key_Insert), m_w.treeEvents);
    insert->setContext(Qt::WidgetShortcut);
    connect(insert, &QShortcut::activated, m_w.btnAddEvent, &QAbstractButton::click);
    auto* remove = new QShortcut(QKeySequence(Qt::Key_Delete), m_w.treeEvents);
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, m_w.btnRemoveEvent, &QAbstractButton::click);

    // Loaded before it is watched, so that opening a study changes nothing.
    m_w.textConclusion->setPlainText(QString::fromUtf8(m_study->property("conclusion")));
    m_conclusionModified = false;
    connect(
        m_w.textConclusion, &QTextEdit::textChanged, this, [this] { m_conclusionModified = true; });
    m_conclusionTimer->setInterval(ConclusionStoreMs);
    connect(m_conclusionTimer, &QTimer::timeout, this, &TReviewAnnotations::saveConclusion);
    // The timer repeats, so a burst of typing costs one write per tick, and a tick without changes
    // returns at once.
    m_conclusionTimer->start();
}

// Stores nothing itself: an edit made since the last tick reaches the study only if saveConclusion
// runs before destruction.
TReviewAnnotations::~TReviewAnnotations() = default;

// Sorts indexes and leaves the study's list as it is. Positions 9, 2, 5 give the order 1, 2, 0, so
// the top row stands for event 1. Events at equal positions keep their list order.
void TReviewAnnotations::refreshEvents()
{
    TEventList* events = m_study->m_events.get();
    std::vector<int> order(static_cast<std::size_t>(events->count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [events](int a, int b) {
        return sortablePosition(events->at(a)) < sortablePosition(events->at(b));
    });

    QList<QTreeWidgetItem*> rows;
    for (int index : order) {
        const TEvent* event = events->at(index);
        auto* item = new QTreeWidgetItem;
        item->setText(0, eventTime(event->position));
        item->setText(1, QString::fromStdString(event->description));
        item->setText(2, QString());
        item->setCheckState(2, event->print ? Qt::Checked : Qt::Unchecked);
        // The link back to the study's list, since the row number differs from the event index
        // once sorted. It holds only until the list changes.
        item->setData(0, Qt::UserRole, index);
        item->setFlags(RowFlags);
        rows << item;
    }

    // Keeps the rebuild from emitting the tree's current-item and item-changed signals, which
    // handlers would take for the user's own actions.
    const QSignalBlocker blocker(m_w.treeEvents);
    m_w.treeEvents->clear();
    m_w.treeEvents->insertTopLevelItems(0, rows);
}

QTreeWidgetItem* TReviewAnnotations::itemOfEvent(int index) const
{
    for (int row = 0; row < m_w.treeEvents->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_w.treeEvents->topLevelItem(row);
        if (item->data(0, Qt::UserRole).toInt() == index)
            return item;
    }
    return nullptr;
}

void TReviewAnnotations::addEvent()
{
    TEventList* events = m_study->m_events.get();
    TEvent* event = events->add();
    // Relies on add() appending the event. The index is needed to find the row again, as sorting
    // may put it anywhere.
    const int index = events->count() - 1;
    event->setText(tr("Enter description").toUtf8().constData());
    event->position = m_startTime ? m_startTime() : 0.0;
    event->duration = NewEventDuration;
    event->print = true;
    refreshEvents();

    if (QTreeWidgetItem* item = itemOfEvent(index)) {
        // The flag has to be set first, because editItem opens no editor on an item that is not
        // editable.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        m_w.treeEvents->scrollToItem(item);
        m_w.treeEvents->editItem(item, 1);
    }
}

void TReviewAnnotations::removeEvent()
{
    QTreeWidgetItem* item = m_w.treeEvents->currentItem();
    if (!item)
        return;
    const int index = item->data(0, Qt::UserRole).toInt();
    TEventList* events = m_study->m_events.get();
    if (index >= 0 && index < events->count())
        events->remove(index);
    // Removal shifts the later events down by one, so the indexes held by the remaining rows have
    // to be renewed.
    refreshEvents();
}

void TReviewAnnotations::currentEventChanged(QTreeWidgetItem* current)
{
    if (!current)
        return;
    const int index = current->data(0, Qt::UserRole).toInt();
    TEventList* events = m_study->m_events.get();
    if (index < 0 || index >= events->count() || !m_jumpTo)
        return;
    const double position = events->at(index)->position;
    // A position that is not finite causes no jump, although its row is listed as if it lay at 0.
    if (std::isfinite(position))
        m_jumpTo(position);
}

void TReviewAnnotations::eventDoubleClicked(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    // Flags apply to the whole row and not to one column, so a double click outside the
    // description takes the editing right away again.
    item->setFlags(column == 1 ? RowFlags | Qt::ItemIsEditable : RowFlags);
}

// Copies both the description and the print mark whichever column changed. The position is not
// touched, so the row order stays valid and no rebuild is needed.
void TReviewAnnotations::eventChanged(QTreeWidgetItem* item, int /*column*/)
{
    if (!item)
        return;
    const int index = item->data(0, Qt::UserRole).toInt();
    TEventList* events = m_study->m_events.get();
    if (index < 0 || index >= events->count())
        return;
    TEvent* event = events->at(index);
    event->setText(item->text(1).toUtf8().constData());
    event->print = item->checkState(2) == Qt::Checked;
}

void TReviewAnnotations::saveConclusion()
{
    if (!m_conclusionModified)
        return;
    m_study->putProperty("conclusion", m_w.textConclusion->toPlainText().toUtf8().constData());
    // Cleared only after the text has been handed to the study, so that the next tick has nothing
    // to do until another edit.
    m_conclusionModified = false;
}

void TReviewAnnotations::focusConclusionOnTab(QTabWidget* tabs, QWidget* conclusionTab)
{
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs, conclusionTab](int index) {
        if (tabs->widget(index) == conclusionTab)
            m_w.textConclusion->setFocus();
    });
}

bool TReviewAnnotations::alphaSort() const
{
    return m_w.chkPredefinedAlphaSort->isChecked();
}

// The phrase is appended to the source model and gets its text before it is mapped to the view:
// with sorting on, the new text decides the row, and the editor has to open there.
void TReviewAnnotations::addPhrase()
{
    const int row = m_phrases->rowCount();
    if (!m_phrases->insertRows(row, 1))
        return;
    const QModelIndex source = m_phrases->index(row, 0);
    m_phrases->setData(source, tr("Enter conclusion"));
    const QModelIndex view = m_proxy->mapFromSource(source);
    m_w.listPredefinedText->setCurrentIndex(view);
    m_w.listPredefinedText->scrollTo(view);
    m_w.listPredefinedText->edit(view);
}

void TReviewAnnotations::removePhrase()
{
    const QModelIndex view = m_w.listPredefinedText->currentIndex();
    if (!view.isValid())
        return;
    // The view's row is not the model's when sorted: with b, a in the model, the view's first row
    // is model row 1.
    const QModelIndex source = m_proxy->mapToSource(view);
    if (source.isValid())
        m_phrases->removeRows(source.row(), 1);
}

// Works only unsorted, where the view follows the model's order. Moving C up in A, B, C removes
// it, inserts an empty row 1 and fills it, giving A, C, B.
void TReviewAnnotations::movePhraseUp()
{
    if (alphaSort())
        return;
    const QModelIndex source = m_proxy->mapToSource(m_w.listPredefinedText->currentIndex());
    if (!source.isValid() || source.row() <= 0)
        return;
    const int row = source.row();
    const QString text = source.data().toString();
    m_phrases->removeRows(row, 1);
    m_phrases->insertRows(row - 1, 1);
    m_phrases->setData(m_phrases->index(row - 1, 0), text);
    // Removing the row lost the selection; restoring it lets repeated presses carry the same
    // phrase further.
    m_w.listPredefinedText->setCurrentIndex(m_proxy->mapFromSource(m_phrases->index(row - 1, 0)));
}

void TReviewAnnotations::movePhraseDown()
{
    if (alphaSort())
        return;
    const QModelIndex source = m_proxy->mapToSource(m_w.listPredefinedText->currentIndex());
    if (!source.isValid() || source.row() >= m_phrases->rowCount() - 1)
        return;
    const int row = source.row();
    const QString text = source.data().toString();
    m_phrases->removeRows(row, 1);
    // After the removal row + 1 is at most the row count, so the insertion is valid. Moving A down
    // in A, B, C leaves B, C and then gives B, A, C.
    m_phrases->insertRows(row + 1, 1);
    m_phrases->setData(m_phrases->index(row + 1, 0), text);
    m_w.listPredefinedText->setCurrentIndex(m_proxy->mapFromSource(m_phrases->index(row + 1, 0)));
}

void TReviewAnnotations::setAlphaSort(bool on)
{
    // Column -1 returns the proxy to the model's own order. Sorting never rearranges the model, so
    // the hand-made order comes back when it is switched off.
    m_proxy->sort(on ? 0 : -1, Qt::AscendingOrder);
    m_w.btnPredefinedUp->setEnabled(!on);
    m_w.btnPredefinedDown->setEnabled(!on);
}

// Appends at the end of the conclusion wherever the user's caret stands. The insertion raises
// textChanged, so the next timer tick stores it like typed text.
void TReviewAnnotations::usePhrase(const QModelIndex& viewIndex)
{
    if (!viewIndex.isValid())
        return;
    const QString text = viewIndex.data(Qt::DisplayRole).toString();
    // As plain text: a phrase that looks like markup stays what was typed.
    QTextCursor cursor(m_w.textConclusion->document());
    cursor.movePosition(QTextCursor::End);
    // An empty conclusion takes the phrase on its first line, without a blank line above it.
    if (!m_w.textConclusion->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

// Gives the model's order, even while the view is sorted.
QStringList TReviewAnnotations::phrases() const
{
    return m_phrases->stringList();
}

void TReviewAnnotations::loadSettings(QSettings& settings, const QString& group)
{
    settings.beginGroup(group);
    m_phrases->setStringList(settings.value("PredefinedConclusionList").toStringList());
    const bool sorted = settings.value("PredefinedConclusionListAlphaSort", false).toBool();
    settings.endGroup();
    m_w.chkPredefinedAlphaSort->setChecked(sorted);
    // Applied here as well: a window's forwarding slot may not be wired yet.
    setAlphaSort(sorted);
}

// Stores the list in its unsorted order with the sort choice beside it, so the hand-made order
// survives a session spent sorted. The keys have to match those in loadSettings.
void TReviewAnnotations::saveSettings(QSettings& settings, const QString& group) const
{
    settings.beginGroup(group);
    settings.setValue("PredefinedConclusionList", m_phrases->stringList());
    settings.setValue("PredefinedConclusionListAlphaSort", alphaSort());
    settings.endGroup();
}
