// The EE interpreter's instruction cycle, taken branches and back-end operations.
#include "ee/interpreter.h"

#include "debug/disasm.h"
#include "ee/backend.h"
#include "ee/branch_update.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/frontend_hooks.h"
#include "platform/host.h"
#include "services/log.h"
#include "vector/vu.h"

u32 Log = 0;
u32 eeInterpBlockEnd = 0;
u32 eeInterpBranchTarget = 0;
u64 vu1count = 0;
u32 eeInterpExceptionTaken = 0;

namespace {

// The per-instruction trace: varLog bit 0 together with the Log switch.
constexpr u32 varLogCpuBit = 0;
constexpr u16 eeLogChannel = 1;

u32 vpuStat() { return VU0.VI[vpuStatRegister]; }

int eeInterpInit() { return 0; }
void eeInterpNoClear(u32, u32) {}

// Word lanes: the cheapest test of all 128 bits on a 32-bit host.
bool registerZeroSet() {
    const u128& r0 = eeRegisters.GPR[0];
    return (r0.UL[0] | r0.UL[1] | r0.UL[2] | r0.UL[3]) != 0;
}

// True while a block runs on the fast path, so its delay slots do too.
bool fastBlock = false;

// The instruction cycle without the per-instruction checks: the same steps
// as eeExecInstruction, with the fetch through the kept code page and a
// SPECIAL instruction's handler chosen at once (SPECIAL only picks one by
// funct; its table and the primary one are both read, and the choice needs
// no branch). A block takes this path only when neither check could report
// anything (see blockNeedsChecks); handlers never write register 0, and the
// trace switch is looked at again at the next block.
inline void execFast() {
    EeRegisterFile& ee = eeRegisters;
    const u32 address = ee.pc;
    ee.cycle += 1;
    ee.CP0[cop0Count] += 2;
    ee.pc = address + 4;
    if (eeMemFetch32(address, &ee.code) != 0) return;
    const u32 code = ee.code;
    const u32 op = code >> 26;
    const EeHandler special = eeSpecialTable[code & 0x3F];
    const EeHandler primary = eeOpTable[op];
    (op == 0 ? special : primary)();
}

// The trace is on, or register 0 holds something: the block runs through
// eeExecInstruction, which reports both at every instruction.
bool blockNeedsChecks() { return (Log && (varLog & (1u << varLogCpuBit))) || registerZeroSet(); }

// One block: instructions until a taken branch has run its delay slot and
// its per-branch update.
void runBlock() {
    eeInterpBlockEnd = 0;
    if (blockNeedsChecks()) {
        do {
            eeExecInstruction();
        } while (!eeInterpBlockEnd);
        return;
    }
    eeMemFetchRevalidate();
    fastBlock = true;
    do {
        execFast();
    } while (!eeInterpBlockEnd);
    fastBlock = false;
}

}  // namespace

void eeExecInstruction() {
    const u32 address = eeRegisters.pc;
    // Both counters advance before the fetch, also when the fetch fails.
    eeRegisters.cycle += 1;
    eeRegisters.CP0[cop0Count] += 2;
    eeRegisters.pc = address + 4;

    // A failed fetch has raised the TLB miss and put its vector in pc.
    if (eeMemRead32(address, &eeRegisters.code) != 0) return;

    if (Log && (varLog & (1u << varLogCpuBit))) {
        logChannel = eeLogChannel;
        logCpu = 'E';
        logPrintf("%s\n", disasmR5900Trace(eeRegisters.code, address));
    }
    if (registerZeroSet()) consolePrintf("R0 is not zero!!!!\n");

    eeOpTable[eeRegisters.code >> 26]();
}

bool eeBranchTo(u32 target) {
    eeRegisters.inDelaySlot = 1;
    eeInterpBlockEnd = 1;
    eeInterpBranchTarget = target;
    eeInterpExceptionTaken = 0;

    // The delay slot runs the way its block runs.
    if (fastBlock)
        execFast();
    else
        eeExecInstruction();

    eeRegisters.inDelaySlot = 0;
    // An exception in the delay slot has put its vector in pc: execution goes
    // on there (EPC names the branch), not at the branch's own target.
    const bool reached = !eeInterpExceptionTaken;
    if (reached) eeRegisters.pc = eeInterpBranchTarget;
    cpuBranchUpdate();
    return reached;
}

void eeUnknownOp() {
    KORIM_TRACE(varLogCpuBit, 'E', eeLogChannel, "%8.8lx: Unknown opcode called\n",
                static_cast<unsigned long>(eeRegisters.pc));
}

void eeInterpReset() {
    eeRegisters.inDelaySlot = 0;
    eeInterpBlockEnd = 0;
    eeMemFetchInvalidate();
}

void eeInterpStep() { eeExecInstruction(); }

// Work waiting for the front end can only be queued by a per-branch update,
// and between blocks none is under way.
void eeInterpExecute() {
    for (;;) {
        runBlock();
        if (frontendPendingWork) frontendRunPendingWork();
    }
}

void eeInterpExecuteBlock() { runBlock(); }

// Both runs give a unit one step more than its busy bit asks for: an idle unit
// still gets one step, a busy one a step after the one that stopped it.
void eeInterpRunVU0() {
    const u32 cycle = VU0.cycle;
    while ((vpuStat() & vpuStatVu0Running) && !vu0StopRunaway(cycle)) vu0Step();
    vu0Step();
}

void eeInterpRunVU1() {
    const u64 start = readTimeStampCounter();
    const u32 cycle = VU1.cycle;
    while ((vpuStat() & vpuStatVu1Running) && !vu1StopRunaway(cycle)) vu1Step();
    vu1Step();
    vu1count += readTimeStampCounter() - start;
}

cpuBackend eeInterpBackend = {
    eeInterpInit, eeInterpReset, eeInterpStep, eeInterpExecute, eeInterpExecuteBlock,
    eeInterpRunVU0, eeInterpRunVU1, emptyFunction, emptyFunction,
    eeInterpNoClear, eeInterpNoClear, eeInterpNoClear, emptyFunction};
