/*
 * Turns report text into the numbers and quoted script literals that the engine works with. The
 * helpers keep no state, and unreadable numbers give a false result or a default.
 */
#include "TReportEngineSupport.h"

#include <algorithm>

namespace reportsupport {

bool readsAsNumber(const QString& text, double* number)
{
    bool ok = false;
    double d = text.toDouble(&ok);
    if (!ok)
        d = text.toFloat(&ok);
    if (!ok)
        d = text.toInt(&ok, 10);
    // On failure the caller's number keeps its old value, and a null pointer just asks whether the
    // text is a number.
    if (ok && number)
        *number = d;
    return ok;
}

QString quoteLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Backslashes are doubled so that they cannot join with the next character; "it's" becomes
        // 'it\'s'.
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("\\'");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        // JavaScript has long counted these two separators as line ends, which would break a
        // literal in the same way as a newline.
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

int intAttribute(const QDomElement& e, const QString& name, int def)
{
    bool ok = false;
    const int v = e.attribute(name).toInt(&ok);
    // A value of 250000 comes back as 100000, which keeps later sums and scaling within reach of
    // an int. The default is returned as given, without the clamp.
    return ok ? std::clamp(v, -100000, 100000) : def;
}

} // namespace reportsupport
