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
