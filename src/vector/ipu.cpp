// Placeholder until the IPU lands.
#include "vector/ipu.h"

u32 ipuRead32(u32) { return 0; }
u64 ipuRead64(u32) { return 0; }
void ipuWrite32(u32, u32) {}
void ipuWrite64(u32, u64) {}

// Entry points the FIFO ports call; the IPU replaces them.
int ipuInFifoWrite(const void*, int) { return 0; }
int ipuOutFifoRead(void*, int) { return 0; }

// The record save states store; nothing fills it yet.
ipuRegisterBlock ipuRegs = {};
