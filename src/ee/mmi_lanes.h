// Helpers shared by the MMI handlers: operand access, the destination rule and
// lane-wise loops over the 128-bit registers. Private to src/ee/mmi*.cpp.
#pragma once

#include <algorithm>
#include <limits>
#include <type_traits>

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "types.h"

namespace mmi {

inline const u128& rs() { return eeRegisters.GPR[EE_RS]; }
inline const u128& rt() { return eeRegisters.GPR[EE_RT]; }
inline u128& hi() { return eeRegisters.HI; }
inline u128& lo() { return eeRegisters.LO; }

// The lanes of one width, lane 0 least significant.
template <typename T>
inline T* lanes(u128& v) {
    if constexpr (std::is_same_v<T, u64>) return v.UD;
    else if constexpr (std::is_same_v<T, s64>) return v.SD;
    else if constexpr (std::is_same_v<T, u32>) return v.UL;
    else if constexpr (std::is_same_v<T, s32>) return v.SL;
    else if constexpr (std::is_same_v<T, u16>) return v.US;
    else if constexpr (std::is_same_v<T, s16>) return v.SS;
    else if constexpr (std::is_same_v<T, u8>) return v.UC;
    else {
        static_assert(std::is_same_v<T, s8>);
        return v.SC;
    }
}
template <typename T>
inline const T* lanes(const u128& v) {
    return lanes<T>(const_cast<u128&>(v));
}
template <typename T>
constexpr int laneCount = 16 / sizeof(T);

inline s64 sext32(u32 x) { return static_cast<s32>(x); }
inline u64 zext32(u32 x) { return x; }

// Register 0 is never written: every rd-writing handler funnels through here.
// Operands are copied before rd is stored, so rd may name rs or rt.
inline void writeRd(const u128& value) {
    if (const u32 rd = EE_RD) eeRegisters.GPR[rd] = value;
}
// The forms that write only the lower 64 bits of rd.
inline void writeRdLow(u64 value) {
    if (const u32 rd = EE_RD) eeRegisters.GPR[rd].UD[0] = value;
}

// rd lane i = op(rs lane i, rt lane i). Skipped whole when rd is 0: these forms
// write nothing else.
template <typename T, typename Op>
inline void laneBinary(Op op) {
    if (!EE_RD) return;
    const u128 s = rs(), t = rt();
    u128 d;
    for (int i = 0; i < laneCount<T>; ++i) lanes<T>(d)[i] = static_cast<T>(op(lanes<T>(s)[i], lanes<T>(t)[i]));
    writeRd(d);
}

// rd lane i = op(rt lane i).
template <typename T, typename Op>
inline void laneUnary(Op op) {
    if (!EE_RD) return;
    const u128 t = rt();
    u128 d;
    for (int i = 0; i < laneCount<T>; ++i) lanes<T>(d)[i] = static_cast<T>(op(lanes<T>(t)[i]));
    writeRd(d);
}

// An exact result clamped to the range of lane type T.
template <typename T>
inline T saturate(s64 exact) {
    return static_cast<T>(std::clamp<s64>(exact, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// rd = the lanes of rs and rt picked by two index lists; an index below N
// selects rt's lane, N + i selects rs's lane i. Used by the pack, extend and
// interleave forms, whose whole meaning is a lane order.
template <typename T, int... picks>
inline void laneShuffle2() {
    static_assert(sizeof...(picks) == laneCount<T>);
    if (!EE_RD) return;
    const u128 s = rs(), t = rt();
    constexpr int n = laneCount<T>;
    u128 d;
    int i = 0;
    ((lanes<T>(d)[i++] = picks < n ? lanes<T>(t)[picks] : lanes<T>(s)[picks - n]), ...);
    writeRd(d);
}

// rd = rt's lanes in the order given.
template <typename T, int... picks>
inline void laneShuffle1() {
    static_assert(sizeof...(picks) == laneCount<T>);
    if (!EE_RD) return;
    const u128 t = rt();
    u128 d;
    int i = 0;
    ((lanes<T>(d)[i++] = lanes<T>(t)[picks]), ...);
    writeRd(d);
}

}  // namespace mmi
