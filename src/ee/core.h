// The EE side's lifecycle: start-up, reset, shut-down, the BIOS run and the
// switch of back ends.
#pragma once

#include "types.h"

// Reset values of the power-on state.
constexpr u32 eeResetPc = 0xBFC00000;
constexpr u32 eeResetStatus = 0x10900000;
constexpr u32 eeResetPRId = 0x2E20;
constexpr u32 fpuResetFCR0 = 0x2E00;
constexpr u32 fpuResetFCR31 = 0x01000001;

// Where the BIOS hands over to a program: ExecuteBios stops at either.
constexpr u32 eeBiosDoneAddress1 = 0x00200008;
constexpr u32 eeBiosDoneAddress2 = 0x00100008;

// Prepares the whole EE side once at start-up: the back end's init result, or
// -1 when a component failed (it has shown its own message).
int eeCoreInit();
// Brings the machine to its power-on state, the IOP last.
void eeCoreReset();
// Releases everything eeCoreInit created.
void eeCoreShutdown();
// Runs the BIOS block by block until a program can be started.
void ExecuteBios();
// Re-selects and restarts the EE and IOP back ends after Cpu changed. A
// recompiler that cannot start gives way to that processor's interpreter
// (configRecompilerFailed); only a failing interpreter ends the program with
// exit code 1.
void cpuRestartBackends();
