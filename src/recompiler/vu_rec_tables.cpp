// The VU micro recompiler's opcode tables, in the shapes of the interpreter's
// (built from the same slot lists), and the per-unit entries: an inline
// translator applied to the unit, or the call of the unit's interpreter
// routine. VU0's entries serve the COP2 macro translators; no table holds them.
#include <array>
#include <string_view>

#include "recompiler/vu_rec.h"
#include "recompiler/vu_rec_entries.h"
#include "services/log.h"
#include "vector/vu_slots.h"

#define VU1_REC_TRANSLATE(m) \
    void vu1Rec##m() { vuRec##m(VU1); }
#define VU1_REC_INTERPRET(m) \
    void vu1Rec##m() { vuRecInterpreterCall(VU1, vu1Op##m); }
#define VU0_REC_TRANSLATE(m) \
    void vu0Rec##m() { vuRec##m(VU0); }
#define VU0_REC_INTERPRET(m) \
    void vu0Rec##m() { vuRecInterpreterCall(VU0, vu0Op##m); }
VU1_REC_TRANSLATED(VU1_REC_TRANSLATE)
VU1_REC_INTERPRETED(VU1_REC_INTERPRET)
VU0_REC_TRANSLATED(VU0_REC_TRANSLATE)
VU0_REC_INTERPRETED(VU0_REC_INTERPRET)

void vu1RecUnknown() {
    KORIM_TRACE(vuUnknownTraceBit, 'E', 1, "Unknown VU1 micromode opcode called\n");
}
void vu0RecUnknown() {
    KORIM_TRACE(vuUnknownTraceBit, 'E', 1, "Unknown VU0 micromode opcode called\n");
}

namespace {

template <std::size_t size>
constexpr std::array<VuRecEntry, size> unknownTable() {
    std::array<VuRecEntry, size> t{};
    t.fill(vu1RecUnknown);
    return t;
}
template <std::size_t size>
constexpr std::array<bool, size> noneInline() {
    return {};
}

#define VU_REC_SLOT(i, op, g) t[i] = vu1Rec##op;
#define VU_REC_NOTHING(i, g) t[i] = emptyFunction;
// The instructions translated inline, for the harness's opcode lists.
#define VU_REC_INLINE_TEST(m) || name == std::string_view(#m)
#define VU_REC_INLINE_SLOT(i, op, g) t[i] = isInline(#op);
#define VU_REC_INLINE_NOTHING(i, g) t[i] = true;

constexpr bool isInline([[maybe_unused]] std::string_view name) { return false VU1_REC_TRANSLATED(VU_REC_INLINE_TEST); }

constexpr auto upperSub = [] { auto t = unknownTable<128>(); VU_UPPER_SUB_SLOTS(VU_REC_SLOT, VU_REC_NOTHING, VU_REC_SLOT) return t; }();
constexpr auto lowerSub = [] { auto t = unknownTable<128>(); VU_LOWER_SUB_SLOTS(VU_REC_SLOT, VU_REC_NOTHING, VU_REC_SLOT) return t; }();
constexpr auto upperInline = [] { auto t = noneInline<64>(); VU_UPPER_SLOTS(VU_REC_INLINE_SLOT, VU_REC_INLINE_NOTHING, VU_REC_INLINE_SLOT) return t; }();
constexpr auto upperSubInline = [] { auto t = noneInline<128>(); VU_UPPER_SUB_SLOTS(VU_REC_INLINE_SLOT, VU_REC_INLINE_NOTHING, VU_REC_INLINE_SLOT) return t; }();
constexpr auto lowerInline = [] { auto t = noneInline<128>(); VU_LOWER_SLOTS(VU_REC_INLINE_SLOT, VU_REC_INLINE_NOTHING, VU_REC_INLINE_SLOT) return t; }();
constexpr auto lower2Inline = [] { auto t = noneInline<64>(); VU_LOWER2_SLOTS(VU_REC_INLINE_SLOT, VU_REC_INLINE_NOTHING, VU_REC_INLINE_SLOT) return t; }();
constexpr auto lowerSubInline = [] { auto t = noneInline<128>(); VU_LOWER_SUB_SLOTS(VU_REC_INLINE_SLOT, VU_REC_INLINE_NOTHING, VU_REC_INLINE_SLOT) return t; }();

u32 subIndex(u32 word, u32 column) { return column * 32 + ((word >> 6) & 0x1F); }

// The sub-table leaders select by VU1's code field, as the interpreter's do.
template <u32 column>
void upperSubEntry() {
    upperSub[subIndex(VU1.code, column)]();
}
template <u32 column>
void lowerSubEntry() {
    lowerSub[subIndex(VU1.code, column)]();
}
// The second-level lower table, whose last four slots lead to the lower sub-tables.
constexpr auto lower2 = [] {
    auto t = unknownTable<64>();
    VU_LOWER2_SLOTS(VU_REC_SLOT, VU_REC_NOTHING, VU_REC_SLOT)
    t[0x3C] = lowerSubEntry<0>;
    t[0x3D] = lowerSubEntry<1>;
    t[0x3E] = lowerSubEntry<2>;
    t[0x3F] = lowerSubEntry<3>;
    return t;
}();
void lower2Entry() { lower2[VU1.code & 0x3F](); }

}  // namespace

const std::array<VuRecEntry, 64> vu1RecUpperTable = [] {
    auto t = unknownTable<64>();
    VU_UPPER_SLOTS(VU_REC_SLOT, VU_REC_NOTHING, VU_REC_SLOT)
    t[0x3C] = upperSubEntry<0>;
    t[0x3D] = upperSubEntry<1>;
    t[0x3E] = upperSubEntry<2>;
    t[0x3F] = upperSubEntry<3>;
    return t;
}();

const std::array<VuRecEntry, 128> vu1RecLowerTable = [] {
    auto t = unknownTable<128>();
    VU_LOWER_SLOTS(VU_REC_SLOT, VU_REC_NOTHING, VU_REC_SLOT)
    t[0x40] = lower2Entry;
    return t;
}();

bool vu1RecUpperInline(u32 upper) {
    const u32 op = upper & 0x3F;
    return op >= 0x3C ? upperSubInline[subIndex(upper, op - 0x3C)] : upperInline[op];
}

bool vu1RecLowerInline(u32 lower) {
    const u32 op = lower >> 25;
    if (op != 0x40) return lowerInline[op];
    const u32 op2 = lower & 0x3F;
    return op2 >= 0x3C ? lowerSubInline[subIndex(lower, op2 - 0x3C)] : lower2Inline[op2];
}
