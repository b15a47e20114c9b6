/*
 * Drives the blood pressure dialog through its own widgets and checks which readings enable OK,
 * how the focus moves, and what accepting or rejecting leaves behind. A test first builds a kit
 * that points QSettings at a temporary folder, then builds the dialog, because the dialog reads
 * its remembered print box from there. Widgets are found by object name, filled by text or key
 * events, and judged by the button state, the dialog's public fields and the stored setting. The
 * stored setting is the one thing that passes from one dialog to the next within a test.
 */
#include "BPDialog.h"

#include "TCutTexts.h"
#include "TFailingSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Settings in a temporary folder, never the user's.
struct TBPDialogKit
{
    // Removed with the kit. The kit is declared before the dialogs of its test, so it is destroyed
    // after them and the folder outlives their last write.
    QTemporaryDir dir;
    TBPDialogKit()
    {
        // setPath() only affects QSettings objects created later, so the kit must exist before the
        // first dialog.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        QSettings().clear();
    }
};

// These lookups match both type and object name and give null when either differs, so the names in
// the form are part of what the tests rely on.
QLineEdit* sbp(BPDialog& d)
{
    return d.findChild<QLineEdit*>("txtSBP");
}
QLineEdit* dbp(BPDialog& d)
{
    return d.findChild<QLineEdit*>("txtDBP");
}
QCheckBox* printBox(BPDialog& d)
{
    return d.findChild<QCheckBox*>("chkPrint");
}
// Asked for by its standard role, not by its label, which changes with the language.
QPushButton* ok(BPDialog& d)
{
    return d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

// hasFocus() is true only in the active window, so the focus tests wait for activation here. A
// failed assertion ends this helper, not the test that called it.
void showAndFocus(BPDialog& d)
{
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
}

} // namespace

TEST(BPDialog, FormAsBuilt)
{
    TBPDialogKit kit;
    BPDialog d("Exercise 2\n5.4 km/h / 14.0 %", nullptr);
    EXPECT_EQ(d.windowTitle(), "Enter BP");
    EXPECT_EQ(d.minimumSize(), QSize(191, 191));
    // Equal minimum and maximum leave the window a single possible size.
    EXPECT_EQ(d.maximumSize(), QSize(191, 191));
    EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(d.findChild<QLabel*>("lblStageInfo")->text(), "Stage: Exercise 2\n5.4 km/h / 14.0 %");
    // In a Qt mask 0 is an optional digit and 9 a required one, so the field holds three digits at
    // most.
    EXPECT_EQ(sbp(d)->inputMask(), "099");
    EXPECT_FALSE(ok(d)->isEnabled());
    EXPECT_FALSE(printBox(d)->isChecked());
    EXPECT_EQ(d.systolic, 0);
    EXPECT_EQ(d.diastolic, 0);
}

TEST(BPDialog, OkOnlyForAPlausibleReading)
{
    TBPDialogKit kit;
    struct Case
    {
        const char* sbp;
        const char* dbp;
        bool enabled;
    };
    // OK needs both values above zero, the systolic strictly above the diastolic and no more than
    // 300. 80/80 pins the strict comparison, 300 and 301 the upper limit, and 2/1 shows that there
    // is no higher lower limit.
    const Case cases[] = {
        { "120", "80", true },
        { "80", "120", false },
        { "80", "80", false },
        { "0", "60", false },
        { "120", "0", false },
        { "", "80", false },
        { "120", "", false },
        { "2", "1", true },
        { "300", "120", true },
        { "301", "120", false }, // a slip such as 999/998
        { "999", "998", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sbp) + "/" + c.dbp);
        BPDialog d("Rest", nullptr);
        sbp(d)->setText(c.sbp);
        dbp(d)->setText(c.dbp);
        EXPECT_EQ(ok(d)->isEnabled(), c.enabled);
    }
}

TEST(BPDialog, FocusJumpsOnceTheSystolicReaches36)
{
    TBPDialogKit kit;
    struct Case
    {
        const char* keys;
        int jumpAfter; // digits typed when the focus moved; 0: never
    };
    // 120 passes through 1 and 12, both under 36, and jumps at the third digit; 90 jumps at the
    // second. 35 stays below the limit, but one more digit makes it 359 and the focus moves.
    const Case cases[] = { { "120", 3 }, { "90", 2 }, { "36", 2 }, { "35", 0 }, { "359", 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BPDialog d("Rest", nullptr);
        showAndFocus(d);
        ASSERT_TRUE(sbp(d)->hasFocus());
        int moved = 0;
        for (int i = 0; c.keys[i]; ++i) {
            QTest::keyClick(sbp(d), c.keys[i]);
            // Keeps the first move only; i counts from zero, so i + 1 is the number of digits
            // typed.
            if (!moved && dbp(d)->hasFocus())
                moved = i + 1;
        }
        EXPECT_EQ(moved, c.jumpAfter);
    }
    // Return hands over too, once the mask takes the value (two digits required).
    BPDialog d("Rest", nullptr);
    showAndFocus(d);
    sbp(d)->setText("120");
    // Puts the focus back whatever setText() did, so the move checked below can only come from
    // Return.
    sbp(d)->setFocus();
    QTest::keyClick(sbp(d), Qt::Key_Return);
    EXPECT_TRUE(dbp(d)->hasFocus());
}

TEST(BPDialog, AFourthDigitCannotBeTyped)
{
    TBPDialogKit kit;
    BPDialog d("Rest", nullptr);
    showAndFocus(d);
    dbp(d)->setFocus();
    QTest::keyClicks(dbp(d), "1234");
    EXPECT_EQ(dbp(d)->text(), "123");
}

TEST(BPDialog, AcceptedValuesComeFirstAndThePrintBoxIsRemembered)
{
    TBPDialogKit kit;
    {
        BPDialog d("Rest", nullptr);
        sbp(d)->setText("120");
        dbp(d)->setText("80");
        printBox(d)->setChecked(true);
        int seen[2] = {};
        bool printSeen = false;
        // The slot runs while accepted() is being emitted, so it sees what a caller connected to
        // that signal would read. Values filled in after the signal would leave the zeros in seen.
        QObject::connect(&d, &QDialog::accepted, [&] {
            seen[0] = d.systolic;
            seen[1] = d.diastolic;
            printSeen = d.printRequested;
        });
        QTest::mouseClick(ok(d), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(seen[0], 120);
        EXPECT_EQ(seen[1], 80);
        EXPECT_TRUE(printSeen);
    }
    EXPECT_TRUE(QSettings().value("BPDialog/Print").toBool());
    {
        // A rejected dialog changes neither its values nor the setting.
        BPDialog d("Rest", nullptr);
        EXPECT_TRUE(printBox(d)->isChecked());
        sbp(d)->setText("130");
        dbp(d)->setText("85");
        printBox(d)->setChecked(false);
        d.reject();
        EXPECT_EQ(d.systolic, 0);
        EXPECT_FALSE(d.printRequested);
    }
    EXPECT_TRUE(QSettings().value("BPDialog/Print").toBool());
    // A third dialog shows that the unticked box of the rejected one was not carried over.
    BPDialog later("Rest", nullptr);
    EXPECT_TRUE(printBox(later)->isChecked());
}

// The dialog as the user sees it, in English and Spanish, left in
// $VX_PREVIEW_DIR when set.
TEST(BPDialog, PreviewInBothLanguages)
{
    const QString dir = qEnvironmentVariable("VX_PREVIEW_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VX_PREVIEW_DIR is not set";
    TBPDialogKit kit;
    QTranslator spanish;
    const bool haveSpanish = spanish.load(BUILD_ROOT "/app/VelmarixStressECG_es.qm");
    for (const char* language : { "en", "es" }) {
        if (QString(language) == "es") {
            if (!haveSpanish)
                break;
            QCoreApplication::installTranslator(&spanish);
        }
        // Built after the translator is installed, so that its texts are looked up in the Spanish
        // catalogue on the second pass.
        BPDialog d("Exercise 2\n4.0 km/h / 12 %", nullptr);
        sbp(d)->setText("120");
        dbp(d)->setText("80");
        showAndFocus(d);
        EXPECT_TRUE(d.grab().save(dir + QStringLiteral("/bpdialog_%1.png").arg(language)));
    }
    QCoreApplication::removeTranslator(&spanish);
}

// The remembered print box that cannot be written is reported.
TEST(BPDialog, ARememberedPrintBoxThatCannotBeWrittenIsReported)
{
    TBPDialogKit kit;
    TFailingSettings failing;
    BPDialog d("Rest", nullptr);
    sbp(d)->setText("120");
    dbp(d)->setText("80");
    printBox(d)->setChecked(true);
    QTest::mouseClick(ok(d), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.printRequested) << "the reading itself is kept";
    // One failed write gives exactly one report, and the dialog is still accepted.
    EXPECT_EQ(failing.reports, 1);
}

// Its fixed size cuts no text that a tooltip does not show whole, in either
// language.
TEST(BPDialog, NoTextIsCutWithoutItsTooltip)
{
    TBPDialogKit kit;
    const TProgramStyle style;
    for (bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        QTranslator translator;
        if (spanish) {
            ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
            QCoreApplication::installTranslator(&translator);
        }
        BPDialog d("Exercise 2\n5.4 km/h / 14.0 %", nullptr);
        d.show();
        // Lets the pending show and layout events run, so that the texts are measured at their
        // final sizes.
        QCoreApplication::processEvents();
        EXPECT_EQ(cutTextsWithoutTooltip(&d), "");
        QCoreApplication::removeTranslator(&translator);
    }
}
