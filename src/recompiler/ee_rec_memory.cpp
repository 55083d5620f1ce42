// EE load and store translators: every access is a call of the EE memory
// accessors, so the memory map, the I/O handlers and the stores' clearing of
// translations apply exactly as for the interpreter.
//
// Each access is precise: before the call pc holds the instruction's address
// + 4 and, in a delay slot, the delay-slot flag is set, as the interpreter
// has them; when the access raised the TLB miss the block is left at once
// with the cycles of the words run so far, so the vector stands and nothing
// after the access runs. Arguments go into the block's frame at [ESP].
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/ee_rec_translators.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/xmm_cache.h"
#include "vector/vu.h"

namespace {

// Where loads land that do not go straight into a register.
alignas(16) u32 loadScratch[2];
alignas(16) u128 quadScratch;

x86Mem lo(u32 r) { return eeRecGprLow(static_cast<int>(r)); }
x86Mem hi(u32 r) { return eeRecGprHigh(static_cast<int>(r)); }
u32 hostAddress(const void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }

// EAX = the effective address: rs low + the sign-extended offset, masked for LQ and SQ.
void emitAddress(u32 mask = 0xFFFFFFFF) {
    x86MovMemToReg32(EAX, lo(EE_RS));
    if (EE_IMM != 0) x86AddImmToReg32(EAX, static_cast<u32>(EE_SIMM));
    if (mask != 0xFFFFFFFF) x86AndImmToReg32(EAX, mask);
}

// The call with the address in EAX as its first argument; the other
// arguments are already in the frame.
template <typename F>
void emitAccess(F* accessor) {
    x86MovRegToEsp32(0, EAX);
    eeRecFlushAll();
    x86CallFunc(accessor);
    eeRecEmitExceptionStateEnd();
}

// A read accessor's result: nonzero when it raised the TLB miss.
template <typename F>
void emitRead(F* accessor, const void* destination) {
    x86MovImmToEsp32(4, hostAddress(destination));
    emitAccess(accessor);
    eeRecEmitLeaveBlockOnFailure();
}

// A write accessor returns nothing; a miss has moved pc to its vector.
void emitLeaveIfPcMoved() {
    x86CmpImmToMem32(&eeRegisters.pc, eeRecCompilePc);
    u8* const stay = x86Je8(0);
    eeRecEmitLeaveBlock();
    x86PatchJump8(stay);
}

template <typename F>
void loadNarrow(F* accessor, void (*extend)(int, x86Mem), bool isSigned) {
    const u32 rt = EE_RT;
    eeRecEmitExceptionState();
    emitAddress();
    emitRead(accessor, loadScratch);
    if (rt == 0) return;  // the read still happened, for its side effects
    extend(EAX, &loadScratch[0]);
    if (isSigned) {
        x86Cdq();
        x86MovRegToMem32(lo(rt), EAX);
        x86MovRegToMem32(hi(rt), EDX);
    } else {
        x86MovRegToMem32(lo(rt), EAX);
        x86MovImmToMem32(hi(rt), 0);
    }
}

void loadWord(int to, x86Mem from) { x86MovMemToReg32(to, from); }

template <typename F>
void storeWord(F* accessor) {
    eeRecEmitExceptionState();
    emitAddress();
    x86MovMemToReg32(ECX, lo(EE_RT));
    x86MovRegToEsp32(4, ECX);
    emitAccess(accessor);
    emitLeaveIfPcMoved();
}

// A doubleword store of the 8 bytes at from (passed by value, low word first).
void storeDoubleword(x86Mem fromLow, x86Mem fromHigh) {
    x86MovMemToReg32(ECX, fromLow);
    x86MovRegToEsp32(4, ECX);
    x86MovMemToReg32(ECX, fromHigh);
    x86MovRegToEsp32(8, ECX);
    emitAccess(eeMemWrite64);
    emitLeaveIfPcMoved();
}

}  // namespace

void eeRecLB() { loadNarrow(eeMemRead8, x86MovsxMem8ToReg32, true); }
void eeRecLBU() { loadNarrow(eeMemRead8, x86MovzxMem8ToReg32, false); }
void eeRecLH() { loadNarrow(eeMemRead16, x86MovsxMem16ToReg32, true); }
void eeRecLHU() { loadNarrow(eeMemRead16, x86MovzxMem16ToReg32, false); }
void eeRecLW() { loadNarrow(eeMemRead32, loadWord, true); }
void eeRecLWU() { loadNarrow(eeMemRead32, loadWord, false); }

void eeRecLD() {
    const u32 rt = EE_RT;
    eeRecEmitExceptionState();
    emitAddress();
    emitRead(eeMemRead64, rt ? &eeRegisters.GPR[rt].UD[0] : static_cast<void*>(loadScratch));
}

void eeRecLQ() {
    const u32 rt = EE_RT;
    eeRecEmitExceptionState();
    emitAddress(0xFFFFFFF0);
    emitRead(eeMemRead128, rt ? &eeRegisters.GPR[rt] : &quadScratch);
}

// No cached copy of the FPU register may outlive the load into memory.
void eeRecLWC1() {
    xmmCacheFlush();
    eeRecEmitExceptionState();
    emitAddress();
    emitRead(eeMemRead32, &fpuRegisterFile.fpr[EE_RT]);
}

// VF00 is constant: its load goes to scratch, the read still happens.
void eeRecLQC2() {
    const u32 rt = EE_RT;
    eeRecEmitExceptionState();
    emitAddress();
    emitRead(eeMemRead128, rt ? static_cast<void*>(&VU0.VF[rt]) : &quadScratch);
}

void eeRecSB() { storeWord(eeMemWrite8); }
void eeRecSH() { storeWord(eeMemWrite16); }
void eeRecSW() { storeWord(eeMemWrite32); }

void eeRecSD() {
    eeRecEmitExceptionState();
    emitAddress();
    storeDoubleword(lo(EE_RT), hi(EE_RT));
}

void eeRecSQ() {
    eeRecEmitExceptionState();
    emitAddress(0xFFFFFFF0);
    x86MovImmToEsp32(4, hostAddress(&eeRegisters.GPR[EE_RT]));
    emitAccess(eeMemWrite128);
    emitLeaveIfPcMoved();
}

void eeRecSWC1() {
    xmmCacheFlush();
    eeRecEmitExceptionState();
    emitAddress();
    x86MovMemToReg32(ECX, &fpuRegisterFile.fpr[EE_RT]);
    x86MovRegToEsp32(4, ECX);
    emitAccess(eeMemWrite32);
    emitLeaveIfPcMoved();
}

// Two doubleword stores, low half first, as the interpreter's SQC2 makes
// them: the back ends agree on device pages and on a miss of either half
// (the second half is still written after a miss of the first, whose vector
// then stands in pc).
void eeRecSQC2() {
    const u128& vf = VU0.VF[EE_RT];
    eeRecEmitExceptionState();
    for (u32 half = 0; half < 2; ++half) {
        emitAddress();
        if (half) x86AddImmToReg32(EAX, 8);
        x86MovMemToReg32(ECX, &vf.UL[2 * half]);
        x86MovRegToEsp32(4, ECX);
        x86MovMemToReg32(ECX, &vf.UL[2 * half + 1]);
        x86MovRegToEsp32(8, ECX);
        x86MovRegToEsp32(0, EAX);
        eeRecFlushAll();
        x86CallFunc(eeMemWrite64);
    }
    eeRecEmitExceptionStateEnd();
    emitLeaveIfPcMoved();
}
