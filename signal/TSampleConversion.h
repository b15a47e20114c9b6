#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Double-to-integer conversions used wherever computed samples are stored.
// Out-of-range values saturate and NaN maps to 0: a cast of either is
// undefined behaviour, and a wrapped value would draw as a spike.

inline int16_t clampToInt16(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return static_cast<int16_t>(v); // truncates toward zero
}

// Without branches, so that loops over it vectorise.
inline int clampToInt(double v)
{
    const double low = static_cast<double>(std::numeric_limits<int>::min());
    const double high = static_cast<double>(std::numeric_limits<int>::max());
    const double c = v < low ? low : (v > high ? high : v);
    return v == v ? static_cast<int>(c) : 0; // NaN fails v == v
}
