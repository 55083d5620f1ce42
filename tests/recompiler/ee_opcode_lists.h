// The EE opcodes the lockstep streams draw from, by group.
#pragma once

#include <vector>

#include "lockstep.h"

// Integer arithmetic, logic, shifts, compares, moves, multiply and divide.
std::vector<EeOpcodeChoice> eeIntegerOps();
// Loads and stores of every width, through the stream bases.
std::vector<EeOpcodeChoice> eeMemoryOps();
// Branches (ordinary, likely, and-link) and jumps: stream ends.
std::vector<EeOpcodeChoice> eeBranchOps();
// Traps, SYSCALL, the SA moves, CACHE, PREF and COP0 reads and writes: the
// interpreter calls that end their blocks or may raise exceptions.
std::vector<EeOpcodeChoice> eeSystemOps();
// MMI, FPU and COP2 macro instructions.
std::vector<EeOpcodeChoice> eeCoprocessorOps();
// Every COP1 instruction but the branches (moves, arithmetic, compares,
// conversions, an empty S slot), on a small pool of FPU registers so that
// operands alias often, now and then any register (cache evictions).
std::vector<EeOpcodeChoice> eeFpuOps();
// BC1F, BC1T, BC1FL and BC1TL: stream ends.
std::vector<EeOpcodeChoice> eeFpuBranchOps();
// Every MMI instruction as the assembler encodes it (mmi_all.s), with random
// registers and, for the shifts and PMFHL/PMTHL, random sa fields.
std::vector<EeOpcodeChoice> eeMmiOps();
// The COP0 moves, TLBP, TLBWI, TLBWR, ERET, EI and DI (the TLB writes meet
// EntryHi and EntryLo with the valid bits clear, so no page changes).
std::vector<EeOpcodeChoice> eeCop0Ops();
// BC0F, BC0T, BC0FL and BC0TL: stream ends.
std::vector<EeOpcodeChoice> eeCop0BranchOps();
// Every COP2 instruction but the branches: the macro instructions (with the
// VU streams' encoders and register pools, vu_streams.h), the transfers with
// and without the interlock bit, the micro-program calls, LQC2 and SQC2, and
// unassigned slots. rounded false leaves out what rounds under the block's
// MXCSR (the FMAC families and the DIV unit), for streams with FPU arithmetic.
std::vector<EeOpcodeChoice> eeCop2Ops(bool rounded = true);
// BC2F, BC2T, BC2FL and BC2TL: stream ends.
std::vector<EeOpcodeChoice> eeCop2BranchOps();
// VU0 as eeCop2Ops expects it: the VU streams' pools (moderate floats where
// they hold arithmetic, so that sums and products round), VI bases inside
// data memory, Q, I and CMSAR0 usable, VU0 and VU1 running or not; and the
// general registers CTC2 reads for FBRST (r5), I and Q (r6) and CMSAR0 (r7).
// Every VU0 program a stream starts ends after two pairs (micro memory holds
// one pair again and again, counting in VI15).
void randomCop2State(EeStreamRandom& random);

// FPU registers, FCR31's condition and ACC filled with values that matter to
// floating point: numbers near 1 (whose sums round), zeros, infinities,
// NaNs of both kinds, denormals and extremes, and random words.
void randomFpuState(EeStreamRandom& random);
