#pragma once

#include <QString>

// Numbers typed by the user: a decimal point or a decimal comma, nothing
// else. Stored text always carries the point, since the reports and the
// ergometer read it as a C-locale number.
class TDecimalText
{
public:
    // Digits with at most one '.' or ',' and an optional sign, blanks around
    // allowed. False (value untouched) for anything else: "70kg" is refused,
    // not read as 70.
    static bool parse(const QString& text, double& value);
    // The trimmed text with its comma made a point; other text unchanged.
    static QString normalised(const QString& text);
};
