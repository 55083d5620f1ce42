// Base branches and jumps. A taken branch runs its delay slot and the
// per-branch update through eeBranchTo; a branch that is not taken runs the
// update at once (a branch-likely skips its delay slot first), and its delay
// slot, if any, then runs as an ordinary instruction.
#include "ee/branch_update.h"
#include "ee/calltrace.h"
#include "ee/interp_util.h"

using namespace eeInterp;

namespace {

// pc holds the delay slot's address while a branch handler runs.
inline u32 branchTarget() { return eeRegisters.pc + (static_cast<u32>(EE_SIMM) << 2); }

inline void branchIf(bool taken) {
    if (taken)
        eeBranchTo(branchTarget());
    else
        cpuBranchUpdate();
}

inline void branchLikelyIf(bool taken) {
    if (taken) {
        eeBranchTo(branchTarget());
    } else {
        eeRegisters.pc += 4;
        cpuBranchUpdate();
    }
}

// The and-link forms write the branch's address + 8 whether or not they
// branch; the condition reads rs before the link can change it.
inline void link() { gpr64(31) = eeRegisters.pc + 4; }

}  // namespace

void BEQ() { branchIf(rsSigned() == rtSigned()); }
void BNE() { branchIf(rsSigned() != rtSigned()); }
void BLEZ() { branchIf(rsSigned() <= 0); }
void BGTZ() { branchIf(rsSigned() > 0); }
void BLTZ() { branchIf(rsSigned() < 0); }
void BGEZ() { branchIf(rsSigned() >= 0); }

void BEQL() { branchLikelyIf(rsSigned() == rtSigned()); }
void BNEL() { branchLikelyIf(rsSigned() != rtSigned()); }
void BLEZL() { branchLikelyIf(rsSigned() <= 0); }
void BGTZL() { branchLikelyIf(rsSigned() > 0); }
void BLTZL() { branchLikelyIf(rsSigned() < 0); }
void BGEZL() { branchLikelyIf(rsSigned() >= 0); }

void BLTZAL() {
    const bool taken = rsSigned() < 0;
    link();
    branchIf(taken);
}

void BGEZAL() {
    const bool taken = rsSigned() >= 0;
    link();
    branchIf(taken);
}

void BLTZALL() {
    const bool taken = rsSigned() < 0;
    link();
    branchLikelyIf(taken);
}

void BGEZALL() {
    const bool taken = rsSigned() >= 0;
    link();
    branchLikelyIf(taken);
}

// Jumps are always taken. The call trace runs after the per-branch update,
// unless the delay slot raised an exception: the jump has then not happened
// yet, and the handler's return runs it (and traces it) again.
void J() {
    const u32 delaySlot = eeRegisters.pc;
    const u32 target = (delaySlot & 0xF0000000) + (EE_TARGET << 2);
    if (eeBranchTo(target)) cpuTraceCall(target, delaySlot);
}

void JAL() {
    const u32 delaySlot = eeRegisters.pc;
    const u32 target = (delaySlot & 0xF0000000) + (EE_TARGET << 2);
    link();
    if (eeBranchTo(target)) cpuTraceCall(target, delaySlot);
}

void JR() {
    const u32 delaySlot = eeRegisters.pc;
    const u32 rs = EE_RS;
    const u32 target = gprLow(rs);
    if (!eeBranchTo(target)) return;
    cpuTraceCall(target, delaySlot);
    if (rs == 31) cpuTraceReturn(delaySlot);
}

// The target is read before the link is written, so rs = rd jumps to the old value.
void JALR() {
    const u32 delaySlot = eeRegisters.pc;
    const u32 target = rsLow();
    if (const u32 rd = EE_RD) gpr64(rd) = delaySlot + 4;
    if (eeBranchTo(target)) cpuTraceCall(target, delaySlot);
}
