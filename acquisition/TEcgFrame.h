#pragma once

#include <cstdint>
#include <initializer_list>

// One decoded frame of the ECG acquisition units, in channel order I, II,
// III, aVR, aVL, aVF, V1..V6, CM5, CR5. Both frame formats carry the same
// three 10-byte blocks after their markers:
//   A: status A, status B, V5, I, II, III
//   C: status C, unused, V1, V2, V3, V4
//   D: status D, unused, V6, CM5, CR5, unused
// with big-endian signed 16-bit samples, and a battery byte.
struct TEcgFrame
{
    static constexpr int channels = 14;
    static constexpr int blockBytes = 10;

    // Electrode indexes into off[], named by electrodeNames.
    enum Electrode { LA, LL, RA, V1, V2, V3, V4, V5, V6, electrodeCount };
    static constexpr const char* electrodeNames[electrodeCount] = {
        "LA",
        "LL",
        "RA",
        "V1",
        "V2",
        "V3",
        "V4",
        "V5",
        "V6",
    };

    int16_t sample[channels] = {};
    bool off[electrodeCount] = {};
    uint8_t battery = 0;

    static TEcgFrame decode(
        const uint8_t* blockA, const uint8_t* blockC, const uint8_t* blockD, uint8_t battery);
    // Zeroes the leads that an off limb or chest electrode leaves meaningless;
    // CM5 and CR5 stay.
    void zeroLeadsOff();

    static int16_t clamp16(int value)
    {
        return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    }
    // Rounds toward minus infinity: (3 + 4) / 2 = 3, (-3 - 4) / 2 = -4.
    static int16_t floorAverage(int16_t a, int16_t b)
    {
        const int sum = int(a) + int(b);
        return static_cast<int16_t>(sum >= 0 ? sum / 2 : -((1 - sum) / 2));
    }
    static constexpr double voltsPerBatteryStep = 0.013;
};
