#include "recompiler/ee_rec_dispatch.h"

#include "debug/disasm.h"
#include "ee/branch_update.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_fpu.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/xmm_cache.h"
#include "services/config.h"
#include "services/log.h"
#include "vector/cop2.h"

u32 eeRecBranchTarget = 0;
u32 eeRecBranchTaken = 0;

namespace {

constexpr u32 varLogCpuBit = 0;
constexpr u16 eeLogChannel = 1;

// Primary opcodes with a group or coprocessor behind them.
constexpr u32 opSpecial = 0;
constexpr u32 opRegimm = 1;
constexpr u32 opCop0 = 16;
constexpr u32 opCop2 = 18;
constexpr u32 copBranchGroup = 8;  // rs of BC0, BC1 and BC2
constexpr u32 functJr = 8;
constexpr u32 functJalr = 9;

u32 field(u32 word, int shift, u32 mask) { return (word >> shift) & mask; }

u32 wordsSoFar() { return (eeRecCompilePc - eeRecBlockStartPc) / 4; }

void emitCycleAccounting(u32 words) {
    x86AddImmToMem32(&eeRegisters.cycle, words);
    x86AddImmToMem32(&eeRegisters.CP0[cop0Count], 2 * words);
}

void emitReturn() {
    x86AddImmToReg32(ESP, eeRecFrameBytes);
    x86Ret();
}

// Leaves the block unless the flags say equal.
void emitLeaveBlockUnlessEqual() {
    u8* const stay = x86Je8(0);
    eeRecEmitLeaveBlock();
    x86PatchJump8(stay);
}

// The target of the branch whose delay slot is being translated, when it is
// known at translation time; otherwise the code has stored it in eeRecBranchTarget.
const u32* delaySlotKnownTarget = nullptr;

// Translates the delay slot in line. It never holds a branch: the block
// compiler leaves a branch with a branch in its delay slot to the interpreter.
void translateDelaySlot(bool conditional, const u32* knownTarget = nullptr) {
    delaySlotKnownTarget = knownTarget;
    eeRecFetchCode();
    eeRecCompilePc += 4;
    eeRecCompilingDelaySlot = true;
    eeRecDelaySlotConditional = conditional;
    eeRecOpTable.primary[eeRegisters.code >> 26]();
    eeRecCompilingDelaySlot = false;
    eeRecDelaySlotConditional = false;
    delaySlotKnownTarget = nullptr;
}

void emitBranchUpdate() {
    eeRecFlushAll();
    x86CallFunc(cpuBranchUpdate);
}

}  // namespace

x86Mem eeRecGprLow(int r) { return &eeRegisters.GPR[r].UL[0]; }
x86Mem eeRecGprHigh(int r) { return &eeRegisters.GPR[r].UL[1]; }

bool eeRecWordIsBranch(u32 word) {
    const u32 op = word >> 26;
    switch (op) {
    case 2: case 3: case 4: case 5: case 6: case 7:  // J, JAL, BEQ, BNE, BLEZ, BGTZ
    case 20: case 21: case 22: case 23:              // BEQL, BNEL, BLEZL, BGTZL
        return true;
    case opSpecial: {
        const u32 funct = word & 0x3F;
        return funct == functJr || funct == functJalr;
    }
    case opRegimm: {
        const u32 rt = field(word, 16, 0x1F);
        return rt <= 3 || (rt >= 16 && rt <= 19);  // BLTZ..BGEZL, BLTZAL..BGEZALL
    }
    case opCop0: case 17: case opCop2:
        return field(word, 21, 0x1F) == copBranchGroup;
    default:
        return false;
    }
}

void eeRecTranslateInstruction() {
    const u32 word = eeRegisters.code;
    if (eeRecWordIsBranch(word)) {
        eeRecFetchCode();  // the delay slot, looked at only
        const bool nested = eeRecWordIsBranch(eeRegisters.code);
        eeRegisters.code = word;
        if (nested) {
            eeRecCallInterpreter(eeOpTable[word >> 26], true);
            return;
        }
    }
    eeRecOpTable.primary[word >> 26]();
}

// ---- sub-dispatchers ----

void eeRecSPECIAL() { eeRecOpTable.special[EE_FUNCT](); }
void eeRecREGIMM() { eeRecOpTable.regimm[EE_RT](); }
void eeRecCOP0() { eeRecOpTable.cop0[EE_RS](); }
void eeRecBC0() { eeRecOpTable.bc0[(eeRegisters.code >> 16) & 3](); }
void eeRecC0() { eeRecOpTable.c0[EE_FUNCT](); }
void eeRecCOP1() { eeRecOpTable.cop1[EE_RS](); }
// BC1, S and W: ee_rec_fpu_ops.cpp, with their trace.
void eeRecMMI() { eeRecOpTable.mmi[EE_FUNCT](); }
void eeRecMMI0() { eeRecOpTable.mmi0[EE_SA](); }
void eeRecMMI1() { eeRecOpTable.mmi1[EE_SA](); }
void eeRecMMI2() { eeRecOpTable.mmi2[EE_SA](); }
void eeRecMMI3() { eeRecOpTable.mmi3[EE_SA](); }

void eeRecCOP2Entry() {
    if (varLog & (1u << varLogCpuBit)) {
        logChannel = eeLogChannel;
        logCpu = 'E';
        logPrintf("Recompiling COP2:%s\n", disasmR5900Text(eeRegisters.code, eeRegisters.pc));
    }
    if (Config.Vurec) {
        eeRecCallInterpreter(cop2Decode, true);
        return;
    }
    eeRecCOP2();
}

// eeRecCOP2 and the COP2 tables behind it: ee_rec_cop2.cpp.

// ---- the interpreter call ----

void eeRecEmitExceptionState() {
    x86MovImmToMem32(&eeRegisters.pc, eeRecCompilePc);
    if (!eeRecCompilingDelaySlot) return;
    // An interrupt the slot allows (EI, MTC0 to Status) returns to the
    // branch's target, which the exception code reads where the
    // interpreter's branch keeps it.
    if (delaySlotKnownTarget) {
        x86MovImmToMem32(&eeInterpBranchTarget, *delaySlotKnownTarget);
    } else {
        x86MovMemToReg32(ECX, &eeRecBranchTarget);
        x86MovRegToMem32(&eeInterpBranchTarget, ECX);
    }
    if (eeRecDelaySlotConditional) {
        x86MovMemToReg32(ECX, &eeRecBranchTaken);
        x86MovRegToMem32(&eeRegisters.inDelaySlot, ECX);
    } else {
        x86MovImmToMem32(&eeRegisters.inDelaySlot, 1);
    }
}

void eeRecEmitExceptionStateEnd() {
    if (eeRecCompilingDelaySlot) x86MovImmToMem32(&eeRegisters.inDelaySlot, 0);
}

void eeRecEmitLeaveBlock() {
    if (eeRecCompilingDelaySlot) x86CallFunc(cpuBranchUpdate);
    emitCycleAccounting(wordsSoFar());
    emitReturn();
}

void eeRecEmitLeaveBlockOnFailure() {
    x86TestRegToReg32(EAX, EAX);
    emitLeaveBlockUnlessEqual();
}

void eeRecCallInterpreter(EeHandler handler, bool endsBlock) {
    x86MovImmToMem32(&eeRegisters.code, eeRegisters.code);
    eeRecEmitExceptionState();
    eeRecFlushAll();
    // In a delay slot the interpreter's taken branch looks at the exception
    // flag to decide between the vector and its own target; so do we.
    if (eeRecCompilingDelaySlot) x86MovImmToMem32(&eeInterpExceptionTaken, 0);
    x86CallFunc(handler);
    eeRecEmitExceptionStateEnd();
    if (eeRecCompilingDelaySlot) {
        x86CmpImmToMem32(&eeInterpExceptionTaken, 0);
        emitLeaveBlockUnlessEqual();
        if (endsBlock && eeRecDelaySlotConditional) {
            // A branch not taken ran its slot as an ordinary instruction, so
            // the pc this handler left (ERET's, say) stands, as after any
            // interpreter call that ends its block.
            x86CmpImmToMem32(&eeRecBranchTaken, 0);
            u8* const taken = x86Jne8(0);
            emitCycleAccounting(wordsSoFar());
            emitReturn();
            x86PatchJump8(taken);
        }
        return;
    }
    if (endsBlock) {
        eeRecBranchFlag = 2;
        return;
    }
    // A handler that goes on with the next instruction leaves pc alone; any
    // other pc is an exception's vector.
    x86CmpImmToMem32(&eeRegisters.pc, eeRecCompilePc);
    emitLeaveBlockUnlessEqual();
}

void eeRecFlushAll() {
    xmmCacheFlush();
    eeRecRestoreFpuControl();
}

void eeRecEmitEmms() { mmxEmms(); }

void eeRecBlockEnd() {
    const u32 words = wordsSoFar();
    eeRecBlockWords = words;
    eeRecBranchFlag = 0;
    eeRecFlushAll();
    emitCycleAccounting(words);
    emitReturn();
}

// ---- branch helpers ----

void eeRecBranchStored(bool conditional) {
    eeRecBranchFlag = 1;
    translateDelaySlot(conditional);
    x86MovMemToReg32(EAX, &eeRecBranchTarget);
    x86MovRegToMem32(&eeRegisters.pc, EAX);
    emitBranchUpdate();
}

void eeRecBranchReg(int r) {
    eeRecBranchFlag = 1;
    eeRecFetchCode();
    if (eeRegisters.code != 0) {
        // Kept aside so that a delay slot that writes r does not move the target.
        x86MovMemToReg32(EAX, eeRecGprLow(r));
        x86MovRegToMem32(&eeRecBranchTarget, EAX);
        translateDelaySlot(false);
        x86MovMemToReg32(EAX, &eeRecBranchTarget);
        x86MovRegToMem32(&eeRegisters.pc, EAX);
    } else {
        x86MovMemToReg32(EAX, eeRecGprLow(r));
        x86MovRegToMem32(&eeRegisters.pc, EAX);
        eeRecCompilePc += 4;
    }
    emitBranchUpdate();
}

void eeRecBranchImm(u32 target) {
    eeRecBranchFlag = 1;
    translateDelaySlot(false, &target);
    x86MovImmToMem32(&eeRegisters.pc, target);
    emitBranchUpdate();
}
