#pragma once

#include <cmath>

// Milliseconds of a beat interval given in seconds, rounded to the nearest:
// the difference of two stored marks is rarely exact in binary (0.168 s comes
// out as 167.99... ms). The review display and the reports both print this.
inline long roundedMilliseconds(double seconds)
{
    return std::lround(seconds * 1000.0);
}
