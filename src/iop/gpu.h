// The earlier console's GPU stub: its two ports and DMA channel 2's data.
#pragma once

#include "types.h"

u32 gpuReadData();
void gpuWriteData(u32 value);
u32 gpuReadStatus();
void gpuWriteStatus(u32 value);
// A block of data-port words.
void GPUwriteDataMem(u32* words, s32 count);
// Walks a linked list in IOP memory from the address; the last link value.
u32 gpuDmaChain(u8* iopMemory, u32 address);
