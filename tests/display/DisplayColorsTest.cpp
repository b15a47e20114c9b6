/*
 * Checks the colour scheme table and the operation that applies one scheme to a display.
 * TFakeDisplay takes the place of a widget: it offers setColor() and refresh() and logs the calls,
 * so their order and number can be compared without drawing anything.
 */
#include "DisplayColors.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Any trace widget: records what the scheme operation asks of it.
struct TFakeDisplay
{
    TDisplayColorMap colors;
    std::vector<int> order;
    int refreshes = 0;
    void setColor(int role, const QColor& color)
    {
        colors[role] = color;
        order.push_back(role);
    }
    void refresh() { ++refreshes; }
};

} // namespace

TEST(DisplayColors, NamesInTableOrderBeforeAnyUse)
{
    EXPECT_EQ(colorSchemeNames(), QStringList({ "Black", "Blue", "Light" }));
}

TEST(DisplayColors, SchemeValues)
{
    const TColorSchemeMap& table = colorSchemeTable();
    ASSERT_EQ(table.size(), 3u);
    for (const auto& scheme : table) {
        SCOPED_TRACE(scheme.first.toStdString());
        // Ten entries with 0 as the lowest key and 9 as the highest leave no gap, as the integer
        // keys of a map are unique.
        ASSERT_EQ(scheme.second.size(), 10u);
        EXPECT_EQ(scheme.second.begin()->first, 0);
        EXPECT_EQ(scheme.second.rbegin()->first, 9);
        EXPECT_EQ(scheme.second.at(6), QColor(255, 128, 0, 128));
    }
    EXPECT_EQ(table.at("Blue").at(1), QColor(0, 0, 64));
    EXPECT_EQ(table.at("Blue").at(2), QColor(96, 96, 128));
    EXPECT_EQ(table.at("Blue").at(8), QColor(128, 128, 128));
    EXPECT_EQ(table.at("Light").at(3), QColor(192, 192, 192));
    EXPECT_EQ(table.at("Light").at(5), QColor(0, 128, 0));
    EXPECT_EQ(table.at("Light").at(8), QColor(160, 160, 164));
    EXPECT_EQ(table.at("Black").at(0), QColor(0, 255, 0));
    EXPECT_EQ(table.at("Black").at(7), QColor(0, 255, 255));
}

TEST(DisplayColors, ApplySetsRolesInOrderAndRefreshesOnce)
{
    TFakeDisplay display;
    EXPECT_TRUE(applyColorScheme(&display, "Blue"));
    // The list keeps repeats that the colour map would hide: a role set twice would make it eleven
    // entries long.
    EXPECT_EQ(display.order, std::vector<int>({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(display.refreshes, 1);
    EXPECT_EQ(display.colors.at(0), QColor(Qt::white));
}

TEST(DisplayColors, UnknownNamesChangeNothing)
{
    // Names match by exact case, and one without a scheme is turned down before the first
    // setColor() call, so no display is left half recoloured.
    for (const char* name : { "", "blue", "LIGHT", "Dark" }) {
        SCOPED_TRACE(name);
        TFakeDisplay display;
        EXPECT_FALSE(applyColorScheme(&display, name));
        EXPECT_TRUE(display.order.empty());
        EXPECT_EQ(display.refreshes, 0);
    }
}
