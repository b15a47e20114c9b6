#pragma once

#include <QColor>
#include <QDomElement>
#include <QLatin1String>
#include <QString>

// What the engine's files share about templates and script text.
namespace reportsupport {

inline const QLatin1String kField("TContainerField");
inline const QColor kNoColor(255, 255, 255, 0);

bool readsAsNumber(const QString& text, double* number);
// A script string literal that can never end early or become code.
QString quoteLiteral(const QString& text);
// Template lengths are bounded far beyond any paper (25 m), so that sums of
// positions can never overflow.
int intAttribute(const QDomElement& e, const QString& name, int def = 0);

} // namespace reportsupport
