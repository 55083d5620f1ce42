// IOP translators of the arithmetic, logic, shift, multiply and divide
// instructions and the HI/LO moves. Register 0 is never written; a zero
// source becomes an immediate or a cleared register, and an operation that
// cannot change its operand emits nothing.
#include <utility>

#include "iop/iop.h"
#include "iop/iop_bios.h"
#include "recompiler/iop_rec.h"
#include "recompiler/iop_rec_ops.h"

namespace {

using x86RegMemOp = void (*)(int, x86Mem);
using x86RegImmOp = void (*)(int, u32);
using x86ShiftImmOp = void (*)(int, u8);
using x86ShiftClOp = void (*)(int);
using x86SetOp = void (*)(int);

void storeImmediate(u32 r, u32 value) {
    x86MovImmToMem32(iopRecGpr(r), value);
    iopRecGprWritten(r);
}
void storeZero(u32 r) { storeImmediate(r, 0); }

// rt = rs op imm, for the operations where an immediate of 0 changes nothing
// (ADD, OR, XOR): rs = 0 gives the immediate itself. The result goes through
// EAX even when rs is rt: the next instruction mostly reads it.
void immediateIdentityZero(x86RegImmOp onRegister, u32 imm) {
    const u32 rs = IOP_RS, rt = IOP_RT;
    if (rt == 0) return;
    if (rs == 0) {
        storeImmediate(rt, imm);
    } else if (imm || rs != rt) {
        iopRecLoadEax(rs);
        if (imm) {
            onRegister(EAX, imm);
            iopRecEaxChanged();
        }
        iopRecStoreEax(rt);
    }
}

// rt = (rs < imm) as 0 or 1, signed or unsigned by the SETcc given.
void setOnLessImmediate(x86SetOp set) {
    const u32 rt = IOP_RT;
    if (rt == 0) return;
    x86MovMemToReg32(ECX, iopRecGpr(IOP_RS));
    x86XorRegToReg32(EAX, EAX);
    x86CmpImmToReg32(ECX, IOP_SIMM);
    set(EAX);
    iopRecEaxChanged();
    iopRecStoreEax(rt);
}

// rd = rs op rt for the commutative operations where a 0 operand gives the
// other one (ADD, OR, XOR): the operand EAX holds, if any, comes first.
void registerIdentityZero(x86RegMemOp op) {
    u32 rs = IOP_RS, rt = IOP_RT;
    const u32 rd = IOP_RD;
    if (rd == 0) return;
    if (rs == 0 && rt == 0) {
        storeZero(rd);
        return;
    }
    if (rs == 0 || iopRecEaxHolds == rt) std::swap(rs, rt);
    iopRecLoadEax(rs);
    if (rt) {
        op(EAX, iopRecGpr(rt));
        iopRecEaxChanged();
    }
    iopRecStoreEax(rd);
}

void shiftImmediate(x86ShiftImmOp shift) {
    const u32 rt = IOP_RT, rd = IOP_RD, sa = IOP_SA;
    if (rd == 0) return;
    if (rt == 0) {
        storeZero(rd);
        return;
    }
    if (rd == rt && sa == 0) return;
    iopRecLoadEax(rt);
    if (sa) {
        shift(EAX, static_cast<u8>(sa));
        iopRecEaxChanged();
    }
    iopRecStoreEax(rd);
}

// The x86 shift takes its count modulo 32 from CL, as the guest takes rs & 31.
void shiftVariable(x86ShiftClOp shift) {
    const u32 rs = IOP_RS, rt = IOP_RT, rd = IOP_RD;
    if (rd == 0) return;
    if (rt == 0) {
        storeZero(rd);
        return;
    }
    iopRecLoadEax(rt);
    if (rs) {
        x86MovMemToReg32(ECX, iopRecGpr(rs));
        shift(EAX);
        iopRecEaxChanged();
    }
    iopRecStoreEax(rd);
}

void multiply(void (*op)(x86Mem)) {
    iopRecLoadEax(IOP_RS);
    op(iopRecGpr(IOP_RT));
    iopRecEaxChanged();
    x86MovRegToMem32(iopRecLo(), EAX);
    x86MovRegToMem32(iopRecHi(), EDX);
}

void moveFrom(x86Mem from) {
    const u32 rd = IOP_RD;
    if (rd == 0) return;
    x86MovMemToReg32(EAX, from);
    iopRecEaxChanged();
    iopRecStoreEax(rd);
}

void moveTo(x86Mem to) {
    iopRecLoadEax(IOP_RS);
    x86MovRegToMem32(to, EAX);
}

// The marker of a module's import stub: the call tracer, as the interpreter
// calls it. Emitted whatever the console setting is when the word is
// translated, since the tracer looks at it itself and the setting can be
// switched while translations live.
void callTracer() {
    x86MovImmToMem32(&iopRegs.pc, iopRecCompilePc);
    x86CallFunc(iopIrxCallTrace);
    iopRecEaxChanged();
    // A captured kernel printf returns to ra at once. In a delay slot the
    // jump's target replaces that pc, as it does under the interpreter.
    if (iopRecCompilingDelaySlot) return;
    x86CmpImmToMem32(&iopRegs.pc, iopRecCompilePc);
    u8* const stay = x86Je8(0);
    iopRecEmitLeaveBlock();
    x86PatchJump8(stay);
}

}  // namespace

void iopRecADDIU() {
    if (IOP_RT == 0) {
        callTracer();
        return;
    }
    immediateIdentityZero(x86AddImmToReg32, IOP_SIMM);
}

// No overflow exception: the same as ADDIU, tracer aside.
void iopRecADDI() { immediateIdentityZero(x86AddImmToReg32, IOP_SIMM); }

void iopRecSLTI() { setOnLessImmediate(x86SetL8); }
void iopRecSLTIU() { setOnLessImmediate(x86SetB8); }

void iopRecANDI() {
    const u32 rs = IOP_RS, rt = IOP_RT, imm = IOP_IMM;
    if (rt == 0) return;
    if (rs == 0 || imm == 0) {
        storeZero(rt);
    } else {
        iopRecLoadEax(rs);
        x86AndImmToReg32(EAX, imm);
        iopRecEaxChanged();
        iopRecStoreEax(rt);
    }
}

void iopRecORI() { immediateIdentityZero(x86OrImmToReg32, IOP_IMM); }
void iopRecXORI() { immediateIdentityZero(x86XorImmToReg32, IOP_IMM); }

void iopRecLUI() {
    if (IOP_RT) storeImmediate(IOP_RT, IOP_IMM << 16);
}

void iopRecADDU() { registerIdentityZero(x86AddMemToReg32); }
void iopRecADD() { iopRecADDU(); }
void iopRecOR() { registerIdentityZero(x86OrMemToReg32); }

void iopRecXOR() {
    if (IOP_RD && IOP_RS == IOP_RT) {
        storeZero(IOP_RD);
        return;
    }
    registerIdentityZero(x86XorMemToReg32);
}

void iopRecSUBU() {
    const u32 rs = IOP_RS, rt = IOP_RT, rd = IOP_RD;
    if (rd == 0) return;
    if (rs == rt) {
        storeZero(rd);
        return;
    }
    iopRecLoadEax(rs);
    if (rt) {
        x86SubMemToReg32(EAX, iopRecGpr(rt));
        iopRecEaxChanged();
    }
    iopRecStoreEax(rd);
}
void iopRecSUB() { iopRecSUBU(); }

void iopRecAND() {
    u32 rs = IOP_RS, rt = IOP_RT;
    const u32 rd = IOP_RD;
    if (rd == 0) return;
    if (rs == 0 || rt == 0) {
        storeZero(rd);
        return;
    }
    if (iopRecEaxHolds == rt) std::swap(rs, rt);
    iopRecLoadEax(rs);
    if (rs != rt) {
        x86AndMemToReg32(EAX, iopRecGpr(rt));
        iopRecEaxChanged();
    }
    iopRecStoreEax(rd);
}

void iopRecNOR() {
    u32 rs = IOP_RS, rt = IOP_RT;
    const u32 rd = IOP_RD;
    if (rd == 0) return;
    if (rs == 0 && rt == 0) {
        storeImmediate(rd, 0xFFFFFFFF);
        return;
    }
    if (rs == 0 || iopRecEaxHolds == rt) std::swap(rs, rt);
    iopRecLoadEax(rs);
    if (rt && rs != rt) x86OrMemToReg32(EAX, iopRecGpr(rt));
    x86NotReg32(EAX);
    iopRecEaxChanged();
    iopRecStoreEax(rd);
}

void iopRecSLT() {
    const u32 rd = IOP_RD;
    if (rd == 0) return;
    x86MovMemToReg32(ECX, iopRecGpr(IOP_RS));
    x86XorRegToReg32(EAX, EAX);
    x86CmpMemToReg32(ECX, iopRecGpr(IOP_RT));
    x86SetL8(EAX);
    iopRecEaxChanged();
    iopRecStoreEax(rd);
}

void iopRecSLTU() {
    const u32 rd = IOP_RD;
    if (rd == 0) return;
    // The borrow of rs - rt is the unsigned rs < rt.
    iopRecLoadEax(IOP_RS);
    x86CmpMemToReg32(EAX, iopRecGpr(IOP_RT));
    x86SbbRegToReg32(EAX, EAX);
    x86NegReg32(EAX);
    iopRecEaxChanged();
    iopRecStoreEax(rd);
}

void iopRecSLL() { shiftImmediate(x86ShlImmReg32); }
void iopRecSRL() { shiftImmediate(x86ShrImmReg32); }
void iopRecSRA() { shiftImmediate(x86SarImmReg32); }
void iopRecSLLV() { shiftVariable(x86ShlClReg32); }
void iopRecSRLV() { shiftVariable(x86ShrClReg32); }
void iopRecSRAV() { shiftVariable(x86SarClReg32); }

void iopRecMULT() { multiply(x86ImulMem32); }
void iopRecMULTU() { multiply(x86MulMem32); }

// A divisor of 0 leaves LO and HI as they were. A divisor of -1 negates:
// the x86 division would fault on 0x80000000 / -1, whose quotient wraps
// to 0x80000000 with remainder 0, the interpreter's answer.
void iopRecDIV() {
    x86MovMemToReg32(ECX, iopRecGpr(IOP_RT));
    x86TestRegToReg32(ECX, ECX);
    u8* const byZero = x86Je8(0);
    iopRecLoadEax(IOP_RS);
    x86CmpImmToReg32(ECX, 0xFFFFFFFF);
    u8* const byMinusOne = x86Je8(0);
    x86Cdq();
    x86IdivReg32(ECX);
    u8* const divided = x86Jmp8(0);
    x86PatchJump8(byMinusOne);
    x86NegReg32(EAX);
    x86XorRegToReg32(EDX, EDX);
    x86PatchJump8(divided);
    x86MovRegToMem32(iopRecLo(), EAX);
    x86MovRegToMem32(iopRecHi(), EDX);
    x86PatchJump8(byZero);
    iopRecEaxChanged();
}

void iopRecDIVU() {
    x86MovMemToReg32(ECX, iopRecGpr(IOP_RT));
    x86TestRegToReg32(ECX, ECX);
    u8* const byZero = x86Je8(0);
    iopRecLoadEax(IOP_RS);
    x86XorRegToReg32(EDX, EDX);
    x86DivReg32(ECX);
    x86MovRegToMem32(iopRecLo(), EAX);
    x86MovRegToMem32(iopRecHi(), EDX);
    x86PatchJump8(byZero);
    iopRecEaxChanged();
}

void iopRecMFHI() { moveFrom(iopRecHi()); }
void iopRecMFLO() { moveFrom(iopRecLo()); }
void iopRecMTHI() { moveTo(iopRecHi()); }
void iopRecMTLO() { moveTo(iopRecLo()); }
