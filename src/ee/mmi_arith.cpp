// MMI lane arithmetic: wrapping and saturating sums and differences, compares,
// minimum and maximum, absolute values, shifts, 128-bit logic and PLZCW.
#include "ee/mmi.h"
#include "ee/mmi_lanes.h"

using namespace mmi;

namespace {

template <typename T>
T wrappingAdd(T a, T b) {
    return static_cast<T>(a + b);
}
template <typename T>
T wrappingSub(T a, T b) {
    return static_cast<T>(a - b);
}
// The exact sum or difference, clamped to the lane's range (signed or unsigned by T).
template <typename T>
T saturatingAdd(T a, T b) {
    return saturate<T>(static_cast<s64>(a) + static_cast<s64>(b));
}
template <typename T>
T saturatingSub(T a, T b) {
    return saturate<T>(static_cast<s64>(a) - static_cast<s64>(b));
}
template <typename T>
T greaterMask(T a, T b) {
    return a > b ? static_cast<T>(-1) : 0;
}
template <typename T>
T equalMask(T a, T b) {
    return a == b ? static_cast<T>(-1) : 0;
}
template <typename T>
T larger(T a, T b) {
    return a > b ? a : b;
}
template <typename T>
T smaller(T a, T b) {
    return a < b ? a : b;
}
// The most negative value has no positive counterpart: it gives the largest positive one.
template <typename T>
T absolute(T a) {
    return saturate<T>(a < 0 ? -static_cast<s64>(a) : a);
}

}  // namespace

void PADDW() { laneBinary<u32>(wrappingAdd<u32>); }
void PADDH() { laneBinary<u16>(wrappingAdd<u16>); }
void PADDB() { laneBinary<u8>(wrappingAdd<u8>); }
void PSUBW() { laneBinary<u32>(wrappingSub<u32>); }
void PSUBH() { laneBinary<u16>(wrappingSub<u16>); }
void PSUBB() { laneBinary<u8>(wrappingSub<u8>); }

void PADDSW() { laneBinary<s32>(saturatingAdd<s32>); }
void PADDSH() { laneBinary<s16>(saturatingAdd<s16>); }
void PADDSB() { laneBinary<s8>(saturatingAdd<s8>); }
void PSUBSW() { laneBinary<s32>(saturatingSub<s32>); }
void PSUBSH() { laneBinary<s16>(saturatingSub<s16>); }
void PSUBSB() { laneBinary<s8>(saturatingSub<s8>); }

void PADDUW() { laneBinary<u32>(saturatingAdd<u32>); }
void PADDUH() { laneBinary<u16>(saturatingAdd<u16>); }
void PADDUB() { laneBinary<u8>(saturatingAdd<u8>); }
void PSUBUW() { laneBinary<u32>(saturatingSub<u32>); }
void PSUBUH() { laneBinary<u16>(saturatingSub<u16>); }
void PSUBUB() { laneBinary<u8>(saturatingSub<u8>); }

void PCGTW() { laneBinary<s32>(greaterMask<s32>); }
void PCGTH() { laneBinary<s16>(greaterMask<s16>); }
void PCGTB() { laneBinary<s8>(greaterMask<s8>); }
void PCEQW() { laneBinary<u32>(equalMask<u32>); }
void PCEQH() { laneBinary<u16>(equalMask<u16>); }
void PCEQB() { laneBinary<u8>(equalMask<u8>); }

void PMAXW() { laneBinary<s32>(larger<s32>); }
void PMAXH() { laneBinary<s16>(larger<s16>); }
void PMINW() { laneBinary<s32>(smaller<s32>); }
void PMINH() { laneBinary<s16>(smaller<s16>); }

void PABSW() { laneUnary<s32>(absolute<s32>); }
void PABSH() { laneUnary<s16>(absolute<s16>); }

// Lower four halfwords subtract, upper four add.
void PADSBH() {
    if (!EE_RD) return;
    const u128 s = rs(), t = rt();
    u128 d;
    for (int i = 0; i < 4; ++i) d.US[i] = wrappingSub(s.US[i], t.US[i]);
    for (int i = 4; i < 8; ++i) d.US[i] = wrappingAdd(s.US[i], t.US[i]);
    writeRd(d);
}

// Immediate shifts of rt's lanes: halfwords by sa & 15, words by sa.
void PSLLH() {
    const u32 n = EE_SA & 15;
    laneUnary<u16>([n](u16 a) { return a << n; });
}
void PSRLH() {
    const u32 n = EE_SA & 15;
    laneUnary<u16>([n](u16 a) { return a >> n; });
}
void PSRAH() {
    const u32 n = EE_SA & 15;
    laneUnary<s16>([n](s16 a) { return a >> n; });
}
void PSLLW() {
    const u32 n = EE_SA;
    laneUnary<u32>([n](u32 a) { return a << n; });
}
void PSRLW() {
    const u32 n = EE_SA;
    laneUnary<u32>([n](u32 a) { return a >> n; });
}
void PSRAW() {
    const u32 n = EE_SA;
    laneUnary<s32>([n](s32 a) { return a >> n; });
}

namespace {

// Variable shifts of words 0 and 2 of rt by the low five bits of rs's same
// words, each result widened into its doubleword of rd.
template <typename Shift>
void variableShift(Shift shift) {
    if (!EE_RD) return;
    const u128 s = rs(), t = rt();
    u128 d;
    for (int k = 0; k < 2; ++k) d.UD[k] = shift(t.UL[2 * k], s.UL[2 * k] & 31);
    writeRd(d);
}

}  // namespace

void PSLLVW() {
    variableShift([](u32 a, u32 n) { return static_cast<u64>(sext32(a << n)); });
}
// Zero-extended: the only form of the three that never copies bit 31 upward.
void PSRLVW() {
    variableShift([](u32 a, u32 n) { return zext32(a >> n); });
}
void PSRAVW() {
    variableShift([](u32 a, u32 n) { return static_cast<u64>(sext32(static_cast<u32>(static_cast<s32>(a) >> n))); });
}

void PAND() { laneBinary<u64>([](u64 a, u64 b) { return a & b; }); }
void POR() { laneBinary<u64>([](u64 a, u64 b) { return a | b; }); }
void PXOR() { laneBinary<u64>([](u64 a, u64 b) { return a ^ b; }); }
void PNOR() { laneBinary<u64>([](u64 a, u64 b) { return ~(a | b); }); }

// Leading bits equal to the sign bit, not counting the sign bit itself, for
// words 0 and 1 of rs; rd's upper doubleword keeps its value.
void PLZCW() {
    const u32 rd = EE_RD;
    if (!rd) return;
    const u128 s = rs();
    for (int k = 0; k < 2; ++k) {
        const u32 w = s.UL[k];
        const u32 x = (w & 0x80000000u) ? ~w : w;
        eeRegisters.GPR[rd].UL[k] = x ? static_cast<u32>(__builtin_clz(x)) - 1 : 31;
    }
}
