#pragma once

#include <QFont>
#include <QString>

// The one family of every text on paper: Liberation Sans (Debian package
// fonts-liberation2), a sans-serif with Arial's metrics, for which the
// templates are laid out. A family the machine lacks is substituted by
// fontconfig with whatever it has, a TeX maths face on some machines, so the
// family is loaded from its files when fontconfig does not list it.
class TReportFont
{
public:
    // The size of paper texts that name none: the painter's font of a field
    // and of a drawing slot, a chart's texts.
    static constexpr int DefaultPointSize = 9;

    static QString family();

    // Makes the family known to Qt once, from its files when fontconfig does
    // not list it; later calls only return the first result. Call it on the
    // GUI thread at start-up, before paper is drawn: every thread then
    // resolves the family to the same files. False (and a warning) when the
    // family is nowhere to be found.
    static bool load();

    // The family at that size, after load().
    static QFont font(int pointSize, bool bold = false);
};
