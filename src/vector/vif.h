// The VIF register blocks: views into eeHwRegs at 0x10003800 (VIF0) and
// 0x10003C00 (VIF1), one 32-bit register every 16 bytes.
#pragma once

#include <zlib.h>

#include "types.h"

struct vifRegisterBlock;

// Set by eeHwInit.
extern vifRegisterBlock* vif0Registers;
extern vifRegisterBlock* vif1Registers;

// EE writes to the register blocks (32-bit writes, and the low word of 64-bit ones).
void vif0RegWrite32(u32 address, u32 value);
void vif1RegWrite32(u32 address, u32 value);

// Feeds count 32-bit words to the VIF's command interpreter: 0, or -2 when
// an interrupt-bit VIFcode was decoded during the call. The DMA channels and
// the FIFO ports at 0x10004000 and 0x10005000 (four words per write) call it.
int VIF0transfer(const u32* words, int count);
int VIF1transfer(const u32* words, int count);

// Save-state records (mode 1 write, 0 read), 44 bytes each; 0.
constexpr unsigned vifStateRecordSize = 44;
int vif0StateFreeze(gzFile stream, int mode);
int vif1StateFreeze(gzFile stream, int mode);
