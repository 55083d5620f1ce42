// The EE recompiler: its code areas and block tables (with those of both
// vector units), the block compiler, the run loop and the clear operations.
//
// A translated block is a host function without arguments or result. It is
// entered by a call at its first byte, keeps ESP 16-byte aligned at every call
// it makes into host routines (it reserves eeRecFrameBytes of stack at entry
// for their arguments) and leaves eeRegisters.pc at the guest address to go
// on at when it returns.
#pragma once

#include "recompiler/ee_rec_lut.h"
#include "types.h"

// Code areas at fixed host addresses: translated code reaches them, and the
// state it works on, by absolute and rel32 addressing. The areas lie back to
// back, so each one's last page is its guard page, kept inaccessible: code
// is written only below it.
constexpr u32 eeRecCodeAreaAddress = 0x10000000;
constexpr u32 eeRecCodeAreaSize = 0x800000;
constexpr u32 vu0RecCodeAreaAddress = 0x10800000;
constexpr u32 vu0RecCodeAreaSize = 0x100000;
constexpr u32 vu1RecCodeAreaAddress = 0x10900000;
constexpr u32 vu1RecCodeAreaSize = 0x100000;
constexpr u32 eeRecGuardPageSize = 0x1000;

// A compile that starts with this much of the EE area used empties every area first.
constexpr u32 eeRecAreaFullMark = 0x7F8000;
// Room one translated instruction (with its delay slot) and the block end
// may take at most; a block is cut before an instruction when less is left.
constexpr u32 eeRecInstructionRoom = 0x2000;
// Straight code is cut into blocks of this many instructions.
constexpr u32 eeRecBlockWordLimit = 1500;

// Stack a block reserves at entry, so that ESP is 16-byte aligned at its calls
// (entered with ESP 4 past a multiple of 16 by the caller's CALL) and the
// arguments of a call can be stored at [ESP], [ESP + 4], ...
constexpr u8 eeRecFrameBytes = 28;

// Block-pointer arrays: one pointer per guest word of EE RAM, BIOS ROM and ROM1.
constexpr u32 eeRecRamWords = 0x2000000 / 4;
constexpr u32 eeRecRomWords = 0x400000 / 4;
constexpr u32 eeRecRom1Words = 0x40000 / 4;
// VU block tables: a pointer per 8-byte micro-code pair, at the pair's byte
// offset (so every second entry is used).
constexpr u32 vu0RecBlockTableEntries = 0x1000 / 4;
constexpr u32 vu1RecBlockTableEntries = 0x4000 / 4;

extern u8* eeRecCodeArea;
extern u8* eeRecEmitPos;
extern u8* vu0RecCodeArea;
extern u8* vu0RecEmitPos;
extern u8* vu1RecCodeArea;
extern u8* vu1RecEmitPos;

extern EeRecBlockPointer* eeRecRamBlocks;
extern EeRecBlockPointer* eeRecRomBlocks;
extern EeRecBlockPointer* eeRecRom1Blocks;
extern EeRecBlockPointer* vu0RecBlockTable;
extern EeRecBlockPointer* vu1RecBlockTable;

// Compile state, valid while one block is compiled.
extern u32 eeRecCompilePc;     // the next word to fetch; past the running translator's instruction
extern u32 eeRecBlockStartPc;  // the block's first word
extern u32 eeRecBlockWords;    // instructions translated so far
// 0 go on; 1 a branch or jump has been translated with its delay slot; 2 the
// block ends after this instruction; 3 is the VU1 block compiler's own.
extern u32 eeRecBranchFlag;
// Set while a branch helper translates a delay slot: the accesses and calls
// there tell the exception code so, and a failure leaves through the update.
extern bool eeRecCompilingDelaySlot;
// And whether that slot's branch may not be taken: its slot then runs as an
// ordinary instruction, with the delay-slot flag 0, when it is not.
extern bool eeRecDelaySlotConditional;
// Run time: the guest address a translated branch continues at, written
// before its delay slot runs and read after it; and, for a conditional
// branch, 1 when it is taken, 0 when not.
extern u32 eeRecBranchTarget;
extern u32 eeRecBranchTaken;

// The back end's operations (eeRecBackend).
int x86Init();
void eeRecReset();
void eeRecExecute();
void eeRecExecuteBlock();
void eeRecRunVU0();
void eeRecRunVU1();
void eeRecClear(u32 address, u32 words);
void eeRecClearVU0(u32 address, u32 words);
void eeRecClearVU1(u32 address, u32 words);
void eeRecShutdown();
// Empties only the VU1 translations.
void eeRecResetVU1();

// Compiles the block at eeRegisters.pc and enters it in that word's slot;
// false when the compile had to take the fatal-error path instead.
bool eeRecCompileBlock();
// Reads the word at eeRecCompilePc into eeRegisters.code (the caller advances
// eeRecCompilePc). A word without memory behind it aborts the compile: the
// word reads as 0 and eeRecCompileAborted is set.
void eeRecFetchCode();
extern bool eeRecCompileAborted;

// The host address of the block-pointer slot of a guest word, or null when its
// 64 KB page has no array.
EeRecBlockPointer* eeRecBlockSlot(u32 address);

// Resets the machine, closes the plug-ins, says "Unrecoverable error while
// running recompiler" and enters the message loop again, which never returns
// in the program (the headless toolkit's loop does, for tests).
void eeRecFatalError();
