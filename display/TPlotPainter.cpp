#include "TPlotPainter.h"

#include <QDateTime>

#include <cmath>

QColor blendColors(const QColor& a, const QColor& b, int weight)
{
    auto mix = [weight](int x, int y) { return (x * weight + y * (256 - weight)) >> 8; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), 255);
}

void splitDecimal(double value, double* mantissa, int* exponent)
{
    *exponent = 0;
    double m = std::fabs(value);
    if (std::isfinite(m)) {
        if (m >= 10.0) {
            while (m >= 10.0) {
                m *= 0.1;
                ++*exponent;
            }
        } else if (m > 0.0 && m < 1.0) {
            while (m < 1.0) {
                m *= 10.0;
                --*exponent;
            }
        }
    }
    *mantissa = value < 0.0 ? -m : m;
}

double plotTickStep(double minSpacing, double pixelsPerUnit, bool timeAxis)
{
    const double raw = minSpacing / pixelsPerUnit;
    if (!std::isfinite(raw) || raw <= 0.0)
        return 0.0;
    double step;
    if (!timeAxis) {
        double mantissa;
        int exponent;
        splitDecimal(raw, &mantissa, &exponent);
        mantissa = mantissa <= 2.0 ? 2.0 : mantissa <= 5.0 ? 5.0 : 10.0;
        step = mantissa * std::pow(10.0, exponent);
    } else if (raw <= 1.0) {
        step = 1.0;
    } else {
        step = 3600.0;
        for (double candidate : { 5.0, 10.0, 30.0, 60.0, 300.0, 600.0, 1800.0 }) {
            if (candidate >= raw) {
                step = candidate;
                break;
            }
        }
    }
    step = (std::floor(minSpacing / (step * pixelsPerUnit)) + 1.0) * step;
    if (!std::isfinite(step) || step <= 0.0)
        return 0.0;
    return step;
}

double firstPlotTick(double min, double step)
{
    double t = std::floor(min / step) * step;
    if (min > t)
        t += step;
    return t;
}

QString plotTimeLabel(double seconds, const QString& pattern)
{
    // UTC from 64-bit milliseconds: a clock label must not move with the
    // machine's time zone, and long recordings must not wrap.
    const double ms = seconds * 1000.0;
    if (!(std::fabs(ms) < 9.0e15))
        return QString();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC).toString(pattern);
}
