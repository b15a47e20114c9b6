#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <map>

// Key of the colours the trace widgets paint with, 0 to 10.
using DisplayColorRole = int;

namespace DisplayColor {
enum : DisplayColorRole {
    Trace = 0,
    Background = 1,
    Grid = 2,
    Label = 3,
    Average = 4,
    Reference = 5,
    OutOfRange = 6,
    BeatMark = 7,
    SweepCursor = 8,
    StMark = 9,
    SelectedBeat = 10,
};
}

using TDisplayColorMap = std::map<DisplayColorRole, QColor>;
using TColorSchemeMap = std::map<QString, TDisplayColorMap>;

// Process-wide table of the built-in schemes, filled on first use and never
// changed afterwards. GUI thread only.
const TColorSchemeMap& colorSchemeTable();
void buildColorSchemes();
QStringList colorSchemeNames();

// Applies the named scheme to any trace widget with setColor(int, QColor) and
// refresh(); an unknown name (case differs, empty) changes nothing and redraws
// nothing.
template <class Display> bool applyColorScheme(Display* display, const QString& name)
{
    const TColorSchemeMap& table = colorSchemeTable();
    auto it = table.find(name);
    if (display == nullptr || it == table.end())
        return false;
    const TDisplayColorMap scheme = it->second;
    for (const auto& entry : scheme)
        display->setColor(entry.first, entry.second);
    display->refresh();
    return true;
}
