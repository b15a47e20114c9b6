/*
 * Turns the three data blocks of one acquisition frame into fourteen signed samples, electrode-off
 * flags and a battery byte. Decoding computes the three augmented leads from I, II and III and
 * keeps the samples of loose electrodes; zeroing those is a separate call on the decoded frame.
 */
#include "TEcgFrame.h"

namespace {

int16_t bigEndian(const uint8_t* p)
{
    // The bytes are joined unsigned and then reinterpreted: FF FE gives 65534, which becomes -2.
    return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

} // namespace

TEcgFrame TEcgFrame::decode(const uint8_t* a, const uint8_t* c, const uint8_t* d, uint8_t battery)
{
    TEcgFrame f;
    const int i = bigEndian(a + 4);
    const int ii = bigEndian(a + 6);
    const int iii = bigEndian(a + 8);
    f.sample[0] = static_cast<int16_t>(i);
    f.sample[1] = static_cast<int16_t>(ii);
    f.sample[2] = static_cast<int16_t>(iii);
    // Integer division truncates toward zero; the sums cannot overflow an int,
    // but -(-32768) and friends must not wrap in 16 bits.
    f.sample[3] = clamp16(-((i + ii) / 2));
    f.sample[4] = clamp16((i - iii) / 2);
    f.sample[5] = clamp16((ii + iii) / 2);
    f.sample[6] = bigEndian(c + 2);
    f.sample[7] = bigEndian(c + 4);
    f.sample[8] = bigEndian(c + 6);
    f.sample[9] = bigEndian(c + 8);
    f.sample[10] = bigEndian(a + 2);
    f.sample[11] = bigEndian(d + 2);
    f.sample[12] = bigEndian(d + 4);
    f.sample[13] = bigEndian(d + 6);
    f.battery = battery;

    const uint8_t sa = a[0], sb = a[1], sc = c[0], sd = d[0];
    f.off[LA] = sa & 0x20;
    // Two status bits map to this electrode, and either one marks it off.
    f.off[LL] = sa & 0xC0;
    f.off[V5] = sa & 0x10;
    f.off[RA] = sb & 0x60;
    f.off[V1] = sc & 0x10;
    f.off[V2] = sc & 0x20;
    f.off[V3] = sc & 0x40;
    f.off[V4] = sc & 0x80;
    f.off[V6] = sd & 0x10;
    return f;
}

void TEcgFrame::zeroLeadsOff()
{
    auto zero = [this](std::initializer_list<int> chs) {
        for (int ch : chs)
            sample[ch] = 0;
    };
    // Lead II keeps its sample, since it is measured between RA and LL.
    if (off[LA])
        zero({ 0, 2, 3, 4, 5 });
    if (off[LL])
        zero({ 1, 2, 3, 4, 5 });
    if (off[RA])
        zero({ 0, 1, 3, 4, 5 });
    for (int n = 0; n < 6; ++n)
        if (off[V1 + n])
            sample[6 + n] = 0;
}
