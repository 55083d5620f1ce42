// The I/O processor as the EE side sees it (placeholder until the IOP lands;
// the names here keep their meaning).
#pragma once

#include "types.h"

constexpr u32 iopRamSize = 0x200000;
extern u8* iopRam;

struct iopCpuOps {
    int (*init)();
    void (*reset)();
    void (*execute)();
    void (*executeBlock)();
    void (*clear)(u32 address, u32 words);
    void (*shutdown)();
};
extern iopCpuOps iopIntOps;
extern iopCpuOps iopRecOps;
extern iopCpuOps* iopCpuOpsActive;

int iopCpuInit();
void iopCpuReset();
void iopCpuShutdown();
void iopCpuRestart();

// IOP hardware registers and the CDVD window, reached from the EE map.
u8 iopHwRead8(u32 address);
u16 iopHwRead16(u32 address);
u32 iopHwRead32(u32 address);
void iopHwWrite8(u32 address, u8 value);
void iopHwWrite16(u32 address, u16 value);
void iopHwWrite32(u32 address, u32 value);
u8 iopCdvdRegRead8(u32 address);
void iopCdvdRegWrite8(u32 address, u8 value);

// IOP memory accessors through the IOP's own map (the EE's SIF registers and patches use them).
u32 iopMemRead32(u32 address);
void iopMemWrite8(u32 address, u8 value);
void iopMemWrite32(u32 address, u32 value);
