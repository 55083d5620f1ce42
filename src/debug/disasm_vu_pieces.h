// What the lower and upper halves of the VU micro trace share: the word's
// fields, the register views of the traced unit and the pieces of a line in
// the unit's style. Unit 0 reads VU0 in the narrow style; unit 1 reads VU1,
// with a wider mnemonic column, the bit pattern beside every component of a
// whole vector and signed immediates.
#pragma once

#include <bit>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "debug/disasm_common.h"
#include "debug/disasm_vu.h"
#include "vector/vu.h"

namespace disasmVU {

// Instruction word fields.
constexpr u32 dest(u32 w) { return (w >> 21) & 0xF; }
constexpr u32 fsf(u32 w) { return (w >> 21) & 3; }
constexpr u32 ftf(u32 w) { return (w >> 23) & 3; }
constexpr u32 ft(u32 w) { return (w >> 16) & 0x1F; }
constexpr u32 fs(u32 w) { return (w >> 11) & 0x1F; }
constexpr u32 fd(u32 w) { return (w >> 6) & 0x1F; }
constexpr u32 it(u32 w) { return ft(w); }
constexpr u32 is(u32 w) { return fs(w); }
constexpr u32 id(u32 w) { return fd(w); }
constexpr u32 imm5(u32 w) { return fd(w); }
constexpr u32 imm11(u32 w) { return w & 0x7FF; }
constexpr u32 function(u32 w) { return w & 0x3F; }
constexpr u32 special(u32 w) { return fd(w); }  // bits 6-10 index a special table

template <int Unit>
inline VectorUnitState& unit() {
    static_assert(Unit == 0 || Unit == 1);
    if constexpr (Unit == 0)
        return VU0;
    else
        return VU1;
}

template <int Unit>
inline const disasmVUTableSet& tables() {
    if constexpr (Unit == 0)
        return disasmVU0Tables;
    else
        return disasmVU1Tables;
}

inline double asDouble(u32 bits) { return std::bit_cast<float>(bits); }

// The mnemonic piece; a longer name is not cut.
template <int Unit>
inline void mnemonic(const char* name) {
    if constexpr (Unit == 0)
        disasmTraceAppend(" %-7s,", name);
    else
        disasmTraceAppend(" %-12s,", name);
}

// The name with a dot and the letters of the dest mask set in the word.
template <int Unit>
inline void mnemonicDest(const char* name, u32 w) {
    char text[32];
    std::snprintf(text, sizeof text, "%s.%s%s%s%s", name, (w & (1u << 24)) ? "x" : "", (w & (1u << 23)) ? "y" : "",
                  (w & (1u << 22)) ? "z" : "", (w & (1u << 21)) ? "w" : "");
    mnemonic<Unit>(text);
}

// Operand pieces.
template <int Unit>
inline void vf(u32 r) {
    const u128& v = unit<Unit>().VF[r];
    if constexpr (Unit == 0)
        disasmTraceAppend(" w=%f z=%f y=%f x=%f (%s),", asDouble(v.UL[3]), asDouble(v.UL[2]), asDouble(v.UL[1]),
                          asDouble(v.UL[0]), traceVfNames[r]);
    else
        disasmTraceAppend(" w=%f (%8.8x) z=%f (%8.8x) y=%f (%8.8x) x=%f (%8.8x) (%s),", asDouble(v.UL[3]), v.UL[3],
                          asDouble(v.UL[2]), v.UL[2], asDouble(v.UL[1]), v.UL[1], asDouble(v.UL[0]), v.UL[0],
                          traceVfNames[r]);
}

template <int Unit>
inline void vacc() {
    const u128& v = unit<Unit>().ACC;
    disasmTraceAppend(" w=%f z=%f y=%f x=%f (ACC),", asDouble(v.UL[3]), asDouble(v.UL[2]), asDouble(v.UL[1]),
                      asDouble(v.UL[0]));
}

// One component of VF r: vf.x to vf.w.
template <int Unit>
inline void vfComponent(u32 r, u32 component) {
    disasmTraceAppend(" %s=%f (%s),", traceComponentNames[component], asDouble(unit<Unit>().VF[r].UL[component]),
                      traceVfNames[r]);
}

template <int Unit>
inline void vsqrt(u32 r, u32 component) {
    disasmTraceAppend(" Q %s=%f (%s),", traceComponentNames[component], asDouble(unit<Unit>().VF[r].UL[component]),
                      traceVfNames[r]);
}

template <int Unit>
inline void vi(u32 k) {
    disasmTraceAppend(" %8.8x (%s),", unit<Unit>().VI[k], traceViNames[k]);
}

template <int Unit>
inline void viFloat(u32 k) {
    disasmTraceAppend(" %f (%s),", asDouble(unit<Unit>().VI[k]), traceViNames[k]);
}

// An immediate of `bits` bits: unsigned in the narrow style, signed in the wide one.
template <int Unit, int Bits>
inline void decimal(u32 value) {
    const int shift = 32 - Bits;
    const int shown = Unit == 0 ? static_cast<int>(value)
                                : static_cast<int>(static_cast<s32>(value << shift) >> shift);
    disasmTraceAppend(" %d,", shown);
}

// The start of every handler's line.
template <int Unit>
inline void begin(u32 w, u32 pc, const char* name) {
    disasmTracePrefix(w, pc);
    mnemonic<Unit>(name);
}
template <int Unit>
inline void beginDest(u32 w, u32 pc, const char* name) {
    disasmTracePrefix(w, pc);
    mnemonicDest<Unit>(name, w);
}

template <std::size_t N>
constexpr auto table(std::initializer_list<std::pair<int, disasmTraceHandler>> slots) {
    return disasmBuildTable<N>(disasmTraceHandler{disasmR5900Trace_Unknown}, slots);
}

// The halves fill their own parts of a unit's set.
template <int Unit>
void fillLower(disasmVUTableSet& set);
template <int Unit>
void fillUpper(disasmVUTableSet& set);

}  // namespace disasmVU

// One handler per instruction, named after its mnemonic; `begin` or
// `beginDest` chooses the plain name or the name with the dest suffix.
#define DISASM_VU(name, start, ...)                                  \
    template <int Unit>                                              \
    const char* name(u32 w, u32 pc) {                                \
        start<Unit>(w, pc, "VU_" #name);                             \
        __VA_ARGS__;                                                 \
        return disasmTraceBuffer;                                    \
    }
