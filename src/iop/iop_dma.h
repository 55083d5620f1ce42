// IOP DMA: the start handlers of the channels no device owns, the end events
// of the SPU2 channels, the DMA interrupt, and the timed events behind the
// DEV9 and USB plug-in interrupts.
#pragma once

#include "types.h"

// Start handlers, called by the CHCR write with the channel's words.
void iopDma2(u32 madr, u32 bcr, u32 chcr);     // earlier console's GPU
void iopDma4(u32 madr, u32 bcr, u32 chcr);     // SPU2 core 0
void iopDma6(u32 madr, u32 bcr, u32 chcr);     // ordering-table clear
void iopDma7(u32 madr, u32 bcr, u32 chcr);     // SPU2 core 1
void iopDma8(u32 madr, u32 bcr, u32 chcr);     // DEV9
// Channels 9 and 10 start in the SIF unit (iopDmaSIF0, iopDmaSIF1, iop/sif_dma.h).

// The end of a transfer: channel n of 0-6, or k = channel - 7 of 7-12.
void iopDmaIrq(u32 n);
void iopDmaIrq2(u32 k);
// A device's transfer has ended: the channel's busy bit clears and its DMA interrupt is raised.
void iopDmaEnd(int channel);

// A transfer's length in words: BCR's block count (bits 16-31) times its
// block size (bits 0-15), without 32-bit wrap.
inline u64 iopDmaWords(u32 bcr) { return u64{bcr >> 16} * (bcr & 0xFFFF); }

// A transfer's host memory: the pointer of the guest address through the
// read table when all `bytes` from it lie in one mapped host block, else null.
u8* iopDmaPointer(u32 madr, u64 bytes);
// The same for transfers that write: all `bytes` must lie in IOP RAM, so no
// ROM page's host copy and no register image is ever written.
u8* iopDmaRamPointer(u32 madr, u64 bytes);
// The bytes of IOP RAM from madr to the end of the RAM block, 0 when madr maps no RAM.
u32 iopDmaRamRoom(u32 madr);
// A transfer that would leave the IOP's memory blocks moves nothing: traced.
void iopDmaReportOutside(int channel, u32 madr, u64 bytes);
// The channel's CHCR loses its busy bit.
void iopDmaEndChannel(int channel);

s32 iopDma4Interrupt();  // event 4
s32 iopDma7Interrupt();  // event 7
s32 dev9IrqEvent();      // event 20
s32 usbIrqEvent();       // event 21
