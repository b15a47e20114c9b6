/*
 * Checks the byte form of a beat in both directions: first byte by byte against hand-worked
 * positions and values, then by packing a beat and unpacking it over one that already holds other
 * values. The byte checks pin the layout itself, since a round trip alone would still pass if pack
 * and unpack changed together.
 */
#include "TBeatRecord.h"

#include "TBeat.h"
#include "TShortRingSignal.h"

#include <gtest/gtest.h>
#include <vector>

TEST(TBeatRecord, LittleEndianLayout)
{
    TShortRingSignal signal(16, 64, 14, 500);
    // A 56-byte header plus 80 bytes per channel: 56 + 14 * 80 = 1176. The channel offsets below
    // rest on the same two numbers.
    EXPECT_EQ(TBeatRecord::size(14), 1176);
    TBeat beat(0, &signal);
    beat.startTime = 1.5; // 0x3FF8000000000000
    beat.status = -1;
    beat.setGlobalValue(TBeat::GlobalRr, -2.0); // 0xC000000000000000
    beat.setMeasurement(1, TBeat::KindPresent, 1.0);
    beat.setMeasurement(1, TBeat::KindQrsPolarity, -1.0);
    beat.setMeasurement(1, TBeat::KindPPolarity, 258.0); // 0x0102
    beat.setMeasurement(1, TBeat::KindR, 0.5); // 0x3FE0000000000000
    beat.setMeasurement(1, TBeat::KindQt, 0.25); // 0x3FD0000000000000

    // The 0xAA fill exposes a byte that pack leaves unwritten, as it matches none of the values
    // expected below.
    std::vector<unsigned char> r(1176, 0xAA);
    TBeatRecord::pack(beat, 14, r.data());
    const std::vector<unsigned char> start = { 0, 0, 0, 0, 0, 0, 0xF8, 0x3F };
    EXPECT_EQ(std::vector<unsigned char>(r.begin(), r.begin() + 8), start);
    // Global values start at byte 16, eight bytes each, with GlobalRr second. The last byte of a
    // double holds its sign, so -2.0 ends in 0xC0.
    EXPECT_EQ(r[16 + 8 + 7], 0xC0);
    EXPECT_EQ(r[16 + 7], 0xBF) << "an unset global value is packed as it stands (-1.0)";
    EXPECT_EQ(std::vector<unsigned char>(r.begin() + 48, r.begin() + 52),
        std::vector<unsigned char>(4, 0xFF));
    EXPECT_EQ(TBeatRecord::status(r.data()), -1);

    const unsigned char* c1 = r.data() + 56 + 80;
    EXPECT_EQ(c1[0], 1);
    // Kind 0 is a 32-bit integer, low byte first; the OR is zero only if all three upper bytes
    // are.
    EXPECT_EQ(c1[1] | c1[2] | c1[3], 0);
    EXPECT_EQ(c1[8 + 2 * 8 + 7], 0x3F); // kind 3 is the third double after +8
    EXPECT_EQ(c1[8 + 2 * 8 + 6], 0xE0);
    // Polarities are 16-bit integers: 258 = 1 * 256 + 2 is stored as 0x02, 0x01, and the QRS
    // polarity of -1 follows as two 0xFF bytes.
    EXPECT_EQ(c1[48], 0x02);
    EXPECT_EQ(c1[49], 0x01);
    EXPECT_EQ(c1[50], 0xFF);
    EXPECT_EQ(c1[51], 0xFF);
    EXPECT_EQ(c1[56 + 2 * 8 + 7], 0x3F);
    EXPECT_EQ(c1[56 + 2 * 8 + 6], 0xD0);
    const unsigned char* c0 = r.data() + 56;
    EXPECT_EQ(c0[0] & c0[1] & c0[2] & c0[3], 0xFF) << "unset kind 0 is -1 as measurement gives it";

    TBeatRecord::setStatus(r.data(), 0);
    EXPECT_EQ(TBeatRecord::status(r.data()), 0);
}

TEST(TBeatRecord, RoundTripAppliesTheSetRules)
{
    TShortRingSignal signal(16, 64, 2, 500);
    TBeat beat(0, &signal);
    beat.startTime = 12.25;
    beat.duration = 0.9;
    beat.setGlobalValue(TBeat::GlobalBeatTime, 12.5);
    beat.setGlobalValue(TBeat::GlobalAgreement, 0.75);
    beat.setMeasurement(0, TBeat::KindPresent, 1.0);
    beat.setMeasurement(0, TBeat::KindQ, 0.0); // set, but 0.0 reads back unset
    beat.setMeasurement(0, TBeat::KindR, 12.5);
    beat.setMeasurement(0, TBeat::KindQrsWidth, -0.1); // negative: unset
    beat.setMeasurement(0, TBeat::KindQrsPolarity, 1.9); // truncated to 1
    beat.setMeasurement(1, TBeat::KindS, 12.56);

    std::vector<unsigned char> r(TBeatRecord::size(2));
    TBeatRecord::pack(beat, 2, r.data());

    // Unpack into a beat that held something else: nothing of it may remain.
    TBeat back(3, &signal);
    back.setMeasurement(1, TBeat::KindTPeak, 99.0);
    back.setMeasurement(0, TBeat::KindPq, 0.2);
    back.startTime = 99.0;
    TBeatRecord::unpack(r.data(), 2, 5, &signal, back);

    EXPECT_EQ(back.index, 5);
    EXPECT_EQ(back.signal, &signal);
    EXPECT_TRUE(back.valid);
    EXPECT_DOUBLE_EQ(back.startTime, 12.25);
    EXPECT_DOUBLE_EQ(back.duration, 0.9);
    EXPECT_DOUBLE_EQ(back.globalValue(TBeat::GlobalBeatTime), 12.5);
    // GlobalRr was never set before packing, yet it comes back as set, holding the packed -1.0.
    EXPECT_TRUE(back.hasGlobalValue(TBeat::GlobalRr));
    EXPECT_EQ(back.globalValue(TBeat::GlobalRr), -1.0);
    EXPECT_DOUBLE_EQ(back.globalValue(TBeat::GlobalAgreement), 0.75);

    EXPECT_FALSE(back.hasMeasurement(0, TBeat::KindQ));
    EXPECT_DOUBLE_EQ(back.measurement(0, TBeat::KindR), 12.5);
    EXPECT_FALSE(back.hasMeasurement(0, TBeat::KindQrsWidth));
    EXPECT_FALSE(back.hasMeasurement(0, TBeat::KindPq));
    EXPECT_FALSE(back.hasMeasurement(1, TBeat::KindTPeak));
    EXPECT_DOUBLE_EQ(back.measurement(1, TBeat::KindS), 12.56);
    // These four kinds count as set after unpacking even at -1, unlike the times and widths, where
    // zero or a negative value reads back unset.
    for (int c = 0; c < 2; ++c)
        for (int k : { TBeat::KindPresent, TBeat::KindQrsPolarity, TBeat::KindPPolarity,
                 TBeat::KindTPolarity })
            EXPECT_TRUE(back.hasMeasurement(c, k)) << c << " " << k;
    EXPECT_EQ(back.measurement(0, TBeat::KindQrsPolarity), 1.0);
    EXPECT_EQ(back.measurement(1, TBeat::KindPresent), -1.0);
    EXPECT_EQ(back.measurement(1, TBeat::KindPPolarity), -1.0);

    // The status alone decides here: back was valid after the first unpack, and -1 in the record
    // turns it invalid.
    beat.status = -1;
    TBeatRecord::pack(beat, 2, r.data());
    TBeatRecord::unpack(r.data(), 2, 0, &signal, back);
    EXPECT_FALSE(back.valid);
}
