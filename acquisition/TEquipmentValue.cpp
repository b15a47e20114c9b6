/*
 * Turns a double into a bounded device integer, for callers that scale the value first.
 */
#include "TEquipmentValue.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double tolerance = 1e-6;

} // namespace

bool TEquipmentValue::truncate(double value, int& out, int limit)
{
    if (!std::isfinite(value))
        return false;
    // A negative limit becomes 0, because std::clamp needs its lower bound not above the upper.
    const double l = static_cast<double>(std::max(0, limit));
    const double clamped = std::clamp(value, -l, l);
    const double t
        = clamped >= 0 ? std::floor(clamped + tolerance) : std::ceil(clamped - tolerance);
    out = static_cast<int>(std::clamp(t, -l, l));
    return true;
}
