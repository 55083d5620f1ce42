// The R3000A interpreter: the IOP back end that runs one instruction at a time.
#pragma once

#include "types.h"

// Interpreter state outside the register file (not saved).
extern u32 iopInterpBranchTarget;  // target of the branch being taken
extern u32 iopInterpInDelaySlot;   // 1 while a taken branch's delay slot runs
extern u32 iopInterpBlockEnd;      // set by every taken branch or jump

void iopIntExecute();
void iopIntExecuteBlock();

// Instruction fields of iopRegs.code.
#define IOP_RS ((iopRegs.code >> 21) & 0x1F)
#define IOP_RT ((iopRegs.code >> 16) & 0x1F)
#define IOP_RD ((iopRegs.code >> 11) & 0x1F)
#define IOP_SA ((iopRegs.code >> 6) & 0x1F)
#define IOP_FUNCT (iopRegs.code & 0x3F)
#define IOP_IMM (iopRegs.code & 0xFFFF)
#define IOP_SIMM (static_cast<u32>(static_cast<s32>(static_cast<s16>(iopRegs.code & 0xFFFF))))
#define IOP_TARGET (iopRegs.code & 0x03FFFFFF)

// Handlers the recompiler calls for the instructions it leaves to us.
void iopSYSCALL();
void iopLWL();
void iopLWR();
void iopSWL();
void iopSWR();
