// The IOP recompiler: its code area and block tables, the block compiler, the
// run operations and the clears (iopRecOps).
//
// A translated block is a host function without arguments or result. It is
// entered by a call at its first byte, changes EAX, ECX and EDX only, keeps
// ESP 16-byte aligned at every call it makes into host routines (it reserves
// iopRecFrameBytes of stack at entry for their arguments) and leaves
// iopRegs.pc at the guest address to go on at when it returns.
#pragma once

#include "recompiler/rec_blocks.h"
#include "types.h"

// The area is asked for at this address. Translated code reaches iopRegs by
// absolute address and host routines by rel32 calls, which reach anywhere
// in a 32-bit process, so the area works wherever the system puts it.
constexpr u32 iopRecCodeAreaAddress = 0x20000000;
constexpr u32 iopRecCodeAreaSize = 0x800000;
// The area's last page, kept inaccessible: code is written only below it.
constexpr u32 iopRecGuardPageSize = 0x1000;
// A compile that starts with this much of the area used empties it first.
constexpr u32 iopRecAreaFullMark = 0x7F0000;
// Room one translated instruction (with its delay slot) and the block end
// may take at most; a block is cut before an instruction when less is left.
constexpr u32 iopRecInstructionRoom = 0x400;

// Stack a block reserves at entry, so that ESP is 16-byte aligned at its calls
// (entered with ESP 4 past a multiple of 16 by the caller's CALL) and the
// arguments of a call can be stored at [ESP] and [ESP + 4].
constexpr u8 iopRecFrameBytes = 12;

using IopRecBlockPointer = RecBlockPointer;

// Block-pointer arrays: one pointer per guest word of IOP RAM, the ROM and ROM1.
constexpr u32 iopRecRamWords = 0x200000 / 4;
constexpr u32 iopRecRomWords = 0x400000 / 4;
constexpr u32 iopRecRom1Words = 0x40000 / 4;
// One entry per 64 KB guest page (index = address >> 16); each entry is null
// or the page's stretch of 16384 block pointers.
constexpr u32 iopRecLUTPages = 0x10000;
constexpr u32 iopRecLUTPageWords = recPageWords;

extern IopRecBlockPointer** iopRecLUT;
extern IopRecBlockPointer* iopRecRamBlocks;
extern IopRecBlockPointer* iopRecRomBlocks;
extern IopRecBlockPointer* iopRecRom1Blocks;
extern u8* iopRecCodeArea;
extern u8* iopRecEmitPos;

// Compile state, valid while one block is compiled.
extern u32 iopRecCompilePc;     // the next word to fetch; past the running translator's instruction
extern u32 iopRecBlockStartPc;  // the block's first word
// 0 go on; 1 a branch or jump has been translated with its delay slot; 2 the
// block ends after this instruction (SYSCALL, BREAK, an interpreter-run branch).
extern u32 iopRecBranchFlag;
// Set while a branch translates its delay slot.
extern bool iopRecCompilingDelaySlot;
// Set when a fetch found no memory: the compile is abandoned for the fatal path.
extern bool iopRecCompileAborted;
// Run time: the guest address a translated branch continues at, written
// before its delay slot runs and read after it.
extern u32 iopRecBranchTarget;

// The back end's operations (iopRecOps).
int iopRecInit();
void iopRecReset();
void iopRecExecute();
void iopRecExecuteBlock();
void iopRecClear(u32 address, u32 words);
void iopRecShutdown();

// Compiles the block at iopRegs.pc and enters it in that word's slot; false
// when the compile had to take the fatal-error path instead.
bool iopRecCompileBlock();
// The word at iopRecCompilePc through the read page table. A word without
// memory behind it aborts the compile: it reads as 0 and iopRecCompileAborted
// is set.
u32 iopRecFetch();

// The host address of the block-pointer slot of a guest word, or null when
// its 64 KB page has no array.
IopRecBlockPointer* iopRecBlockSlot(u32 address);
