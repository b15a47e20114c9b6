/*
 * Converts between stored positions, cursors and sample indexes, and computes the QRS axis from
 * the net deflections of two leads. The functions keep no state.
 */
#include "TRestingMeasurements.h"

#include "TVector.h"

#include <algorithm>
#include <cmath>

int TRestingMeasurements::storedChannel(double stored, int channelCount)
{
    // Tested before the cast, which would turn -0.5 into channel 0. With 12 channels 11.9 gives 11
    // and 12.0 gives -1.
    if (!std::isfinite(stored) || stored < 0.0 || stored >= channelCount)
        return -1;
    return static_cast<int>(stored);
}

double TRestingMeasurements::storedPosition(double cursor, double ref)
{
    return cursor > 0.0 ? cursor - ref : 0.0;
}

double TRestingMeasurements::cursorPosition(double stored, double ref, double segmentSeconds)
{
    if (!std::isfinite(stored) || stored == 0.0)
        return 0.0;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow.
    return std::clamp(stored + ref, 0.0, std::max(0.0, segmentSeconds));
}

int TRestingMeasurements::sampleIndex(double cursor, int rate, int segmentLength)
{
    if (!(cursor > 0.0) || rate <= 0 || segmentLength <= 0)
        return 0;
    const double index = cursor * rate;
    // The result may equal segmentLength, one past the last sample, which suits an exclusive end.
    if (!(index < segmentLength))
        return segmentLength;
    return static_cast<int>(index);
}

double TRestingMeasurements::netDeflection(const TVector& x, int on, int off)
{
    const double s = x[on];
    double high = s;
    double low = s;
    for (int i = on; i < off; ++i) {
        high = std::max(high, x[i]);
        low = std::min(low, x[i]);
    }
    // Start 10, high 50 and low 5 give 50 + 5 - 20 = 35, the rise of 40 less the fall of 5.
    return high + low - 2.0 * s;
}

double TRestingMeasurements::axisFromNet(double netI, double netIII)
{
    return std::atan2(2.0 * netIII + netI, std::sqrt(3.0) * netI) * 180.0 / M_PI;
}

double TRestingMeasurements::qrsAxis(const TVector& leadI, const TVector& leadIII, int on, int off)
{
    off = std::min({ off, leadI.count(), leadIII.count() });
    if (on <= 0 || off <= on)
        return NoAxis;
    return axisFromNet(netDeflection(leadI, on, off), netDeflection(leadIII, on, off));
}
