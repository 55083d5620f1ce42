// Placeholder until the IOP lands: its RAM exists, its back ends do nothing.
#include "iop/iop.h"

namespace {
alignas(16) u8 iopRamBlock[iopRamSize];
int iopNoInit() { return 0; }
void iopNothing() {}
void iopNoClear(u32, u32) {}
}  // namespace

u8* iopRam = iopRamBlock;
iopCpuOps iopIntOps = {iopNoInit, iopNothing, iopNothing, iopNothing, iopNoClear, iopNothing};
iopCpuOps* iopCpuOpsActive = &iopIntOps;

int iopCpuInit() { return 0; }
void iopCpuReset() {}
void iopCpuShutdown() {}
void iopCpuRestart() {}

u8 iopHwRead8(u32) { return 0; }
u16 iopHwRead16(u32) { return 0; }
u32 iopHwRead32(u32) { return 0; }
void iopHwWrite8(u32, u8) {}
void iopHwWrite16(u32, u16) {}
void iopHwWrite32(u32, u32) {}
u8 iopCdvdRegRead8(u32) { return 0; }
void iopCdvdRegWrite8(u32, u8) {}
void iopMemWrite8(u32, u8) {}


// IOP memory accessors the EE's SIF registers use.
u32 iopMemRead32(u32) { return 0; }
void iopMemWrite32(u32, u32) {}
