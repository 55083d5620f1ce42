// The EE's floating-point unit (COP1): its control registers and one handler per
// instruction. The group entries COP1, LWC1 and SWC1 are declared with the
// interpreter's primary table (ee/interpreter.h).
#pragma once

#include "types.h"

// Control register numbers (fcr[]).
constexpr int fpuControlRevision = 0;  // FCR0: implementation and revision, read-only
constexpr int fpuControlStatus = 31;   // FCR31: control and status

// FCR31 bits (the power-on values are the core's reset, ee/core.h). Only the
// condition bit ever changes by itself.
constexpr u32 fpuCondition = 1u << 23;  // set by the compares, tested by the BC1 branches

// Moves between the general and the FPU registers.
void MFC1();
void MTC1();
void CFC1();
void CTC1();

// BC1 branches on the condition bit; the L forms skip the delay slot when not taken.
void BC1F();
void BC1T();
void BC1FL();
void BC1TL();

// The S format.
void ADDs();
void SUBs();
void MULs();
void DIVs();
void SQRTs();
void ABSs();
void MOVs();
void NEGs();
void RSQRTs();
void ADDAs();
void SUBAs();
void MULAs();
void MADDs();
void MSUBs();
void MADDAs();
void MSUBAs();
void CVTWs();
void MAXs();
void MINs();
void CFs();
void CEQs();
void CLTs();
void CLEs();

// The W format.
void CVTSw();

// Every COP1 slot without an instruction: a trace line under varLog bit 6, nothing else.
void fpuUnknownOp();
