/*
 * Both methods trim the text and test it against one shared pattern before a comma becomes a
 * point, so they agree on which spellings count as a number.
 */
#include "TDecimalText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

const QRegularExpression& pattern()
{
    // Takes "5.", ",5" and "-1,25", but not ".", "1.2,3" or an exponent.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    return re;
}

} // namespace

bool TDecimalText::parse(const QString& text, double& value)
{
    const QString t = text.trimmed();
    if (!pattern().match(t).hasMatch())
        return false;
    bool ok = false;
    const double v
        = QLocale::c().toDouble(QString(t).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

QString TDecimalText::normalised(const QString& text)
{
    const QString t = text.trimmed();
    if (!pattern().match(t).hasMatch())
        return text;
    return QString(t).replace(QLatin1Char(','), QLatin1Char('.'));
}
