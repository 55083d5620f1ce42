// Placeholder until the GPU stub lands: the ports read 0 and drop writes.
#include "iop/gpu.h"

u32 gpuReadData() { return 0; }
void gpuWriteData(u32) {}
u32 gpuReadStatus() { return 0; }
void gpuWriteStatus(u32) {}
void GPUwriteDataMem(u32*, s32) {}
u32 gpuDmaChain(u8*, u32) { return 0xFFFFFF; }
