// The FIFO ports at 0x10004000-0x10007FFF, reached by 128-bit accesses.
#pragma once

#include "types.h"

void ReadFIFO(u32 address, u64* out);  // two halves, low first
void WriteFIFO(u32 address, const u64* value);
