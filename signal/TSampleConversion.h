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

inline int clampToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
