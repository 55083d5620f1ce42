// Placeholder until the memory map lands: every access misses.
#include "ee/memory.h"

u8* eeRam = nullptr;
u8* biosRom = nullptr;
u8* eeRom1 = nullptr;
u8* eeRom2 = nullptr;
u8* eeErom = nullptr;
u8* scratchpadMem = nullptr;
uintptr_t* eeMemReadLUT = nullptr;
uintptr_t* eeMemWriteLUT = nullptr;
u32 biosVersion = 0;

int eeMemInit() { return 0; }
void eeMemReset() {}
void eeMemShutdown() {}
void eeMemSetKernelMode() {}
void eeMemSetPageAddr(u32, u32) {}
void eeMemClearPageAddr(u32) {}
int eeMemRead8(u32, u8*) { return -1; }
int eeMemRead16(u32, u16*) { return -1; }
int eeMemRead32(u32, u32*) { return -1; }
int eeMemRead64(u32, u64*) { return -1; }
int eeMemRead128(u32, u64*) { return -1; }
int eeMemRead8s(u32, u64*) { return -1; }
int eeMemRead8u(u32, u64*) { return -1; }
int eeMemRead16s(u32, u64*) { return -1; }
int eeMemRead16u(u32, u64*) { return -1; }
int eeMemRead32s(u32, u64*) { return -1; }
int eeMemRead32u(u32, u64*) { return -1; }
void eeMemWrite8(u32, u8) {}
void eeMemWrite16(u32, u16) {}
void eeMemWrite32(u32, u32) {}
void eeMemWrite64(u32, u64) {}
void eeMemWrite128(u32, const u64*) {}
