/*
 * Tests each value's type before converting it; an absent member reads as undefined and gives the
 * fallback result too.
 */
#include "TJsonFields.h"

#include <QString>

#include <climits>
#include <cmath>

int jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    double d = value.toDouble();
    // The range is tested before the cast, which is undefined beyond int; 2.5 gives 0.
    if (!std::isfinite(d) || std::trunc(d) != d || d < INT_MIN || d > INT_MAX)
        return 0;
    return static_cast<int>(d);
}

std::string jsonStringField(const QJsonObject& object, const char* key)
{
    QJsonValue value = object.value(key);
    return value.isString() ? value.toString().toStdString() : std::string();
}

std::string jsonFieldAsString(const QJsonObject& object, const char* key)
{
    QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString().toStdString();
    // Six significant digits: 1234567 becomes 1.23457e+06.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 6).toStdString(); // "C" spelling
    return std::string();
}
