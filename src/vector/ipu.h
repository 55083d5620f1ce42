// The IPU's registers as the EE sees them at 0x10002000-0x10002030.
#pragma once

#include "types.h"

u32 ipuRead32(u32 address);
u64 ipuRead64(u32 address);
void ipuWrite32(u32 address, u32 value);
void ipuWrite64(u32 address, u64 value);
