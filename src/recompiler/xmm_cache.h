// The XMM register cache: at compile time, what each of the host's eight XMM
// registers holds, so that guest floating-point values can stay in them from
// one translated instruction to the next. It decides which loads and stores
// are emitted; the emitted code keeps no table.
//
// Protocol for every translator that uses it, per instruction: mark the
// registers it reads or writes as needed (xmmCacheKeep*) before any
// allocation; allocate its operands (reads with xmmModeRead, the destination
// with xmmModeWrite, or both when it is also read) and scratch registers;
// emit; free scratch slots and call xmmCacheClearKeep. Dirty values reach
// memory only at a flush, which must be emitted on every run-time path that
// leaves the block or calls out: so before conditional code, never inside
// one of its paths.
#pragma once

#include "types.h"

struct VectorUnitState;

constexpr int xmmCacheSlots = 8;

enum XmmCacheKind : u32 {
    xmmKindScratch = 0,
    xmmKindVF = 1,    // a VU floating register; owner the unit, index its number
    xmmKindMem = 2,   // the 16 bytes at owner (the VU translators' accumulator)
    xmmKindFPR = 3,   // an FPU register, index its number
    xmmKindACC = 4,   // the FPU accumulator
};

// Mode bits of a slot.
constexpr u32 xmmModeRead = 1;   // loaded when the slot was taken
constexpr u32 xmmModeWrite = 2;  // dirty: written back when the slot is freed

struct XmmCacheSlot {
    u32 inUse;
    u32 kind;
    u32 owner;  // host address: the VectorUnitState (VF) or the 16 bytes (Mem)
    u32 index;
    u32 mode;
    u32 needed;  // used by the instruction being translated: never evicted
};

extern XmmCacheSlot xmmCache[xmmCacheSlots];
// Set when an allocation found every slot needed. The allocation then returned
// -1 and emitted nothing; the code of that instruction must be thrown away.
// The block compilers clear it and look at it after each instruction.
extern bool xmmCacheFailed;

void xmmCacheReset();
void xmmCacheKeepVF(int n);
void xmmCacheKeepMem();
void xmmCacheKeepFPR(int n);
void xmmCacheKeepACC();
void xmmCacheClearKeep();
// Writes a dirty slot back to its home, then marks it free.
void xmmCacheFree(int slot);
// Frees every slot in use, in slot order.
void xmmCacheFlush();
// The lowest free slot, else the lowest one not needed (written back first);
// -1 when all are needed ("*KORIM*: VUrec ERROR" on the console, xmmCacheFailed set).
int xmmCacheGetFree();
int xmmCacheAllocTemp();
int xmmCacheAllocVF(const VectorUnitState* unit, int n, u32 mode);
int xmmCacheAllocMem(const void* address, u32 mode);
int xmmCacheAllocFPR(int n, u32 mode);
int xmmCacheAllocACC(u32 mode);
