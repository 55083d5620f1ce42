// The EE interpreter: instruction cycle, dispatch tables and the entry points
// its groups and branches share with COP0, the FPU, MMI and COP2.
#pragma once

#include "types.h"

// Instruction fields of eeRegisters.code.
#define EE_RS ((eeRegisters.code >> 21) & 0x1F)
#define EE_RT ((eeRegisters.code >> 16) & 0x1F)
#define EE_RD ((eeRegisters.code >> 11) & 0x1F)
#define EE_SA ((eeRegisters.code >> 6) & 0x1F)
#define EE_FUNCT (eeRegisters.code & 0x3F)
#define EE_IMM (eeRegisters.code & 0xFFFF)
#define EE_SIMM (static_cast<s32>(static_cast<s16>(eeRegisters.code & 0xFFFF)))
#define EE_TARGET (eeRegisters.code & 0x03FFFFFF)

// The instruction-trace switch: per-instruction traces need it and their varLog bit.
extern u32 Log;

// Interpreter state outside the register file (not saved).
extern u32 eeInterpBlockEnd;
extern u32 eeInterpBranchTarget;
extern u64 vu1count;
// Set by cpuException: a taken branch whose delay slot raised an exception
// continues at the exception vector, not at its own target.
extern u32 eeInterpExceptionTaken;

void eeExecInstruction();
// A taken branch: delay slot, jump to target, per-branch update.
void eeBranchTo(u32 target);

// Group and coprocessor entries of the primary table, each a handler of its own unit.
void COP0();
void COP1();
void COP2();
void MMI();
void LWC1();
void SWC1();
void LQC2();
void SQC2();
void SYSCALL();

void eeUnknownOp();

// The interpreter's back-end operations.
void eeInterpReset();
void eeInterpStep();
void eeInterpExecute();
void eeInterpExecuteBlock();
void eeInterpRunVU0();
void eeInterpRunVU1();
