/*
 * Drives the protocol editor as a user would, through its named widgets, and reads the outcome
 * from the stage tree and from the protocol it returns. Each test opens a dialog on a protocol of
 * its own, changes stages or cells, and either accepts or rejects it. The dialog enables some
 * controls from a timer, so checks on those wait with the event loop running, while cell edits are
 * checked at once. Settings matter too, since the workload unit comes from them; the base fixture
 * clears them before each test.
 */
#include "ProtocolDialog.h"

#include "DialogTestFixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Appends one stage per phase with durations of 60, 120, 180 s and so on, so a stage can be
// recognised by its duration after rows have moved. The name is filled in because OK depends on
// it.
TProtocol protocolOf(int type, std::initializer_list<int> phases)
{
    TProtocol p;
    p.m_name = "Test";
    p.setType(type);
    double seconds = 60.0;
    for (int phase : phases) {
        TStage& s = p.insertStage(p.stageCount());
        s.setPhase(phase);
        s.setDuration(seconds);
        seconds += 60.0;
    }
    return p;
}

class ProtocolDialogTest : public DialogTest
{
protected:
    // Opening again destroys the previous dialog, so widget and item pointers taken from it are no
    // longer valid. The protocol is passed by value, and the caller's copy stays as it was.
    ProtocolDialog* open(TProtocol protocol)
    {
        m_dialog = std::make_unique<ProtocolDialog>(nullptr, std::move(protocol));
        m_dialog->show();
        return m_dialog.get();
    }

    // A name that is not found records a failure but still returns null, so it must match the
    // widget's object name exactly.
    template <typename T> T* field(const char* name) { return child<T>(m_dialog.get(), name); }
    QTreeWidget* tree() { return field<QTreeWidget>("treeStages"); }
    QPushButton* okButton()
    {
        return field<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok);
    }

    // The controls follow the protocol on the dialog's own timer.
    bool okBecomes(bool enabled)
    {
        // Polls for up to 5 s and lets events through, which the dialog's timer needs in order to
        // fire. It returns as soon as the state matches.
        return QTest::qWaitFor([&] { return okButton()->isEnabled() == enabled; }, 5000);
    }

    void append(int phase)
    {
        // The phase number doubles as the index in the combo box, so its entries must be in the
        // order of the TStage phases.
        field<QComboBox>("cboPhase")->setCurrentIndex(phase);
        field<QPushButton>("btnAppend")->click();
    }

    // What the in-place editor hands over when the user confirms a cell.
    QString edit(int row, int column, const QString& text)
    {
        QTreeWidgetItem* item = tree()->topLevelItem(row);
        item->setText(column, text);
        // The row is looked up again rather than read from the old item, since a refill of the
        // tree replaces its items.
        return tree()->topLevelItem(row)->text(column);
    }

    // Many tests use protocols the OK rule would refuse, and click() does nothing on a disabled
    // button, hence the forced enabling. The click follows directly, before the timer can disable
    // the button again.
    TProtocol accepted()
    {
        okButton()->setEnabled(true); // the rule is tested on its own
        okButton()->click();
        return m_dialog->protocol();
    }

    std::unique_ptr<ProtocolDialog> m_dialog;
};

} // namespace

TEST_F(ProtocolDialogTest, OkNeedsANameAndRestExerciseRecovery)
{
    const int R = TStage::Rest, E = TStage::Exercise, C = TStage::Recovery;
    struct Case
    {
        const char* name;
        std::vector<int> phases;
        bool valid;
    };
    // Together the cases fix the order: a single rest stage first, then at least one exercise
    // stage, then one or more recovery stages to the end.
    const Case cases[] = {
        { "rest, two exercise, recovery", { R, E, E, C }, true },
        { "several recovery stages", { R, E, C, C, C }, true },
        { "no recovery", { R, E, E }, false },
        { "two rest stages", { R, R, E, C }, false },
        { "ends with exercise", { R, E, C, E }, false },
        { "no exercise", { R, C }, false },
        { "no rest", { E, C }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(TProtocol());
        // With the name given, only the order of the phases decides about OK.
        field<QLineEdit>("txtProtocolName")->setText("Mine");
        for (int phase : c.phases)
            append(phase);
        EXPECT_TRUE(okBecomes(c.valid));
    }

    // A valid protocol loses OK without its last recovery stage or its name.
    open(protocolOf(TProtocol::Treadmill, { R, E, E, C }));
    EXPECT_TRUE(okBecomes(true));
    // Row 3 is the only recovery stage, so deleting it breaks the rule and appending another
    // restores it.
    tree()->setCurrentItem(tree()->topLevelItem(3));
    field<QPushButton>("btnDelete")->click();
    EXPECT_TRUE(okBecomes(false));
    append(C);
    EXPECT_TRUE(okBecomes(true));
    // A name of blanks alone counts as no name.
    field<QLineEdit>("txtProtocolName")->setText("   ");
    EXPECT_TRUE(okBecomes(false));
}

TEST_F(ProtocolDialogTest, LabelsAndColumnsFollowTheType)
{
    const int R = TStage::Rest, E = TStage::Exercise, C = TStage::Recovery;
    // Stage 1 gets the second duration, 120 s, shown as "02:00".
    TProtocol treadmill = protocolOf(TProtocol::Treadmill, { R, E, E, C });
    treadmill.stage(1).setValue("speed", 2.7, "km/h");
    treadmill.stage(1).setValue("incline", 10, "%");
    open(treadmill);
    QTreeWidgetItem* header = tree()->headerItem();
    ASSERT_EQ(tree()->columnCount(), 5);
    EXPECT_EQ(header->text(2), "Speed");
    EXPECT_EQ(header->text(3), "Incline");
    const QStringList labels = { "Rest 1", "Exercise 1", "Exercise 2", "Recovery 1" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tree()->topLevelItem(i)->text(0), labels[i]);
    EXPECT_EQ(tree()->topLevelItem(1)->text(1), "02:00");
    EXPECT_EQ(tree()->topLevelItem(1)->text(2), "2.7 km/h");
    EXPECT_EQ(tree()->topLevelItem(1)->text(3), "10.0 %");
    EXPECT_EQ(tree()->topLevelItem(0)->text(2), "0.0 km/h"); // no value stored

    open(protocolOf(TProtocol::Pharmacologic, { R, E, C }));
    // The entry for this type is at index 2. Its dose is shown without decimals or unit, unlike
    // the treadmill's loads.
    EXPECT_EQ(field<QComboBox>("cboProtocolType")->currentIndex(), 2);
    EXPECT_EQ(tree()->columnCount(), 4);
    EXPECT_EQ(tree()->headerItem()->text(2), "Dose");
    EXPECT_EQ(tree()->topLevelItem(0)->text(2), "0");
}

TEST_F(ProtocolDialogTest, TypeCanBeChosenOnlyWithoutStages)
{
    open(TProtocol());
    auto* type = field<QComboBox>("cboProtocolType");
    EXPECT_TRUE(QTest::qWaitFor([&] { return type->isEnabled(); }, 5000));
    // The heading changes at once, while the type box itself is locked and released by the timer,
    // which is why the checks around it wait.
    type->setCurrentIndex(1);
    EXPECT_EQ(tree()->headerItem()->text(2), "Workload");
    append(TStage::Rest);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !type->isEnabled(); }, 5000));
    EXPECT_EQ(tree()->topLevelItem(0)->text(2), "0.0 kgm/min");
    tree()->setCurrentItem(tree()->topLevelItem(0));
    // Removing the last stage frees the type again.
    field<QPushButton>("btnDelete")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return type->isEnabled(); }, 5000));
    type->setCurrentIndex(2);
    EXPECT_EQ(accepted().type(), TProtocol::Pharmacologic);
}

TEST_F(ProtocolDialogTest, DurationsAsTyped)
{
    // A number without a colon means minutes, so "5" is 300 s. Letters before the time are
    // skipped, and seconds above 59, zero, negative and empty entries leave the stage at 60 s.
    struct Case
    {
        const char* typed;
        double seconds;
        const char* shown;
    };
    // The stage starts at 60 s; what cannot be read keeps it.
    const Case cases[] = {
        { "3:30", 210, "03:30" },
        { "5", 300, "05:00" },
        { "abc1:05", 65, "01:05" },
        { "2:75", 60, "01:00" },
        { "0", 60, "01:00" },
        { "-5", 60, "01:00" },
        { "", 60, "01:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        open(protocolOf(TProtocol::Treadmill, { TStage::Rest }));
        // After a refused entry the cell must show the kept duration again, not the typed text.
        EXPECT_EQ(edit(0, 1, c.typed), c.shown);
        EXPECT_DOUBLE_EQ(accepted().stage(0).duration(), c.seconds);
    }
}

TEST_F(ProtocolDialogTest, LoadsAreReadWithCommaAndKeptWithinTheEquipment)
{
    // Loads are stored in watts, km/h, % or as a plain dose, whatever unit is shown. For the
    // ergometer 300 kgm/min / 6 = 50 W; 4800 is exactly the limit of 800 W, and 4806 is 801 W and
    // refused. A refused value keeps the old one, and 12.4 is stored in full although the dose
    // cell shows "12".
    struct Case
    {
        const char* name;
        int type;
        const char* units; // "Config/ErgometerWorkloadUnits", null when absent
        int column;
        const char* typed;
        const char* value;
        double stored; // in the stored unit
        const char* shown;
    };
    // Each stage starts at 2.5 km/h and 5 %, or 100 W, or dose 10.
    const Case cases[] = {
        { "kgm/min when the setting is absent", TProtocol::Ergometer, nullptr, 2, "300", "workload",
            50, "300.0 kgm/min" },
        { "watts when set", TProtocol::Ergometer, "watts", 2, "75", "workload", 75, "75.0 watts" },
        { "800 W in kgm/min", TProtocol::Ergometer, nullptr, 2, "4800", "workload", 800,
            "4800.0 kgm/min" },
        { "past 800 W", TProtocol::Ergometer, "watts", 2, "801", "workload", 100, "100.0 watts" },
        { "past 800 W in kgm/min", TProtocol::Ergometer, nullptr, 2, "4806", "workload", 100,
            "600.0 kgm/min" },
        { "decimal comma speed", TProtocol::Treadmill, nullptr, 2, "3,2", "speed", 3.2,
            "3.2 km/h" },
        { "99 km/h", TProtocol::Treadmill, nullptr, 2, "99", "speed", 2.5, "2.5 km/h" },
        { "negative speed", TProtocol::Treadmill, nullptr, 2, "-1", "speed", 2.5, "2.5 km/h" },
        { "not a number", TProtocol::Treadmill, nullptr, 2, "4km", "speed", 2.5, "2.5 km/h" },
        { "top incline", TProtocol::Treadmill, nullptr, 3, "20", "incline", 20, "20.0 %" },
        { "past the top incline", TProtocol::Treadmill, nullptr, 3, "20,5", "incline", 5, "5.0 %" },
        { "decimal comma dose", TProtocol::Pharmacologic, nullptr, 2, "12,4", "dose", 12.4, "12" },
        { "negative dose", TProtocol::Pharmacologic, nullptr, 2, "-3", "dose", 10, "10" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unit is set or removed before the dialog opens, and removed explicitly because an
        // earlier case may have left "watts" behind.
        QSettings settings;
        if (c.units)
            settings.setValue("Config/ErgometerWorkloadUnits", c.units);
        else
            settings.remove("Config/ErgometerWorkloadUnits");
        TProtocol p = protocolOf(c.type, { TStage::Rest });
        // Every stage gets all four loads, so the same setup serves each type and a refused entry
        // always has a known value to fall back to.
        p.stage(0).setValue("speed", 2.5, "km/h");
        p.stage(0).setValue("incline", 5, "%");
        p.stage(0).setValue("workload", 100, "watts");
        p.stage(0).setValue("dose", 10, "");
        open(p);
        EXPECT_EQ(edit(0, c.column, c.typed), c.shown);
        EXPECT_NEAR(accepted().stage(0).value(c.value, ""), c.stored, 1e-9);
    }

    // The shown unit: 100 W as kgm/min.
    QSettings().remove("Config/ErgometerWorkloadUnits");
    // The stored 100 W appear as 100 x 6 = 600 kgm/min without any edit.
    TProtocol p = protocolOf(TProtocol::Ergometer, { TStage::Rest });
    p.stage(0).setValue("workload", 100, "watts");
    open(p);
    EXPECT_EQ(tree()->topLevelItem(0)->text(2), "600.0 kgm/min");
}

TEST_F(ProtocolDialogTest, InsertCopiesTheCurrentStageWithTheChosenPhase)
{
    const int R = TStage::Rest, E = TStage::Exercise, C = TStage::Recovery;
    open(protocolOf(TProtocol::Treadmill, { R, E, E, C })); // 60, 120, 180, 240 s
    // Both buttons need a current row, and a newly opened dialog has none.
    EXPECT_FALSE(field<QPushButton>("btnInsert")->isEnabled());
    EXPECT_FALSE(field<QPushButton>("btnDelete")->isEnabled());
    tree()->setCurrentItem(tree()->topLevelItem(2));
    EXPECT_TRUE(field<QPushButton>("btnInsert")->isEnabled());
    field<QComboBox>("cboPhase")->setCurrentIndex(C);
    // The copy goes in before the current stage, which moves from row 2 to row 3. Both then last
    // 180 s and differ only in phase.
    field<QPushButton>("btnInsert")->click();
    // The refill drops the current row.
    EXPECT_EQ(tree()->currentItem(), nullptr);
    EXPECT_FALSE(field<QPushButton>("btnInsert")->isEnabled());
    ASSERT_EQ(tree()->topLevelItemCount(), 5);
    // Labels count within each phase from the top, so the former "Recovery 1" at the end becomes
    // "Recovery 2".
    EXPECT_EQ(tree()->topLevelItem(2)->text(0), "Recovery 1");
    EXPECT_EQ(tree()->topLevelItem(3)->text(0), "Exercise 2");
    EXPECT_EQ(tree()->topLevelItem(4)->text(0), "Recovery 2");
    const TProtocol p = accepted();
    EXPECT_EQ(p.stage(2).phase(), C);
    EXPECT_DOUBLE_EQ(p.stage(2).duration(), 180);
    EXPECT_EQ(p.stage(3).phase(), E);
    EXPECT_DOUBLE_EQ(p.stage(3).duration(), 180);
}

TEST_F(ProtocolDialogTest, KeysAndDoubleClickEditing)
{
    const int R = TStage::Rest, E = TStage::Exercise, C = TStage::Recovery;
    open(protocolOf(TProtocol::Treadmill, { R, E, C }));
    // Key presses and editor focus need an active window.
    QApplication::setActiveWindow(m_dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    tree()->setFocus();
    tree()->setCurrentItem(tree()->topLevelItem(1));
    // Removes the exercise stage, leaving rest and recovery. The Insert key below then puts an
    // exercise stage in front, so row 1 is the rest stage from there on.
    QTest::keyClick(tree(), Qt::Key_Delete);
    ASSERT_EQ(tree()->topLevelItemCount(), 2);
    tree()->setCurrentItem(tree()->topLevelItem(0));
    field<QComboBox>("cboPhase")->setCurrentIndex(E);
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_Insert);
    ASSERT_EQ(tree()->topLevelItemCount(), 3);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), "Exercise 1");

    // A double click opens an editor on the duration, none on the label.
    QWidget* viewport = tree()->viewport();
    // The item's rectangle supplies the row's height position, and the header the horizontal
    // position of the column.
    auto cellCentre = [&](int row, int column) {
        QRect r = tree()->visualItemRect(tree()->topLevelItem(row));
        const int x = tree()->header()->sectionViewportPosition(column)
            + tree()->header()->sectionSize(column) / 2;
        return QPoint(x, r.center().y());
    };
    doubleClick(viewport, cellCentre(1, 0));
    EXPECT_EQ(viewport->findChild<QLineEdit*>(), nullptr);
    doubleClick(viewport, cellCentre(1, 1));
    // The tree creates its in-place editor as a child of the viewport, so finding one there shows
    // that editing has begun.
    auto* editor = viewport->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The old text has to be selected so that typing replaces it instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "3:30");
    QTest::keyClick(editor, Qt::Key_Return); // the view commits from its event loop
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree()->topLevelItem(1)->text(1) == "03:30"; }, 5000));
    EXPECT_DOUBLE_EQ(accepted().stage(1).duration(), 210);
}

TEST_F(ProtocolDialogTest, CancelKeepsTheNameAndOkTakesItAsTyped)
{
    open(protocolOf(TProtocol::Treadmill, { TStage::Rest }));
    field<QLineEdit>("txtProtocolName")->setText("  Mine ");
    // Rejecting discards the typed name, and protocol() still returns the one the dialog was
    // opened with.
    m_dialog->reject();
    EXPECT_EQ(m_dialog->protocol().m_name, "Test");
    open(protocolOf(TProtocol::Treadmill, { TStage::Rest }));
    field<QLineEdit>("txtProtocolName")->setText("  Mine ");
    // Blanks around the name are kept; they matter only to the OK rule when there is nothing else.
    EXPECT_EQ(accepted().m_name, "  Mine ");
}
