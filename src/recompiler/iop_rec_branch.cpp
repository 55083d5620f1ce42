// IOP translators of the branches and jumps, SYSCALL and BREAK.
//
// A branch or jump leaves its continuation in iopRecBranchTarget, translates
// its delay slot in line, moves the continuation into pc and calls the
// branch test, taken or not. Where the delay slot leaves pc alone the
// continuation goes into pc at once, and a continuation known when
// translating is stored as it stands. The test of a conditional branch is made on the
// registers as they were before the delay slot.
#include <utility>

#include "iop/iop.h"
#include "recompiler/iop_rec.h"
#include "recompiler/iop_rec_ops.h"

namespace {

constexpr u32 opSpecial = 0;
constexpr u32 opRegimm = 1;
constexpr u32 opAddiu = 9;
constexpr u32 functJr = 8;
constexpr u32 functJalr = 9;
constexpr u32 functSyscall = 12;
constexpr u32 functBreak = 13;
constexpr u32 opCop2 = 18;
constexpr u32 opLwl = 34;
constexpr u32 opLwr = 38;
constexpr u32 opSwl = 42;
constexpr u32 opSwr = 46;
constexpr u32 opLwc2 = 50;
constexpr u32 opSwc2 = 58;
constexpr u32 linkRegister = 31;

bool isBranchWord(u32 word) {
    const u32 op = word >> 26;
    if (op >= 2 && op <= 7) return true;  // J, JAL, BEQ, BNE, BLEZ, BGTZ
    if (op == opSpecial) return (word & 0x3F) == functJr || (word & 0x3F) == functJalr;
    if (op == opRegimm) {
        const u32 rt = (word >> 16) & 0x1F;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return false;
}

bool isSyscallWord(u32 word) { return (word >> 26) == opSpecial && (word & 0x3F) == functSyscall; }
bool isTracerMarker(u32 word) { return (word >> 26) == opAddiu && ((word >> 16) & 0x1F) == 0; }

// The delay slot's word, looked at before the branch is translated.
u32 delaySlotWord = 0;

// Delay slots whose outcome the in-line frame would not give as the
// interpreter does: another branch, an exception (which goes on at its
// vector), and, after a branch that may fall through, the tracer's return
// to ra. The interpreter's own handler runs such a pair, and the block ends
// after it.
bool delaySlotNeedsInterpreter(bool conditional) {
    const u32 branch = iopRegs.code;
    delaySlotWord = iopRecFetch();
    iopRegs.code = branch;
    if (iopRecCompileAborted) return false;
    return isBranchWord(delaySlotWord) || isSyscallWord(delaySlotWord) ||
           (conditional && isTracerMarker(delaySlotWord));
}

// Whether the delay slot's translation leaves iopRegs.pc alone: it makes no
// interpreter call (which stores the pc it hands over), calls no tracer and
// is no BREAK. The continuation then goes into pc before the slot runs
// instead of through iopRecBranchTarget.
bool delaySlotLeavesPc() {
    const u32 word = delaySlotWord;
    switch (word >> 26) {
    case opSpecial: return (word & 0x3F) != functBreak;
    case opAddiu: return !isTracerMarker(word);
    case opLwl: case opLwr: case opSwl: case opSwr: case opCop2: case opLwc2: case opSwc2: return false;
    default: return true;
    }
}

void interpretPair() {
    iopRecCallInterpreter(iopOpTable.primary[iopRegs.code >> 26]);
    iopRecBranchFlag = 2;
}

void storeLink(u32 r, u32 address) {
    x86MovImmToMem32(iopRecGpr(r), address);
    iopRecGprWritten(r);
}

void translateDelaySlot() {
    iopRegs.code = iopRecFetch();
    if (iopRecCompileAborted) return;
    iopRecCompilePc += 4;
    iopRecCompilingDelaySlot = true;
    iopRecOpTable.primary[iopRegs.code >> 26]();
    iopRecCompilingDelaySlot = false;
}

void branchTest() {
    x86CallFunc(iopBranchTest);
    iopRecEaxChanged();
}

// The continuation is in pc, or (pcStored false) in iopRecBranchTarget:
// the delay slot, then pc from there.
void finishStored(bool pcStored) {
    iopRecBranchFlag = 1;
    translateDelaySlot();
    if (!pcStored) {
        x86MovMemToReg32(EAX, &iopRecBranchTarget);
        x86MovRegToMem32(&iopRegs.pc, EAX);
        iopRecEaxChanged();
    }
    branchTest();
}

// The delay slot, then a pc known now.
void finishKnown(u32 target) {
    iopRecBranchFlag = 1;
    translateDelaySlot();
    x86MovImmToMem32(&iopRegs.pc, target);
    branchTest();
}

// The continuation in EAX: into pc or iopRecBranchTarget; then the delay slot.
void finishFromEax() {
    const bool direct = delaySlotLeavesPc();
    x86MovRegToMem32(direct ? x86Mem(&iopRegs.pc) : x86Mem(&iopRecBranchTarget), EAX);
    finishStored(direct);
}

u32 takenTarget() { return iopRecCompilePc + (IOP_SIMM << 2); }
u32 fallThrough() { return iopRecCompilePc + 4; }
u32 jumpTarget() { return (iopRecCompilePc & 0xF0000000) | (IOP_TARGET << 2); }

// The flags are set; jumpUnlessTaken emits the jump taken when the branch
// is not. Both continuations are known: one of them goes into pc or
// iopRecBranchTarget, then the delay slot.
void finishConditional(u8* (*jumpUnlessTaken)(u8)) {
    const bool direct = delaySlotLeavesPc();
    const x86Mem to = direct ? x86Mem(&iopRegs.pc) : x86Mem(&iopRecBranchTarget);
    x86MovImmToMem32(to, fallThrough());
    u8* const notTaken = jumpUnlessTaken(0);
    x86MovImmToMem32(to, takenTarget());
    x86PatchJump8(notTaken);
    finishStored(direct);
}

// BEQ and BNE; equal: whether the branch is taken on equal operands.
void compareRegisters(bool equal) {
    if (delaySlotNeedsInterpreter(true)) return interpretPair();
    if (iopRecCompileAborted) return;
    u32 rs = IOP_RS, rt = IOP_RT;
    if (rs == rt) return finishKnown(equal ? takenTarget() : fallThrough());
    if (iopRecEaxHolds == rt) std::swap(rs, rt);  // equality goes both ways
    if (rs == 0 || rt == 0) {
        x86CmpImmToMem32(iopRecGpr(rs ? rs : rt), 0);
    } else {
        iopRecLoadEax(rs);
        x86CmpMemToReg32(EAX, iopRecGpr(rt));
    }
    finishConditional(equal ? x86Jne8 : x86Je8);
}

// rs against 0. takenOnZero: the outcome when rs is register 0. The link,
// when there is one, is written taken or not, after the test has read rs.
void compareWithZero(u8* (*jumpUnlessTaken)(u8), bool takenOnZero, bool links) {
    if (delaySlotNeedsInterpreter(true)) return interpretPair();
    if (iopRecCompileAborted) return;
    const u32 rs = IOP_RS;
    if (rs == 0) {
        if (links) storeLink(linkRegister, fallThrough());
        return finishKnown(takenOnZero ? takenTarget() : fallThrough());
    }
    x86CmpImmToMem32(iopRecGpr(rs), 0);
    if (links) storeLink(linkRegister, fallThrough());  // MOV leaves the flags
    finishConditional(jumpUnlessTaken);
}

}  // namespace

void iopRecJ() {
    if (delaySlotNeedsInterpreter(false)) return interpretPair();
    if (iopRecCompileAborted) return;
    finishKnown(jumpTarget());
}

void iopRecJAL() {
    if (delaySlotNeedsInterpreter(false)) return interpretPair();
    if (iopRecCompileAborted) return;
    storeLink(linkRegister, fallThrough());
    finishKnown(jumpTarget());
}

void iopRecJR() {
    if (delaySlotNeedsInterpreter(false)) return interpretPair();
    if (iopRecCompileAborted) return;
    iopRecLoadEax(IOP_RS);
    finishFromEax();
}

// The link is written before rs is read: with rd equal to rs the jump goes
// to the link, as under the interpreter.
void iopRecJALR() {
    if (delaySlotNeedsInterpreter(false)) return interpretPair();
    if (iopRecCompileAborted) return;
    if (IOP_RD) storeLink(IOP_RD, fallThrough());
    iopRecLoadEax(IOP_RS);
    finishFromEax();
}

void iopRecBEQ() { compareRegisters(true); }
void iopRecBNE() { compareRegisters(false); }
void iopRecBLEZ() { compareWithZero(x86Jg8, true, false); }
void iopRecBGTZ() { compareWithZero(x86Jle8, false, false); }
void iopRecBLTZ() { compareWithZero(x86Jge8, false, false); }
void iopRecBGEZ() { compareWithZero(x86Jl8, true, false); }
void iopRecBLTZAL() { compareWithZero(x86Jge8, false, true); }
void iopRecBGEZAL() { compareWithZero(x86Jl8, true, true); }

// iopSYSCALL moves pc back to the SYSCALL and enters the exception; the
// block ends at the vector.
void iopRecSYSCALL() {
    iopRecCallInterpreter(iopSYSCALL);
    iopRecBranchFlag = 2;
}

// BREAK does nothing but end the block at the next word.
void iopRecBREAK() {
    x86MovImmToMem32(&iopRegs.pc, iopRecCompilePc);
    iopRecBranchFlag = 2;
}
