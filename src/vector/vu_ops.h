// The shared VU instruction routines, the flag and pipeline model, the
// register-usage analysis and the per-unit dispatch tables.
#pragma once

#include "vector/vu.h"

// Register usage of one instruction, filled by the usage routines.
struct VuInstrUsage {
    u32 pipe;
    u32 vfWrite;
    u32 vfWriteMask;
    // Two vector sources with a mask each, since they may use different components: ADDx uses only
    // x of its second source.
    u32 vfRead0;
    u32 vfRead0Mask;
    u32 vfRead1;
    u32 vfRead1Mask;
    u32 viWrite;
    u32 viRead;
    u32 latency;
};

// The underlying type is u32, so a value fits VuInstrUsage::pipe without a cast.
enum VuPipeKind : u32 {
    vuPipeNone = 0,
    vuPipeFmac = 1,
    vuPipeFdiv = 2,
    vuPipeEfu = 3,
    vuPipeIalu = 4,
    vuPipeBranch = 5,
    vuPipeXgkick = 6,
};

// Reading a register's pattern: exponent 0 is a signed zero, exponent 255 reads as 254.
double vuToDouble(u32 bits);
u32 vuFloatMax(u32 a, u32 b);
u32 vuFloatMin(u32 a, u32 b);
extern VuVector vuScratchVector;

// MAC flag bits (x highest) and the status flag.
constexpr u32 vuMacZero(int c) { return 0x0008u >> c; }
// The MAC flags form four groups of four bits, x highest in each: sign is 0x80 for x and 0x10 for
// w. The component must be 0 to 3, because 4 would give 0x08, the zero flag of x.
constexpr u32 vuMacSign(int c) { return 0x0080u >> c; }
constexpr u32 vuMacUnder(int c) { return 0x0800u >> c; }
constexpr u32 vuMacOver(int c) { return 0x8000u >> c; }
// The union of the four masks above for one component, for example 0x4444 for y.
constexpr u32 vuMacComponent(int c) { return 0x8888u >> c; }
// Bits 0-5 describe the current state; the sticky copies sit six bits higher, which is why FSSET
// splits the register into 0x3F and 0xFC0.
constexpr u32 vuStatusZ = 1u << 0;
constexpr u32 vuStatusS = 1u << 1;
constexpr u32 vuStatusU = 1u << 2;
constexpr u32 vuStatusO = 1u << 3;
constexpr u32 vuStatusI = 1u << 4;
constexpr u32 vuStatusD = 1u << 5;
constexpr u32 vuStatusStickyI = 1u << 10;
constexpr u32 vuStatusStickyD = 1u << 11;

u32 vuMacUpdate(VectorUnitState& vu, int component, double result);
u32 vuMacUpdateX(VectorUnitState& vu, double result);
u32 vuMacUpdateY(VectorUnitState& vu, double result);
u32 vuMacUpdateZ(VectorUnitState& vu, double result);
u32 vuMacUpdateW(VectorUnitState& vu, double result);
void vuMacClear(VectorUnitState& vu, int component);
void vuMacClearX(VectorUnitState& vu);
void vuMacClearY(VectorUnitState& vu);
void vuMacClearZ(VectorUnitState& vu);
void vuMacClearW(VectorUnitState& vu);
void vuStatusUpdate(VectorUnitState& vu);
// DIV, SQRT and RSQRT call exactly one of SetD, SetI and ClearDI on each path, so a valid result
// also has to report itself.
void vuStatusSetD(VectorUnitState& vu);
void vuStatusSetI(VectorUnitState& vu);
void vuStatusClearDI(VectorUnitState& vu);

// Pipeline model of micro mode.
void vuUpperStallCheck(VectorUnitState& vu, const VuInstrUsage& usage);
void vuLowerStallCheck(VectorUnitState& vu, const VuInstrUsage& usage);
void vuUpperPipeAdd(VectorUnitState& vu, const VuInstrUsage& usage);
void vuLowerPipeAdd(VectorUnitState& vu, const VuInstrUsage& usage);
void vuPipesTick(VectorUnitState& vu);
void vuFmacAdd(VectorUnitState& vu, s32 reg, u32 mask);
void vuFmacAddFromUsage(VectorUnitState& vu, const VuInstrUsage& usage);
void vuFdivAdd(VectorUnitState& vu, u32 latency);
void vuEfuAdd(VectorUnitState& vu, const VuInstrUsage& usage);
void vuFmacStall(VectorUnitState& vu, s32 reg, u32 mask);
void vuFdivWait(VectorUnitState& vu);
void vuFmacFlush(VectorUnitState& vu);
void vuFdivFlush(VectorUnitState& vu);

// The upper instructions with a routine of their own.
#define VU_FMAC_FORMS(X, op) X(op) X(op##i) X(op##q) X(op##x) X(op##y) X(op##z) X(op##w)
// A name added here is declared below and gets a VU0 and a VU1 entry in the tables source, so it
// needs a vuOp definition, and a slot before it can be dispatched. MAX and MINI are spelled out
// because they have no q form, which VU_FMAC_FORMS would also generate.
#define VU_UPPER_OPS(X)                                                                               \
    VU_FMAC_FORMS(X, ADD) VU_FMAC_FORMS(X, ADDA) VU_FMAC_FORMS(X, SUB) VU_FMAC_FORMS(X, SUBA)         \
    VU_FMAC_FORMS(X, MUL) VU_FMAC_FORMS(X, MULA) VU_FMAC_FORMS(X, MADD) VU_FMAC_FORMS(X, MADDA)       \
    VU_FMAC_FORMS(X, MSUB) VU_FMAC_FORMS(X, MSUBA)                                                    \
    X(OPMULA) X(OPMSUB) X(MAX) X(MAXi) X(MAXx) X(MAXy) X(MAXz) X(MAXw) X(MINI) X(MINIi) X(MINIx)      \
    X(MINIy) X(MINIz) X(MINIw) X(ABS) X(FTOI0) X(FTOI4) X(FTOI12) X(FTOI15) X(ITOF0) X(ITOF4)         \
    X(ITOF12) X(ITOF15) X(CLIP)

// The lower instructions with a routine of their own.
#define VU_LOWER_OPS(X)                                                                                 \
    X(DIV) X(SQRT) X(RSQRT) X(IADD) X(ISUB) X(IAND) X(IOR) X(IADDI) X(IADDIU) X(ISUBIU) X(MOVE) X(MR32) \
    X(MFIR) X(MTIR) X(MFP) X(LQ) X(SQ) X(ILW) X(ISW) X(LQI) X(LQD) X(SQI) X(SQD) X(ILWR) X(ISWR)      \
    X(RINIT) X(RGET) X(RNEXT) X(RXOR) X(FSAND) X(FSEQ) X(FSOR) X(FSSET) X(FMAND) X(FMEQ) X(FMOR)     \
    X(FCAND) X(FCEQ) X(FCOR) X(FCSET) X(FCGET) X(B) X(BAL) X(JR) X(JALR) X(IBEQ) X(IBNE) X(IBLTZ)    \
    X(IBGTZ) X(IBLEZ) X(IBEZ) X(ESADD) X(ERSADD) X(ELENG) X(ERLENG) X(EATANxy) X(EATANxz) X(ESUM)    \
    X(ERCPR) X(ESQRT) X(ERSQRT) X(ESIN) X(EATAN) X(EEXP) X(XITOP)
// Lower instructions that only VU1 executes.
#define VU_LOWER_VU1_OPS(X) X(XTOP) X(XGKICK)

// The usage groups.
#define VU_USAGE_GROUPS(X)                                                                           \
    X(Fmac) X(FmacX) X(FmacY) X(FmacZ) X(FmacW) X(FmacI) X(FmacQ) X(FmacAcc) X(FmacAccX) X(FmacAccY) \
    X(FmacAccZ) X(FmacAccW) X(FmacAccI) X(FmacAccQ) X(OuterProduct) X(Move) X(CLIP) X(NOP) X(DIV)    \
    X(SQRT) X(RSQRT) X(WAITQ) X(Ialu) X(IaluImm) X(ISW) X(MTIR) X(LQ) X(LQI) X(SQ) X(SQI) X(RINIT)   \
    X(RGET) X(RNEXT) X(RXOR) X(FlagStatus) X(FSSET) X(FlagMac) X(FlagClip) X(FCSET) X(FCGET)         \
    X(BranchOne) X(IBNE) X(B) X(BAL) X(JALR) X(MFP) X(WAITP) X(ESADD) X(ESQRT) X(ELENG) X(ERLENG)    \
    X(ESIN) X(EEXP) X(EATAN) X(XGKICK) X(XTOP)

// Expands each listed name to a prototype, so DIV becomes vuOpDIV. The macro is undefined after
// use, as is the one for the usage routines.
#define VU_DECLARE_OP(m) void vuOp##m(VectorUnitState& vu);
VU_UPPER_OPS(VU_DECLARE_OP)
VU_LOWER_OPS(VU_DECLARE_OP)
VU_LOWER_VU1_OPS(VU_DECLARE_OP)
#undef VU_DECLARE_OP
#define VU_DECLARE_USAGE(g) void vuUsage##g(VectorUnitState& vu, VuInstrUsage* usage);
VU_USAGE_GROUPS(VU_DECLARE_USAGE)
#undef VU_DECLARE_USAGE

// The target byte address of the unit's current branch.
u32 vuBranchTarget(VectorUnitState& vu);

// Entry of every unassigned table slot.
void vuUnknownOp();
// An overload for the usage tables; the entry type chosen in a cast decides which of the two is
// meant.
void vuUnknownOp(VuInstrUsage* usage);

// The dispatch tables of one unit.
using VuExecEntry = void (*)();
using VuUsageEntry = void (*)(VuInstrUsage*);
// Entries take no unit argument because each is bound to one. They find the instruction in that
// unit's code field, which must be set before the call. The pointers carry no length, so an index
// has to be cut to the field width given below.
struct VuMicroTables {
    const VuExecEntry* upper;  // 64, by bits 0-5
    const VuExecEntry* lower;  // 128, by bits 25-31
};
// Indexed exactly like VuMicroTables, so one decoded index finds both an instruction's routine and
// its usage.
struct VuUsageTables {
    const VuUsageEntry* upper;
    const VuUsageEntry* lower;
};
// Element 0 belongs to VU0 and element 1 to VU1.
extern const VuMicroTables vuMicroTables[2];
extern const VuUsageTables vuUsageTables[2];

// Instruction word fields.
constexpr u32 vuFd(u32 code) { return (code >> 6) & 0x1F; }
constexpr u32 vuFs(u32 code) { return (code >> 11) & 0x1F; }
constexpr u32 vuFt(u32 code) { return (code >> 16) & 0x1F; }
constexpr u32 vuDest(u32 code) { return (code >> 21) & 0xF; }  // x 8, y 4, z 2, w 1
// These selectors number the components 0 to 3 for x to w. They share bits 21-24 with the
// destination mask, so an instruction that uses them, such as DIV, has no mask: 0x8 in that field
// means ftf 2 (z) and fsf 0 (x).
constexpr int vuFsf(u32 code) { return (code >> 21) & 3; }
constexpr int vuFtf(u32 code) { return (code >> 23) & 3; }
