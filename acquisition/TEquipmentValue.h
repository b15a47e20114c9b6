#pragma once

// Equipment values arrive as doubles and go to the devices as integers.
class TEquipmentValue
{
public:
    // Truncates toward zero, into [-limit, limit]. A product such as 2.3 x 10
    // lands just below 23 in binary, so values within 1e-6 of the next
    // integer count as that integer. False (and out untouched) for NaN or
    // infinity.
    static bool truncate(double value, int& out, int limit = 1000000);
};
