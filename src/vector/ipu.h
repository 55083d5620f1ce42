// The IPU's registers as the EE sees them at 0x10002000-0x10002030.
#pragma once

#include "types.h"

u32 ipuRead32(u32 address);
u64 ipuRead64(u32 address);
void ipuWrite32(u32 address, u32 value);
void ipuWrite64(u32 address, u64 value);

// The IPU's FIFO ends seen from outside: quadwords taken into the input FIFO,
// quadwords delivered from the output FIFO. The FIFO ports at 0x10007010 and
// 0x10007000 move one quadword per access, the DMA channels their QWC.
int ipuInFifoWrite(const void* source, int quadwords);
int ipuOutFifoRead(void* destination, int quadwords);

// The IPU's command record: twenty 32-bit words, saved raw (80 bytes) right
// after the TLB.
struct ipuRegisterBlock {
    u32 words[20];
};
static_assert(sizeof(ipuRegisterBlock) == 80);
extern ipuRegisterBlock ipuRegs;
