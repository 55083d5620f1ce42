// EE exceptions, TLB misses, the COP0 Status update with its interrupt tests,
// and the 48-entry TLB that maps 4 KB pages into the EE page tables.
#pragma once

#include "types.h"

// COP0 Status (register 12) bits.
constexpr u32 cop0StatusIE = 1u << 0;    // interrupt enable
constexpr u32 cop0StatusEXL = 1u << 1;   // exception level
constexpr u32 cop0StatusERL = 1u << 2;   // error level
constexpr u32 cop0StatusKSU = 3u << 3;   // mode: 0 kernel, else supervisor or user
constexpr u32 cop0StatusIM2 = 1u << 10;  // INTC interrupt line
constexpr u32 cop0StatusIM3 = 1u << 11;  // DMAC interrupt line
constexpr u32 cop0StatusIM7 = 1u << 15;  // COP0 timer
constexpr u32 cop0StatusEIE = 1u << 16;  // enables IE
constexpr u32 cop0StatusEDI = 1u << 17;  // EI and DI allowed outside kernel mode
constexpr u32 cop0StatusBEV = 1u << 22;  // bootstrap vectors

// COP0 Cause (register 13) values: an exception replaces Cause as a whole.
constexpr u32 cop0CauseTlbLoad = 2u << 2;   // TLB miss on a load or an instruction fetch
constexpr u32 cop0CauseTlbStore = 3u << 2;  // TLB miss on a store
constexpr u32 cop0CauseSyscall = 8u << 2;
constexpr u32 cop0CauseTrap = 13u << 2;
constexpr u32 cop0CauseInterrupt = 1u << 23;  // marks an interrupt: its own vector and EPC rule
constexpr u32 cop0CauseIntc = 0x800400;
constexpr u32 cop0CauseDmac = 0x800800;
constexpr u32 cop0CauseTimer = 0x808000;
constexpr u32 cop0CauseBD = 1u << 31;  // EPC names the branch whose delay slot raised it

// Exception vectors.
constexpr u32 cop0VectorBase = 0x80000000;
constexpr u32 cop0BootstrapVectorBase = 0xBFC00200;  // while BEV is set
constexpr u32 cop0GeneralVectorOffset = 0x180;
constexpr u32 cop0InterruptVectorOffset = 0x200;
constexpr u32 cop0TlbRefillVector = 0x80000000;  // a TLB miss with EXL clear; BEV plays no part

// Context (register 4): BadVPN2 in bits 4-22 holds address bits 13-31.
constexpr u32 cop0ContextBadVpn2 = 0x007FFFF0;
// EntryHi (register 10): VPN2 in bits 13-31.
constexpr u32 cop0EntryHiVpn2 = 0xFFFFE000;
// EntryLo0 and EntryLo1: the valid bit.
constexpr u32 cop0EntryLoV = 1u << 1;

// Raise an exception with a whole Cause value; inDelaySlot says the raising
// instruction is the delay slot of a taken branch.
void cpuException(u32 cause, u32 inDelaySlot);
// The TLB-miss exception for an unmapped address (cause 8 for a load or
// fetch, 12 for a store).
void cpuTlbMiss(u32 address, u32 inDelaySlot, u32 cause);
void cpuTlbMissRead(u32 address, u32 inDelaySlot);
void cpuTlbMissWrite(u32 address, u32 inDelaySlot);
// The INTC, DMAC and timer tests, each while interrupts are enabled.
void cpuTestHwInterrupts();
// Re-applies the current Status: the page tables of the mode, then the interrupt tests.
void cop0UpdateStatus();
// Status = value, then as cop0UpdateStatus (the save-state loader's way in).
void cop0WriteStatus(u32 value);

// TLB entries. tlbMapEntry fills entry index from COP0 PageMask, EntryHi,
// EntryLo0 and EntryLo1 and maps its pages; tlbMapStoredEntry maps an entry
// from its stored fields alone (after a state load); tlbUnmapEntry takes the
// stored entry's pages out of the user tables.
void tlbMapEntry(int index);
void tlbMapStoredEntry(int index);
void tlbUnmapEntry(int index);
// Advanced by TLBP (1, 2, ..., 47, 0, ...); lives for the whole program.
extern int tlbProbeCounter;

// COP0 instruction handlers, reached from the COP0 group (by rs), its BC0
// subgroup (by bits 16-17) and its C0 subgroup (by funct).
void MFC0();
void MTC0();
void BC0F();
void BC0T();  // also BC0TL
void BC0FL();
void TLBR();
void TLBWI();
void TLBWR();
void TLBP();
void ERET();
void EI();
void DI();
// Unknown COP0 and C0 slots: a trace line, nothing else.
void cop0UnknownOp();

using Cop0Handler = void (*)();
extern const Cop0Handler cop0Table[32];
extern const Cop0Handler cop0BC0Table[4];
extern const Cop0Handler cop0C0Table[64];
