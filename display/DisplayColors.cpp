/*
 * Keeps the built-in colour schemes in one map that is filled the first time it is read.
 * colorSchemeNames reads it through colorSchemeTable, which builds the map while the flag is set;
 * a direct call to buildColorSchemes refills it in place.
 */
#include "DisplayColors.h"

namespace {

TColorSchemeMap& table()
{
    static TColorSchemeMap schemes;
    return schemes;
}

bool& needsBuild()
{
    static bool flag = true;
    return flag;
}

} // namespace

void buildColorSchemes()
{
    const QColor orange(255, 128, 0, 128);
    TColorSchemeMap& schemes = table();
    schemes.clear();
    // Roles 0 to 9 are set; SelectedBeat, 10, has no entry, so applying a scheme leaves that
    // colour as it was.
    schemes["Light"] = {
        { 0, Qt::black },
        { 1, Qt::white },
        { 2, QColor(220, 200, 180) },
        { 3, Qt::lightGray },
        { 4, Qt::darkBlue },
        { 5, Qt::darkGreen },
        { 6, orange },
        { 7, Qt::blue },
        { 8, Qt::gray },
        { 9, Qt::darkRed },
    };
    schemes["Blue"] = {
        { 0, Qt::white },
        { 1, QColor(Qt::darkBlue).darker(200) },
        { 2, QColor(96, 96, 128) },
        { 3, Qt::gray },
        { 4, Qt::cyan },
        { 5, Qt::green },
        { 6, orange },
        { 7, Qt::yellow },
        { 8, Qt::darkGray },
        { 9, Qt::red },
    };
    schemes["Black"] = {
        { 0, Qt::green },
        { 1, Qt::black },
        { 2, QColor(96, 96, 96) },
        { 3, Qt::gray },
        { 4, Qt::yellow },
        { 5, Qt::white },
        { 6, orange },
        { 7, Qt::cyan },
        { 8, Qt::darkGray },
        { 9, Qt::red },
    };
    needsBuild() = false;
}

const TColorSchemeMap& colorSchemeTable()
{
    if (needsBuild())
        buildColorSchemes();
    return table();
}

QStringList colorSchemeNames()
{
    QStringList names;
    // The map sorts by name: Black, Blue, Light.
    for (const auto& entry : colorSchemeTable())
        names << entry.first;
    return names;
}
