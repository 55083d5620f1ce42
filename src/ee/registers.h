// The EE register files. Their layouts are a file format (save states) and
// translated code reaches their fields by absolute address: never reorder.
#pragma once

#include <cstddef>

#include "types.h"

// COP0 register numbers.
enum Cop0Register : int {
    cop0Index = 0,
    cop0Random = 1,
    cop0EntryLo0 = 2,
    cop0EntryLo1 = 3,
    cop0Context = 4,
    cop0PageMask = 5,
    cop0BadVAddr = 8,
    cop0Count = 9,
    cop0EntryHi = 10,
    cop0Compare = 11,
    cop0Status = 12,
    cop0Cause = 13,
    cop0EPC = 14,
    cop0PRId = 15,
    cop0ErrorEPC = 30,
};

struct EeRegisterFile {
    u128 GPR[32];
    u128 HI;  // upper half: HI1 of the second multiply pipeline
    u128 LO;  // upper half: LO1
    u32 CP0[32];
    u32 pc;    // next instruction to fetch (the running one's address + 4)
    u32 code;  // the instruction word being executed
    u32 cycle;
    u32 sa;  // shift amount, held as a bit count
    u32 eventDelay[32];
    u32 eventStart[32];
    u32 eventMask;
    u32 inDelaySlot;
    u32 reserved;
    s32 iopCycleDebt;
    u32 lastEeCycle;
    u32 lastIopCycle;
};
static_assert(sizeof(EeRegisterFile) == 968);
static_assert(offsetof(EeRegisterFile, HI) == 512);
static_assert(offsetof(EeRegisterFile, LO) == 528);
static_assert(offsetof(EeRegisterFile, CP0) == 544);
static_assert(offsetof(EeRegisterFile, pc) == 672);
static_assert(offsetof(EeRegisterFile, code) == 676);
static_assert(offsetof(EeRegisterFile, cycle) == 680);
static_assert(offsetof(EeRegisterFile, sa) == 684);
static_assert(offsetof(EeRegisterFile, eventDelay) == 688);
static_assert(offsetof(EeRegisterFile, eventStart) == 816);
static_assert(offsetof(EeRegisterFile, eventMask) == 944);
static_assert(offsetof(EeRegisterFile, inDelaySlot) == 948);
static_assert(offsetof(EeRegisterFile, iopCycleDebt) == 956);
static_assert(offsetof(EeRegisterFile, lastEeCycle) == 960);
static_assert(offsetof(EeRegisterFile, lastIopCycle) == 964);

union FpuRegister {
    float f;
    u32 UL;
    s32 SL;
};
static_assert(sizeof(FpuRegister) == 4);

struct FpuRegisterFile {
    FpuRegister fpr[32];
    u32 fcr[32];  // fcr[0] implementation and revision, fcr[31] control and status
    FpuRegister ACC;
};
static_assert(sizeof(FpuRegisterFile) == 260);
static_assert(offsetof(FpuRegisterFile, fcr) == 128);
static_assert(offsetof(FpuRegisterFile, ACC) == 256);

struct TlbEntry {
    u32 PageMask;
    u32 EntryHi;
    u32 EntryLo0;
    u32 EntryLo1;
    u32 ignoreMask;   // page size in 4 KB pages minus 1
    u32 compareMask;  // ~ignoreMask & 0xFFF
    u32 G;
    u32 ASID;
    u32 VPN2;  // virtual address of the even page
    u32 PFN0;  // physical addresses as seen through KSEG0
    u32 PFN1;
};
static_assert(sizeof(TlbEntry) == 44);

constexpr int tlbEntryCount = 48;

// 16-byte aligned: translated code moves the 128-bit registers with aligned
// SSE loads and stores.
alignas(16) extern EeRegisterFile eeRegisters;
extern FpuRegisterFile fpuRegisterFile;
extern TlbEntry tlb[tlbEntryCount];
static_assert(sizeof(tlb) == 2112);
