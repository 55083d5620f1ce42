// The dispatch and usage tables of both units, built from one list of slots.
#include <array>

#include "services/log.h"
#include "vector/vu_ops.h"

// Slot lists: S(index, instruction, usage group) for an instruction, Z(index,
// group) for a slot that runs nothing, K(index, instruction, group) for an
// instruction that only VU1 executes.
#define VU_UPPER_SLOTS(S, Z, K)                                                                           \
    S(0x00, ADDx, FmacX) S(0x01, ADDy, FmacY) S(0x02, ADDz, FmacZ) S(0x03, ADDw, FmacW)                  \
    S(0x04, SUBx, FmacX) S(0x05, SUBy, FmacY) S(0x06, SUBz, FmacZ) S(0x07, SUBw, FmacW)                  \
    S(0x08, MADDx, FmacX) S(0x09, MADDy, FmacY) S(0x0A, MADDz, FmacZ) S(0x0B, MADDw, FmacW)              \
    S(0x0C, MSUBx, FmacX) S(0x0D, MSUBy, FmacY) S(0x0E, MSUBz, FmacZ) S(0x0F, MSUBw, FmacW)              \
    S(0x10, MAXx, FmacX) S(0x11, MAXy, FmacY) S(0x12, MAXz, FmacZ) S(0x13, MAXw, FmacW)                  \
    S(0x14, MINIx, FmacX) S(0x15, MINIy, FmacY) S(0x16, MINIz, FmacZ) S(0x17, MINIw, FmacW)              \
    S(0x18, MULx, FmacX) S(0x19, MULy, FmacY) S(0x1A, MULz, FmacZ) S(0x1B, MULw, FmacW)                  \
    S(0x1C, MULq, FmacQ) S(0x1D, MAXi, FmacI) S(0x1E, MULi, FmacI) S(0x1F, MINIi, FmacI)                 \
    S(0x20, ADDq, FmacQ) S(0x21, MADDq, FmacQ) S(0x22, ADDi, FmacI) S(0x23, MADDi, FmacI)                \
    S(0x24, SUBq, FmacQ) S(0x25, MSUBq, FmacQ) S(0x26, SUBi, FmacI) S(0x27, MSUBi, FmacI)                \
    S(0x28, ADD, Fmac) S(0x29, MADD, Fmac) S(0x2A, MUL, Fmac) S(0x2B, MAX, Fmac)                         \
    S(0x2C, SUB, Fmac) S(0x2D, MSUB, Fmac) S(0x2E, OPMSUB, OuterProduct) S(0x2F, MINI, Fmac)

// Upper sub-tables: index = column (bits 0-5 minus 0x3C) * 32 + row (bits 6-10).
#define VU_UPPER_SUB_SLOTS(S, Z, K)                                                                       \
    S(0 * 32 + 0, ADDAx, FmacAccX) S(1 * 32 + 0, ADDAy, FmacAccY) S(2 * 32 + 0, ADDAz, FmacAccZ)         \
    S(3 * 32 + 0, ADDAw, FmacAccW) S(0 * 32 + 1, SUBAx, FmacAccX) S(1 * 32 + 1, SUBAy, FmacAccY)         \
    S(2 * 32 + 1, SUBAz, FmacAccZ) S(3 * 32 + 1, SUBAw, FmacAccW) S(0 * 32 + 2, MADDAx, FmacAccX)        \
    S(1 * 32 + 2, MADDAy, FmacAccY) S(2 * 32 + 2, MADDAz, FmacAccZ) S(3 * 32 + 2, MADDAw, FmacAccW)      \
    S(0 * 32 + 3, MSUBAx, FmacAccX) S(1 * 32 + 3, MSUBAy, FmacAccY) S(2 * 32 + 3, MSUBAz, FmacAccZ)      \
    S(3 * 32 + 3, MSUBAw, FmacAccW) S(0 * 32 + 4, ITOF0, Move) S(1 * 32 + 4, ITOF4, Move)                \
    S(2 * 32 + 4, ITOF12, Move) S(3 * 32 + 4, ITOF15, Move) S(0 * 32 + 5, FTOI0, Move)                   \
    S(1 * 32 + 5, FTOI4, Move) S(2 * 32 + 5, FTOI12, Move) S(3 * 32 + 5, FTOI15, Move)                   \
    S(0 * 32 + 6, MULAx, FmacAccX) S(1 * 32 + 6, MULAy, FmacAccY) S(2 * 32 + 6, MULAz, FmacAccZ)         \
    S(3 * 32 + 6, MULAw, FmacAccW) S(0 * 32 + 7, MULAq, FmacAccQ) S(1 * 32 + 7, ABS, Move)               \
    S(2 * 32 + 7, MULAi, FmacAccI) S(3 * 32 + 7, CLIP, CLIP) S(0 * 32 + 8, ADDAq, FmacAccQ)              \
    S(1 * 32 + 8, MADDAq, FmacAccQ) S(2 * 32 + 8, ADDAi, FmacAccI) S(3 * 32 + 8, MADDAi, FmacAccI)       \
    S(0 * 32 + 9, SUBAq, FmacAccQ) S(1 * 32 + 9, MSUBAq, FmacAccQ) S(2 * 32 + 9, SUBAi, FmacAccI)        \
    S(3 * 32 + 9, MSUBAi, FmacAccI) S(0 * 32 + 10, ADDA, FmacAcc) S(1 * 32 + 10, MADDA, FmacAcc)         \
    S(2 * 32 + 10, MULA, FmacAcc) S(0 * 32 + 11, SUBA, FmacAcc) S(1 * 32 + 11, MSUBA, FmacAcc)           \
    S(2 * 32 + 11, OPMULA, OuterProduct) Z(3 * 32 + 11, NOP)

#define VU_LOWER_SLOTS(S, Z, K)                                                                           \
    S(0x00, LQ, LQ) S(0x01, SQ, SQ) S(0x04, ILW, IaluImm) S(0x05, ISW, ISW) S(0x08, IADDIU, IaluImm)     \
    S(0x09, ISUBIU, IaluImm) S(0x10, FCEQ, FlagClip) S(0x11, FCSET, FCSET) S(0x12, FCAND, FlagClip)      \
    S(0x13, FCOR, FlagClip) S(0x14, FSEQ, FlagStatus) S(0x15, FSSET, FSSET) S(0x16, FSAND, FlagStatus)   \
    S(0x17, FSOR, FlagStatus) S(0x18, FMEQ, FlagMac) S(0x1A, FMAND, FlagMac) S(0x1B, FMOR, FlagMac)      \
    S(0x1C, FCGET, FCGET) S(0x20, B, B) S(0x21, BAL, BAL) S(0x24, JR, BranchOne) S(0x25, JALR, JALR)     \
    S(0x28, IBEQ, ISW) S(0x29, IBNE, IBNE) S(0x2C, IBLTZ, BranchOne) S(0x2D, IBGTZ, BranchOne)           \
    S(0x2E, IBLEZ, BranchOne) S(0x2F, IBEZ, BranchOne)

#define VU_LOWER2_SLOTS(S, Z, K) \
    S(0x30, IADD, Ialu) S(0x31, ISUB, Ialu) S(0x32, IADDI, IaluImm) S(0x34, IAND, Ialu) S(0x35, IOR, Ialu)

// Lower sub-tables: index = column * 32 + row.
#define VU_LOWER_SUB_SLOTS(S, Z, K)                                                                       \
    S(0 * 32 + 12, MOVE, Move) S(1 * 32 + 12, MR32, Move) S(0 * 32 + 13, LQI, LQI) S(1 * 32 + 13, SQI, SQI) \
    S(2 * 32 + 13, LQD, LQI) S(3 * 32 + 13, SQD, SQI) S(0 * 32 + 14, DIV, DIV) S(1 * 32 + 14, SQRT, SQRT)  \
    S(2 * 32 + 14, RSQRT, RSQRT) Z(3 * 32 + 14, WAITQ) S(0 * 32 + 15, MTIR, MTIR) S(1 * 32 + 15, MFIR, LQ)  \
    S(2 * 32 + 15, ILWR, IaluImm) S(3 * 32 + 15, ISWR, ISW) S(0 * 32 + 16, RNEXT, RNEXT)                   \
    S(1 * 32 + 16, RGET, RGET) S(2 * 32 + 16, RINIT, RINIT) S(3 * 32 + 16, RXOR, RXOR)                     \
    S(0 * 32 + 25, MFP, MFP) K(0 * 32 + 26, XTOP, XTOP) S(1 * 32 + 26, XITOP, XTOP)                        \
    K(0 * 32 + 27, XGKICK, XGKICK) S(0 * 32 + 28, ESADD, ESADD) S(1 * 32 + 28, ERSADD, ELENG)              \
    S(2 * 32 + 28, ELENG, ELENG) S(3 * 32 + 28, ERLENG, ERLENG) S(0 * 32 + 29, EATANxy, EATAN)             \
    S(1 * 32 + 29, EATANxz, EATAN) S(2 * 32 + 29, ESUM, ESQRT) S(0 * 32 + 30, ESQRT, ESQRT)                \
    S(1 * 32 + 30, ERSQRT, ELENG) S(2 * 32 + 30, ERCPR, ESQRT) Z(3 * 32 + 30, WAITP)                       \
    S(0 * 32 + 31, ESIN, ESIN) S(1 * 32 + 31, EATAN, EATAN) S(2 * 32 + 31, EEXP, EEXP)

void vuUnknownOp() { KORIM_TRACE(vuUnknownTraceBit, 'E', vuUnknownTraceBit, "Unknown VU micromode opcode called\n"); }
void vuUnknownOp(VuInstrUsage*) { vuUnknownOp(); }

// The per-unit entries: one line each, binding the shared routine to its unit.
#define VU0_OP_ENTRY(m) \
    void vu0Op##m() { vuOp##m(VU0); }
#define VU1_OP_ENTRY(m) \
    void vu1Op##m() { vuOp##m(VU1); }
#define VU0_USAGE_ENTRY(g) \
    void vu0Usage##g(VuInstrUsage* usage) { vuUsage##g(VU0, usage); }
#define VU1_USAGE_ENTRY(g) \
    void vu1Usage##g(VuInstrUsage* usage) { vuUsage##g(VU1, usage); }
VU_UPPER_OPS(VU0_OP_ENTRY)
VU_LOWER_OPS(VU0_OP_ENTRY)
VU_UPPER_OPS(VU1_OP_ENTRY)
VU_LOWER_OPS(VU1_OP_ENTRY)
VU_LOWER_VU1_OPS(VU1_OP_ENTRY)
VU_USAGE_GROUPS(VU0_USAGE_ENTRY)
VU_USAGE_GROUPS(VU1_USAGE_ENTRY)

namespace {

template <typename Entry, std::size_t size>
constexpr std::array<Entry, size> unknownTable() {
    std::array<Entry, size> t{};
    t.fill(static_cast<Entry>(vuUnknownOp));
    return t;
}

#define VU_EXEC0(i, op, g) t[i] = vu0Op##op;
#define VU_EXEC1(i, op, g) t[i] = vu1Op##op;
#define VU_NOTHING(i, g) t[i] = emptyFunction;
#define VU_NOTHING3(i, op, g) t[i] = emptyFunction;
#define VU_USAGE0(i, op, g) t[i] = vu0Usage##g;
#define VU_USAGE1(i, op, g) t[i] = vu1Usage##g;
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

VU_UNIT_TABLES(vu0Tables, VU_EXEC0, VU_NOTHING3, VU_USAGE0, VU_USAGE0Z)
VU_UNIT_TABLES(vu1Tables, VU_EXEC1, VU_EXEC1, VU_USAGE1, VU_USAGE1Z)

VectorUnitState& unitState(int unit) { return unit ? VU1 : VU0; }

// Sub-table leaders select by the unit's code field.
template <int unit, int column>
void upperSubEntry() {
    const auto& t = unit ? vu1Tables::upperSub : vu0Tables::upperSub;
    t[column * 32 + ((unitState(unit).code >> 6) & 0x1F)]();
}
template <int unit, int column>
void lowerSubEntry() {
    const auto& t = unit ? vu1Tables::lowerSub : vu0Tables::lowerSub;
    t[column * 32 + ((unitState(unit).code >> 6) & 0x1F)]();
}
template <int unit, int column>
void usageUpperSubEntry(VuInstrUsage* u) {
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

VU_UNIT_LOWER2_TABLES(vu0Tables, 0, VU_EXEC0, VU_NOTHING3, VU_USAGE0, VU_USAGE0Z)
VU_UNIT_LOWER2_TABLES(vu1Tables, 1, VU_EXEC1, VU_EXEC1, VU_USAGE1, VU_USAGE1Z)

template <int unit>
void lower2Entry() {
    const auto& t = unit ? vu1Tables::lower2 : vu0Tables::lower2;
    t[unitState(unit).code & 0x3F]();
}
template <int unit>
void usageLower2Entry(VuInstrUsage* u) {
    const auto& t = unit ? vu1Tables::usageLower2 : vu0Tables::usageLower2;
    t[unitState(unit).code & 0x3F](u);
}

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

VU_UNIT_TOP_TABLES(vu0Tables, 0, VU_EXEC0, VU_NOTHING3, VU_USAGE0, VU_USAGE0Z)
VU_UNIT_TOP_TABLES(vu1Tables, 1, VU_EXEC1, VU_EXEC1, VU_USAGE1, VU_USAGE1Z)

}  // namespace

const VuMicroTables vuMicroTables[2] = {{vu0Tables::upper.data(), vu0Tables::lower.data()},
                                        {vu1Tables::upper.data(), vu1Tables::lower.data()}};
const VuUsageTables vuUsageTables[2] = {{vu0Tables::usageUpper.data(), vu0Tables::usageLower.data()},
                                        {vu1Tables::usageUpper.data(), vu1Tables::usageLower.data()}};
