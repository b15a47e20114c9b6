/*
 * Drives the protocol list dialog through its own widgets and checks the outcome twice: in the
 * rows shown and in what the protocol store returns. A test opens the dialog, arms a handler for
 * the modal window it expects, and only then clicks, because the checks after the click rely on
 * that window being finished. Where one window leads to another, the handler for the next is armed
 * from inside the current one, so nested lambdas read in the order in which the windows appear.
 */
#include "ProtocolListDialog.h"

#include "DialogTestFixture.h"
#include "ProtocolDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

namespace {

class ProtocolListDialogTest : public DialogTest
{
protected:
    // Uses show(), not exec(), so control returns to the test, which then works the buttons
    // itself.
    ProtocolListDialog* open()
    {
        m_dialog = std::make_unique<ProtocolListDialog>(nullptr);
        m_dialog->show();
        return m_dialog.get();
    }

    QListWidget* list() { return child<QListWidget>(m_dialog.get(), "listProtocols"); }
    void click(const char* button) { child<QPushButton>(m_dialog.get(), button)->click(); }

    // Copies the texts, so a result taken before an action can be compared with the rows after it.
    QStringList listed()
    {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i)
            names << list()->item(i)->text();
        return names;
    }

    // Fails when the name is missing or listed twice. The ASSERT leaves this helper only; the
    // calling test goes on.
    void select(const QString& name)
    {
        const auto found = list()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list()->setCurrentItem(found.front());
    }

    // Names the protocol in the open editor, gives it a valid stage list
    // when it has none, and confirms.
    static void nameAndAccept(ProtocolDialog* editor, const QString& name)
    {
        editor->findChild<QLineEdit*>("txtProtocolName")->setText(name);
        auto* phase = editor->findChild<QComboBox*>("cboPhase");
        auto* append = editor->findChild<QPushButton*>("btnAppend");
        if (editor->protocol().stageCount() == 0) {
            // The stage values serve directly as rows of cboPhase, so the combo box has to keep
            // the order of TStage. A new protocol ends up with these three stages, which is where
            // the expected count of 3 comes from; one that has stages keeps them.
            for (int p : { TStage::Rest, TStage::Exercise, TStage::Recovery }) {
                phase->setCurrentIndex(p);
                append->click();
            }
        }
        auto* ok = editor->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
        // A click on a disabled button is ignored, which would leave the modal editor open, so Ok
        // is awaited for up to five seconds.
        ASSERT_TRUE(QTest::qWaitFor([ok] { return ok->isEnabled(); }, 5000));
        ok->click();
    }

    // Answers the next message box; then is scheduled before the answer goes.
    static void answer(QMessageBox::StandardButton button, QString* text = nullptr,
        std::function<void()> then = {})
    {
        // Captured by value because the handler runs after answer() has returned. The string
        // behind text belongs to the caller and must live until the box has been answered.
        whenModal<QMessageBox>([button, text, then](QMessageBox* box) {
            if (text)
                *text = box->text();
            // The next window may come up as soon as this box closes, so its handler has to be
            // armed before the click.
            if (then)
                then();
            box->button(button)->click();
        });
    }

    // A missing protocol is recorded as a failure and a default one is returned, so the caller's
    // own checks still run.
    TProtocol stored(const char* name)
    {
        TProtocol p;
        EXPECT_TRUE(m_store->getProtocol(name, p)) << name;
        return p;
    }

    std::unique_ptr<ProtocolListDialog> m_dialog;
};

} // namespace

TEST_F(ProtocolListDialogTest, ListsNewAndCancelled)
{
    open();
    EXPECT_EQ(m_dialog->windowTitle(), "Stress test protocols");
    QStringList names;
    for (const std::string& n : m_store->protocolNames())
        names << QString::fromStdString(n);
    // Compares order as well as content: the rows have to follow the store.
    EXPECT_EQ(listed(), names);

    whenModal<ProtocolDialog>([](ProtocolDialog* editor) { nameAndAccept(editor, "Mine"); });
    click("btnNew");
    EXPECT_TRUE(listed().contains("Mine"));
    EXPECT_EQ(stored("Mine").stageCount(), 3);

    whenModal<ProtocolDialog>([](ProtocolDialog* editor) { editor->reject(); });
    click("btnNew");
    // The one extra row is Mine; the cancelled editor added none.
    EXPECT_EQ(listed().size(), names.size() + 1);
}

TEST_F(ProtocolListDialogTest, NewUnderAnExistingNameAsksFirst)
{
    open();
    const int bruceStages = stored("Bruce").stageCount();
    // No: back in the editor with the stages kept, saved under another name.
    QString question;
    whenModal<ProtocolDialog>([&question](ProtocolDialog* editor) {
        // Armed before nameAndAccept(), whose Ok click raises the question. The reopened editor
        // still has its 3 stages, so nameAndAccept() appends none there and only changes the name.
        answer(QMessageBox::No, &question, [] {
            whenModal<ProtocolDialog>([](ProtocolDialog* again) {
                EXPECT_EQ(again->protocol().stageCount(), 3);
                nameAndAccept(again, "Bruce 2");
            });
        });
        nameAndAccept(editor, "Bruce");
    });
    click("btnNew");
    EXPECT_EQ(question, "A protocol named Bruce exists. Replace it?");
    EXPECT_EQ(stored("Bruce").stageCount(), bruceStages);
    EXPECT_EQ(stored("Bruce 2").stageCount(), 3);

    // Yes replaces it.
    whenModal<ProtocolDialog>([](ProtocolDialog* editor) {
        answer(QMessageBox::Yes);
        nameAndAccept(editor, "Bruce");
    });
    click("btnNew");
    EXPECT_EQ(stored("Bruce").stageCount(), 3);

    // Other capitals or blanks are another name: nothing to ask.
    const int count = list()->count();
    // No answer is armed here, as no question is expected. Two more rows show that neither name
    // replaced Bruce.
    for (const char* name : { "BRUCE", " Bruce" }) {
        whenModal<ProtocolDialog>([name](ProtocolDialog* editor) { nameAndAccept(editor, name); });
        click("btnNew");
    }
    EXPECT_EQ(list()->count(), count + 2);
}

TEST_F(ProtocolListDialogTest, EditSavesAndARenameMakesACopy)
{
    open();
    select("Who");
    whenModal<ProtocolDialog>([](ProtocolDialog* editor) {
        EXPECT_EQ(editor->findChild<QLineEdit*>("txtProtocolName")->text(), "Who");
        EXPECT_EQ(editor->findChild<QComboBox*>("cboProtocolType")->currentIndex(), 1);
        nameAndAccept(editor, "Who (copia)");
    });
    // A double click edits as the button does.
    QListWidgetItem* item = list()->currentItem();
    // visualItemRect() gives viewport coordinates, so the double click goes to the viewport and
    // not to the list itself.
    doubleClick(list()->viewport(), list()->visualItemRect(item).center());
    EXPECT_TRUE(listed().contains("Who"));
    EXPECT_TRUE(listed().contains("Who (copia)"));
    EXPECT_EQ(stored("Who (copia)").stageCount(), stored("Who").stageCount());

    // Saving under its own name asks nothing.
    select("Who");
    whenModal<ProtocolDialog>([](ProtocolDialog* editor) {
        auto* tree = editor->findChild<QTreeWidget*>("treeStages");
        tree->setCurrentItem(tree->topLevelItem(1));
        editor->findChild<QPushButton*>("btnDelete")->click();
        nameAndAccept(editor, "Who");
    });
    // The handler above is armed but has not run yet, so this is still the count before the stage
    // is deleted.
    const int before = stored("Who").stageCount();
    click("btnEdit");
    EXPECT_EQ(stored("Who").stageCount(), before - 1);

    list()->setCurrentItem(nullptr);
    click("btnEdit"); // nothing current: nothing opens
}

TEST_F(ProtocolListDialogTest, DeleteAsks)
{
    open();
    select("Naughton");
    QString question;
    answer(QMessageBox::No, &question);
    click("btnDelete");
    EXPECT_EQ(question, "Remove protocol Naughton?");
    EXPECT_TRUE(listed().contains("Naughton"));
    select("Naughton");
    answer(QMessageBox::Yes);
    click("btnDelete");
    EXPECT_FALSE(listed().contains("Naughton"));
    TProtocol gone;
    EXPECT_FALSE(m_store->getProtocol("Naughton", gone));
}

TEST_F(ProtocolListDialogTest, ProtocolDeletedWhileListedIsReported)
{
    open();
    m_store->deleteProtocol("Bruce"); // by another dialog, say
    // Taken after the deletion in the store, yet Bruce is still listed: select() below needs
    // exactly one match.
    const QStringList before = listed();
    select("Bruce");
    QString text;
    bool editorOpened = false;
    answer(QMessageBox::Ok, &text);
    // Not expected to run. Should the editor open after all, it is closed again and the flag fails
    // the test.
    whenModal<ProtocolDialog>([&editorOpened](ProtocolDialog* editor) {
        editorOpened = true;
        editor->reject();
    });
    click("btnEdit");
    EXPECT_EQ(text, "Cannot load protocol");
    EXPECT_FALSE(editorOpened);
    EXPECT_EQ(listed(), before);
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(ProtocolListDialogTest, UnwritableProtocolFileIsReported)
{
    open();
    // A folder where the file should be: every write of the table fails.
    const QString file = root() + "/data/protocols.json";
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    QString text;
    whenModal<ProtocolDialog>([&text](ProtocolDialog* editor) {
        answer(QMessageBox::Ok, &text);
        nameAndAccept(editor, "Mine");
    });
    click("btnNew");
    EXPECT_EQ(text, "Cannot write protocol table");
    EXPECT_TRUE(listed().contains("Mine")); // the store holds it in memory

    select("Mine");
    // Both failures give the same message, so a text left from the first would hide a missing
    // second one.
    text.clear();
    // Two boxes in a row: the question is answered with Yes, and the write error that follows has
    // its handler armed just before that.
    answer(QMessageBox::Yes, nullptr, [&text] { answer(QMessageBox::Ok, &text); });
    click("btnDelete");
    EXPECT_EQ(text, "Cannot write protocol table");
    EXPECT_FALSE(listed().contains("Mine"));
}
