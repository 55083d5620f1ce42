// EE branch and jump translators. A conditional branch compares in translated
// code, stores the taken target or the continuation into eeRecBranchTarget on
// its two paths, and finishes through the branch helpers, which translate the
// delay slot once for both outcomes and run the per-branch update.
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/ee_rec_translators.h"

namespace {

x86Mem lo(u32 r) { return eeRecGprLow(static_cast<int>(r)); }
x86Mem hi(u32 r) { return eeRecGprHigh(static_cast<int>(r)); }

// eeRecCompilePc is the delay slot's address.
u32 branchTarget() { return eeRecCompilePc + (static_cast<u32>(EE_SIMM) << 2); }
u32 continuation() { return eeRecCompilePc + 4; }

// The forward jumps of one comparison, to the taken and the not-taken code.
struct Outcomes {
    u8* taken[2] = {};
    u8* notTaken[3] = {};
    int takenCount = 0;
    int notTakenCount = 0;
    void toTaken(u8* jump) { taken[takenCount++] = jump; }
    void toNotTaken(u8* jump) { notTaken[notTakenCount++] = jump; }
};

// The taken path, where the comparison falls through, with its stores;
// returns the jump over the not-taken code, which starts where it returns.
u8* emitTakenPath(Outcomes& jumps, u32 target, bool conditional) {
    for (int i = 0; i < jumps.takenCount; ++i) x86PatchJump8(jumps.taken[i]);
    x86MovImmToMem32(&eeRecBranchTarget, target);
    if (conditional) x86MovImmToMem32(&eeRecBranchTaken, 1);
    u8* const over = x86Jmp8(0);
    for (int i = 0; i < jumps.notTakenCount; ++i) x86PatchJump8(jumps.notTaken[i]);
    return over;
}

void finish(Outcomes& jumps, u32 target) {
    u8* const over = emitTakenPath(jumps, target, true);
    x86MovImmToMem32(&eeRecBranchTarget, continuation());
    x86MovImmToMem32(&eeRecBranchTaken, 0);
    x86PatchJump8(over);
    eeRecBranchStored(true);
}

// Both words of rs and rt. For BEQ equality falls through to the taken code
// and a difference jumps to the not-taken one; for BNE a difference of the
// low words jumps to the taken code, equal high words to the not-taken one.
Outcomes compareWords(u32 rs, u32 rt, bool takenWhenEqual) {
    Outcomes jumps;
    x86MovMemToReg32(EAX, lo(rs));
    x86CmpMemToReg32(EAX, lo(rt));
    if (takenWhenEqual)
        jumps.toNotTaken(x86Jne8(0));
    else
        jumps.toTaken(x86Jne8(0));
    x86MovMemToReg32(EAX, hi(rs));
    x86CmpMemToReg32(EAX, hi(rt));
    jumps.toNotTaken(takenWhenEqual ? x86Jne8(0) : x86Je8(0));
    return jumps;
}

// Branch-likely with two registers: both paths leave the block from the same
// flushed state; the not-taken one skips the delay slot and ends the block
// here, without the update and without counting the slot.
void branchLikely(bool takenWhenEqual) {
    const u32 target = branchTarget();
    const u32 skipTo = continuation();
    eeRecFlushAll();
    Outcomes jumps = compareWords(EE_RS, EE_RT, takenWhenEqual);
    u8* const over = emitTakenPath(jumps, target, false);
    x86MovImmToMem32(&eeRegisters.pc, skipTo);
    eeRecBlockEnd();
    x86PatchJump8(over);
    eeRecBranchStored(false);  // its slot runs only when it is taken
}

// Against zero on 64 bits: the high word decides, or, when it is 0, the low
// word (for BLEZ and BGTZ; BLTZ and BGEZ need only the high word's sign).
using Jump8 = u8* (*)(u8);
void branchOnSign(Jump8 highTaken, Jump8 highNotTaken, Jump8 lowNotTaken) {
    const u32 target = branchTarget();
    Outcomes jumps;
    x86CmpImmToMem32(hi(EE_RS), 0);
    if (highTaken) jumps.toTaken(highTaken(0));
    jumps.toNotTaken(highNotTaken(0));
    if (lowNotTaken) {
        x86CmpImmToMem32(lo(EE_RS), 0);
        jumps.toNotTaken(lowNotTaken(0));
    }
    finish(jumps, target);
}

}  // namespace

void eeRecBEQ() {
    const u32 rs = EE_RS, rt = EE_RT;
    if (rs == rt) {
        eeRecBranchImm(branchTarget());
        return;
    }
    const u32 target = branchTarget();
    Outcomes jumps = compareWords(rs, rt, true);
    finish(jumps, target);
}

// rs = rt is never taken: no code, and the delay slot is the next ordinary instruction.
void eeRecBNE() {
    const u32 rs = EE_RS, rt = EE_RT;
    if (rs == rt) return;
    const u32 target = branchTarget();
    Outcomes jumps = compareWords(rs, rt, false);
    finish(jumps, target);
}

void eeRecBLEZ() { branchOnSign(x86Jl8, x86Jg8, x86Jne8); }
void eeRecBGTZ() { branchOnSign(x86Jg8, x86Jl8, x86Je8); }
void eeRecBLTZ() { branchOnSign(nullptr, x86Jge8, nullptr); }
void eeRecBGEZ() { branchOnSign(nullptr, x86Jl8, nullptr); }

void eeRecBEQL() { branchLikely(true); }
void eeRecBNEL() { branchLikely(false); }

void eeRecJ() { eeRecBranchImm((eeRecCompilePc & 0xF0000000) | (EE_TARGET << 2)); }

void eeRecJAL() {
    x86MovImmToMem32(lo(31), eeRecCompilePc + 4);
    x86MovImmToMem32(hi(31), 0);
    eeRecJ();
}

void eeRecJR() { eeRecBranchReg(static_cast<int>(EE_RS)); }

// The target is read before the link is written: JALR rd = rs jumps to the old value.
void eeRecJALR() {
    x86MovMemToReg32(EAX, lo(EE_RS));
    x86MovRegToMem32(&eeRecBranchTarget, EAX);
    if (const u32 rd = EE_RD) {
        x86MovImmToMem32(lo(rd), eeRecCompilePc + 4);
        x86MovImmToMem32(hi(rd), 0);
    }
    eeRecBranchStored(false);
}
