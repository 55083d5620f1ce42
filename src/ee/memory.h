// The EE memory map: memory blocks, page tables and the typed accessors.
#pragma once

#include "types.h"

constexpr u32 eeRamSize = 0x2000000;
constexpr u32 biosRomSize = 0x400000;
constexpr u32 eeRom1Size = 0x80000;
constexpr u32 eeRom2Size = 0x80000;
constexpr u32 eeEromSize = 0x1C0000;
constexpr u32 scratchpadSize = 0x4000;

extern u8* eeRam;
extern u8* biosRom;
extern u8* eeRom1;
extern u8* eeRom2;
extern u8* eeErom;
extern u8* scratchpadMem;

// One entry per 4 KB page: 0 unmapped, 1..16 an I/O handler id, else the host page address.
extern uintptr_t* eeMemReadLUT;
extern uintptr_t* eeMemWriteLUT;

extern u32 biosVersion;

int eeMemInit();
void eeMemReset();
void eeMemShutdown();

void eeMemSetKernelMode();
void eeMemSetPageAddr(u32 virtualAddress, u32 physicalAddress);
void eeMemClearPageAddr(u32 virtualAddress);

// Reads return 0, or -1 after raising the TLB miss (the destination is then unchanged).
int eeMemRead8(u32 address, u8* out);
int eeMemRead16(u32 address, u16* out);
int eeMemRead32(u32 address, u32* out);
int eeMemRead64(u32 address, u64* out);
int eeMemRead128(u32 address, u64* out);  // two halves, low first
int eeMemRead8s(u32 address, u64* out);
int eeMemRead8u(u32 address, u64* out);
int eeMemRead16s(u32 address, u64* out);
int eeMemRead16u(u32 address, u64* out);
int eeMemRead32s(u32 address, u64* out);
int eeMemRead32u(u32 address, u64* out);

void eeMemWrite8(u32 address, u8 value);
void eeMemWrite16(u32 address, u16 value);
void eeMemWrite32(u32 address, u32 value);
void eeMemWrite64(u32 address, u64 value);
void eeMemWrite128(u32 address, const u64* value);  // two halves, low first
