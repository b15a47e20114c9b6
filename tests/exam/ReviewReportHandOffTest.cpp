// What each review hands to the report dialog: the dialog opens on the traces
// as the review shows them (start time, filters, speed, gain, lead order and,
// for a stress test, the ST lead), so the page printed is the one reviewed.
#include "EcgReviewWindow.h"
#include "QPlotGraphic.h"
#include "QSignalBrowseDisplay.h"
#include "ReportDialog.h"
#include "StressReviewWindow.h"
#include "StressStudyFixture.h"
#include "TDisplayMenuChoice.h"
#include "TModalPoller.h"
#include "TReviewStudyKit.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The trace choices made in a review, each away from the dialog's own form
// in at least one case: the buttons clicked and the display menu's entries.
struct TTraces
{
    const char* name;
    const char* speedButton; // clicked in the review, and expected on in the dialog
    const char* ampButton;
    std::vector<const char*> filtersClicked; // toggled off in the review (all start on)
    bool hexaxial;
};

const TTraces kTraces[] = {
    { "slow, small, mains and baseline off, hexaxial", "btnSpeed12", "btnAmp5",
        { "btnFilterNotch", "btnFilterBaseline" }, true },
    { "fast, large, low-pass off, standard order", "btnSpeed50", "btnAmp20", { "btnFilterLowpass" },
        false },
};

template <class T> T* named(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void chooseTraces(QWidget* review, const TTraces& traces)
{
    named<QPushButton>(review, traces.speedButton)->click();
    named<QPushButton>(review, traces.ampButton)->click();
    for (const char* filter : traces.filtersClicked)
        named<QPushButton>(review, filter)->click();
    if (traces.hexaxial)
        chooseFromDisplayMenu(review, named<QWidget>(review, "ecgDisplay1"), { "Hexaxial order" });
}

// What the dialog shows on its trace page.
struct TDialogTraces
{
    bool seen = false;
    bool notch = false, lowpass = false, baseline = false;
    std::string speedButton, ampButton;
    bool hexaxial = false;
    std::string stLead;
    std::string startTime;
};

std::string checkedOf(QDialog* dialog, std::initializer_list<const char*> buttons)
{
    std::string checked;
    for (const char* name : buttons)
        if (named<QAbstractButton>(dialog, name)->isChecked())
            checked += (checked.empty() ? "" : "+") + std::string(name);
    return checked;
}

// Clicks Report in the review and reads the dialog before closing it.
TDialogTraces openReport(QWidget* review)
{
    TDialogTraces seen;
    TModalPoller modals;
    modals.whenModal<ReportDialog>([&seen](ReportDialog* dialog) {
        seen.seen = true;
        seen.notch = named<QAbstractButton>(dialog, "btnFilterNotch")->isChecked();
        seen.lowpass = named<QAbstractButton>(dialog, "btnFilterLowpass")->isChecked();
        seen.baseline = named<QAbstractButton>(dialog, "btnFilterBaseline")->isChecked();
        seen.speedButton = checkedOf(dialog, { "btnSpeed12", "btnSpeed25", "btnSpeed50" });
        seen.ampButton = checkedOf(dialog, { "btnAmp5", "btnAmp10", "btnAmp20" });
        seen.hexaxial = named<QAbstractButton>(dialog, "chkHexaxialOrder")->isChecked();
        if (auto* lead = dialog->findChild<QComboBox*>("cboSTLead"))
            seen.stLead = lead->currentText().toStdString();
        if (auto* start = dialog->findChild<QLineEdit*>("txtStartTime"))
            seen.startTime = start->text().toStdString();
        named<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Close)->click();
    });
    named<QPushButton>(review, "btnReport")->click();
    return seen;
}

void expectTraces(const TDialogTraces& seen, const TTraces& traces)
{
    ASSERT_TRUE(seen.seen);
    auto clicked = [&traces](const char* filter) {
        for (const char* name : traces.filtersClicked)
            if (std::string(name) == filter)
                return true;
        return false;
    };
    EXPECT_EQ(seen.notch, !clicked("btnFilterNotch"));
    EXPECT_EQ(seen.lowpass, !clicked("btnFilterLowpass"));
    EXPECT_EQ(seen.baseline, !clicked("btnFilterBaseline"));
    EXPECT_EQ(seen.speedButton, traces.speedButton);
    EXPECT_EQ(seen.ampButton, traces.ampButton);
    EXPECT_EQ(seen.hexaxial, traces.hexaxial);
}

// Right-clicks the ST plot and picks the lead from its menu.
void chooseStLead(StressReviewWindow& review, const QString& lead)
{
    auto* plot = named<QPlotGraphic>(&review, "graphicST");
    QMetaObject::invokeMethod(plot, "customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
    QMenu* menu = nullptr;
    for (QMenu* child : review.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->title() == QLatin1String("ST lead"))
            menu = child;
    ASSERT_NE(menu, nullptr);
    QAction* entry = displayMenuEntry(menu, lead);
    ASSERT_NE(entry, nullptr) << lead.toStdString();
    entry->trigger();
    menu->hide();
}

} // namespace

TEST(ReviewReportHandOff, TheStressReviewHandsOverItsTracesAndStLead)
{
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    QSettings().clear();
    TLocalStudyStorage store(dir.filePath("root"));
    studyStorage = &store;
    const int id = stressfixture::writeRecordedStudy(&store, stressfixture::treadmill(30.0), 30.0);
    const char* stLeads[] = { "V2", "CM5" };
    for (int i = 0; i < 2; ++i) {
        const TTraces& traces = kTraces[i];
        SCOPED_TRACE(traces.name);
        QSettings().clear(); // the review keeps its lead order for the next one
        TStudy* study = store.openStudy(id);
        ASSERT_NE(study, nullptr);
        {
            StressReviewWindow review(nullptr, study);
            review.resize(1280, 800);
            review.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
            chooseTraces(&review, traces);
            chooseStLead(review, stLeads[i]);
            const TDialogTraces seen = openReport(&review);
            expectTraces(seen, traces);
            EXPECT_EQ(seen.stLead, stLeads[i]);
        }
        store.closeStudy(study);
    }
    studyStorage = nullptr;
}

TEST(ReviewReportHandOff, TheRestingReviewHandsOverItsPageAndTraces)
{
    const int startSteps[] = { 1537, 781 }; // the scroll bar's 0.01 s steps
    const char* shown[] = { "00:15.3", "00:07.8" };
    for (int i = 0; i < 2; ++i) {
        const TTraces& traces = kTraces[i];
        SCOPED_TRACE(traces.name);
        TReviewStudyKit kit;
        ASSERT_TRUE(kit.createDemo(60));
        EcgReviewWindow review(nullptr, kit.study);
        review.resize(1400, 800);
        review.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
        chooseTraces(&review, traces);
        // Scrolled to the page to print, as the user drags the bar.
        auto* browser = named<QSignalBrowseDisplay>(&review, "ecgDisplay1");
        browser->scrollBar()->setValue(startSteps[i]);
        ASSERT_NEAR(browser->startTime(), startSteps[i] * 0.01, 1e-9);
        const TDialogTraces seen = openReport(&review);
        expectTraces(seen, traces);
        EXPECT_EQ(seen.startTime, shown[i]);
    }
}
