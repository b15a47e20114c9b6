#pragma once

#include <cstdint>

class TBeat;
class TSignal;

// The packed, portable form of a beat, kept by the memory beat list and the
// study's beat file: 56 + 80 x channel count bytes, little-endian,
// fixed-width fields, padding written as zeros.
//
//   0 double startTime, 8 double duration, 16 double globalValue[4],
//   48 int32 status, 52 padding;
//   per channel: +0 int32 kind 0, +4 padding, +8 double kinds 1-5,
//   +48 int16 kind 7, +50 int16 kind 6, +52 int16 kind 8, +54 padding,
//   +56 double kinds 9-11.
//
// Unpacking marks every global value and kinds 0, 6, 7, 8 as set; the other
// kinds are set only when stored above 0.0 (0.0 stands for "not set").
class TBeatRecord
{
public:
    static constexpr int FixedSize = 56;
    static constexpr int ChannelSize = 80;
    static constexpr int StatusOffset = 48;

    static int size(int channelCount); // channelCount clamped to 0..16

    static void pack(const TBeat& beat, int channelCount, unsigned char* record);
    // Resets `beat`, then fills it; index and signal are the list's.
    static void unpack(
        const unsigned char* record, int channelCount, int index, TSignal* signal, TBeat& beat);

    static int32_t status(const unsigned char* record);
    static void setStatus(unsigned char* record, int32_t status);
};
