#pragma once

#include <cmath>

// Milliseconds of a beat interval given in seconds, rounded to the nearest,
// halves away from zero: the difference of two stored marks is rarely exact
// in binary (0.168 s comes out as 167.99... ms), and a half may land an ulp
// below it (0.5005 s × 1000 gives 500.49999999999994). The nudge of one part
// in 10^12 lifts such a half and moves nothing else a display can show. The
// review display and the reports both print this.
inline long roundedMilliseconds(double seconds)
{
    return std::lround(seconds * 1000.0 * (1.0 + 1e-12));
}
