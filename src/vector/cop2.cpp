// COP2 transfers, branches and micro-program calls between the EE and VU0, and
// the primary-table entries COP2, LQC2 and SQC2.
#include "vector/cop2.h"

#include "debug/disasm.h"
#include "ee/backend.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/log.h"
#include "vector/vu.h"

namespace {

constexpr int cop2TraceBit = 8;
constexpr int cop2UnknownTraceBit = 0;
constexpr u16 cop2TraceChannel = 1;

// The transfers' interlock bit, and the VCALLMS immediate (bits 6-20).
constexpr u32 cop2InterlockBit = 1u << 0;
constexpr u32 cop2CallImmShift = 6;
constexpr u32 cop2CallImmMask = 0x7FFF;
// Micro-program addresses count 64-bit instruction pairs.
constexpr u32 vuPairBytes = 8;

// The part of a CTC2 to FBRST that stays written: the D and T enables of both units.
constexpr u32 fbrstWriteMask = fbrstVu0DEnable | fbrstVu0TEnable | fbrstVu1DEnable | fbrstVu1TEnable;
// FBRST request bits.
constexpr u32 fbrstVu0ForceBreak = 1u << 0;
constexpr u32 fbrstVu0Reset = 1u << 1;
constexpr u32 fbrstVu1ForceBreak = 1u << 8;
constexpr u32 fbrstVu1Reset = 1u << 9;
// CMSAR1 carries VU1's start address in its low 16 bits.
constexpr u32 cmsar1AddressMask = 0xFFFF;

u32& vpuStat() { return VU0.VI[vpuStatRegister]; }
bool vu0Running() { return (vpuStat() & vpuStatVu0Running) != 0; }
bool anyUnitRunning() { return (vpuStat() & (vpuStatVu0Running | vpuStatVu1Running)) != 0; }

void waitIfInterlocked() {
    if (eeRegisters.code & cop2InterlockBit) vu0WaitIdle();
}

u32 effectiveAddress() { return eeRegisters.GPR[EE_RS].UL[0] + static_cast<u32>(EE_SIMM); }

// Only a taken branch runs the per-branch update (inside eeBranchTo); pc already
// holds the delay slot's address.
void branchIf(bool taken, bool likely) {
    if (taken)
        eeBranchTo(eeRegisters.pc + static_cast<u32>(EE_SIMM) * 4);
    else if (likely)
        eeRegisters.pc += 4;
}

void waitForVu0Program() {
    const u32 start = VU0.cycle;
    while (vu0Running() && !vu0StopRunaway(start)) cpuBackendActive->executeVU0Block();
}

}  // namespace

void COP2() { cop2Decode(); }

void cop2Decode() {
    KORIM_TRACE(cop2TraceBit, 'E', cop2TraceChannel, "%s\n",
                disasmR5900Text(eeRegisters.code, eeRegisters.pc));
    cop2Tables.rs[EE_RS]();
}

void cop2Unknown() {
    KORIM_TRACE(cop2UnknownTraceBit, 'E', cop2TraceChannel, "Unknown COP2 opcode called\n");
}

void vu0WaitIdle() {
    if (!vu0Running()) return;
    VU0.flags = (VU0.flags & ~vuFlagMBitSeen) | vuFlagEeWaiting;
    // A pair with the M bit ends the wait early once the block returns.
    const u32 start = VU0.cycle;
    while (vu0Running() && !(VU0.flags & vuFlagMBitSeen) && !vu0StopRunaway(start))
        cpuBackendActive->executeVU0Block();
    VU0.flags &= ~vuFlagEeWaiting;
}

void LQC2() {
    // VF00 is constant; the read still happens (and may miss).
    VuVector scratch;
    VuVector& target = EE_RT ? VU0.VF[EE_RT] : scratch;
    eeMemRead128(effectiveAddress(), target.UD);
}

void SQC2() {
    const u32 address = effectiveAddress();
    const VuVector& source = VU0.VF[EE_RT];
    eeMemWrite64(address, source.UD[0]);
    eeMemWrite64(address + 8, source.UD[1]);
}

void QMFC2() {
    waitIfInterlocked();
    if (EE_RT == 0) return;
    eeRegisters.GPR[EE_RT].UD[0] = VU0.VF[EE_RD].UD[0];
    eeRegisters.GPR[EE_RT].UD[1] = VU0.VF[EE_RD].UD[1];
}

void QMTC2() {
    waitIfInterlocked();
    if (EE_RD == 0) return;
    VU0.VF[EE_RD].UD[0] = eeRegisters.GPR[EE_RT].UD[0];
    VU0.VF[EE_RD].UD[1] = eeRegisters.GPR[EE_RT].UD[1];
}

void CFC2() {
    waitIfInterlocked();
    if (EE_RT == 0) return;
    eeRegisters.GPR[EE_RT].UL[0] = VU0.VI[EE_RD];
}

void CTC2() {
    waitIfInterlocked();
    const u32 rd = EE_RD;
    const u32 v = eeRegisters.GPR[EE_RT].UL[0];
    switch (rd) {
    case 0:          // vi00
    case vuRegMac:   // the MAC flag is read-only
    case vuRegTPC:   // VU1's start goes through CMSAR1
    case vpuStatRegister:
        return;
    case vuRegFBRST:
        VU0.VI[vuRegFBRST] = v & fbrstWriteMask;
        if (v & fbrstVu0ForceBreak) consolePrintf("fixme: VU0 Force Break\n");
        if (v & fbrstVu0Reset) vu0ClearRegs();
        if (v & fbrstVu1ForceBreak) consolePrintf("fixme: VU1 Force Break\n");
        if (v & fbrstVu1Reset) vu1ClearRegs();
        return;
    case vuRegCMSAR1: {
        // Starts VU1; CMSAR1 itself keeps its value.
        const u32 address = v & cmsar1AddressMask;
        VU1.VI[vuRegTPC] = address;
        vu1ExecMicro(address);
        return;
    }
    default:
        // vi01-vi15, Status, ClipFlag, R, I, Q, CMSAR0, c2c19, c2c23-c2c25, c2c30.
        VU0.VI[rd] = v;
        return;
    }
}

void BC2F() { branchIf(!anyUnitRunning(), false); }
void BC2T() { branchIf(anyUnitRunning(), false); }
void BC2FL() { branchIf(!anyUnitRunning(), true); }
void BC2TL() { branchIf(anyUnitRunning(), true); }

void VCALLMS() {
    waitForVu0Program();
    vu0ExecMicro(((eeRegisters.code >> cop2CallImmShift) & cop2CallImmMask) * vuPairBytes);
}

void VCALLMSR() {
    waitForVu0Program();
    vu0ExecMicro((VU0.VI[vuRegCMSAR0] & 0xFFFF) * vuPairBytes);
}
