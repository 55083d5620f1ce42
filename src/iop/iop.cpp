// Placeholder until the IOP lands: its RAM and register file exist; its
// interpreter's executeBlock only advances the cycle counter by a block's worth.
#include "iop/iop.h"

#include <initializer_list>

#include "services/savestate.h"

namespace {
alignas(16) u8 iopRamBlock[iopRamSize];
int iopNoInit() { return 0; }
void iopNothing() {}
// Stand-in for one block: a branch, its delay slot and a few instructions.
constexpr u32 iopPlaceholderBlockCycles = 16;
void iopPlaceholderExecuteBlock() {
    iopRegs.cycle += iopPlaceholderBlockCycles;
    iopRegs.pc += iopPlaceholderBlockCycles * 4;
}
void iopNoClear(u32, u32) {}
}  // namespace

u8* iopRam = iopRamBlock;
IopRegisterFile iopRegs;
iopCpuOps iopIntOps = {iopNoInit, iopNothing, iopNothing, iopPlaceholderExecuteBlock, iopNoClear,
                       iopNothing};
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

// The root counters' vertical-blank edges.
void iopVBlankStart() {}
void iopVBlankEnd() {}

// The IOP read page table, with RAM mapped (2 MB repeated through each 8 MB
// window at 0x00000000, 0x80000000 and 0xA0000000); the ROMs come with the IOP.
namespace {
u8* iopPageReadTable[iopPageCount];
u8** iopBuildPageReadTable() {
    for (u32 base : {0x0000u, 0x8000u, 0xA000u})
        for (u32 page = 0; page < 0x80; ++page)
            iopPageReadTable[base + page] = iopRamBlock + ((page & 0x1F) << iopPageShift);
    return iopPageReadTable;
}
}  // namespace
u8** iopPageReadLut = iopBuildPageReadTable();

// The IOP memory blocks save states store, beside iopRam.
namespace {
alignas(16) u8 iopPioBlock[iopPageSize];
alignas(16) u8 iopHwBlock[iopPageSize];
alignas(16) u8 iopSifBlock[iopPageSize];
}  // namespace
u8* iopPioPage = iopPioBlock;
u8* iopHwRegs = iopHwBlock;
u8* iopSifPage = iopSifBlock;

// The devices' save-state records, zero until each device lands: the stream keeps its layout.
int sioStateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, sioStateRecordSize);
    return 0;
}
int cdrStateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, cdrStateRecordSize);
    return 0;
}
int cdvdStateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, cdvdStateRecordSize);
    return 0;
}
int iopRcntFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, iopRcntRecordSize);
    return 0;
}
int mdecStateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, mdecStateRecordSize);
    return 0;
}
int sio2StateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, sio2StateRecordSize);
    return 0;
}
