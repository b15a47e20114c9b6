/*
 * Exercises the event marks, the conclusion text and the predefined phrases of a review window
 * through real widgets and a study held in memory. The host wires the tree, the event buttons and
 * the sort box to the annotations object, so edits there travel by signal, while the tests call
 * most phrase operations directly. Two orders matter throughout: marks are shown by time but
 * stored in the order they were added, and phrases may be shown sorted while the user's own order
 * is kept. Marks and a conclusion placed in the study beforehand must be there before the host is
 * built.
 */
#include "TReviewAnnotations.h"

#include "TStudy.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The two tabs' widgets on a plain window, wired the way the review windows
// forward their by-name slots.
struct TAnnotationHost
{
    // The signals are connected after the annotations object exists, because the lambdas go
    // through that pointer. The two callbacks stand for the browser: startTime is read when a mark
    // is added, so a test can change it beforehand, and jumps records every position asked for.
    explicit TAnnotationHost(TStudy* study)
    {
        auto* layout = new QVBoxLayout(&window);
        w.treeEvents = tree = new QTreeWidget;
        tree->setColumnCount(3);
        w.btnAddEvent = new QPushButton("+");
        w.btnRemoveEvent = new QPushButton("-");
        w.textConclusion = text = new QTextEdit;
        w.listPredefinedText = list = new QListView;
        w.btnPredefinedAdd = new QPushButton("+");
        w.btnPredefinedRemove = new QPushButton("-");
        w.btnPredefinedUp = new QPushButton("^");
        w.btnPredefinedDown = new QPushButton("v");
        w.chkPredefinedAlphaSort = sort = new QCheckBox("sort");
        for (QWidget* widget : std::initializer_list<QWidget*> { tree, w.btnAddEvent,
                 w.btnRemoveEvent, text, list, w.btnPredefinedAdd, w.btnPredefinedRemove,
                 w.btnPredefinedUp, w.btnPredefinedDown, sort })
            layout->addWidget(widget);
        annotations = std::make_unique<TReviewAnnotations>(
            &window, w, study, [this] { return startTime; },
            [this](double t) { jumps.push_back(t); });
        QObject::connect(tree, &QTreeWidget::itemChanged,
            [this](QTreeWidgetItem* item, int column) { annotations->eventChanged(item, column); });
        QObject::connect(tree, &QTreeWidget::currentItemChanged,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                annotations->currentEventChanged(current);
            });
        QObject::connect(
            w.btnAddEvent, &QAbstractButton::clicked, [this] { annotations->addEvent(); });
        QObject::connect(
            w.btnRemoveEvent, &QAbstractButton::clicked, [this] { annotations->removeEvent(); });
        QObject::connect(
            sort, &QAbstractButton::toggled, [this](bool on) { annotations->setAlphaSort(on); });
        window.resize(500, 700);
        window.show();
    }

    // Reads the model behind the view, so this is the order on screen; phrases() gives the user's
    // order, and the two differ while sorting is on.
    QStringList viewTexts() const
    {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->model()->index(row, 0).data().toString();
        return texts;
    }
    // Finds the row in the displayed order, so it works with and without sorting. A failed
    // assertion leaves only this helper, and the calling test goes on.
    void selectPhrase(const QString& text)
    {
        const int row = viewTexts().indexOf(text);
        ASSERT_GE(row, 0) << text.toStdString();
        list->setCurrentIndex(list->model()->index(row, 0));
    }

    QWidget window;
    TReviewAnnotationWidgets w;
    QTreeWidget* tree;
    QTextEdit* text;
    QListView* list;
    QCheckBox* sort;
    double startTime = 0.0;
    std::vector<double> jumps;
    // Declared last and therefore destroyed first, while the widgets, startTime and jumps it
    // refers to still exist.
    std::unique_ptr<TReviewAnnotations> annotations;
};

// The delegate's line edit lives on the viewport while an item is edited.
bool editorOpen(QAbstractItemView* view)
{
    // Only visible editors count, because a closed one is hidden first and may remain a child
    // until the event loop deletes it.
    for (const QLineEdit* editor : view->viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return true;
    return false;
}

// Adds straight to the study without telling any host, so call it before the host is built. The
// returned event can still be adjusted, as is done for the print flag.
TEvent* addEvent(TStudy& study, double position, const char* text)
{
    TEvent* event = study.m_events->add();
    event->position = position;
    event->setText(text);
    return event;
}

} // namespace

// The marks go in as 75 s, 6000 s and 15 s, giving them list indexes 0, 1 and 2, and the rows must
// come out by time as 2, 0, 1. Minutes run on past 59, so 6000 s reads "100:00".
TEST(TReviewAnnotations, ListsMarksInTimeOrderWithTheirListIndexes)
{
    TStudy study;
    addEvent(study, 75.0, "late");
    addEvent(study, 6000.0, "very late")->print = false;
    addEvent(study, 15.0, "early");
    TAnnotationHost host(&study);

    ASSERT_EQ(host.tree->topLevelItemCount(), 3);
    const struct
    {
        const char* time;
        const char* text;
        int index;
        Qt::CheckState print;
    } rows[] = {
        { "00:15", "early", 2, Qt::Checked },
        { "01:15", "late", 0, Qt::Checked },
        { "100:00", "very late", 1, Qt::Unchecked },
    };
    for (int row = 0; row < 3; ++row) {
        const QTreeWidgetItem* item = host.tree->topLevelItem(row);
        EXPECT_EQ(item->text(0), rows[row].time);
        EXPECT_EQ(item->text(1), rows[row].text);
        // This stored index is the link from a row back to its event, since row and list position
        // differ.
        EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), rows[row].index);
        EXPECT_EQ(item->checkState(2), rows[row].print);
        EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
    }

    // Selecting a row jumps the browser to its mark.
    host.tree->setCurrentItem(host.tree->topLevelItem(1));
    // Exactly one jump also shows that filling the tree did not move the browser.
    ASSERT_EQ(host.jumps.size(), 1u);
    EXPECT_DOUBLE_EQ(host.jumps.back(), 75.0);
}

TEST(TReviewAnnotations, AddsEditsAndRemovesMarks)
{
    TStudy study;
    addEvent(study, 30.0, "ectopy");
    TAnnotationHost host(&study);

    // The new mark takes the browser's start time as its position. At 0 s it sorts before the mark
    // at 30 s, so it is row 0 in the tree but index 1 in the study.
    host.startTime = 0.0;
    host.w.btnAddEvent->click();
    ASSERT_EQ(study.m_events->count(), 2);
    const TEvent* added = study.m_events->at(1);
    EXPECT_DOUBLE_EQ(added->position, 0.0);
    EXPECT_DOUBLE_EQ(added->duration, 7.0);
    EXPECT_TRUE(added->print);
    EXPECT_EQ(added->description, "Enter description");
    QTreeWidgetItem* first = host.tree->topLevelItem(0);
    EXPECT_EQ(first->text(0), "00:00");
    EXPECT_EQ(first->checkState(2), Qt::Checked);
    EXPECT_TRUE(first->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(editorOpen(host.tree));

    // A new text and the print flag reach the event at once.
    first->setText(1, "artefact");
    EXPECT_EQ(study.m_events->at(1)->description, "artefact");
    first->setCheckState(2, Qt::Unchecked);
    EXPECT_FALSE(study.m_events->at(1)->print);

    // Double click on the description column makes the row editable, elsewhere not.
    host.annotations->eventDoubleClicked(first, 0);
    EXPECT_FALSE(first->flags() & Qt::ItemIsEditable);
    host.annotations->eventDoubleClicked(first, 1);
    EXPECT_TRUE(first->flags() & Qt::ItemIsEditable);

    // Delete removes the current row's event; with no current row nothing happens.
    host.tree->setCurrentItem(host.tree->topLevelItem(1));
    QApplication::setActiveWindow(&host.window);
    host.tree->setFocus();
    // Focus arrives through the event loop, so the test waits for it before sending the key to the
    // tree.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.tree->hasFocus(); }, 5000));
    QTest::keyClick(host.tree, Qt::Key_Delete);
    ASSERT_EQ(study.m_events->count(), 1);
    EXPECT_EQ(study.m_events->at(0)->description, "artefact");
    ASSERT_EQ(host.tree->topLevelItemCount(), 1);
    EXPECT_EQ(host.tree->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 0);
    host.tree->setCurrentItem(nullptr);
    host.annotations->removeEvent();
    EXPECT_EQ(study.m_events->count(), 1);
}

TEST(TReviewAnnotations, StoresTheConclusionAndAppendsPhrasesAsParagraphs)
{
    TStudy study;
    // Set before the host is built, because the text is read from the study then; filling the
    // editor must not count as a modification.
    study.putProperty("conclusion", "Sinus rhythm");
    TAnnotationHost host(&study);
    EXPECT_EQ(host.text->toPlainText(), "Sinus rhythm");
    EXPECT_FALSE(host.annotations->isConclusionModified());

    host.annotations->phraseModel()->setStringList({ "Normal axis", "<b>no ST change</b>" });
    // The phrase contains tags on purpose: it must be appended as literal text in a new paragraph,
    // not interpreted as formatting.
    host.annotations->usePhrase(host.list->model()->index(1, 0));
    EXPECT_EQ(host.text->toPlainText(), "Sinus rhythm\n<b>no ST change</b>");
    // An edit reaches the study a little later through the event loop, so the test polls for up to
    // 5 s instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromUtf8(study.property("conclusion")).endsWith("change</b>"); },
        5000));

    // The first phrase of an empty conclusion is its first paragraph.
    host.text->clear();
    // With nothing in the editor the phrase must not be preceded by an empty line.
    host.annotations->usePhrase(host.list->model()->index(0, 0));
    EXPECT_EQ(host.text->toPlainText(), "Normal axis");

    // A change typed just before closing is stored by an explicit save.
    host.text->setPlainText("Late words ñ");
    // No waiting here: the explicit save has to store the text immediately, also when the delayed
    // one has not run yet. The accented letter checks that the bytes survive the conversion.
    host.annotations->saveConclusion();
    EXPECT_STREQ(study.property("conclusion"), "Late words ñ");
    EXPECT_FALSE(host.annotations->isConclusionModified());
}

TEST(TReviewAnnotations, MovesSortsAndRemovesPhrasesInTheUsersOrder)
{
    TStudy study;
    TAnnotationHost host(&study);
    host.annotations->phraseModel()->setStringList({ "beta", "Alpha", "gamma" });

    // Up on the first and Down on the last do nothing.
    host.selectPhrase("beta");
    host.w.btnPredefinedUp->click();
    host.annotations->movePhraseUp();
    EXPECT_EQ(host.annotations->phrases(), QStringList({ "beta", "Alpha", "gamma" }));
    host.selectPhrase("gamma");
    host.annotations->movePhraseDown();
    EXPECT_EQ(host.annotations->phrases(), QStringList({ "beta", "Alpha", "gamma" }));
    // The selection must travel with the moved phrase, so that pressing Up repeatedly keeps moving
    // the same one.
    host.annotations->movePhraseUp();
    EXPECT_EQ(host.annotations->phrases(), QStringList({ "beta", "gamma", "Alpha" }));
    EXPECT_EQ(host.list->currentIndex().data().toString(), "gamma");

    // Sorting ignores case, disables the moves and leaves the user's order alone.
    host.sort->setChecked(true);
    EXPECT_EQ(host.viewTexts(), QStringList({ "Alpha", "beta", "gamma" }));
    EXPECT_FALSE(host.w.btnPredefinedUp->isEnabled());
    EXPECT_FALSE(host.w.btnPredefinedDown->isEnabled());
    host.selectPhrase("beta");
    // Called directly, past the disabled button, so the method itself has to refuse a move while
    // the view is sorted.
    host.annotations->movePhraseDown();
    EXPECT_EQ(host.annotations->phrases(), QStringList({ "beta", "gamma", "Alpha" }));

    // A phrase added while sorting shows at its sorted place, current and in
    // edit mode, and is kept at the end of the user's list.
    host.annotations->addPhrase();
    // Ignoring case, "Enter conclusion" falls between "beta" and "gamma", which is row 2 on
    // screen, while in the user's list it is the last of four.
    EXPECT_EQ(host.viewTexts(), QStringList({ "Alpha", "beta", "Enter conclusion", "gamma" }));
    EXPECT_EQ(host.list->currentIndex().row(), 2);
    EXPECT_TRUE(editorOpen(host.list));
    EXPECT_EQ(host.annotations->phrases().last(), "Enter conclusion");
    // Ends the edit of the new phrase before another row is selected and removed.
    host.list->closePersistentEditor(host.list->currentIndex());
    host.list->setFocus();

    // Removing a sorted row removes that phrase, not the one at its unsorted row.
    host.selectPhrase("Alpha");
    host.annotations->removePhrase();
    EXPECT_EQ(host.annotations->phrases(), QStringList({ "beta", "gamma", "Enter conclusion" }));

    host.sort->setChecked(false);
    EXPECT_EQ(host.viewTexts(), host.annotations->phrases());
    EXPECT_TRUE(host.w.btnPredefinedUp->isEnabled());
}

// The group name is passed to each call, so settings can be loaded from one window's group and
// saved to another's.
TEST(TReviewAnnotations, KeepsPhrasesAndSortInTheWindowsGroup)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("review.ini");
    {
        // The block destroys this QSettings, which writes the file before the host opens it again.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("EcgReviewWindow/PredefinedConclusionList", QStringList({ "b", "A" }));
        settings.setValue("EcgReviewWindow/PredefinedConclusionListAlphaSort", true);
    }
    TStudy study;
    {
        TAnnotationHost host(&study);
        QSettings settings(file, QSettings::IniFormat);
        host.annotations->loadSettings(settings, "EcgReviewWindow");
        EXPECT_TRUE(host.sort->isChecked());
        EXPECT_EQ(host.viewTexts(), QStringList({ "A", "b" }));
        EXPECT_FALSE(host.w.btnPredefinedUp->isEnabled());
        // Added while sorting is on, to show that the saved list keeps the user's order b, A and
        // then the new phrase, not the sorted one.
        host.annotations->addPhrase();
        host.annotations->saveSettings(settings, "ReviewWindow");
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.value("ReviewWindow/PredefinedConclusionList").toStringList(),
        QStringList({ "b", "A", "Enter conclusion" }));
    EXPECT_TRUE(settings.value("ReviewWindow/PredefinedConclusionListAlphaSort").toBool());
    // The group that was loaded from must remain as it was, without the added phrase.
    EXPECT_EQ(settings.value("EcgReviewWindow/PredefinedConclusionList").toStringList(),
        QStringList({ "b", "A" }));
}
