// The per-branch update, the EE timed events and the interrupt tests.
#include "ee/branch_update.h"

#include "ee/backend.h"
#include "ee/counters.h"
#include "ee/dmac.h"
#include "ee/exceptions.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "services/log.h"
#include "vector/dma_channels.h"
#include "vector/gif.h"
#include "vector/vu.h"

namespace {

// The timer's interrupt vector, by BEV.
constexpr u32 interruptVectorBootstrap = cop0BootstrapVectorBase + cop0InterruptVectorOffset;
constexpr u32 interruptVectorNormal = cop0VectorBase + cop0InterruptVectorOffset;

// The IOP catch-up trace: varLog bit 20 together with the Log switch.
constexpr u32 varLogIopCpuBit = 20;
constexpr u16 iopLogChannel = 1;

constexpr u32 eventBit(int event) { return 1u << event; }

u32& cop0(int n) { return eeRegisters.CP0[n]; }

bool eventPending(int event) { return (eeRegisters.eventMask & eventBit(event)) != 0; }

// Unsigned, so a start just before the wrap of cycle stays right after it.
bool eventDue(int event) {
    return eeRegisters.cycle - eeRegisters.eventStart[event] >= eeRegisters.eventDelay[event];
}

bool intcRequestPending() { return (eeHwReg32(INTC_STAT) & eeHwReg32(INTC_MASK)) != 0; }

// A finished channel whose mask bit is set, or a bus error.
bool dmacRequestPending() {
    const u32 dStat = eeHwReg32(D_STAT);
    return ((dStat >> dStatMaskShift) & dStat & dStatStatusMask) != 0 || (dStat & dStatBeis) != 0;
}

bool intcAllowed() { return (cop0(cop0Status) & cop0StatusIM2) && intcRequestPending(); }
bool dmacAllowed() { return (cop0(cop0Status) & cop0StatusIM3) && dmacRequestPending(); }

// EE cycles per IOP cycle. A clock outside 1..294912000 would divide by zero
// or give a ratio of 0, and the catch-up would never end: the default stands in.
// The division is done again only when PsxClk has changed since the last time.
u32 ratioClock = 0;
u32 ratio = 0;

u32 eeIopCycleRatio() {
    const u32 configured = Config.PsxClk;
    if (configured != ratioClock || ratio == 0) [[unlikely]] {
        u32 clock = configured;
        if (clock == 0 || clock > configMaxPsxClk) clock = configDefaultPsxClk;
        ratio = static_cast<u32>(eeIopClockRatioBase / static_cast<s32>(clock));
        ratioClock = configured;
    }
    return ratio;
}

// The IOP runs whole blocks while it owes the EE cycles; the debt usually
// ends negative, and the EE then runs that far ahead before the IOP runs again.
// The debt is kept in wrapping arithmetic, as the 32-bit cycle counters are.
void iopCatchUp() {
    EeRegisterFile& ee = eeRegisters;
    ee.iopCycleDebt = static_cast<s32>(static_cast<u32>(ee.iopCycleDebt) + (ee.cycle - ee.lastEeCycle));
    ee.lastEeCycle = ee.cycle;
    if (ee.iopCycleDebt <= 0) return;
    const u32 perIopCycle = eeIopCycleRatio();
    do {
        if (Log && (varLog & (1u << varLogIopCpuBit))) {
            logChannel = iopLogChannel;
            logCpu = 'I';
            logPrintf("*iopExecute* %8.8x (eeCycle=%8.8x : iopCycle=%8.8x)\n", iopRegs.pc, ee.cycle,
                      iopRegs.cycle);
        }
        iopCpuOpsActive->executeBlock();
        const u32 ran = iopRegs.cycle - ee.lastIopCycle;
        ee.iopCycleDebt = static_cast<s32>(static_cast<u32>(ee.iopCycleDebt) - ran * perIopCycle);
        ee.lastIopCycle = iopRegs.cycle;
        // A block that ran no cycle would keep this loop going for ever; the
        // debt stays and the next update tries again.
        if (ran == 0) break;
    } while (ee.iopCycleDebt > 0);
}

}  // namespace

EeEventHandler eeEventHandlers[eeEventHandlerCount] = {
    {eeEventVif0Dma, vif0Interrupt}, {eeEventVif1Dma, vif1InterruptTimed},
    {eeEventGifDma, gifDmaDone},     {eeEventIpuInDma, ipu1DmaDone},
    {eeEventIntc, intcInterrupt},    {eeEventDmac, dmacInterrupt},
};

void eeScheduleEvent(int event, u32 delay) {
    eeRegisters.eventMask |= eventBit(event);
    eeRegisters.eventStart[event] = eeRegisters.cycle;
    eeRegisters.eventDelay[event] = delay;
}

void cpuTestEvents() {
    for (const EeEventHandler& entry : eeEventHandlers) {
        if (eventPending(entry.event) && eventDue(entry.event) && entry.handler() == 1)
            eeRegisters.eventMask &= ~eventBit(entry.event);
    }
}

void cpuBranchUpdate() {
    if (eeRegisters.cycle - eeCounterNextStart >= eeCounterNextDelta) eeCounterUpdate();
    if (eeRegisters.eventMask != 0) cpuTestEvents();
    // The diagnostic has nothing to say while interrupts are off.
    if (eeInterruptsEnabled()) cpuCheckLostInterrupts();
    iopCatchUp();
    if (VU0.VI[vpuStatRegister] & vpuStatVu0Running) cpuBackendActive->executeVU0Block();
    if (VU0.VI[vpuStatRegister] & vpuStatVu1Running) cpuBackendActive->executeVU1Block();
}

void cpuTestIntcInterrupt() {
    if (intcAllowed() && !eventPending(eeEventIntc)) eeScheduleEvent(eeEventIntc, eeInterruptEventDelay);
}

void cpuTestDmacInterrupt() {
    if (dmacAllowed() && !eventPending(eeEventDmac)) eeScheduleEvent(eeEventDmac, eeInterruptEventDelay);
}

void cpuTestIntcIfEnabled() {
    if (eeInterruptsEnabled()) cpuTestIntcInterrupt();
}

void cpuTestDmacIfEnabled() {
    if (eeInterruptsEnabled()) cpuTestDmacInterrupt();
}

// Count is never reset and a Compare write clears nothing, so while Count stays
// at or above Compare every Status change that allows it enters again.
void cpuTestTimerInterrupt() {
    u32& status = cop0(cop0Status);
    if (!(status & cop0StatusIM7) || cop0(cop0Count) < cop0(cop0Compare)) return;
    consolePrintf("timr intr: %x, %x\n", cop0(cop0Count), cop0(cop0Compare));
    cop0(cop0Cause) = cop0CauseTimer;
    if (status & cop0StatusEXL) {
        consolePrintf("cpuException: Status.EXL = 1\n");
        return;
    }
    status |= cop0StatusEXL;
    // The instruction that allowed it has completed: EPC is the next one to
    // run, which after a delay slot (an MTC0 or EI there) is the branch's
    // target, and the branch must not replace the vector by that target.
    cop0(cop0EPC) = eeRegisters.inDelaySlot ? eeInterpBranchTarget : eeRegisters.pc;
    eeRegisters.pc = (status & cop0StatusBEV) ? interruptVectorBootstrap : interruptVectorNormal;
    eeInterpExceptionTaken = 1;
    cop0UpdateStatus();
}

void cpuCheckLostInterrupts() {
    if (!eeInterruptsEnabled()) return;
    if (intcAllowed() && !eventPending(eeEventIntc))
        consolePrintf("*KORIM*: Error, missing INTC Interrupt\n");
    if (dmacAllowed() && !eventPending(eeEventDmac))
        consolePrintf("*KORIM*: Error, missing DMAC Interrupt\n");
}
