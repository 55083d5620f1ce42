// COP0: the group's dispatch, the register moves, the BC0 branches, EI, DI and
// ERET, the Status update with its interrupt tests, and the raising of
// exceptions and TLB misses. The TLB itself is in tlb.cpp.
#include "debug/disasm.h"
#include "ee/branch_update.h"
#include "ee/exceptions.h"
#include "ee/interp_util.h"
#include "ee/memory.h"
#include "services/log.h"

using namespace eeInterp;

namespace {

// The COP0 traces: varLog bit 9 on the EE's channel, without the Log switch.
constexpr u32 varLogCop0Bit = 9;
constexpr u32 varLogCpuBit = 0;
constexpr u16 eeLogChannel = 1;

inline u32& cp0(int reg) { return eeRegisters.CP0[reg]; }
inline u32 status() { return cp0(cop0Status); }

// IE and EIE set, EXL and ERL clear.
inline bool interruptsEnabled() {
    constexpr u32 gate = cop0StatusIE | cop0StatusEIE | cop0StatusEXL | cop0StatusERL;
    return (status() & gate) == (cop0StatusIE | cop0StatusEIE);
}

// EXL or ERL set, or KSU 0.
inline bool kernelMode() {
    const u32 s = status();
    return (s & (cop0StatusEXL | cop0StatusERL)) != 0 || (s & cop0StatusKSU) == 0;
}

// The instruction's trace line, with the current pc (its address + 4).
inline void traceCop0() {
    KORIM_TRACE(varLogCop0Bit, 'E', eeLogChannel, "%s\n", disasmR5900Trace(eeRegisters.code, eeRegisters.pc));
}

void BC0() {
    traceCop0();
    cop0BC0Table[(eeRegisters.code >> 16) & 3]();
}

void C0() {
    traceCop0();
    cop0C0Table[EE_FUNCT]();
}

// The EPC of an exception raised by the running instruction (pc is its
// address + 4). In the delay slot of a taken branch it names the branch, so
// that the handler's ERET runs the branch, and with it the slot, again.
u32 exceptionEpc(u32 inDelaySlot) {
    return inDelaySlot ? eeRegisters.pc - 8 : eeRegisters.pc - 4;
}

// The vector is entered: a taken branch whose delay slot raised the exception
// must not replace pc by its own target.
inline void enterVector(u32 vector) {
    eeRegisters.pc = vector;
    eeInterpExceptionTaken = 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

namespace {
constexpr Cop0Handler UNK = cop0UnknownOp;
}  // namespace

// Indexed by rs.
const Cop0Handler cop0Table[32] = {
    MFC0, UNK, UNK, UNK, MTC0, UNK, UNK, UNK,  // 0
    BC0,  UNK, UNK, UNK, UNK,  UNK, UNK, UNK,  // 8
    C0,   UNK, UNK, UNK, UNK,  UNK, UNK, UNK,  // 16
    UNK,  UNK, UNK, UNK, UNK,  UNK, UNK, UNK,  // 24
};

// Indexed by bits 16-17: BC0F, BC0T, BC0FL, BC0TL (BC0T's handler).
const Cop0Handler cop0BC0Table[4] = {BC0F, BC0T, BC0FL, BC0T};

// Indexed by funct.
const Cop0Handler cop0C0Table[64] = {
    UNK,  TLBR, TLBWI, UNK, UNK, UNK, TLBWR, UNK,  // 0
    TLBP, UNK,  UNK,   UNK, UNK, UNK, UNK,   UNK,  // 8
    UNK,  UNK,  UNK,   UNK, UNK, UNK, UNK,   UNK,  // 16
    ERET, UNK,  UNK,   UNK, UNK, UNK, UNK,   UNK,  // 24
    UNK,  UNK,  UNK,   UNK, UNK, UNK, UNK,   UNK,  // 32
    UNK,  UNK,  UNK,   UNK, UNK, UNK, UNK,   UNK,  // 40
    UNK,  UNK,  UNK,   UNK, UNK, UNK, UNK,   UNK,  // 48
    EI,   DI,   UNK,   UNK, UNK, UNK, UNK,   UNK,  // 56
};

void COP0() { cop0Table[EE_RS](); }

void cop0UnknownOp() { KORIM_TRACE(varLogCpuBit, 'E', eeLogChannel, "COP0 Unknown opcode called\n"); }

// ---------------------------------------------------------------------------
// Register moves

void MFC0() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    const u32 rd = EE_RD;
    if (rd != cop0Count) traceCop0();
    gpr64(rt) = sext32(cp0(static_cast<int>(rd)));
}

// Only Status has an effect beyond the store: writing Compare, Count, Cause,
// EntryHi or Random just stores.
void MTC0() {
    traceCop0();
    const u32 rd = EE_RD;
    const u32 value = rtLow();
    if (rd == cop0Status)
        cop0WriteStatus(value);
    else
        cp0(static_cast<int>(rd)) = value;
}

// ---------------------------------------------------------------------------
// BC0 branches: the COP0 condition always holds.

void BC0F() {}

void BC0T() { eeBranchTo(eeRegisters.pc + (static_cast<u32>(EE_SIMM) << 2)); }

// Never taken: the delay slot is skipped, with no per-branch update.
void BC0FL() { eeRegisters.pc += 4; }

// ---------------------------------------------------------------------------
// Mode and return

void ERET() {
    u32& s = cp0(cop0Status);
    if (s & cop0StatusERL) {
        eeRegisters.pc = cp0(cop0ErrorEPC);
        s &= ~cop0StatusERL;
    } else {
        eeRegisters.pc = cp0(cop0EPC);
        s &= ~cop0StatusEXL;
    }
    cop0UpdateStatus();
    eeInterpBlockEnd = 1;
}

// Outside kernel mode EI and DI need EDI; without it they are ignored, with no exception.
void EI() {
    if (!kernelMode() && !(status() & cop0StatusEDI)) return;
    cp0(cop0Status) |= cop0StatusEIE;
    cop0UpdateStatus();
}

void DI() {
    if (!kernelMode() && !(status() & cop0StatusEDI)) return;
    cp0(cop0Status) &= ~cop0StatusEIE;
    cop0UpdateStatus();
}

// ---------------------------------------------------------------------------
// Status update and the interrupt tests

// The kernel tables are the only ones ever in use: user and supervisor mode
// leave the pair as it is.
void cop0UpdateStatus() {
    if (kernelMode()) eeMemSetKernelMode();
    cpuTestHwInterrupts();
}

void cop0WriteStatus(u32 value) {
    cp0(cop0Status) = value;
    cop0UpdateStatus();
}

// Each test may raise an exception that changes Status, so the condition is
// read afresh before each.
void cpuTestHwInterrupts() {
    if (interruptsEnabled()) cpuTestIntcInterrupt();
    if (interruptsEnabled()) cpuTestDmacInterrupt();
    if (interruptsEnabled()) cpuTestTimerInterrupt();
}

// ---------------------------------------------------------------------------
// Exceptions

void cpuException(u32 cause, u32 inDelaySlot) {
    cp0(cop0Cause) = cause;
    if (inDelaySlot) consolePrintf("branch delay!!\n");

    u32& s = cp0(cop0Status);
    if (s & cop0StatusEXL) {
        // A nested exception is dropped: execution goes on after the instruction.
        consolePrintf("cpuException: Status.EXL = 1\n");
        return;
    }
    s |= cop0StatusEXL;

    u32 offset;
    if (cause & cop0CauseInterrupt) {
        // An interrupt is taken after the instruction that allowed it has
        // completed: EPC is the next instruction to run. After a delay slot
        // that is the branch's target; going back to the branch would run the
        // completed slot a second time.
        cp0(cop0EPC) = inDelaySlot ? eeInterpBranchTarget : eeRegisters.pc;
        offset = cop0InterruptVectorOffset;
    } else {
        cp0(cop0EPC) = exceptionEpc(inDelaySlot);
        if (inDelaySlot) cp0(cop0Cause) |= cop0CauseBD;
        offset = cop0GeneralVectorOffset;
    }
    enterVector(offset + ((s & cop0StatusBEV) ? cop0BootstrapVectorBase : cop0VectorBase));
    cop0UpdateStatus();
}

void cpuTlbMiss(u32 address, u32 inDelaySlot, u32 cause) {
    consolePrintf("cpuTlbMiss %x, %x, status=%x, code=%x\n", eeRegisters.pc, eeRegisters.cycle, status(), cause);
    if (inDelaySlot) consolePrintf("branch delay!!\n");

    cp0(cop0Context) = (cp0(cop0Context) & ~cop0ContextBadVpn2) | ((address >> 13) << 4);
    cp0(cop0EntryHi) = (cp0(cop0EntryHi) & ~cop0EntryHiVpn2) | (address & cop0EntryHiVpn2);
    cp0(cop0BadVAddr) = address;
    cp0(cop0Cause) = cause;

    u32& s = cp0(cop0Status);
    if (s & cop0StatusEXL) {
        // A miss inside a handler keeps EPC and takes the general vector.
        enterVector(cop0VectorBase + cop0GeneralVectorOffset);
    } else {
        cp0(cop0EPC) = exceptionEpc(inDelaySlot);
        if (inDelaySlot) cp0(cop0Cause) |= cop0CauseBD;
        enterVector(cop0TlbRefillVector);
    }
    s |= cop0StatusEXL;
    cop0UpdateStatus();
}

void cpuTlbMissRead(u32 address, u32 inDelaySlot) { cpuTlbMiss(address, inDelaySlot, cop0CauseTlbLoad); }

void cpuTlbMissWrite(u32 address, u32 inDelaySlot) { cpuTlbMiss(address, inDelaySlot, cop0CauseTlbStore); }
