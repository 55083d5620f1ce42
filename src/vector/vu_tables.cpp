// The dispatch and usage tables of both units, built from one list of slots.
#include <array>

#include "services/log.h"
#include "vector/vu_ops.h"
#include "vector/vu_slots.h"

// Builds the tables that turn an instruction word into a call, one set per unit for execution and
// one for register usage. The X-macro lists first generate wrappers that bind the shared routines
// to VU0 or VU1; the slot lists then place those wrappers over a background of unknown entries.
// Dispatch can take up to three steps: a top table, the second-level lower table, and a sub-table
// chosen by column and row. The leader functions between the steps read the unit's code field
// again, so it must hold the instruction word before an entry is called and stay unchanged until
// the routine is reached.
void vuUnknownOp() { KORIM_TRACE(vuUnknownTraceBit, 'E', vuUnknownTraceBit, "Unknown VU micromode opcode called\n"); }
// Only traces; the usage structure stays as the caller left it.
void vuUnknownOp(VuInstrUsage*) { vuUnknownOp(); }

// The per-unit entries: one line each, binding the shared routine to its unit.
#define VU0_OP_ENTRY(m) \
    void vu0Op##m() { vuOp##m(VU0); }
// The name is pasted, so DIV yields vu1OpDIV, and the function has no parameters to match
// VuExecEntry.
#define VU1_OP_ENTRY(m) \
    void vu1Op##m() { vuOp##m(VU1); }
#define VU0_USAGE_ENTRY(g) \
    void vu0Usage##g(VuInstrUsage* usage) { vuUsage##g(VU0, usage); }
#define VU1_USAGE_ENTRY(g) \
    void vu1Usage##g(VuInstrUsage* usage) { vuUsage##g(VU1, usage); }
// The VU1-only list is expanded for VU1 alone, so names such as vu0OpXGKICK do not exist. The
// usage groups are expanded for both units.
VU_UPPER_OPS(VU0_OP_ENTRY)
VU_LOWER_OPS(VU0_OP_ENTRY)
VU_UPPER_OPS(VU1_OP_ENTRY)
VU_LOWER_OPS(VU1_OP_ENTRY)
VU_LOWER_VU1_OPS(VU1_OP_ENTRY)
VU_USAGE_GROUPS(VU0_USAGE_ENTRY)
VU_USAGE_GROUPS(VU1_USAGE_ENTRY)

namespace {

// Starts from a full table so that a slot missing from the lists still leads to a callable
// function, not a null pointer.
template <typename Entry, std::size_t size>
constexpr std::array<Entry, size> unknownTable() {
    std::array<Entry, size> t{};
    // The cast to the entry type selects the matching vuUnknownOp overload: no argument for
    // execution, a usage pointer for usage.
    t.fill(static_cast<Entry>(vuUnknownOp));
    return t;
}

// These macros assign into a local array that must be named t, as it is in every builder below.
#define VU_EXEC0(i, op, g) t[i] = vu0Op##op;
#define VU_EXEC1(i, op, g) t[i] = vu1Op##op;
#define VU_NOTHING(i, g) t[i] = emptyFunction;
// Stands in for the K slots on VU0. It takes three arguments like the other K macros but ignores
// the instruction, since naming its VU0 wrapper would not compile.
#define VU_NOTHING3(i, op, g) t[i] = emptyFunction;
#define VU_USAGE0(i, op, g) t[i] = vu0Usage##g;
#define VU_USAGE1(i, op, g) t[i] = vu1Usage##g;
// Z slots carry no instruction name, so usage needs a two-argument form. Slots like WAITQ run
// nothing but still report their usage group.
#define VU_USAGE0Z(i, g) t[i] = vu0Usage##g;
#define VU_USAGE1Z(i, g) t[i] = vu1Usage##g;

// One unit's tables; each slot list builds its execution and usage tables.
#define VU_UNIT_TABLES(ns, EXEC, VU1ONLY, USAGE, USAGEZ)                                                   \
    namespace ns {                                                                                         \
    constexpr auto upperSub = [] { auto t = unknownTable<VuExecEntry, 128>(); VU_UPPER_SUB_SLOTS(EXEC, VU_NOTHING, VU1ONLY) return t; }(); \
    constexpr auto lowerSub = [] { auto t = unknownTable<VuExecEntry, 128>(); VU_LOWER_SUB_SLOTS(EXEC, VU_NOTHING, VU1ONLY) return t; }(); \
    constexpr auto usageUpperSub = [] { auto t = unknownTable<VuUsageEntry, 128>(); VU_UPPER_SUB_SLOTS(USAGE, USAGEZ, USAGE) return t; }(); \
    constexpr auto usageLowerSub = [] { auto t = unknownTable<VuUsageEntry, 128>(); VU_LOWER_SUB_SLOTS(USAGE, USAGEZ, USAGE) return t; }(); \
    }

// The sub-tables come first because the leaders below refer to them, and the second-level and top
// tables in turn store those leaders. Keep that order when adding a level.
VU_UNIT_TABLES(vu0Tables, VU_EXEC0, VU_NOTHING3, VU_USAGE0, VU_USAGE0Z)
VU_UNIT_TABLES(vu1Tables, VU_EXEC1, VU_EXEC1, VU_USAGE1, VU_USAGE1Z)

VectorUnitState& unitState(int unit) { return unit ? VU1 : VU0; }

// Sub-table leaders select by the unit's code field.
template <int unit, int column>
void upperSubEntry() {
    // Both arrays have the same type, so the conditional binds a reference to one of them without
    // copying.
    const auto& t = unit ? vu1Tables::upperSub : vu0Tables::upperSub;
    // Column 0-3 and a five-bit row give at most 3 * 32 + 31 = 127, so the 128 entries cover every
    // word. Column 1, row 7 is index 39, ABS.
    t[column * 32 + ((unitState(unit).code >> 6) & 0x1F)]();
}
template <int unit, int column>
void lowerSubEntry() {
    const auto& t = unit ? vu1Tables::lowerSub : vu0Tables::lowerSub;
    t[column * 32 + ((unitState(unit).code >> 6) & 0x1F)]();
}
template <int unit, int column>
void usageUpperSubEntry(VuInstrUsage* u) {
    // Uses the same column and row as the execution leader, so usage and execution agree on the
    // instruction.
    const auto& t = unit ? vu1Tables::usageUpperSub : vu0Tables::usageUpperSub;
    t[column * 32 + ((unitState(unit).code >> 6) & 0x1F)](u);
}
template <int unit, int column>
void usageLowerSubEntry(VuInstrUsage* u) {
    const auto& t = unit ? vu1Tables::usageLowerSub : vu0Tables::usageLowerSub;
    t[column * 32 + ((unitState(unit).code >> 6) & 0x1F)](u);
}
// The second-level lower tables, whose last four slots lead to the lower sub-tables.
#define VU_UNIT_LOWER2_TABLES(ns, unit, EXEC, VU1ONLY, USAGE, USAGEZ)                                            \
    namespace ns {                                                                                               \
    constexpr auto lower2 = [] {                                                                                 \
        auto t = unknownTable<VuExecEntry, 64>();                                                                \
        VU_LOWER2_SLOTS(EXEC, VU_NOTHING, VU1ONLY)                                                               \
        t[0x3C] = lowerSubEntry<unit, 0>; t[0x3D] = lowerSubEntry<unit, 1>;                                      \
        t[0x3E] = lowerSubEntry<unit, 2>; t[0x3F] = lowerSubEntry<unit, 3>;                                      \
        return t;                                                                                                \
    }();                                                                                                         \
    constexpr auto usageLower2 = [] {                                                                            \
        auto t = unknownTable<VuUsageEntry, 64>();                                                               \
        VU_LOWER2_SLOTS(USAGE, USAGEZ, USAGE)                                                                    \
        t[0x3C] = usageLowerSubEntry<unit, 0>; t[0x3D] = usageLowerSubEntry<unit, 1>;                            \
        t[0x3E] = usageLowerSubEntry<unit, 2>; t[0x3F] = usageLowerSubEntry<unit, 3>;                            \
        return t;                                                                                                \
    }();                                                                                                         \
    }

// Reopens the namespaces of the sub-tables. VU0 gets the empty function for VU1-only slots, while
// VU1 passes its normal execution macro for both kinds.
VU_UNIT_LOWER2_TABLES(vu0Tables, 0, VU_EXEC0, VU_NOTHING3, VU_USAGE0, VU_USAGE0Z)
VU_UNIT_LOWER2_TABLES(vu1Tables, 1, VU_EXEC1, VU_EXEC1, VU_USAGE1, VU_USAGE1Z)

template <int unit>
void lower2Entry() {
    const auto& t = unit ? vu1Tables::lower2 : vu0Tables::lower2;
    // Six bits index all 64 entries. Values 0x3C-0x3F call a sub-table leader, which then decodes
    // bits 6-10 of the same word.
    t[unitState(unit).code & 0x3F]();
}
template <int unit>
void usageLower2Entry(VuInstrUsage* u) {
    const auto& t = unit ? vu1Tables::usageLower2 : vu0Tables::usageLower2;
    t[unitState(unit).code & 0x3F](u);
}

// Slots 0x3C-0x3F of the upper tables and 0x40 of the lower ones are assigned after the list
// expansion, so a leader wins over a listed slot with the same index. Upper tables have 64 entries
// for a six-bit field, lower tables 128 for a seven-bit one.
#define VU_UNIT_TOP_TABLES(ns, unit, EXEC, VU1ONLY, USAGE, USAGEZ)                                               \
    namespace ns {                                                                                               \
    constexpr auto upper = [] {                                                                                  \
        auto t = unknownTable<VuExecEntry, 64>();                                                                \
        VU_UPPER_SLOTS(EXEC, VU_NOTHING, VU1ONLY)                                                                \
        t[0x3C] = upperSubEntry<unit, 0>; t[0x3D] = upperSubEntry<unit, 1>;                                      \
        t[0x3E] = upperSubEntry<unit, 2>; t[0x3F] = upperSubEntry<unit, 3>;                                      \
        return t;                                                                                                \
    }();                                                                                                         \
    constexpr auto lower = [] {                                                                                  \
        auto t = unknownTable<VuExecEntry, 128>();                                                               \
        VU_LOWER_SLOTS(EXEC, VU_NOTHING, VU1ONLY)                                                                \
        t[0x40] = lower2Entry<unit>;                                                                             \
        return t;                                                                                                \
    }();                                                                                                         \
    constexpr auto usageUpper = [] {                                                                             \
        auto t = unknownTable<VuUsageEntry, 64>();                                                               \
        VU_UPPER_SLOTS(USAGE, USAGEZ, USAGE)                                                                     \
        t[0x3C] = usageUpperSubEntry<unit, 0>; t[0x3D] = usageUpperSubEntry<unit, 1>;                            \
        t[0x3E] = usageUpperSubEntry<unit, 2>; t[0x3F] = usageUpperSubEntry<unit, 3>;                            \
        return t;                                                                                                \
    }();                                                                                                         \
    constexpr auto usageLower = [] {                                                                             \
        auto t = unknownTable<VuUsageEntry, 128>();                                                              \
        VU_LOWER_SLOTS(USAGE, USAGEZ, USAGE)                                                                     \
        t[0x40] = usageLower2Entry<unit>;                                                                        \
        return t;                                                                                                \
    }();                                                                                                         \
    }

// Passes the unit number twice over: as the template argument of the leaders and through the
// macros that paste vu0 or vu1 names. The two must match, or a leader would decode the other
// unit's code field.
VU_UNIT_TOP_TABLES(vu0Tables, 0, VU_EXEC0, VU_NOTHING3, VU_USAGE0, VU_USAGE0Z)
VU_UNIT_TOP_TABLES(vu1Tables, 1, VU_EXEC1, VU_EXEC1, VU_USAGE1, VU_USAGE1Z)

}  // namespace

// The arrays have static storage, so the pointers from data() stay valid for the whole run. The
// order, VU0 then VU1, is what callers index by.
const VuMicroTables vuMicroTables[2] = {{vu0Tables::upper.data(), vu0Tables::lower.data()},
                                        {vu1Tables::upper.data(), vu1Tables::lower.data()}};
const VuUsageTables vuUsageTables[2] = {{vu0Tables::usageUpper.data(), vu0Tables::usageLower.data()},
                                        {vu1Tables::usageUpper.data(), vu1Tables::usageLower.data()}};
