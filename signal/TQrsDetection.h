#pragma once

#include <cstdint>

// One QRS complex found in one channel. Points are sample indexes of the
// analysed signal; a point that was not found holds NotFound.
struct TQrsDetection
{
    static constexpr int32_t NotFound = -999999999;

    int32_t position = 0; // fiducial: zero crossing between the QRS slope pair
    int32_t p = NotFound;
    int32_t q = NotFound;
    int32_t r = NotFound;
    int32_t s = NotFound;
    int32_t t = NotFound;
    int32_t boundaries[8] = { NotFound, NotFound, NotFound, NotFound, NotFound, NotFound, NotFound,
        NotFound }; // reserved for wave boundaries; never found in this system
    int16_t pPolarity = 0; // +1 upright, -1 inverted, 0 not found
    int16_t qrsPolarity = 0;
    int16_t tPolarity = 0;

    // Every point to NotFound, every polarity to 0; position stays.
    void reset()
    {
        p = q = r = s = t = NotFound;
        for (int32_t& b : boundaries)
            b = NotFound;
        pPolarity = qrsPolarity = tPolarity = 0;
    }
};
