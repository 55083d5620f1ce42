// Placeholder until the hardware registers land.
#include "ee/hw.h"

int eeHwInit() { return 0; }
void eeHwReset() {}
void eeHwShutdown() {}
u8 eeHwRead8(u32) { return 0; }
u16 eeHwRead16(u32) { return 0; }
u32 eeHwRead32(u32) { return 0; }
u64 eeHwRead64(u32) { return 0; }
void eeHwRead128(u32, u64* out) { out[0] = out[1] = 0; }
void eeHwWrite8(u32, u8) {}
void eeHwWrite16(u32, u16) {}
void eeHwWrite32(u32, u32) {}
void eeHwWrite64(u32, u64) {}
void eeHwWrite128(u32, const u64*) {}
