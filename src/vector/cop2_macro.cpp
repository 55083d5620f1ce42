// The macro entries V plus the mnemonic and the COP2 dispatch tables. Each entry
// hands the EE's word to VU0 and runs the shared routine; macro mode has no
// pipelines, so the flags and Q the routine produced are published at once.
#include <bit>

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "vector/cop2.h"
#include "vector/vu_ops.h"

namespace {

// CFC2 reads the VI array, not the flag fields, so without this copy it would return the flags of
// an earlier operation.
void publishFmacFlags() {
    VU0.VI[vuRegStatus] = VU0.statusFlag;
    VU0.VI[vuRegMac] = VU0.macFlag;
}

void publishClipFlag() { VU0.VI[vuRegClip] = VU0.clipFlag; }

// The bits of q are copied without conversion: 1.0 as a float reads back as 0x3F800000. The MAC
// register is left alone.
void publishQ() {
    VU0.VI[vuRegQ] = std::bit_cast<u32>(VU0.q);
    VU0.VI[vuRegStatus] = VU0.statusFlag;
}

// Lets the plain operations share the entry macro; a VMOVE between a VADD and a CFC2 publishes no
// flags of its own.
void publishNothing() {}

}  // namespace

// The name is pasted twice: ADDx defines VADDx, which calls vuOpADDx. The publishing call must
// stay last, since it copies fields the routine has just set.
#define COP2_MACRO_ENTRY(m, after)   \
    void V##m() {                    \
        VU0.code = eeRegisters.code; \
        vuOp##m(VU0);                \
        after();                     \
    }
#define COP2_FMAC_ENTRY(m) COP2_MACRO_ENTRY(m, publishFmacFlags)
#define COP2_CLIP_ENTRY(m) COP2_MACRO_ENTRY(m, publishClipFlag)
#define COP2_FDIV_ENTRY(m) COP2_MACRO_ENTRY(m, publishQ)
#define COP2_PLAIN_ENTRY(m) COP2_MACRO_ENTRY(m, publishNothing)
// The lists that declare the entries in the header also define them here. A new name needs a vuOp
// routine and, to be reached, a slot in the tables below.
COP2_FMAC_OPS(COP2_FMAC_ENTRY)
COP2_CLIP_OPS(COP2_CLIP_ENTRY)
COP2_FDIV_OPS(COP2_FDIV_ENTRY)
COP2_PLAIN_OPS(COP2_PLAIN_ENTRY)
#undef COP2_FMAC_ENTRY
#undef COP2_CLIP_ENTRY
#undef COP2_FDIV_ENTRY
#undef COP2_PLAIN_ENTRY
#undef COP2_MACRO_ENTRY

void VNOP() {}

namespace {

// Declared ahead because the tables name these handlers, while their bodies in turn need the
// finished tables.
void cop2Bc2();
void cop2Funct();
void cop2FunctExt();

// Handlers are called without a null check, so each table starts out full and then has its known
// slots overwritten.
template <std::size_t size>
constexpr std::array<Cop2Handler, size> unknownSlots() {
    std::array<Cop2Handler, size> table{};
    table.fill(cop2Unknown);
    return table;
}

constexpr std::array<Cop2Handler, 32> rsTable = [] {
    auto t = unknownSlots<32>();
    t[1] = QMFC2;
    t[2] = CFC2;
    t[5] = QMTC2;
    t[6] = CTC2;
    t[8] = cop2Bc2;
    // Bit 25 marks an arithmetic word. The four bits below it are the VU's destination mask, not
    // part of the opcode, so all sixteen values share one handler.
    for (int i = 16; i < 32; ++i) t[i] = cop2Funct;
    return t;
}();

// Bit 0 of the index selects branch on true and bit 1 the likely form, so 3 is BC2TL.
constexpr std::array<Cop2Handler, 32> bc2Table = [] {
    auto t = unknownSlots<32>();
    t[0] = BC2F;
    t[1] = BC2T;
    t[2] = BC2FL;
    t[3] = BC2TL;
    return t;
}();

constexpr std::array<Cop2Handler, 64> functTable = [] {
    auto t = unknownSlots<64>();
    const Cop2Handler upper[0x30] = {
        VADDx,  VADDy,  VADDz,  VADDw,  VSUBx,  VSUBy,  VSUBz,   VSUBw,    // 0x00
        VMADDx, VMADDy, VMADDz, VMADDw, VMSUBx, VMSUBy, VMSUBz,  VMSUBw,   // 0x08
        VMAXx,  VMAXy,  VMAXz,  VMAXw,  VMINIx, VMINIy, VMINIz,  VMINIw,   // 0x10
        VMULx,  VMULy,  VMULz,  VMULw,  VMULq,  VMAXi,  VMULi,   VMINIi,   // 0x18
        VADDq,  VMADDq, VADDi,  VMADDi, VSUBq,  VMSUBq, VSUBi,   VMSUBi,   // 0x20
        VADD,   VMADD,  VMUL,   VMAX,   VSUB,   VMSUB,  VOPMSUB, VMINI,    // 0x28
    };
    // Position gives the code: the fifth entry of the 0x28 row is 0x2C, VSUB. Gaps such as 0x33
    // and 0x36 keep cop2Unknown.
    for (int i = 0; i < 0x30; ++i) t[i] = upper[i];
    t[0x30] = VIADD;
    t[0x31] = VISUB;
    t[0x32] = VIADDI;
    t[0x34] = VIAND;
    t[0x35] = VIOR;
    t[0x38] = VCALLMS;
    t[0x39] = VCALLMSR;
    // In these four codes bits 2-5 are all ones, which leaves bits 0-1 free to pick the column of
    // the extended table.
    for (int i = 0x3C; i < 0x40; ++i) t[i] = cop2FunctExt;
    return t;
}();

// Rows by bits 6-10, columns 0x3C-0x3F by bits 0-1; rows 17-31 stay unassigned.
constexpr std::array<Cop2Handler, 128> functExtTable = [] {
    auto t = unknownSlots<128>();
    constexpr Cop2Handler U = cop2Unknown;
    const Cop2Handler rows[17][4] = {
        {VADDAx, VADDAy, VADDAz, VADDAw},      // 0
        {VSUBAx, VSUBAy, VSUBAz, VSUBAw},      // 1
        {VMADDAx, VMADDAy, VMADDAz, VMADDAw},  // 2
        {VMSUBAx, VMSUBAy, VMSUBAz, VMSUBAw},  // 3
        {VITOF0, VITOF4, VITOF12, VITOF15},    // 4
        {VFTOI0, VFTOI4, VFTOI12, VFTOI15},    // 5
        {VMULAx, VMULAy, VMULAz, VMULAw},      // 6
        {VMULAq, VABS, VMULAi, VCLIP},         // 7
        {VADDAq, VMADDAq, VADDAi, VMADDAi},    // 8
        {VSUBAq, VMSUBAq, VSUBAi, VMSUBAi},    // 9
        {VADDA, VMADDA, VMULA, U},             // 10
        {VSUBA, VMSUBA, VOPMULA, VNOP},        // 11
        {VMOVE, VMR32, U, U},                  // 12
        {VLQI, VSQI, VLQD, VSQD},              // 13
        {VDIV, VSQRT, VRSQRT, VNOP},           // 14: WAITQ has nothing to wait for
        {VMTIR, VMFIR, VILWR, VISWR},          // 15
        {VRNEXT, VRGET, VRINIT, VRXOR},        // 16
    };
    for (int row = 0; row < 17; ++row)
        for (int column = 0; column < 4; ++column) t[row * 4 + column] = rows[row][column];
    return t;
}();

void cop2Bc2() { bc2Table[EE_RT](); }
void cop2Funct() { functTable[EE_FUNCT](); }
// Bits 6-10 equal to 13 with function code 0x3D give 13 * 4 + 1 = 53, VSQI. The largest index is
// 31 * 4 + 3 = 127, the last slot.
void cop2FunctExt() { functExtTable[((eeRegisters.code >> 6) & 0x1F) * 4 + (eeRegisters.code & 3)](); }

}  // namespace

// cop2Decode enters through the rs copy held here, while the handlers above index the local arrays
// directly.
const Cop2Tables cop2Tables = {rsTable, bc2Table, functTable, functExtTable};
