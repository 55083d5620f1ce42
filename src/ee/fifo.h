// The FIFO ports at 0x10004000-0x10007FFF: the EE feeds VIF0, VIF1, the GIF
// and the IPU, and reads the IPU's output, by 128-bit accesses instead of DMA.
// Narrower accesses to these addresses are plain register-image accesses.
#pragma once

#include "types.h"

constexpr u32 VIF0_FIFO_FIRST = 0x10004000;
constexpr u32 VIF0_FIFO_LAST = 0x10004FFF;
constexpr u32 VIF1_FIFO_FIRST = 0x10005000;
constexpr u32 VIF1_FIFO_LAST = 0x10005FFF;
constexpr u32 GIF_FIFO_FIRST = 0x10006000;
constexpr u32 GIF_FIFO_LAST = 0x10006FFF;
constexpr u32 IPU_OUT_FIFO = 0x10007000;  // reads only
constexpr u32 IPU_IN_FIFO = 0x10007010;   // writes only

// Trace bits: VIF ports (channel 3), GIF port (channel 4), IPU port (channel 8).
constexpr u32 fifoVifTraceBit = 10;
constexpr u32 fifoGifTraceBit = 12;
constexpr u32 fifoIpuTraceBit = 14;

// Called by eeHwRead128 and eeHwWrite128 for 0x10004000-0x10007FFF. The value
// is two 64-bit halves, low half first; WriteFIFO only reads it.
void ReadFIFO(u32 address, u64* out);
void WriteFIFO(u32 address, const u64* value);
