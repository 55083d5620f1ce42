// The EE hardware registers at 0x10000000-0x1000FFFF.
#pragma once

#include "types.h"

int eeHwInit();
void eeHwReset();
void eeHwShutdown();

u8 eeHwRead8(u32 address);
u16 eeHwRead16(u32 address);
u32 eeHwRead32(u32 address);
u64 eeHwRead64(u32 address);
void eeHwRead128(u32 address, u64* out);
void eeHwWrite8(u32 address, u8 value);
void eeHwWrite16(u32 address, u16 value);
void eeHwWrite32(u32 address, u32 value);
void eeHwWrite64(u32 address, u64 value);
void eeHwWrite128(u32 address, const u64* value);
