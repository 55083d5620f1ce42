// MMI multiply, multiply-accumulate and divide, the second pipeline's forms
// (HI1 and LO1, the upper halves of HI and LO), and the moves between HI/LO
// and the general registers.
#include "ee/mmi.h"
#include "ee/mmi_lanes.h"

using namespace mmi;

namespace {

// Pipeline k's 64-bit accumulator: HI word 2k above LO word 2k.
u64 pipeAccumulator(int k) { return static_cast<u64>(hi().UL[2 * k]) << 32 | lo().UL[2 * k]; }

// Pipeline k's result: each half sign-extended into its own register.
void setPipe(int k, u64 value) {
    lo().SD[k] = sext32(static_cast<u32>(value));
    hi().SD[k] = sext32(static_cast<u32>(value >> 32));
}

u64 signedProduct(u32 a, u32 b) { return static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b)); }
u64 unsignedProduct(u32 a, u32 b) { return static_cast<u64>(a) * b; }

struct Division {
    u32 quotient;
    u32 remainder;
};
// Truncating division; the remainder has the dividend's sign. The host traps
// on -2^31 / -1, whose quotient does not fit: it gives -2^31 with remainder 0.
Division divideSigned(s32 dividend, s32 divisor) {
    if (divisor == -1) return {0u - static_cast<u32>(dividend), 0};
    return {static_cast<u32>(dividend / divisor), static_cast<u32>(dividend % divisor)};
}
Division divideUnsigned(u32 dividend, u32 divisor) { return {dividend / divisor, dividend % divisor}; }

enum class Accumulate { none, add, subtract };

// Words 0 and 2 of rs and rt multiplied into pipelines 0 and 1; rd gets both 64-bit results.
void wordMultiply(u64 (*product)(u32, u32), Accumulate mode) {
    const u128 s = rs(), t = rt();
    u128 d;
    for (int k = 0; k < 2; ++k) {
        const u64 p = product(s.UL[2 * k], t.UL[2 * k]);
        u64 value = p;
        if (mode == Accumulate::add) value = pipeAccumulator(k) + p;
        if (mode == Accumulate::subtract) value = pipeAccumulator(k) - p;
        setPipe(k, value);
        d.UD[k] = value;
    }
    writeRd(d);
}

// The HI/LO word that halfword product i goes to: LO.w0, LO.w1, HI.w0, HI.w1,
// LO.w2, LO.w3, HI.w2, HI.w3.
u32& halfwordSlot(int i) {
    u128& reg = (i & 2) ? hi() : lo();
    return reg.UL[(i & 1) | ((i >> 1) & 2)];
}

// The even slots, which the halfword forms give back in rd: LO.w0, HI.w0, LO.w2, HI.w2.
u128 evenSlots() {
    u128 d;
    for (int j = 0; j < 4; ++j) d.UL[j] = halfwordSlot(2 * j);
    return d;
}

void halfwordMultiply(Accumulate mode) {
    const u128 s = rs(), t = rt();
    for (int i = 0; i < 8; ++i) {
        const u32 p = static_cast<u32>(s32{s.SS[i]} * s32{t.SS[i]});
        u32& slot = halfwordSlot(i);
        if (mode == Accumulate::none) slot = p;
        if (mode == Accumulate::add) slot += p;
        if (mode == Accumulate::subtract) slot -= p;
    }
    writeRd(evenSlots());
}

// Neighbouring products combined: slot 2j = p(2j+1) + sign * p(2j).
void halfwordHorizontal(s32 sign) {
    const u128 s = rs(), t = rt();
    for (int j = 0; j < 4; ++j) {
        const u32 even = static_cast<u32>(s32{s.SS[2 * j]} * s32{t.SS[2 * j]});
        const u32 odd = static_cast<u32>(s32{s.SS[2 * j + 1]} * s32{t.SS[2 * j + 1]});
        halfwordSlot(2 * j) = sign > 0 ? odd + even : odd - even;
    }
    writeRd(evenSlots());
}

}  // namespace

// The three-operand accumulate forms of both pipelines: rd gets the new LO.
void MADD() {
    setPipe(0, pipeAccumulator(0) + signedProduct(rs().UL[0], rt().UL[0]));
    writeRdLow(lo().UD[0]);
}
void MADDU() {
    setPipe(0, pipeAccumulator(0) + unsignedProduct(rs().UL[0], rt().UL[0]));
    writeRdLow(lo().UD[0]);
}
void MADD1() {
    setPipe(1, pipeAccumulator(1) + signedProduct(rs().UL[0], rt().UL[0]));
    writeRdLow(lo().UD[1]);
}
void MADDU1() {
    setPipe(1, pipeAccumulator(1) + unsignedProduct(rs().UL[0], rt().UL[0]));
    writeRdLow(lo().UD[1]);
}
void MULT1() {
    setPipe(1, signedProduct(rs().UL[0], rt().UL[0]));
    writeRdLow(lo().UD[1]);
}
void MULTU1() {
    setPipe(1, unsignedProduct(rs().UL[0], rt().UL[0]));
    writeRdLow(lo().UD[1]);
}

// A zero divisor changes nothing.
void DIV1() {
    const s32 divisor = rt().SL[0];
    if (!divisor) return;
    const Division r = divideSigned(rs().SL[0], divisor);
    lo().SD[1] = sext32(r.quotient);
    hi().SD[1] = sext32(r.remainder);
}
void DIVU1() {
    const u32 divisor = rt().UL[0];
    if (!divisor) return;
    // Like every 32-bit result, sign-extended into its 64-bit register.
    const Division r = divideUnsigned(rs().UL[0], divisor);
    lo().SD[1] = sext32(r.quotient);
    hi().SD[1] = sext32(r.remainder);
}

void MFHI1() { writeRdLow(hi().UD[1]); }
void MFLO1() { writeRdLow(lo().UD[1]); }
void MTHI1() { hi().UD[1] = rs().UD[0]; }
void MTLO1() { lo().UD[1] = rs().UD[0]; }

void PMFHI() { writeRd(hi()); }
void PMFLO() { writeRd(lo()); }
void PMTHI() { hi() = rs(); }
void PMTLO() { lo() = rs(); }

void PMULTW() { wordMultiply(signedProduct, Accumulate::none); }
void PMULTUW() { wordMultiply(unsignedProduct, Accumulate::none); }
void PMADDW() { wordMultiply(signedProduct, Accumulate::add); }
void PMADDUW() { wordMultiply(unsignedProduct, Accumulate::add); }
void PMSUBW() { wordMultiply(signedProduct, Accumulate::subtract); }

void PMULTH() { halfwordMultiply(Accumulate::none); }
void PMADDH() { halfwordMultiply(Accumulate::add); }
void PMSUBH() { halfwordMultiply(Accumulate::subtract); }
void PHMADH() { halfwordHorizontal(+1); }
void PHMSBH() { halfwordHorizontal(-1); }

// Words 0 and 2 into pipelines 0 and 1; a zero divisor leaves its pipeline as it was.
void PDIVW() {
    const u128 s = rs(), t = rt();
    for (int k = 0; k < 2; ++k) {
        const s32 divisor = t.SL[2 * k];
        if (!divisor) continue;
        const Division r = divideSigned(s.SL[2 * k], divisor);
        lo().SD[k] = sext32(r.quotient);
        hi().SD[k] = sext32(r.remainder);
    }
}
void PDIVUW() {
    const u128 s = rs(), t = rt();
    for (int k = 0; k < 2; ++k) {
        const u32 divisor = t.UL[2 * k];
        if (!divisor) continue;
        const Division r = divideUnsigned(s.UL[2 * k], divisor);
        lo().UD[k] = zext32(r.quotient);
        hi().UD[k] = zext32(r.remainder);
    }
}
// All four words of rs by rt's signed halfword 0; quotients to LO's words, remainders to HI's.
void PDIVBW() {
    const s32 divisor = rt().SS[0];
    if (!divisor) return;
    const u128 s = rs();
    for (int k = 0; k < 4; ++k) {
        const Division r = divideSigned(s.SL[k], divisor);
        lo().UL[k] = r.quotient;
        hi().UL[k] = r.remainder;
    }
}

// HI/LO to rd in one of five formats (the sa field); other formats do nothing.
void PMFHL() {
    if (!EE_RD) return;
    u128 d;
    switch (EE_SA) {
    case mmiFormatLW:
        d = evenSlots();
        break;
    case mmiFormatUW:
        for (int j = 0; j < 4; ++j) d.UL[j] = halfwordSlot(2 * j + 1);
        break;
    case mmiFormatSLW:
        for (int k = 0; k < 2; ++k) d.SD[k] = saturate<s32>(static_cast<s64>(pipeAccumulator(k)));
        break;
    case mmiFormatLH:
        for (int i = 0; i < 8; ++i) d.US[i] = static_cast<u16>(halfwordSlot(i));
        break;
    case mmiFormatSH:
        for (int i = 0; i < 8; ++i) d.SS[i] = saturate<s16>(static_cast<s32>(halfwordSlot(i)));
        break;
    default:
        return;
    }
    writeRd(d);
}

// rs's words to LO.w0, HI.w0, LO.w2, HI.w2; only the LW format exists.
void PMTHL() {
    if (EE_SA != mmiFormatLW) return;
    const u128 s = rs();
    for (int j = 0; j < 4; ++j) halfwordSlot(2 * j) = s.UL[j];
}
