// EE integer translators. Register 0 as a destination emits nothing (it stays
// zero in memory; MULT and MULTU still write HI and LO); register 0 as a
// source and zero immediates or shift amounts are decided here, so the
// emitted code tests none of them. 32-bit results are stored sign-extended;
// 64-bit logic and shifts run on MMX registers and end with EMMS.
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/ee_rec_translators.h"
#include "recompiler/emitter/x86_emit_simd.h"

namespace {

// 64-bit operands an MMX instruction reads from memory; their high halves stay zero.
alignas(8) u32 immediateScratch[2];
alignas(8) u32 shiftCountScratch[2];

constexpr u32 mm0 = 0;
constexpr u32 mm1 = 1;

x86Mem lo(u32 r) { return eeRecGprLow(static_cast<int>(r)); }
x86Mem hi(u32 r) { return eeRecGprHigh(static_cast<int>(r)); }
x86Mem hiloLow(u128& reg) { return &reg.UL[0]; }
x86Mem hiloHigh(u128& reg) { return &reg.UL[1]; }

u32 simm() { return static_cast<u32>(EE_SIMM); }
u32 signOf(u32 value) { return static_cast<s32>(value) < 0 ? 0xFFFFFFFF : 0; }

void storeEaxEdx(x86Mem low, x86Mem high) {
    x86MovRegToMem32(low, EAX);
    x86MovRegToMem32(high, EDX);
}
void storeEaxEdx(u32 r) { storeEaxEdx(lo(r), hi(r)); }

// EAX sign-extended into both words.
void storeSignExtended(u32 r) {
    x86Cdq();
    storeEaxEdx(r);
}

void storeConstant(u32 r, u32 low, u32 high) {
    x86MovImmToMem32(lo(r), low);
    x86MovImmToMem32(hi(r), high);
}

void storeMm0(x86Mem to) {
    mmxMovqRegToMem(to, mm0);
    eeRecEmitEmms();
}

// The low 64 bits of a register into another (or HI, LO).
void copy64(x86Mem from, x86Mem to) {
    mmxMovqMemToReg(mm0, from);
    storeMm0(to);
}

// ---- shared shapes ----

// rd = sext32(rs low OP rt low), with OP omitted when rt is 0.
void arith32(void (*op)(int, x86Mem)) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RS));
    if (EE_RT != 0) op(EAX, lo(EE_RT));
    storeSignExtended(rd);
}

// rd = rs OP rt on 64 bits, through EDX:EAX with a carry.
void arith64(void (*low)(int, x86Mem), void (*high)(int, x86Mem)) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86MovMemToReg32(EDX, hi(EE_RS));
    if (EE_RT != 0) {
        low(EAX, lo(EE_RT));
        high(EDX, hi(EE_RT));
    }
    storeEaxEdx(rd);
}

// OR and XOR: a source of 0 leaves the other one as the result.
void orXor(void (*op)(int, int)) {
    const u32 rd = EE_RD, rs = EE_RS, rt = EE_RT;
    if (rd == 0) return;
    if (rs == 0 && rt == 0) {
        storeConstant(rd, 0, 0);
        return;
    }
    if (rs == 0 || rt == 0) {
        copy64(lo(rs ? rs : rt), lo(rd));
        return;
    }
    mmxMovqMemToReg(mm0, lo(rs));
    mmxMovqMemToReg(mm1, lo(rt));
    op(mm0, mm1);
    storeMm0(lo(rd));
}

// ORI and XORI: the zero-extended immediate as a 64-bit MMX operand.
void orXorImmediate(void (*op)(int, int)) {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    mmxMovqMemToReg(mm0, lo(EE_RS));
    if (EE_IMM != 0) {
        x86MovImmToMem32(&immediateScratch[0], EE_IMM);
        mmxMovqMemToReg(mm1, &immediateScratch[0]);
        op(mm0, mm1);
    }
    storeMm0(lo(rt));
}

// Set on less than: EDX:EAX = a - b on 64 bits, then the flag the
// subtraction leaves (SETL signed, SETB unsigned) is the result.
void setOnLess(u32 to, void (*setcc)(int)) {
    setcc(EAX);
    x86MovzxReg8ToReg32(EAX, EAX);
    x86MovRegToMem32(lo(to), EAX);
    x86MovImmToMem32(hi(to), 0);
}

void compareRegisters(void (*setcc)(int)) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86MovMemToReg32(EDX, hi(EE_RS));
    x86SubMemToReg32(EAX, lo(EE_RT));
    x86SbbMemToReg32(EDX, hi(EE_RT));
    setOnLess(rd, setcc);
}

void compareImmediate(void (*setcc)(int)) {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86MovMemToReg32(EDX, hi(EE_RS));
    x86SubImmToReg32(EAX, simm());
    x86SbbImmToReg32(EDX, signOf(simm()));
    setOnLess(rt, setcc);
}

// Conditional move: the move is skipped when the jump (on rt's test) is taken.
void conditionalMove(u8* (*skipIf)(u8)) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RT));
    x86OrMemToReg32(EAX, hi(EE_RT));
    u8* const skip = skipIf(0);
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86MovMemToReg32(EDX, hi(EE_RS));
    storeEaxEdx(rd);
    x86PatchJump8(skip);
}

// LO and HI from EDX:EAX, each half sign-extended; rd gets LO too.
void storeProduct(u32 rd) {
    x86MovRegToReg32(ECX, EDX);
    x86Cdq();
    storeEaxEdx(hiloLow(eeRegisters.LO), hiloHigh(eeRegisters.LO));
    if (rd != 0) storeEaxEdx(rd);
    x86MovRegToReg32(EAX, ECX);
    x86Cdq();
    storeEaxEdx(hiloLow(eeRegisters.HI), hiloHigh(eeRegisters.HI));
}

// LO = quotient (EAX), HI = remainder (EDX), both sign-extended.
void storeQuotientRemainder() {
    x86MovRegToReg32(ECX, EDX);
    x86Cdq();
    storeEaxEdx(hiloLow(eeRegisters.LO), hiloHigh(eeRegisters.LO));
    x86MovRegToReg32(EAX, ECX);
    x86Cdq();
    storeEaxEdx(hiloLow(eeRegisters.HI), hiloHigh(eeRegisters.HI));
}

void shiftImmediate(void (*shift)(int, u8)) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RT));
    if (EE_SA != 0) shift(EAX, static_cast<u8>(EE_SA));
    storeSignExtended(rd);
}

// The count is rs & 31; x86 masks CL the same way, the AND keeps it explicit.
void shiftVariable(void (*shift)(int)) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RT));
    if (EE_RS != 0) {
        x86MovMemToReg32(ECX, lo(EE_RS));
        x86AndImmToReg32(ECX, 0x1F);
        shift(EAX);
    }
    storeSignExtended(rd);
}

void shift64Immediate(void (*shift)(int, u8), u32 extra) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    mmxMovqMemToReg(mm0, lo(EE_RT));
    const u32 count = EE_SA + extra;
    if (count != 0) shift(mm0, static_cast<u8>(count));
    storeMm0(lo(rd));
}

// By sa + 32; by 32 alone it moves one word into the other and clears the first.
void shift64By32(void (*shift)(int, u8), bool left) {
    const u32 rd = EE_RD, rt = EE_RT;
    if (rd == 0) return;
    if (EE_SA == 0) {
        x86MovMemToReg32(EAX, left ? lo(rt) : hi(rt));
        x86MovImmToMem32(left ? lo(rd) : hi(rd), 0);
        x86MovRegToMem32(left ? hi(rd) : lo(rd), EAX);
        return;
    }
    shift64Immediate(shift, 32);
}

// The count is rs & 63, given to the MMX shift as a 64-bit operand.
void shift64Variable(void (*shift)(int, x86Mem)) {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    mmxMovqMemToReg(mm0, lo(EE_RT));
    if (EE_RS != 0) {
        x86MovMemToReg32(EAX, lo(EE_RS));
        x86AndImmToReg32(EAX, 0x3F);
        x86MovRegToMem32(&shiftCountScratch[0], EAX);
        shift(mm0, &shiftCountScratch[0]);
    }
    storeMm0(lo(rd));
}

}  // namespace

// ---- arithmetic ----

void eeRecADD() { arith32(x86AddMemToReg32); }
void eeRecSUB() { arith32(x86SubMemToReg32); }
void eeRecDADD() { arith64(x86AddMemToReg32, x86AdcMemToReg32); }
void eeRecDSUB() { arith64(x86SubMemToReg32, x86SbbMemToReg32); }

void eeRecADDI() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RS));
    if (EE_IMM != 0) x86AddImmToReg32(EAX, simm());
    storeSignExtended(rt);
}

void eeRecDADDI() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86MovMemToReg32(EDX, hi(EE_RS));
    if (EE_IMM != 0) {
        x86AddImmToReg32(EAX, simm());
        x86AdcImmToReg32(EDX, signOf(simm()));
    }
    storeEaxEdx(rt);
}

// ---- logic ----

void eeRecAND() {
    const u32 rd = EE_RD, rs = EE_RS, rt = EE_RT;
    if (rd == 0) return;
    if (rs == 0 || rt == 0) {
        storeConstant(rd, 0, 0);
        return;
    }
    mmxMovqMemToReg(mm0, lo(rs));
    mmxMovqMemToReg(mm1, lo(rt));
    mmxPandRegToReg(mm0, mm1);
    storeMm0(lo(rd));
}

void eeRecOR() { orXor(mmxPorRegToReg); }
void eeRecXOR() { orXor(mmxPxorRegToReg); }

void eeRecNOR() {
    const u32 rd = EE_RD, rs = EE_RS, rt = EE_RT;
    if (rd == 0) return;
    if (rs == 0 && rt == 0) {
        storeConstant(rd, 0xFFFFFFFF, 0xFFFFFFFF);
        return;
    }
    mmxMovqMemToReg(mm0, lo(rs ? rs : rt));
    mmxPcmpeqdRegToReg(mm1, mm1);  // all ones
    if (rs != 0 && rt != 0) mmxPorMemToReg(mm0, lo(rt));
    mmxPxorRegToReg(mm0, mm1);
    storeMm0(lo(rd));
}

void eeRecANDI() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    if (EE_IMM == 0) {
        storeConstant(rt, 0, 0);
        return;
    }
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86AndImmToReg32(EAX, EE_IMM);
    x86MovImmToMem32(hi(rt), 0);
    x86MovRegToMem32(lo(rt), EAX);
}

void eeRecORI() { orXorImmediate(mmxPorRegToReg); }
void eeRecXORI() { orXorImmediate(mmxPxorRegToReg); }

void eeRecLUI() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    const u32 value = EE_IMM << 16;
    storeConstant(rt, value, signOf(value));
}

// ---- compares ----

void eeRecSLT() { compareRegisters(x86SetL8); }

void eeRecSLTU() {
    if (EE_RD != 0 && EE_RT == 0) {  // nothing is below 0
        storeConstant(EE_RD, 0, 0);
        return;
    }
    compareRegisters(x86SetB8);
}

void eeRecSLTI() { compareImmediate(x86SetL8); }
void eeRecSLTIU() { compareImmediate(x86SetB8); }

// ---- moves ----

void eeRecMFHI() {
    if (EE_RD != 0) copy64(hiloLow(eeRegisters.HI), lo(EE_RD));
}

void eeRecMFLO() {
    if (EE_RD != 0) copy64(hiloLow(eeRegisters.LO), lo(EE_RD));
}

void eeRecMTHI() { copy64(lo(EE_RS), hiloLow(eeRegisters.HI)); }
void eeRecMTLO() { copy64(lo(EE_RS), hiloLow(eeRegisters.LO)); }

void eeRecMOVZ() { conditionalMove(x86Jne8); }
void eeRecMOVN() { conditionalMove(x86Je8); }

// ---- multiply and divide ----

void eeRecMULT() {
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86ImulMem32(lo(EE_RT));
    storeProduct(EE_RD);
}

void eeRecMULTU() {
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86MulMem32(lo(EE_RT));
    storeProduct(EE_RD);
}

// Division by zero leaves HI and LO alone. Division by -1 is a negation with
// remainder 0, done without IDIV, which would fault on 0x80000000 / -1
// (the quotient wraps to 0x80000000, as the interpreter has it).
void eeRecDIV() {
    x86MovMemToReg32(ECX, lo(EE_RT));
    x86OrRegToReg32(ECX, ECX);
    u8* const byZero = x86Je8(0);
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86CmpImmToReg32(ECX, 0xFFFFFFFF);
    u8* const divide = x86Jne8(0);
    x86NegReg32(EAX);
    x86XorRegToReg32(EDX, EDX);
    u8* const done = x86Jmp8(0);
    x86PatchJump8(divide);
    x86Cdq();
    x86IdivReg32(ECX);
    x86PatchJump8(done);
    storeQuotientRemainder();
    x86PatchJump8(byZero);
}

void eeRecDIVU() {
    x86MovMemToReg32(ECX, lo(EE_RT));
    x86OrRegToReg32(ECX, ECX);
    u8* const byZero = x86Je8(0);
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86XorRegToReg32(EDX, EDX);
    x86DivReg32(ECX);
    storeQuotientRemainder();
    x86PatchJump8(byZero);
}

// ---- shifts ----

void eeRecSLL() { shiftImmediate(x86ShlImmReg32); }
void eeRecSRL() { shiftImmediate(x86ShrImmReg32); }
void eeRecSRA() { shiftImmediate(x86SarImmReg32); }
void eeRecSLLV() { shiftVariable(x86ShlClReg32); }
void eeRecSRLV() { shiftVariable(x86ShrClReg32); }
void eeRecSRAV() { shiftVariable(x86SarClReg32); }

void eeRecDSLL() { shift64Immediate(mmxPsllqImm, 0); }
void eeRecDSRL() { shift64Immediate(mmxPsrlqImm, 0); }

void eeRecDSLL32() { shift64By32(mmxPsllqImm, true); }
void eeRecDSRL32() { shift64By32(mmxPsrlqImm, false); }

void eeRecDSRA() {
    const u32 rd = EE_RD, rt = EE_RT, sa = EE_SA;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, hi(rt));
    if (sa == 0) {
        x86MovMemToReg32(EDX, lo(rt));
        x86MovRegToMem32(lo(rd), EDX);
        x86MovRegToMem32(hi(rd), EAX);
        return;
    }
    x86MovMemToReg32(ECX, lo(rt));
    x86MovRegToReg32(EDX, EAX);
    x86ShrImmReg32(ECX, static_cast<u8>(sa));
    x86ShlImmReg32(EAX, static_cast<u8>(32 - sa));
    x86SarImmReg32(EDX, static_cast<u8>(sa));
    x86OrRegToReg32(EAX, ECX);
    storeEaxEdx(rd);
}

void eeRecDSRA32() {
    const u32 rd = EE_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, hi(EE_RT));
    x86Cdq();
    if (EE_SA != 0) x86SarImmReg32(EAX, static_cast<u8>(EE_SA));
    storeEaxEdx(rd);
}

void eeRecDSLLV() { shift64Variable(mmxPsllqMemToReg); }
void eeRecDSRLV() { shift64Variable(mmxPsrlqMemToReg); }
