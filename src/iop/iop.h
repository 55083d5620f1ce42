// The IOP core: register file, back-end table, exceptions, timed events and
// the branch test.
#pragma once

#include <zlib.h>

#include <cstddef>

#include "iop/iop_hw.h"
#include "iop/iop_memory.h"
#include "iop/root_counters.h"
#include "types.h"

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
    u32 sifFlag20Writer[32];  // per flag bit: 0 none yet, 1 IOP, 2 EE toggled it last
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

// COP0 registers the core uses, and their bits.
constexpr int iopCp0Status = 12;
constexpr int iopCp0Cause = 13;
constexpr int iopCp0EPC = 14;
constexpr int iopCp0PRId = 15;
constexpr u32 iopStatusIEc = 1u << 0;    // interrupts enabled (current)
constexpr u32 iopStatusIM2 = 1u << 10;   // hardware interrupt line 2
constexpr u32 iopStatusBEV = 1u << 22;   // boot exception vectors
constexpr u32 iopStatusModeStack = 0x3F;  // KUc/IEc, KUp/IEp, KUo/IEo
constexpr u32 iopCauseBD = 1u << 31;     // exception in a branch delay slot

constexpr u32 iopResetPc = 0xBFC00000;
constexpr u32 iopResetStatus = 0x10900000;
constexpr u32 iopResetPRId = 0x1F;
constexpr u32 iopVectorBoot = 0xBFC00180;
constexpr u32 iopVectorGeneral = 0x80000080;

// Exception codes as the whole Cause word the core writes.
constexpr u32 iopExceptionSyscall = 0x20;
constexpr u32 iopExceptionInterrupt = 0x400;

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

// Set by every entry of iopException: a taken branch whose delay slot raised
// an exception continues at the vector.
extern u32 iopExceptionEntered;
void iopException(u32 code, u32 inDelaySlot);

// IOP timed events, by their bit in eventMask.
constexpr int iopEventSpu2Dma4 = 4;
constexpr int iopEventSpu2Dma7 = 7;
constexpr int iopEventSio = 16;
constexpr int iopEventCdrom = 17;
constexpr int iopEventCdromSector = 18;
constexpr int iopEventCdvdSector = 19;
constexpr int iopEventDev9 = 20;
constexpr int iopEventUsb = 21;

void iopScheduleEvent(int n, u32 delay);
void iopTestEvents();
void iopBranchTest();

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
int mdecStateFreeze(gzFile stream, int mode);
int sio2StateFreeze(gzFile stream, int mode);
// A saved record the device can trust (checked before a load applies anything).
bool cdrStateRecordSound(const u8* record);
bool mdecStateRecordSound(const u8* record);
// Null when a saved record (its raw bytes) holds together, else why it does
// not; a load refuses such a record before anything of the state is applied.
const char* sio2StateCheck(const u8* record);
const char* cdvdStateCheck(const u8* record);
