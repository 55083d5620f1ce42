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

using IopHandler = void (*)();

// The dispatch tables, each indexed by the instruction field named.
struct IopOpTable {
    IopHandler primary[64];   // bits 26-31
    IopHandler special[64];   // bits 0-5
    IopHandler regimm[32];    // bits 16-20
    IopHandler cop0[32];      // bits 21-25
    IopHandler cop2[64];      // bits 0-5
    IopHandler cop2move[32];  // bits 21-25
};
extern const IopOpTable iopOpTable;

// Dispatchers and handlers. The recompiler calls iopSYSCALL, the unaligned
// loads and stores and the COP2 handlers for the instructions it leaves to us.
void iopSPECIAL();
void iopREGIMM();
void iopCOP0();
void iopCOP2();
void iopCOP2MOVE();
void iopUNK();
void iopJ();
void iopJAL();
void iopJR();
void iopJALR();
void iopBEQ();
void iopBNE();
void iopBLEZ();
void iopBGTZ();
void iopBLTZ();
void iopBGEZ();
void iopBLTZAL();
void iopBGEZAL();
void iopADDI();
void iopADDIU();
void iopSLTI();
void iopSLTIU();
void iopANDI();
void iopORI();
void iopXORI();
void iopLUI();
void iopADD();
void iopSUB();
void iopAND();
void iopOR();
void iopXOR();
void iopNOR();
void iopSLT();
void iopSLTU();
void iopSLL();
void iopSRL();
void iopSRA();
void iopSLLV();
void iopSRLV();
void iopSRAV();
void iopMULT();
void iopMULTU();
void iopDIV();
void iopDIVU();
void iopMFHI();
void iopMTHI();
void iopMFLO();
void iopMTLO();
void iopSYSCALL();
void iopMFC0();
void iopMTC0();
void iopRFE();
void iopLB();
void iopLBU();
void iopLH();
void iopLHU();
void iopLW();
void iopSB();
void iopSH();
void iopSW();
void iopLWL();
void iopLWR();
void iopSWL();
void iopSWR();
