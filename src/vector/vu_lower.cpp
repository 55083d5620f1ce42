// The lower instructions: DIV unit, integer unit, moves, memory, flags,
// random numbers, branches, EFU and the links to the VIF and the GS.
#include <bit>
#include <cmath>
#include <cstring>

#include "services/log.h"
#include "vector/gif.h"
#include "vector/vu_ops.h"

namespace {

// Executes the lower instructions for either vector unit. A vuOp routine takes its registers and
// immediates from vu.code, so that field must hold the instruction word before the call. Integer
// results pass through setVi, vector writes follow the destination mask and leave VF0 alone, and
// loads and stores go through dataAddress, which can refuse an access. Divide and
// elementary-function results land in vu.q and vu.p, FSSET and FCSET write statusFlag and
// clipFlag, and a taken branch is only recorded; none of these routines copies them into the VI
// registers that other instructions read.
u32 vuIt(u32 code) { return vuFt(code); }
u32 vuIs(u32 code) { return vuFs(code); }
u32 vuId(u32 code) { return vuFd(code); }
// The left shift puts bit 10 in the sign position and the arithmetic right shift brings bits 6-10
// back sign-extended: 0x1F gives -1, and the range is -16 to 15.
s32 vuImm5(u32 code) { return static_cast<s32>(code << 21) >> 27; }
s32 vuImm11(u32 code) { return static_cast<s32>(code << 21) >> 21; }
// The top bit sits apart in bit 21 and moves down to bit 11: bit 21 set with 0x005 in the low bits
// gives 0x805.
u32 vuImm12(u32 code) { return (((code >> 21) & 1) << 11) | (code & 0x7FF); }
u32 vuImm15(u32 code) { return (((code >> 21) & 0xF) << 11) | (code & 0x7FF); }
u32 vuImm24(u32 code) { return code & 0xFFFFFF; }

// setVi preserves the upper half of an entry, so integer operands must be cut to 16 bits before
// use.
u16 vi16(const VectorUnitState& vu, u32 n) { return static_cast<u16>(vu.VI[n]); }
s16 viSigned(const VectorUnitState& vu, u32 n) { return static_cast<s16>(vu.VI[n]); }

// Integer results land in the low half only; VI0 stays 0.
void setVi(VectorUnitState& vu, u32 n, u32 value) {
    // Callers may pass wider or negative values: 0xFFFF + 1 wraps to 0 here, and -1 stores 0xFFFF.
    if (n) vu.VI[n] = (vu.VI[n] & 0xFFFF0000u) | (value & 0xFFFF);
}

float toSingle(double v) { return static_cast<float>(v); }
// Goes through vuToDouble instead of reading a host float, so a denormal counts as zero and
// exponent 255 as a finite number, not infinity or NaN.
double readComponent(const VectorUnitState& vu, u32 reg, int c) { return vuToDouble(vu.VF[reg].UL[c]); }

// The largest magnitude with the quotient's sign.
float signedLargest(u32 a, u32 b) { return std::bit_cast<float>(((a ^ b) & 0x80000000u) | 0x7FFFFFFFu); }

// The data-memory address rule: VU1 wraps at 16 KB, VU0 refuses addresses past its limit.
u8* dataAddress(VectorUnitState& vu, u32 address, const char* name) {
    // The limit identifies the unit. Address 0x4010 wraps to 0x10, so this path does not return
    // null; only the check below can, and callers must test for it.
    if (vu.dataLimit == vu1DataLimit) return vu.Mem + (address & 0x3FFF);
    if (address > vu.dataLimit) {
        KORIM_TRACE(vuUnknownTraceBit, 'E', vuUnknownTraceBit, "%s error, overflow: %x > %x\n", name, address,
                    vu.dataLimit);
        return nullptr;
    }
    return vu.Mem + address;
}

u32 loadWord(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void storeWord(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// Returns false only for a refused address. A load into VF0 changes nothing but still returns
// true, so LQI advances its index in that case too.
bool loadQuad(VectorUnitState& vu, u32 address, const char* name) {
    u8* p = dataAddress(vu, address, name);
    if (!p) return false;
    const u32 ft = vuFt(vu.code), dest = vuDest(vu.code);
    if (!ft) return true;
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c)) vu.VF[ft].UL[c] = loadWord(p + 4 * c);
    return true;
}

bool storeQuad(VectorUnitState& vu, u32 address, const char* name) {
    u8* p = dataAddress(vu, address, name);
    if (!p) return false;
    const u32 fs = vuFs(vu.code), dest = vuDest(vu.code);
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c)) storeWord(p + 4 * c, vu.VF[fs].UL[c]);
    return true;
}

// With several mask bits set, each selected word overwrites the one before, so the last of x, y,
// z, w wins.
void loadInteger(VectorUnitState& vu, u32 address, const char* name) {
    u8* p = dataAddress(vu, address, name);
    const u32 it = vuIt(vu.code), dest = vuDest(vu.code);
    if (!p || !it) return;
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c)) setVi(vu, it, loadWord(p + 4 * c));
}

void storeInteger(VectorUnitState& vu, u32 address, const char* name) {
    u8* p = dataAddress(vu, address, name);
    if (!p) return;
    // Zero-extended, so each selected word in memory gets 0 in its upper half.
    const u32 value = vi16(vu, vuIt(vu.code)), dest = vuDest(vu.code);
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c)) storeWord(p + 4 * c, value);
}

// Base and offset count quadwords and the sum is cut to 16 bits: base 2 with offset -1 gives 0x10,
// base 0 with offset -1 gives 0xFFF0.
u32 offsetAddress(const VectorUnitState& vu, u32 base) {
    return static_cast<u32>((vi16(vu, base) + vuImm11(vu.code)) * 16) & 0xFFFF;
}

void writeDest(VectorUnitState& vu, u32 pattern) {
    const u32 ft = vuFt(vu.code), dest = vuDest(vu.code);
    if (!ft) return;
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c)) vu.VF[ft].UL[c] = pattern;
}

// Leaves the program counter alone. A conditional branch that fails does not call this, so a
// branch already recorded stays as it was.
void takeBranch(VectorUnitState& vu, u32 target) {
    vu.branch = 2;
    vu.branchTarget = target;
}

// The return address is kept in units of 8 bytes so that it fits 16 bits: TPC 0x100 stores 0x21,
// which JR multiplies back to 0x108.
void link(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), (vu.VI[vuRegTPC] + 8) / 8); }

// Keeps 23 mantissa bits under the exponent of 1.0, so R read as a float lies in [1, 2).
u32 randomPattern(u32 bits) { return (bits & 0x7FFFFF) | 0x3F800000; }

// x² + y² + z² of VF[fs].
double squareSum(const VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code);
    const double x = readComponent(vu, fs, vuX), y = readComponent(vu, fs, vuY), z = readComponent(vu, fs, vuZ);
    // Double precision holds the squares of even the largest singles, so nothing overflows before
    // the caller narrows the sum.
    return x * x + y * y + z * z;
}

double efuOperand(const VectorUnitState& vu) { return readComponent(vu, vuFs(vu.code), vuFsf(vu.code)); }

// 1 / v, or v itself when it is zero.
double guardedReciprocal(float v) { return v != 0.0f ? 1.0 / v : v; }

}  // namespace

u32 vuBranchTarget(VectorUnitState& vu) {
    const u32 mask = &vu == &VU1 ? 0x3FFF : 0xFFF;
    // The offset counts 8-byte instruction pairs, and the mask wraps the target inside the unit's
    // program memory: TPC 0x10 with offset -3 gives 0xFF8 on VU0 and 0x3FF8 on VU1.
    return (vu.VI[vuRegTPC] + static_cast<u32>(vuImm11(vu.code) * 8)) & mask;
}

// DIV unit.
void vuOpDIV(VectorUnitState& vu) {
    const u32 code = vu.code;
    const u32 dBits = vu.VF[vuFt(code)].UL[vuFtf(code)], nBits = vu.VF[vuFs(code)].UL[vuFsf(code)];
    const double d = vuToDouble(dBits), n = vuToDouble(nBits);
    // Denormal divisors were already turned into zero by vuToDouble, so they take the path below.
    if (d != 0.0) {
        vuStatusClearDI(vu);
        vu.q = toSingle(n / d);
        return;
    }
    // A nonzero number over zero raises D, zero over zero raises I.
    if (n != 0.0) vuStatusSetD(vu);
    else vuStatusSetI(vu);
    // The sign comes from the raw patterns, so a negative zero counts: 1.0 over -0.0 gives
    // 0xFFFFFFFF.
    vu.q = signedLargest(dBits, nBits);
}

void vuOpSQRT(VectorUnitState& vu) {
    const double x = readComponent(vu, vuFt(vu.code), vuFtf(vu.code));
    if (x < 0) vuStatusSetI(vu);
    else vuStatusClearDI(vu);
    vu.q = toSingle(std::sqrt(std::fabs(x)));
}

void vuOpRSQRT(VectorUnitState& vu) {
    const u32 code = vu.code;
    const u32 dBits = vu.VF[vuFt(code)].UL[vuFtf(code)], nBits = vu.VF[vuFs(code)].UL[vuFsf(code)];
    const double d = vuToDouble(dBits), n = vuToDouble(nBits);
    const float r = toSingle(std::sqrt(std::fabs(d)));
    if (r != 0.0f) {
        vu.q = toSingle(n / r);
        // The root was taken of the magnitude, so a negative divisor only shows in the flag: 6
        // with divisor -4 gives 3 and I.
        if (d < 0) vuStatusSetI(vu);
        else vuStatusClearDI(vu);
        return;
    }
    vuStatusSetD(vu);
    vu.q = signedLargest(dBits, nBits);
}

// Integer unit.
void vuOpIADD(VectorUnitState& vu) { setVi(vu, vuId(vu.code), vi16(vu, vuIs(vu.code)) + vi16(vu, vuIt(vu.code))); }
void vuOpISUB(VectorUnitState& vu) { setVi(vu, vuId(vu.code), vi16(vu, vuIs(vu.code)) - vi16(vu, vuIt(vu.code))); }
void vuOpIAND(VectorUnitState& vu) { setVi(vu, vuId(vu.code), vi16(vu, vuIs(vu.code)) & vi16(vu, vuIt(vu.code))); }
void vuOpIOR(VectorUnitState& vu) { setVi(vu, vuId(vu.code), vi16(vu, vuIs(vu.code)) | vi16(vu, vuIt(vu.code))); }
// Both operands are signed here, but the result wraps like the others: 0x7FFF + 1 stores 0x8000.
void vuOpIADDI(VectorUnitState& vu) {
    setVi(vu, vuIt(vu.code), static_cast<u32>(viSigned(vu, vuIs(vu.code)) + vuImm5(vu.code)));
}
void vuOpIADDIU(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vi16(vu, vuIs(vu.code)) + vuImm15(vu.code)); }
void vuOpISUBIU(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vi16(vu, vuIs(vu.code)) - vuImm15(vu.code)); }

// Moves.
void vuOpMOVE(VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code), ft = vuFt(vu.code), dest = vuDest(vu.code);
    if (!ft) return;
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c)) vu.VF[ft].UL[c] = vu.VF[fs].UL[c];
}

void vuOpMR32(VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code), ft = vuFt(vu.code), dest = vuDest(vu.code);
    if (!ft) return;
    // The copy is needed when fs and ft are the same register: x is overwritten first, and w must
    // still receive the old x. (1, 2, 3, 4) becomes (2, 3, 4, 1).
    const VuVector s = vu.VF[fs];
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c)) vu.VF[ft].UL[c] = s.UL[(c + 1) & 3];
}

// Sign-extends to a 32-bit integer pattern without converting to float: 0xFFFF writes 0xFFFFFFFF.
void vuOpMFIR(VectorUnitState& vu) { writeDest(vu, static_cast<u32>(static_cast<s32>(viSigned(vu, vuIs(vu.code))))); }
void vuOpMTIR(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vu.VF[vuFs(vu.code)].UL[vuFsf(vu.code)]); }
// Reads the P register in VI, not vu.p where the elementary-function routines leave their result.
void vuOpMFP(VectorUnitState& vu) { writeDest(vu, vu.VI[vuRegP]); }

// Loads and stores.
void vuOpLQ(VectorUnitState& vu) { loadQuad(vu, offsetAddress(vu, vuIs(vu.code)), "LQ"); }
// The base register comes from the ft field because the fs field names the vector being stored.
void vuOpSQ(VectorUnitState& vu) { storeQuad(vu, offsetAddress(vu, vuIt(vu.code)), "SQ"); }
void vuOpILW(VectorUnitState& vu) { loadInteger(vu, offsetAddress(vu, vuIs(vu.code)), "ILW"); }
void vuOpISW(VectorUnitState& vu) { storeInteger(vu, offsetAddress(vu, vuIs(vu.code)), "ISW"); }
// Unlike offsetAddress, the product is not cut to 16 bits; dataAddress alone wraps or refuses it.
void vuOpILWR(VectorUnitState& vu) { loadInteger(vu, vi16(vu, vuIs(vu.code)) * 16u, "ILWR"); }
void vuOpISWR(VectorUnitState& vu) { storeInteger(vu, vi16(vu, vuIs(vu.code)) * 16u, "ISWR"); }

void vuOpLQI(VectorUnitState& vu) {
    const u32 is = vuIs(vu.code);
    // Post-increment: index 3 reads 0x30 and becomes 4. A refused address leaves the index
    // unchanged.
    if (loadQuad(vu, vi16(vu, is) * 16u, "LQI")) setVi(vu, is, vi16(vu, is) + 1u);
}

void vuOpLQD(VectorUnitState& vu) {
    const u32 is = vuIs(vu.code);
    // Pre-decrement: index 3 accesses 0x20 and becomes 2, and index 0 wraps to 0xFFFF. The
    // decrement stays even when the address is refused.
    const u32 address = static_cast<u16>(vi16(vu, is) - 1u) * 16u;
    setVi(vu, is, vi16(vu, is) - 1u);
    loadQuad(vu, address, "LQD");
}

void vuOpSQI(VectorUnitState& vu) {
    const u32 it = vuIt(vu.code);
    if (storeQuad(vu, vi16(vu, it) * 16u, "SQI")) setVi(vu, it, vi16(vu, it) + 1u);
}

void vuOpSQD(VectorUnitState& vu) {
    const u32 it = vuIt(vu.code);
    const u32 address = static_cast<u16>(vi16(vu, it) - 1u) * 16u;
    setVi(vu, it, vi16(vu, it) - 1u);
    storeQuad(vu, address, "SQD");
}

// Random numbers.
void vuOpRINIT(VectorUnitState& vu) { vu.VI[vuRegR] = randomPattern(vu.VF[vuFs(vu.code)].UL[vuFsf(vu.code)]); }
void vuOpRXOR(VectorUnitState& vu) {
    vu.VI[vuRegR] = randomPattern(vu.VF[vuFs(vu.code)].UL[vuFsf(vu.code)] ^ vu.VI[vuRegR]);
}
void vuOpRGET(VectorUnitState& vu) { writeDest(vu, vu.VI[vuRegR]); }
void vuOpRNEXT(VectorUnitState& vu) {
    // With ft 0 the sequence does not advance at all.
    if (!vuFt(vu.code)) return;
    const u32 m = vu.VI[vuRegR] & 0x7FFFFF;
    u32 t = m << 1;
    // One step of a 23-bit shift register: the bit leaving the top enters at bit 0 and flips bit
    // 5. 0x400000 steps to 0x21, while 0 stays 0.
    if (m & 0x400000) t = (t ^ 0x20) | 1;
    vu.VI[vuRegR] = randomPattern(t);
    writeDest(vu, vu.VI[vuRegR]);
}

// Flags.
void vuOpFSAND(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vuImm12(vu.code) & vu.VI[vuRegStatus] & 0xFFF); }
void vuOpFSOR(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), (vuImm12(vu.code) | vu.VI[vuRegStatus]) & 0xFFF); }
void vuOpFSEQ(VectorUnitState& vu) {
    setVi(vu, vuIt(vu.code), (vu.VI[vuRegStatus] & 0xFFF) == vuImm12(vu.code) ? 1 : 0);
}
// Replaces only the sticky bits 6-11 and takes the six current bits from the register. The result
// goes to statusFlag, not to the VI copy that FSAND, FSOR and FSEQ read.
void vuOpFSSET(VectorUnitState& vu) {
    vu.statusFlag = (vuImm12(vu.code) & 0xFC0) | (vu.VI[vuRegStatus] & 0x3F);
}
void vuOpFMAND(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vu.VI[vuIs(vu.code)] & vu.VI[vuRegMac]); }
void vuOpFMOR(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vu.VI[vuIs(vu.code)] | vu.VI[vuRegMac]); }
void vuOpFMEQ(VectorUnitState& vu) {
    setVi(vu, vuIt(vu.code), (vu.VI[vuRegMac] & 0xFFFF) == vi16(vu, vuIs(vu.code)) ? 1 : 0);
}
// The 24-bit immediate covers the ft field, so the clip tests have a fixed destination, VI1.
void vuOpFCAND(VectorUnitState& vu) { setVi(vu, 1, (vu.VI[vuRegClip] & vuImm24(vu.code)) ? 1 : 0); }
void vuOpFCEQ(VectorUnitState& vu) {
    setVi(vu, 1, ((vu.VI[vuRegClip] ^ vuImm24(vu.code)) & 0xFFFFFF) == 0 ? 1 : 0);
}
// Gives 1 only if every one of the 24 bits is set in the flag or the immediate.
void vuOpFCOR(VectorUnitState& vu) {
    setVi(vu, 1, ((vu.VI[vuRegClip] | vuImm24(vu.code)) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0);
}
void vuOpFCSET(VectorUnitState& vu) { vu.clipFlag = vuImm24(vu.code); }
void vuOpFCGET(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vu.VI[vuRegClip] & 0xFFF); }

// Branches.
void vuOpB(VectorUnitState& vu) { takeBranch(vu, vuBranchTarget(vu)); }
void vuOpBAL(VectorUnitState& vu) {
    takeBranch(vu, vuBranchTarget(vu));
    link(vu);
}
void vuOpJR(VectorUnitState& vu) { takeBranch(vu, vi16(vu, vuIs(vu.code)) * 8u); }
// The target is read before link writes the return address, because both may name the same
// register.
void vuOpJALR(VectorUnitState& vu) {
    takeBranch(vu, vi16(vu, vuIs(vu.code)) * 8u);
    link(vu);
}
void vuOpIBEQ(VectorUnitState& vu) {
    if (vi16(vu, vuIt(vu.code)) == vi16(vu, vuIs(vu.code))) takeBranch(vu, vuBranchTarget(vu));
}
void vuOpIBNE(VectorUnitState& vu) {
    if (vi16(vu, vuIt(vu.code)) != vi16(vu, vuIs(vu.code))) takeBranch(vu, vuBranchTarget(vu));
}
void vuOpIBLTZ(VectorUnitState& vu) {
    if (viSigned(vu, vuIs(vu.code)) < 0) takeBranch(vu, vuBranchTarget(vu));
}
void vuOpIBGTZ(VectorUnitState& vu) {
    if (viSigned(vu, vuIs(vu.code)) > 0) takeBranch(vu, vuBranchTarget(vu));
}
void vuOpIBLEZ(VectorUnitState& vu) {
    if (viSigned(vu, vuIs(vu.code)) <= 0) takeBranch(vu, vuBranchTarget(vu));
}
// Taken for zero and positive values; 0x8000 reads as -32768 and falls through.
void vuOpIBEZ(VectorUnitState& vu) {
    if (viSigned(vu, vuIs(vu.code)) >= 0) takeBranch(vu, vuBranchTarget(vu));
}

// Elementary-function unit.
void vuOpESADD(VectorUnitState& vu) { vu.p = toSingle(squareSum(vu)); }
// Narrowing before the reciprocal lets the zero guard catch tiny sums: components near 1e-30
// square to about 1e-60, which is 0 as a single, so P becomes 0.
void vuOpERSADD(VectorUnitState& vu) { vu.p = toSingle(guardedReciprocal(toSingle(squareSum(vu)))); }
void vuOpELENG(VectorUnitState& vu) { vu.p = toSingle(std::sqrt(static_cast<double>(toSingle(squareSum(vu))))); }
void vuOpERLENG(VectorUnitState& vu) {
    const float r = toSingle(std::sqrt(static_cast<double>(toSingle(squareSum(vu)))));
    vu.p = toSingle(guardedReciprocal(r));
}
// Plain atan of the ratio, so the quadrant is lost: x -1, y 1 gives -pi/4. A zero x gives 0
// instead of dividing.
void vuOpEATANxy(VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code);
    const double x = readComponent(vu, fs, vuX), y = readComponent(vu, fs, vuY);
    vu.p = x != 0.0 ? toSingle(std::atan(y / x)) : 0.0f;
}
void vuOpEATANxz(VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code);
    const double x = readComponent(vu, fs, vuX), z = readComponent(vu, fs, vuZ);
    vu.p = x != 0.0 ? toSingle(std::atan(z / x)) : 0.0f;
}
void vuOpESUM(VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code);
    vu.p = toSingle(((readComponent(vu, fs, vuX) + readComponent(vu, fs, vuY)) + readComponent(vu, fs, vuZ)) +
                    readComponent(vu, fs, vuW));
}
void vuOpERCPR(VectorUnitState& vu) { vu.p = toSingle(guardedReciprocal(toSingle(efuOperand(vu)))); }
// A negative operand passes through unchanged: -4 gives -4, not the root of its magnitude as in
// SQRT.
void vuOpESQRT(VectorUnitState& vu) {
    const float u = toSingle(efuOperand(vu));
    vu.p = u >= 0.0f ? toSingle(std::sqrt(static_cast<double>(u))) : u;
}
void vuOpERSQRT(VectorUnitState& vu) {
    const float u = toSingle(efuOperand(vu));
    if (u < 0.0f) {
        vu.p = u;
        return;
    }
    vu.p = toSingle(guardedReciprocal(toSingle(std::sqrt(static_cast<double>(u)))));
}
void vuOpESIN(VectorUnitState& vu) { vu.p = toSingle(std::sin(efuOperand(vu))); }
void vuOpEATAN(VectorUnitState& vu) { vu.p = toSingle(std::atan(efuOperand(vu))); }
void vuOpEEXP(VectorUnitState& vu) { vu.p = toSingle(std::exp(-efuOperand(vu))); }

// Links to the VIF and the GS.
void vuOpXITOP(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vuVifRegister(vu, vifItopOffset)); }
void vuOpXTOP(VectorUnitState& vu) { setVi(vu, vuIt(vu.code), vuVifRegister(VU1, vifTopOffset)); }
void vuOpXGKICK(VectorUnitState& vu) {
    // The index counts quadwords and wraps inside 16 KB: 0x401 becomes 0x4010, then 0x10.
    gifPath1Transfer(((vi16(vu, vuIs(vu.code)) * 16u) & 0xFFFF) & 0x3FFF);
}
