// The EE interpreter: instruction cycle, dispatch tables and the entry points
// its groups and branches share with COP0, the FPU, MMI and COP2.
//
// Every handler takes no argument: it decodes its fields from eeRegisters.code
// and works on eeRegisters alone, so the recompiler can call it directly for
// an instruction it does not translate. While a handler runs, pc already holds
// the instruction's address + 4 (the delay slot's address for a branch).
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
// Set by every exception that enters its vector (cpuException, cpuTlbMiss): a
// taken branch whose delay slot raised one continues at the vector, not at its
// own target. eeBranchTo clears it before each delay slot.
extern u32 eeInterpExceptionTaken;

void eeExecInstruction();
// A taken branch: delay slot, jump to target, per-branch update. False when
// the delay slot raised an exception: execution then goes on at its vector,
// and the handler's return runs the branch again.
bool eeBranchTo(u32 target);

// One dispatch entry.
using EeHandler = void (*)();

// The dispatch tables, indexed as the hardware decodes: the primary table by
// bits 26-31, SPECIAL by funct, REGIMM by rt. Built once, constant.
extern const EeHandler eeOpTable[64];
extern const EeHandler eeSpecialTable[64];
extern const EeHandler eeRegimmTable[32];

// Group entries of the primary table that dispatch again.
void SPECIAL();
void REGIMM();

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

// The unknown-instruction handler of the base tables: a trace line, nothing else.
void eeUnknownOp();

// Base instructions. Where one handler serves two opcodes it bears the first
// mnemonic (ADDI serves ADDIU, ADD serves ADDU, and so on).

// Jumps and branches.
void J();
void JAL();
void JR();
void JALR();
void BEQ();
void BNE();
void BLEZ();
void BGTZ();
void BEQL();
void BNEL();
void BLEZL();
void BGTZL();
void BLTZ();
void BGEZ();
void BLTZL();
void BGEZL();
void BLTZAL();
void BGEZAL();
void BLTZALL();
void BGEZALL();

// Immediate arithmetic and logic.
void ADDI();
void DADDI();
void SLTI();
void SLTIU();
void ANDI();
void ORI();
void XORI();
void LUI();

// Register arithmetic and logic.
void ADD();
void SUB();
void DADD();
void DSUB();
void AND();
void OR();
void XOR();
void NOR();
void SLT();
void SLTU();
void MOVZ();
void MOVN();

// Shifts.
void SLL();
void SRL();
void SRA();
void SLLV();
void SRLV();
void SRAV();
void DSLL();
void DSRL();
void DSRA();
void DSLL32();
void DSRL32();
void DSRA32();
void DSLLV();
void DSRLV();
void DSRAV();

// Multiply, divide and the HI/LO moves.
void MULT();
void MULTU();
void DIV();
void DIVU();
void MFHI();
void MTHI();
void MFLO();
void MTLO();

// The shift-amount register.
void MFSA();
void MTSA();
void MTSAB();
void MTSAH();

// Traps.
void TGE();
void TGEU();
void TLT();
void TLTU();
void TEQ();
void TNE();
void TGEI();
void TGEIU();
void TLTI();
void TLTIU();
void TEQI();
void TNEI();

// Instructions that do nothing here.
void BREAK();
void SYNC();
void PREF();
void CACHE();

// Loads and stores.
void LB();
void LBU();
void LH();
void LHU();
void LW();
void LWU();
void LD();
void LQ();
void LWL();
void LWR();
void LDL();
void LDR();
void SB();
void SH();
void SW();
void SD();
void SQ();
void SWL();
void SWR();
void SDL();
void SDR();

// The interpreter's back-end operations.
void eeInterpReset();
void eeInterpStep();
void eeInterpExecute();
void eeInterpExecuteBlock();
void eeInterpRunVU0();
void eeInterpRunVU1();
