#include "TReportFont.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace {

const char* const kFamily = "Liberation Sans";
const char* const kFolder = "/usr/share/fonts/truetype/liberation2/";
const char* const kFiles[] = { "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf",
    "LiberationSans-Italic.ttf", "LiberationSans-BoldItalic.ttf" };

bool loadFamily()
{
    const QString family = QString::fromLatin1(kFamily);
    if (QFontDatabase().families().contains(family))
        return true;
    bool loaded = false;
    for (const char* file : kFiles) {
        const QString path = QString::fromLatin1(kFolder) + QString::fromLatin1(file);
        if (!QFileInfo::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        loaded = loaded || (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family));
    }
    if (!loaded)
        qWarning("Report texts need the font family \"%s\" (Debian package fonts-liberation2), "
                 "which is not installed: they will be drawn in a substitute.",
            kFamily);
    return loaded;
}

} // namespace

QString TReportFont::family()
{
    return QString::fromLatin1(kFamily);
}

bool TReportFont::load()
{
    static const bool loaded = loadFamily();
    return loaded;
}

QFont TReportFont::font(int pointSize, bool bold)
{
    load();
    QFont font(family(), pointSize, bold ? QFont::Bold : QFont::Normal);
    // Only for a machine without the family: a sans face rather than any.
    font.setStyleHint(QFont::SansSerif);
    // Outlines and advances as designed, whatever hinting the machine's
    // fontconfig asks for: texts take the same room on every machine.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
