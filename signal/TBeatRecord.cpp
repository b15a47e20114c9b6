/*
 * Converts beats to and from a fixed-layout byte record: a common part with times, global values
 * and status, then one equally sized block per channel. Numbers are written byte by byte, lowest
 * byte first, so the layout does not depend on the host's byte order. Packing and unpacking must
 * use the same channel count and mirror each other's offsets. The status can also be read or
 * rewritten alone, without unpacking the beat.
 */
#include "TBeatRecord.h"

#include "TBeat.h"
#include "TSampleConversion.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds the count to what a beat can hold. A negative count becomes 0, leaving just the common
// part.
int channels(int channelCount)
{
    return std::clamp(channelCount, 0, TBeat::MaxChannels);
}

void putU16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putU32(unsigned char* p, uint32_t v)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void putI32(unsigned char* p, int32_t v)
{
    putU32(p, static_cast<uint32_t>(v));
}

void putDouble(unsigned char* p, double v)
{
    // Copies the bit pattern through memcpy, since reading a double through an integer pointer
    // would break the aliasing rules.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int16_t getI16(const unsigned char* p)
{
    // Going through uint16_t brings the sign back: bytes FE FF join to 0xFFFE, which becomes -2.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t getI32(const unsigned char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

double getDouble(const unsigned char* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The double kinds of a channel in their stored order.
constexpr int TimeKinds[]
    = { TBeat::KindPPeak, TBeat::KindQ, TBeat::KindR, TBeat::KindS, TBeat::KindTPeak };
// The order of both tables is part of the stored format; reordering them would assign existing
// records' values to the wrong kinds.
constexpr int IntervalKinds[] = { TBeat::KindQrsWidth, TBeat::KindPq, TBeat::KindQt };

} // namespace

int TBeatRecord::size(int channelCount)
{
    return FixedSize + ChannelSize * channels(channelCount);
}

// The record buffer must hold size(channelCount) bytes. The beat's valid flag is not stored; it is
// derived from the status on reading.
void TBeatRecord::pack(const TBeat& beat, int channelCount, unsigned char* record)
{
    const int n = channels(channelCount);
    // Zeroes the unused bytes too, such as 4 to 7 and 54 to 55 of each channel block, so equal
    // beats give equal records.
    std::memset(record, 0, static_cast<size_t>(size(n)));
    putDouble(record + 0, beat.startTime);
    putDouble(record + 8, beat.duration);
    for (int k = 0; k < TBeat::GlobalCount; ++k)
        putDouble(record + 16 + 8 * k, beat.globalValue(k));
    putI32(record + StatusOffset, beat.status);

    for (int c = 0; c < n; ++c) {
        unsigned char* p = record + FixedSize + ChannelSize * c;
        putI32(p + 0, clampToInt(beat.measurement(c, TBeat::KindPresent)));
        // A missing time or interval is stored as 0.0, which unpack takes as absent.
        auto optional = [&](int kind) {
            return beat.hasMeasurement(c, kind) ? beat.measurement(c, kind) : 0.0;
        };
        for (int i = 0; i < 5; ++i)
            putDouble(p + 8 + 8 * i, optional(TimeKinds[i]));
        // Polarities are clamped to 16 bits, then stored as their unsigned pattern: -1 becomes FF
        // FF, which getI16 turns back into -1.
        putU16(
            p + 48, static_cast<uint16_t>(clampToInt16(beat.measurement(c, TBeat::KindPPolarity))));
        putU16(p + 50,
            static_cast<uint16_t>(clampToInt16(beat.measurement(c, TBeat::KindQrsPolarity))));
        putU16(
            p + 52, static_cast<uint16_t>(clampToInt16(beat.measurement(c, TBeat::KindTPolarity))));
        for (int i = 0; i < 3; ++i)
            putDouble(p + 56 + 8 * i, optional(IntervalKinds[i]));
    }
}

void TBeatRecord::unpack(
    const unsigned char* record, int channelCount, int index, TSignal* signal, TBeat& beat)
{
    const int n = channels(channelCount);
    // Starts from a fresh beat because absent measurements are skipped below and would otherwise
    // keep values from the beat's earlier use.
    beat = TBeat();
    beat.setIndex(index, signal);
    beat.startTime = getDouble(record + 0);
    beat.duration = getDouble(record + 8);
    beat.status = getI32(record + StatusOffset);
    // A negative status, such as the -1 of a deleted beat, makes the beat invalid.
    beat.valid = beat.status >= 0;
    for (int k = 0; k < TBeat::GlobalCount; ++k)
        beat.setGlobalValue(k, getDouble(record + 16 + 8 * k));

    for (int c = 0; c < n; ++c) {
        const unsigned char* p = record + FixedSize + ChannelSize * c;
        beat.setMeasurement(c, TBeat::KindPresent, getI32(p + 0));
        beat.setMeasurement(c, TBeat::KindPPolarity, getI16(p + 48));
        beat.setMeasurement(c, TBeat::KindQrsPolarity, getI16(p + 50));
        beat.setMeasurement(c, TBeat::KindTPolarity, getI16(p + 52));
        for (int i = 0; i < 5; ++i) {
            const double v = getDouble(p + 8 + 8 * i);
            // Only positive values count as measured, so the 0.0 placeholder leaves the kind
            // unset, and so would a negative value.
            if (v > 0.0)
                beat.setMeasurement(c, TimeKinds[i], v);
        }
        for (int i = 0; i < 3; ++i) {
            const double v = getDouble(p + 56 + 8 * i);
            if (v > 0.0)
                beat.setMeasurement(c, IntervalKinds[i], v);
        }
    }
}

int32_t TBeatRecord::status(const unsigned char* record)
{
    return getI32(record + StatusOffset);
}

// Overwrites just the four status bytes, so a beat can be marked or unmarked as deleted in place.
void TBeatRecord::setStatus(unsigned char* record, int32_t status)
{
    putI32(record + StatusOffset, status);
}
