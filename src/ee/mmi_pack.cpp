// MMI lane moves: extend (interleave), pack, exchange and copy forms, the
// 1-5-5-5 colour conversions and the funnel shift QFSRV.
#include "ee/mmi.h"
#include "ee/mmi_lanes.h"

using namespace mmi;

// In the index lists an index below the lane count picks rt's lane, one at or
// above it picks rs's lane (index - count); rd is listed from lane 0 upward.

// Interleave the low halves, rt's lane first.
void PEXTLW() { laneShuffle2<u32, 0, 4, 1, 5>(); }
void PEXTLH() { laneShuffle2<u16, 0, 8, 1, 9, 2, 10, 3, 11>(); }
void PEXTLB() { laneShuffle2<u8, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23>(); }
// Interleave the upper halves, rt's lane first.
void PEXTUW() { laneShuffle2<u32, 2, 6, 3, 7>(); }
void PEXTUH() { laneShuffle2<u16, 4, 12, 5, 13, 6, 14, 7, 15>(); }
void PEXTUB() { laneShuffle2<u8, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31>(); }
// The even lanes of rt, then those of rs.
void PPACW() { laneShuffle2<u32, 0, 2, 4, 6>(); }
void PPACH() { laneShuffle2<u16, 0, 2, 4, 6, 8, 10, 12, 14>(); }
void PPACB() { laneShuffle2<u8, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30>(); }

void PINTH() { laneShuffle2<u16, 0, 12, 1, 13, 2, 14, 3, 15>(); }
void PINTEH() { laneShuffle2<u16, 0, 8, 2, 10, 4, 12, 6, 14>(); }
void PCPYLD() { laneShuffle2<u64, 0, 2>(); }
void PCPYUD() { laneShuffle2<u64, 3, 1>(); }

void PCPYH() { laneShuffle1<u16, 0, 0, 0, 0, 4, 4, 4, 4>(); }
void PEXEH() { laneShuffle1<u16, 2, 1, 0, 3, 6, 5, 4, 7>(); }
void PREVH() { laneShuffle1<u16, 3, 2, 1, 0, 7, 6, 5, 4>(); }
void PEXCH() { laneShuffle1<u16, 0, 2, 1, 3, 4, 6, 5, 7>(); }
void PEXEW() { laneShuffle1<u32, 2, 1, 0, 3>(); }
void PROT3W() { laneShuffle1<u32, 1, 2, 0, 3>(); }
void PEXCW() { laneShuffle1<u32, 0, 2, 1, 3>(); }

namespace {

// A 1-5-5-5 pixel: three 5-bit channels from bit 0 upward and one alpha bit.
constexpr u32 colour5Mask = 0x1F;
constexpr int colour5Width = 5;
constexpr u32 alpha1Bit = 1u << 15;
constexpr u32 colour8Drop = 3;  // a 5-bit channel is the top of an 8-bit one
constexpr u32 alpha8Bit = 1u << 31;

}  // namespace

// 1-5-5-5 to 8-8-8-8, per word of rt.
void PEXT5() {
    laneUnary<u32>([](u32 w) {
        u32 out = 0;
        for (int c = 0; c < 3; ++c) out |= ((w >> (colour5Width * c)) & colour5Mask) << colour8Drop << (8 * c);
        if (w & alpha1Bit) out |= alpha8Bit;
        return out;
    });
}

// 8-8-8-8 to 1-5-5-5, per word of rt; the upper halfword becomes 0.
void PPAC5() {
    laneUnary<u32>([](u32 w) {
        u32 out = 0;
        for (int c = 0; c < 3; ++c) out |= ((w >> (8 * c)) >> colour8Drop & colour5Mask) << (colour5Width * c);
        if (w & alpha8Bit) out |= alpha1Bit;
        return out;
    });
}

// rd = bits SA to SA + 127 of the 256-bit value rs:rt (rs the upper half).
// i386 has no 128-bit integers, so the shift is done on 64-bit limbs; the
// guards keep every host shift below 64 (SA = 0, 64 and 128 split evenly) and
// an SA above 128, reachable through MTSA, gives 0.
void QFSRV() {
    if (!EE_RD) return;
    const u32 shift = eeRegisters.sa;
    const u128 s = rs(), t = rt();
    u128 d{};
    if (shift <= 128) {
        const u64 limb[5] = {t.UD[0], t.UD[1], s.UD[0], s.UD[1], 0};
        const u32 skip = shift / 64, bits = shift % 64;
        for (u32 k = 0; k < 2; ++k) {
            const u64 low = limb[k + skip], high = limb[k + skip + 1];
            d.UD[k] = bits ? (low >> bits) | (high << (64 - bits)) : low;
        }
    }
    writeRd(d);
}
