#pragma once

#include <QColor>
#include <QString>

// Widget-free pieces of a trend plot, shared by the trend plot widget and the
// trend plots on paper; each keeps its own pens, bands and fonts.

// Each of red, green and blue is (a × weight + b × (256 − weight)) >> 8; alpha
// 255. A weight of 128 gives the middle colour.
QColor blendColors(const QColor& a, const QColor& b, int weight);

// Splits a value into a mantissa in [1, 10) (sign kept) and a power of ten.
void splitDecimal(double value, double* mantissa, int* exponent);

// Tick step for an axis: labels at least minSpacing pixels apart at
// pixelsPerUnit. Values step by 2, 5 or 10 times a power of ten, times
// (seconds) by 1, 5, 10, 30, 60, 300, 600, 1800 or 3600 s; then the step is
// widened to (floor(minSpacing / (step × pixelsPerUnit)) + 1) steps. 0 when
// undefined.
double plotTickStep(double minSpacing, double pixelsPerUnit, bool timeAxis);

// The first multiple of step not below min.
double firstPlotTick(double min, double step);

// t seconds as a time of day t seconds after midnight in the pattern ("mm:ss"
// drops whole hours: 3670 s reads 01:10); empty far beyond any recording.
QString plotTimeLabel(double seconds, const QString& pattern);
