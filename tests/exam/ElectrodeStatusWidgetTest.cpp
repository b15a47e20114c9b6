/*
 * Tests a panel of nine electrode labels whose style sheets carry the state: red for an electrode
 * reported off, green otherwise. The first test sets states directly; the second goes through the
 * static refresh, which makes the panel on demand in the caller's pointer, then shows, recolours
 * or hides it by what the off set holds at each tick. The last looks for cut texts in both
 * languages. Each window is declared before its panel, so a stack panel is destroyed first, while
 * the one refresh makes is the window's child.
 */
#include "ElectrodeStatusWidget.h"

#include "TCutTexts.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

const char* const kNine[] = { "LA", "LL", "RA", "V1", "V2", "V3", "V4", "V5", "V6" };

// Dereferences the label unchecked, so the name must be one the panel has.
QString colorOf(const ElectrodeStatusWidget& panel, const char* name)
{
    return panel.label(name)->styleSheet();
}

} // namespace

TEST(ElectrodeStatusWidget, ShowsEachElectrodeInItsColour)
{
    QWidget window;
    ElectrodeStatusWidget panel(&window);
    EXPECT_EQ(panel.size(), QSize(151, 131));
    for (const char* name : kNine) {
        ASSERT_NE(panel.label(name), nullptr) << name;
        EXPECT_EQ(panel.label(name)->text(), name);
        EXPECT_EQ(colorOf(panel, name), "color: green") << name;
    }
    EXPECT_TRUE(panel.showEnabled());

    panel.setElectrodeStatus("V3", true);
    for (const char* name : kNine)
        EXPECT_EQ(colorOf(panel, name), std::string(name) == "V3" ? "color: red" : "color: green")
            << name;
    panel.setElectrodeStatus("V3", false);
    EXPECT_EQ(colorOf(panel, "V3"), "color: green");

    // Neither name has a label here: both calls must be ignored and leave the nine colours as they
    // were.
    panel.setElectrodeStatus("CM5", true);
    panel.setElectrodeStatus("", true);
    for (const char* name : kNine)
        EXPECT_EQ(colorOf(panel, name), "color: green") << name;
}

// The one-second tick of a monitor window, and "x" that hides the panel for good.
TEST(ElectrodeStatusWidget, FollowsTheTicksUntilHiddenForGood)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    ElectrodeStatusWidget* panel = nullptr;
    std::set<std::string> off;
    // Both lambdas capture by reference, so assigning off changes what the next tick sees, and
    // refresh can fill in panel.
    auto isOff = [&off](const char* name) { return off.count(name) > 0; };
    auto tick = [&] { ElectrodeStatusWidget::refresh(&window, panel, !off.empty(), isOff); };

    tick();
    EXPECT_EQ(panel, nullptr) << "nothing off, nothing made";

    off = { "LA", "V6" };
    tick();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parent(), &window);
    // x is 639, which leaves 10 pixels between the panel and the window's right edge.
    EXPECT_EQ(panel->pos(), QPoint(800 - 151 - 10, 10));
    EXPECT_FALSE(panel->isVisible()) << "the first tick only places it";

    tick();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(colorOf(*panel, "LA"), "color: red");
    EXPECT_EQ(colorOf(*panel, "V6"), "color: red");
    EXPECT_EQ(colorOf(*panel, "RA"), "color: green");

    off = { "RA" };
    tick();
    EXPECT_EQ(colorOf(*panel, "LA"), "color: green");
    EXPECT_EQ(colorOf(*panel, "RA"), "color: red");

    off.clear();
    ElectrodeStatusWidget* const made = panel;
    tick();
    EXPECT_FALSE(panel->isVisible());
    off = { "V1" };
    // One tick is enough this time, since the panel already exists and has its place.
    tick();
    EXPECT_EQ(panel, made) << "made once";
    EXPECT_TRUE(panel->isVisible());

    QPushButton* hide = panel->findChild<QPushButton*>("btnHide");
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->text(), "x");
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->showEnabled());
    // The empty set in the middle matters: electrodes going from none off to off again must not
    // bring the panel back.
    for (const auto& next : { std::set<std::string> { "V2" }, std::set<std::string> {},
             std::set<std::string> { "LL", "V4" } }) {
        off = next;
        tick();
        EXPECT_FALSE(panel->isVisible());
    }
}

// Its fixed size, under the program's style, cuts no text that a tooltip
// does not show whole, in either language.
TEST(ElectrodeStatusWidget, NoTextIsCutWithoutItsTooltip)
{
    const TProgramStyle style;
    for (bool spanish : { false, true }) {
        SCOPED_TRACE(spanish ? "es" : "en");
        QTranslator translator;
        if (spanish) {
            ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
            // Installed before the panel is made, so texts looked up in its constructor are
            // already Spanish.
            QCoreApplication::installTranslator(&translator);
        }
        QWidget window;
        ElectrodeStatusWidget panel(&window);
        window.resize(400, 300);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(cutTextsWithoutTooltip(&panel), "");
        // Enlarged, for a person to look at.
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            panel.grab()
                .scaled(panel.size() * 3)
                .save(QString("%1/electrodes-%2.png").arg(folder, spanish ? "es" : "en"));
        // In the English pass nothing was installed, and the call does nothing.
        QCoreApplication::removeTranslator(&translator);
    }
}
