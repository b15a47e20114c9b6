/*
 * Runs the loaders and the saver of a combo box's text list against real settings and a real
 * QComboBox. Most tests follow the same round trip: a list is stored under a key, a loader fills
 * the box, the user's input is imitated, the saver writes the list back, and the key is read
 * again. The settings key is the state shared by loader and saver, so each round begins by writing
 * or naming its own. Saving reads the items the box holds at that moment plus the text in its edit
 * line.
 */
#include "TComboSettings.h"

#include "DialogTestFixture.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStringListModel>

namespace {

// Reads the texts through the box's own interface, so it works whatever model is behind the box.
QStringList items(const QComboBox& combo)
{
    QStringList list;
    for (int i = 0; i < combo.count(); ++i)
        list << combo.itemText(i);
    return list;
}

class ComboSettingsTest : public DialogTest
{
};

} // namespace

TEST_F(ComboSettingsTest, NeverWrittenKeyGivesAnEmptyBox)
{
    QDialog dialog;
    auto* combo = new QComboBox(&dialog);
    combo->setEditable(true);
    QSettings settings;
    loadComboList(settings, "StudyDialog/CityList", combo);
    EXPECT_EQ(combo->count(), 0);
    // An editable box could still show text without having items, so both are checked.
    EXPECT_EQ(combo->currentText(), QString());
    // The model lives with the dialog, as the saver reads it back.
    EXPECT_EQ(combo->model()->parent(), &dialog);
}

TEST_F(ComboSettingsTest, SavesTrimmedNewTextsOnlyAndKeepsEverythingElse)
{
    // One round trip: stored goes in, shown is what the box lists, typed goes into the edit line
    // and saved is what the key holds afterwards.
    struct Case
    {
        const char* name;
        // Chooses the loader: loadComboList sorts, loadComboFromSettings keeps the stored order.
        bool sorted;
        QStringList stored;
        QStringList shown;
        QString typed;
        QStringList saved;
    };
    const Case cases[] = {
        { "sorted ignoring case, new text at the end", true, { "b", "A", "c" }, { "A", "b", "c" },
            "  Zeta  ", { "A", "b", "c", "Zeta" } },
        { "stored order kept", false, { "b", "A", "c" }, { "b", "A", "c" }, "d",
            { "b", "A", "c", "d" } },
        { "the same name adds nothing", false, { "Ana" }, { "Ana" }, " Ana", { "Ana" } },
        { "other capitals are another name", false, { "Ana" }, { "Ana" }, "ANA", { "Ana", "ANA" } },
        { "blanks add nothing", false, { "Ana" }, { "Ana" }, "   ", { "Ana" } },
        { "duplicates and order stay", true, { "x", "x", "B" }, { "B", "x", "x" }, "",
            { "B", "x", "x" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        // Overwrites what the case before left under the same key.
        settings.setValue("Test/List", c.stored);
        QDialog dialog;
        auto* combo = new QComboBox(&dialog);
        combo->setEditable(true);
        if (c.sorted)
            loadComboList(settings, "Test/List", combo);
        else
            loadComboFromSettings(settings, "Test/List", combo);
        EXPECT_EQ(items(*combo), c.shown);
        // After loading no item is selected. If the first one were, its text would stand in the
        // edit line as if the user had entered it.
        EXPECT_EQ(combo->currentText(), QString());
        // On an editable box this only sets the edit line and adds no item, so the saver has to
        // pick the text up itself.
        combo->setCurrentText(c.typed);
        saveComboToSettings(settings, "Test/List", combo);
        EXPECT_EQ(settings.value("Test/List").toStringList(), c.saved);
        EXPECT_EQ(combo->currentText(), c.typed); // the box itself is not changed
    }
}

TEST_F(ComboSettingsTest, ItemsAddedWhileOpenAreSaved)
{
    QSettings settings;
    settings.setValue("Test/List", QStringList { "Ana" });
    QDialog dialog;
    auto* combo = new QComboBox(&dialog);
    combo->setEditable(true);
    loadComboFromSettings(settings, "Test/List", combo);
    combo->addItem("Luis");
    // A repeated item is kept: only the text of the edit line is compared with the list, the items
    // are not compared with each other.
    combo->addItem("Ana");
    // Typed and confirmed with Enter: the box inserts it into its model.
    combo->lineEdit()->setFocus();
    QTest::keyClicks(combo->lineEdit(), "Eva");
    // After Return "Eva" is both an item and the text in the edit line. It must be saved once,
    // which holds because typed text equal to an item adds nothing.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    saveComboToSettings(settings, "Test/List", combo);
    EXPECT_EQ(
        settings.value("Test/List").toStringList(), (QStringList { "Ana", "Luis", "Ana", "Eva" }));
}

TEST_F(ComboSettingsTest, SaverWorksWithAnyModel)
{
    QSettings settings;
    QComboBox plain; // its own item model, never filled by a loader
    plain.setEditable(true);
    plain.addItems({ "one", "two" });
    ASSERT_EQ(qobject_cast<QStringListModel*>(plain.model()), nullptr);
    plain.setCurrentText("three");
    saveComboToSettings(settings, "Test/Plain", &plain);
    EXPECT_EQ(settings.value("Test/Plain").toStringList(), (QStringList { "one", "two", "three" }));

    // No items and no current text: the saver must write a list without entries, not one holding
    // an empty string.
    QComboBox empty;
    saveComboToSettings(settings, "Test/Empty", &empty);
    EXPECT_EQ(settings.value("Test/Empty").toStringList(), QStringList());
}
