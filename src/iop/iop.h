// The I/O processor as the EE side sees it (placeholder until the IOP lands;
// the names here keep their meaning).
#pragma once

#include <zlib.h>

#include <cstddef>

#include "types.h"

constexpr u32 iopRamSize = 0x200000;
extern u8* iopRam;

// The IOP register file. Save states write it raw and translated code reaches
// its fields by absolute address: never reorder.
struct IopRegisterFile {
    u32 GPR[32];
    u32 LO;
    u32 HI;
    u32 CP0[32];
    u32 CP2D[32];  // GTE data registers
    u32 CP2C[32];  // GTE control registers
    u32 pc;
    u32 code;
    u32 cycle;
    u32 eventMask;
    u32 eventStart[64];  // entries 0-31 used
    u32 eventDelay[64];
    u32 sifFlag20Writer[32];
    u32 sifFlag30Writer[32];
};
static_assert(sizeof(IopRegisterFile) == 1304);
static_assert(offsetof(IopRegisterFile, LO) == 128);
static_assert(offsetof(IopRegisterFile, HI) == 132);
static_assert(offsetof(IopRegisterFile, CP0) == 136);
static_assert(offsetof(IopRegisterFile, CP2D) == 264);
static_assert(offsetof(IopRegisterFile, CP2C) == 392);
static_assert(offsetof(IopRegisterFile, pc) == 520);
static_assert(offsetof(IopRegisterFile, code) == 524);
static_assert(offsetof(IopRegisterFile, cycle) == 528);
static_assert(offsetof(IopRegisterFile, eventMask) == 532);
static_assert(offsetof(IopRegisterFile, eventStart) == 536);
static_assert(offsetof(IopRegisterFile, eventDelay) == 792);
static_assert(offsetof(IopRegisterFile, sifFlag20Writer) == 1048);
static_assert(offsetof(IopRegisterFile, sifFlag30Writer) == 1176);
extern IopRegisterFile iopRegs;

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

// The IOP read page table: a host pointer per 64 KB IOP page (index =
// address >> 16), null for a page without memory.
constexpr u32 iopPageShift = 16;  // pages of iopPageSize bytes (below)
constexpr u32 iopPageCount = 0x10000;
extern u8** iopPageReadLut;

// The root counters' vertical-blank edges, started and ended by the EE counters.
void iopVBlankStart();
void iopVBlankEnd();

// The IOP's other memory blocks, 64 KB each: the parallel-port page, the
// hardware page image and the SIF page. Save states store them raw.
constexpr u32 iopPageSize = 0x10000;
static_assert(iopPageSize == 1u << iopPageShift);
extern u8* iopPioPage;
extern u8* iopHwRegs;
extern u8* iopSifPage;

// Save-state records of the IOP devices (mode 1 write, 0 read; 0), with their sizes.
constexpr unsigned sioStateRecordSize = 312;
constexpr unsigned cdrStateRecordSize = 39352;
constexpr unsigned cdvdStateRecordSize = 160;
constexpr unsigned iopRcntRecordSize = 320;
constexpr unsigned mdecStateRecordSize = 528;
constexpr unsigned sio2StateRecordSize = 1204;
int sioStateFreeze(gzFile stream, int mode);
int cdrStateFreeze(gzFile stream, int mode);
int cdvdStateFreeze(gzFile stream, int mode);
int iopRcntFreeze(gzFile stream, int mode);
int mdecStateFreeze(gzFile stream, int mode);
int sio2StateFreeze(gzFile stream, int mode);
