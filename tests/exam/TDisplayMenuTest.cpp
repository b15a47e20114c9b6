/*
 * Drives the display menu over real, shown display widgets and checks what a user would see: entry
 * texts and ticks, visible leads, row order, colours and stored preferences. A host struct builds
 * the two-display window, small helpers flatten a menu or a display into string lists, and the
 * tests compare those lists with expected ones. The usual path is to build a host from a channel
 * mask, optionally load settings, open the menu on one display, trigger an entry and read the
 * displays or a freshly opened menu. Ticks are read after opening again, because the menu is asked
 * for anew each time.
 */
#include "TDisplayMenu.h"

#include "DisplayColors.h"
#include "QSignalBrowseDisplay.h"
#include "QSignalMonitorDisplay.h"
#include "TAcqDevice.h"
#include "TFailingSettings.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList leadsOf(int mask)
{
    QStringList names;
    for (const std::string& name : acqMaskedChannelNames(mask, 14))
        names << QString::fromStdString(name);
    return names;
}

// The small stand-in for a monitor window: two live displays side by side,
// the menu over them and a settings group.
struct TMonitorHost
{
    // Display 0 is the limb display and display 1 the chest display; the order of the two
    // push_back calls fixes those indexes for every test. The window has to be shown, since
    // isVisible() on a child is false while its parent is hidden, whatever the menu did to it.
    explicit TMonitorHost(const QStringList& channels, TDisplayMenuVariant variant = {})
    {
        auto* layout = new QHBoxLayout(&window);
        limbs = new QSignalMonitorDisplay(&window);
        chest = new QSignalMonitorDisplay(&window);
        layout->addWidget(limbs);
        layout->addWidget(chest);
        std::vector<std::unique_ptr<TLeadDisplay>> displays;
        displays.push_back(std::make_unique<TLeadDisplayOf<QSignalMonitorDisplay>>(limbs));
        displays.push_back(std::make_unique<TLeadDisplayOf<QSignalMonitorDisplay>>(chest));
        menu = std::make_unique<TDisplayMenu>(&window, std::move(displays), std::move(variant));
        menu->setChannels(channels);
        window.resize(900, 400);
        window.show();
    }

    // A path with no file behind it is a valid argument: QSettings then holds no values and the
    // menu falls back to its defaults.
    void load(const QString& file)
    {
        QSettings settings(file, QSettings::IniFormat);
        menu->loadSettings(settings, "MonitorWindow");
    }
    // The local QSettings writes its pending values when it is destroyed, so the file is complete
    // by the time this returns and another host can load it.
    void save(const QString& file)
    {
        QSettings settings(file, QSettings::IniFormat);
        menu->saveSettings(settings, "MonitorWindow");
    }

    // Opens the menu as if that display had been right-clicked; the lead entries then apply to
    // that display. Call it again after a change rather than keep an old pointer, so that the
    // ticks are current.
    QMenu* open(int display) { return menu->showDisplayMenu(display, QPoint(100, 100)); }

    QWidget window;
    QSignalMonitorDisplay* limbs;
    QSignalMonitorDisplay* chest;
    std::unique_ptr<TDisplayMenu> menu; // before the window's children go
};

// Entries as "text", "text [x]" when ticked, "---" for a separator, ">title" for a submenu.
QStringList entries(QMenu* menu)
{
    QStringList out;
    // A submenu's own action is listed by title without looking at its ticks; pass the submenu
    // itself to see those.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            out << "---";
        else if (action->menu() != nullptr)
            out << ">" + action->menu()->title();
        else
            out << action->text() + (action->isChecked() ? " [x]" : "");
    }
    return out;
}

// Searches the top level only and compares the plain text, without the " [x]" that entries() adds.
// Entries of the colour submenu have to be looked up through schemeMenu(). Callers use the result
// at once, so the text must name an entry that the menu offers.
QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Takes the first submenu it meets, which is enough while "Color scheme" is the only one. A second
// submenu placed above it would be returned instead.
QMenu* schemeMenu(QMenu* menu)
{
    for (QAction* action : menu->actions())
        if (action->menu() != nullptr)
            return action->menu();
    return nullptr;
}

QStringList ticked(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out << name + " [x]";
    return out;
}

// Rows of the limb display from the top, "-" marking an inverted lead.
QStringList limbRows(const TDisplayMenu& menu, int rows)
{
    QStringList out;
    const TLeadDisplay* limbs = menu.display(0);
    for (int row = 0; row < rows; ++row) {
        // The row is turned into a channel index first, because inversion and name are both kept
        // by channel. In hexaxial order with all 14 leads, row 2 holds channel 3, which reads
        // "-aVR".
        const int c = limbs->channelAt(row);
        out << (limbs->isChannelInverted(c) ? "-" : "") + menu.channels().at(c);
    }
    return out;
}

// Walks the channels, not the rows, so the result is in channel order even when the display is
// drawn in hexaxial order.
QStringList shownOn(const TDisplayMenu& menu, int display)
{
    QStringList out;
    for (int c = 0; c < menu.channels().size(); ++c)
        if (menu.display(display)->isChannelVisible(c))
            out << menu.channels().at(c);
    return out;
}

// The expected colour comes from the scheme table itself, so changing a scheme's colours does not
// break these tests.
QColor schemeBackground(const QString& name)
{
    return colorSchemeTable().at(name).at(DisplayColor::Background);
}

} // namespace

TEST(TDisplayMenu, OffersTheEntriesTheChannelsAllow)
{
    const QStringList tail = { "Average beat [x]", ">Color scheme" };
    struct Case
    {
        const char* name;
        int mask;
        QStringList limbMenu; // opened from the first display
        bool secondShown;
    };
    const QStringList limb = ticked({ "I", "II", "III", "aVR", "aVL", "aVF" });
    const Case cases[] = {
        { "14 leads", -1,
            limb
                + QStringList { "V1", "V2", "V3", "V4", "V5", "V6", "CM5", "CR5", "---",
                    "Double panel [x]", "Hexaxial order" }
                + tail,
            true },
        { "7 leads", 0x7F, limb + QStringList { "V1 [x]", "---", "Hexaxial order" } + tail, false },
        { "6 leads", 0x3F, limb + QStringList { "---", "Hexaxial order" } + tail, false },
        { "5 leads", 0x1F, limb.mid(0, 5) + QStringList { "---" } + tail, false },
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMonitorHost host(leadsOf(c.mask));
        // Loading from a missing file applies the defaults, which is where the ticked "Average
        // beat" in the expected tail comes from.
        host.load(dir.filePath("none.ini"));
        QMenu* menu = host.open(0);
        EXPECT_EQ(menu->title(), "Show leads");
        EXPECT_EQ(entries(menu), c.limbMenu);
        EXPECT_EQ(host.chest->isVisible(), c.secondShown);
        EXPECT_EQ(entries(schemeMenu(menu)), QStringList({ "Black", "Blue", "Light" }))
            << "the generic menu ticks no scheme";
    }

    TMonitorHost host(leadsOf(-1));
    // The first 14 entries are the leads; cutting there leaves out the separator and the common
    // entries already compared above.
    const QStringList chest = entries(host.open(1)).mid(0, 14);
    EXPECT_EQ(chest,
        QStringList({ "I", "II", "III", "aVR", "aVL", "aVF" })
            + ticked({ "V1", "V2", "V3", "V4", "V5", "V6" }) + QStringList({ "CM5", "CR5" }));
}

// A lead entry changes only the display the menu was opened on, and the menu comes back so that
// several leads can be switched in a row.
TEST(TDisplayMenu, LeadEntriesSwitchTheClickedDisplayAndReopen)
{
    TMonitorHost host(leadsOf(-1));
    QMenu* menu = host.open(1);
    menu->popup(QPoint(100, 100));
    // trigger() does not close a menu the way a mouse click does, so the menu is hidden by hand.
    // Without this, the visibility check below would pass even if nothing reopened it.
    menu->hide(); // as after a click
    entry(menu, "CM5")->trigger();
    EXPECT_TRUE(menu->isVisible()) << "open again for the next lead";
    entry(menu, "V2")->trigger();
    // In the full 14-lead list, counted from 0, V2 is channel 7 and CM5 is channel 12.
    EXPECT_TRUE(host.menu->display(1)->isChannelVisible(12));
    EXPECT_FALSE(host.menu->display(1)->isChannelVisible(7));
    EXPECT_FALSE(host.menu->display(0)->isChannelVisible(12)) << "the other display is left alone";
    menu->hide();

    menu = host.open(1);
    EXPECT_EQ(entry(menu, "CM5")->text(), "CM5");
    EXPECT_TRUE(entry(menu, "CM5")->isChecked());
    EXPECT_FALSE(entry(menu, "V2")->isChecked());
    // The entry carries its channel index as data, so the action does not depend on the position
    // in the menu.
    EXPECT_EQ(entry(menu, "V2")->data().toInt(), 7);
}

TEST(TDisplayMenu, DoublePanelAndAverageBeatActOnBothDisplays)
{
    TMonitorHost host(leadsOf(-1));
    // Switching the double panel off keeps the display that was clicked and hides the other one,
    // so the outcome depends on the index given to open().
    entry(host.open(0), "Double panel")->trigger();
    EXPECT_FALSE(host.chest->isVisible());
    EXPECT_TRUE(host.limbs->isVisible());
    // Brings back the two-panel state by hand, so that the second half starts as the first did and
    // the menu has to hide the limb display this time.
    host.chest->show();
    entry(host.open(1), "Double panel")->trigger();
    EXPECT_FALSE(host.limbs->isVisible());
    EXPECT_TRUE(host.chest->isVisible());

    // The entry toggles, so a known starting state is needed; one trigger from the chest display
    // must then turn the average off on both.
    host.menu->setAverageBeatVisible(true);
    entry(host.open(1), "Average beat")->trigger();
    EXPECT_FALSE(host.menu->display(0)->isAverageBeatVisible());
    EXPECT_FALSE(host.menu->display(1)->isAverageBeatVisible());
    EXPECT_FALSE(entry(host.open(0), "Average beat")->isChecked());
}

// Leads by name: with the mask 0x1FFE (no lead I) an index rule would draw
// V1 with the limb leads and aVL upside down.
TEST(TDisplayMenu, PlacesAndOrdersLeadsByName)
{
    struct Case
    {
        const char* name;
        int mask;
        bool hexaxial;
        QStringList rows;
        QStringList limbs;
        QStringList chest;
    };
    const QStringList all = { "I", "II", "III", "aVR", "aVL", "aVF" };
    const QStringList v16 = { "V1", "V2", "V3", "V4", "V5", "V6" };
    // In the masks, 0x1FFE clears bit 0 (I) and bit 13 (CR5), while 0x3FB7 clears bit 3 (aVR) and
    // bit 6 (V1). Hexaxial order skips an absent lead and closes the gap, and only aVR is drawn
    // inverted.
    const Case cases[] = {
        { "14 leads", -1, false, all, all, v16 },
        { "14 leads, hexaxial", -1, true, { "aVL", "I", "-aVR", "II", "aVF", "III" }, all, v16 },
        { "no lead I", 0x1FFE, false, { "II", "III", "aVR", "aVL", "aVF" }, all.mid(1), v16 },
        { "no lead I, hexaxial", 0x1FFE, true, { "aVL", "-aVR", "II", "aVF", "III" }, all.mid(1),
            v16 },
        { "no V1 and aVR, hexaxial", 0x3FB7, true, { "aVL", "I", "II", "aVF", "III" },
            { "I", "II", "III", "aVL", "aVF" }, v16.mid(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMonitorHost host(leadsOf(c.mask));
        host.menu->setHexaxialOrder(c.hexaxial);
        EXPECT_EQ(limbRows(*host.menu, int(c.rows.size())), c.rows);
        EXPECT_EQ(shownOn(*host.menu, 0), c.limbs);
        EXPECT_EQ(shownOn(*host.menu, 1), c.chest);
        // The chest display must stay upright for every channel, including aVR, even while the
        // limb display draws that lead inverted.
        for (int ch = 0; ch < host.menu->channels().size(); ++ch)
            EXPECT_EQ(host.menu->display(1)->isChannelInverted(ch), false);
    }

    // Back from hexaxial: every lead upright in its own row again.
    TMonitorHost host(leadsOf(0x1FFE));
    // The order is set first so that triggering the toggle entry turns it off. Twelve rows are
    // then compared because 0x1FFE has twelve bits set; this also covers the rows below the limb
    // leads.
    host.menu->setHexaxialOrder(true);
    entry(host.open(0), "Hexaxial order")->trigger();
    EXPECT_FALSE(host.menu->hexaxialOrder());
    EXPECT_EQ(limbRows(*host.menu, 12), leadsOf(0x1FFE));
}

TEST(TDisplayMenu, ColorSchemesFollowTheVariant)
{
    TMonitorHost host(leadsOf(-1));
    // A scheme chosen from one display recolours both. In the default variant the entries act as
    // plain commands, so "Blue" stays unticked even while it is in use.
    entry(schemeMenu(host.open(0)), "Blue")->trigger();
    EXPECT_EQ(host.menu->colorScheme(), "Blue");
    EXPECT_EQ(host.limbs->color(DisplayColor::Background), schemeBackground("Blue"));
    EXPECT_EQ(host.chest->color(DisplayColor::Background), schemeBackground("Blue"));
    EXPECT_FALSE(entry(schemeMenu(host.open(1)), "Blue")->isChecked());
    EXPECT_EQ(entry(schemeMenu(host.open(1)), "Blue")->data().toString(), "Blue");

    // The resting monitor's variant: ticked, and choosing the ticked one again changes nothing.
    TDisplayMenuVariant toggled;
    toggled.schemes = TDisplayMenuVariant::Schemes::Toggled;
    TMonitorHost resting(leadsOf(-1), toggled);
    resting.menu->setColorScheme("Light");
    QMenu* schemes = schemeMenu(resting.open(0));
    EXPECT_EQ(entries(schemes), QStringList({ "Black", "Blue", "Light [x]" }));
    // Triggering a ticked entry could untick it and leave no scheme; the test requires "Light" to
    // remain in force.
    entry(schemes, "Light")->trigger();
    EXPECT_EQ(resting.menu->colorScheme(), "Light");
    entry(schemeMenu(resting.open(0)), "Black")->trigger();
    EXPECT_EQ(resting.menu->colorScheme(), "Black");
    EXPECT_EQ(resting.chest->color(DisplayColor::Background), schemeBackground("Black"));
}

// Three hosts in turn share one settings file, each in its own block so that it is gone before the
// next one starts, as after closing the program.
TEST(TDisplayMenu, KeepsThePreferencesAcrossARestart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("prefs.ini");
    {
        TMonitorHost host(leadsOf(-1));
        // The file does not exist yet, so these are the defaults: no scheme name, channel order,
        // and the average beat shown.
        host.load(file);
        EXPECT_EQ(host.menu->colorScheme(), "");
        EXPECT_FALSE(host.menu->hexaxialOrder());
        EXPECT_TRUE(host.menu->display(0)->isAverageBeatVisible());
        entry(schemeMenu(host.open(0)), "Blue")->trigger();
        entry(host.open(0), "Hexaxial order")->trigger();
        entry(host.open(1), "Average beat")->trigger();
        host.save(file);
    }
    {
        TMonitorHost host(leadsOf(-1));
        host.load(file);
        EXPECT_EQ(host.menu->colorScheme(), "Blue");
        EXPECT_EQ(host.chest->color(DisplayColor::Background), schemeBackground("Blue"));
        EXPECT_EQ(limbRows(*host.menu, 6), QStringList({ "aVL", "I", "-aVR", "II", "aVF", "III" }));
        EXPECT_FALSE(host.menu->display(0)->isAverageBeatVisible());
        EXPECT_FALSE(host.menu->display(1)->isAverageBeatVisible());
    }
    {
        // Too few leads for the hexaxial order: unchanged rows, the preference written back.
        TMonitorHost host(leadsOf(0x1F));
        host.load(file);
        EXPECT_EQ(limbRows(*host.menu, 5), leadsOf(0x1F));
        // With five leads the order cannot be applied, and this call must not replace the loaded
        // preference either. The save below therefore writes true again, and a later recording
        // with enough leads still gets the user's choice.
        host.menu->setHexaxialOrder(false);
        host.save(file);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(settings.value("MonitorWindow/HexaxialOrder").toBool());
    EXPECT_EQ(settings.value("MonitorWindow/DisplayColorScheme").toString(), "Blue");
    EXPECT_FALSE(settings.value("MonitorWindow/ShowAverageBeat").toBool());
}

// A review window's variant: one browser, no "Double panel", "Show graphics",
// and the average computed before its panel shows.
TEST(TDisplayMenu, ReviewVariantOverOneBrowser)
{
    QWidget window;
    auto* browser = new QSignalBrowseDisplay(&window);
    auto* graphics = new QWidget(&window);
    // Starts with the value the test does not expect, so the later check fails if the callback
    // never runs.
    bool panelShownWhenComputed = true;
    int computed = 0;
    std::unique_ptr<TDisplayMenu> menu;
    TDisplayMenuVariant review;
    review.schemes = TDisplayMenuVariant::Schemes::Ticked;
    review.graphics = graphics;
    // The callback captures the menu pointer by reference while it is still null. That works
    // because it is first called from a triggered entry, after the menu has been assigned.
    review.beforeAverageBeatShown = [&] {
        ++computed;
        panelShownWhenComputed = menu->display(0)->isAverageBeatVisible();
    };
    std::vector<std::unique_ptr<TLeadDisplay>> displays;
    displays.push_back(std::make_unique<TLeadDisplayOf<QSignalBrowseDisplay>>(browser));
    menu = std::make_unique<TDisplayMenu>(&window, std::move(displays), review);
    menu->setChannels(leadsOf(-1));
    menu->setColorScheme("Blue");
    window.show();

    QMenu* shown = menu->showDisplayMenu(0, QPoint(10, 10));
    // Skips the 14 lead entries. What remains has no "Double panel", since there is just one
    // display, and gains "Show graphics" because the variant names a widget for it.
    const QStringList tail = entries(shown).mid(14);
    EXPECT_EQ(tail,
        QStringList(
            { "---", "Hexaxial order", "Average beat", "Show graphics [x]", ">Color scheme" }));
    EXPECT_EQ(entries(shown).mid(12, 2), QStringList({ "CM5", "CR5" })) << "extra leads hidden";
    EXPECT_EQ(entries(schemeMenu(shown)), QStringList({ "Black", "Blue [x]", "Light" }));

    entry(shown, "Average beat")->trigger();
    EXPECT_EQ(computed, 1);
    EXPECT_FALSE(panelShownWhenComputed);
    EXPECT_TRUE(menu->display(0)->isAverageBeatVisible());
    // The panel is showing by now, so this trigger hides it and the callback must not run a second
    // time.
    entry(menu->showDisplayMenu(0, QPoint(10, 10)), "Average beat")->trigger();
    EXPECT_EQ(computed, 1) << "nothing to compute when hiding";

    entry(menu->showDisplayMenu(0, QPoint(10, 10)), "Show graphics")->trigger();
    EXPECT_FALSE(graphics->isVisible());
    menu.reset();
}

// The display choices that cannot be written are reported, once for the
// window's whole save.
TEST(TDisplayMenu, ChoicesThatCannotBeWrittenAreReported)
{
    QTemporaryDir dir;
    // Must come before the QSettings below is created, because a changed path does not affect
    // objects that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    TMonitorHost host(leadsOf(-1));
    TFailingSettings failing;
    QSettings settings;
    host.menu->saveSettings(settings, "MonitorWindow");
    // A second group is saved through the same settings object, yet the count must stay at one: a
    // report per group would show the user the same failure twice.
    host.menu->saveSettings(settings, "ReviewWindow");
    EXPECT_EQ(failing.reports, 1);
}
