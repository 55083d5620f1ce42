// The vector units VU0 and VU1: state, lifecycle and micro-mode execution.
#pragma once

#include <zlib.h>

#include "types.h"

struct vifRegisterBlock;

constexpr u32 vu0MicroSize = 0x1000;
constexpr u32 vu0MemSize = 0x1000;
constexpr u32 vu1MicroSize = 0x4000;
constexpr u32 vu1MemSize = 0x4000;
// VU0's data block also holds VU1's VF (0x4000) and VI (0x4200) registers.
constexpr u32 vu0DataBlockSize = 0x4400;
constexpr u32 vu0Vu1VfOffset = 0x4000;
constexpr u32 vu0Vu1ViOffset = 0x4200;
constexpr u32 vu0DataLimit = 0x43FC;
constexpr u32 vu1DataLimit = 0xFFFFFFFF;  // all ones: addresses wrap at 16 KB
constexpr u32 vu0MicroLimit = 0x0FFC;
constexpr u32 vu1MicroLimit = 0x3FFC;

// One 128-bit VF register or the accumulator: four raw float patterns x, y, z, w
// in UL[0..3].
using VuVector = u128;

// Components in the order the registers hold them, and their mask bits (x 8 .. w 1).
enum VuComponent { vuX = 0, vuY = 1, vuZ = 2, vuW = 3 };
constexpr u32 vuComponentMask(int c) { return 8u >> c; }

// An FMAC pipeline entry holds the flags an instruction produced until they publish.
struct VuFmacPipe {
    u32 enable;
    s32 reg;  // destination VF 1-31, vuFmacClipOnly for the clip flag only, 0 for none
    u32 xyzw;
    u32 startCycle;
    u32 latency;
    u32 macFlag;
    u32 statusFlag;
    u32 clipFlag;
};
constexpr s32 vuFmacClipOnly = -18;
constexpr u32 vuFmacLatency = 3;
constexpr int vuFmacEntries = 8;

struct VuFdivPipe {
    u32 enable;
    float q;
    u32 startCycle;
    u32 latency;
    u32 statusFlag;
};

struct VuEfuPipe {
    u32 enable;
    float p;
    u32 startCycle;
    u32 latency;
};

struct VectorUnitState {
    VuVector ACC;
    VuVector* VF;
    u32* VI;  // integer and control registers; VU0's VI[29] is VPU-STAT for both units
    VuFmacPipe fmac[vuFmacEntries];
    VuFdivPipe fdiv;
    VuEfuPipe efu;
    u32 code;
    u32 dataLimit;
    u32 microLimit;
    u32 flags;
    u32 cycle;
    u32 branch;
    u32 branchTarget;
    float q;
    float p;
    u32 macFlag;
    u32 statusFlag;
    u32 clipFlag;
    void (*stepRoutine)();
    vifRegisterBlock* vifRegs;
    u8* Mem;    // data memory
    u8* Micro;  // micro memory
};

// The VI registers with a role of their own.
constexpr int vuRegStatus = 16;
constexpr int vuRegMac = 17;
constexpr int vuRegClip = 18;
constexpr int vuRegR = 20;
constexpr int vuRegI = 21;
constexpr int vuRegQ = 22;
constexpr int vuRegP = 23;
constexpr int vuRegTPC = 26;
constexpr int vuRegCMSAR0 = 27;
constexpr int vuRegFBRST = 28;
constexpr int vpuStatRegister = 29;
constexpr int vuRegCMSAR1 = 31;

// VPU-STAT (VU0's VI register 29).
constexpr u32 vpuStatVu0Running = 1u << 0;
constexpr u32 vpuStatVu0DBit = 1u << 1;
constexpr u32 vpuStatVu0TBit = 1u << 2;
constexpr u32 vpuStatVu0StartClear = 0xAE;  // bits 1, 2, 3, 5 and 7
constexpr u32 vpuStatVu1Running = 1u << 8;
constexpr u32 vpuStatVu1DBit = 1u << 9;
constexpr u32 vpuStatVu1TBit = 1u << 10;
constexpr u32 vpuStatVu1StartKeep = 0xFFF81FFF;  // clears bits 13-18

// FBRST (VU0's VI register 28): enables of the D and T bits.
constexpr u32 fbrstVu0DEnable = 1u << 2;
constexpr u32 fbrstVu0TEnable = 1u << 3;
constexpr u32 fbrstVu1DEnable = 1u << 10;
constexpr u32 fbrstVu1TEnable = 1u << 11;

// Bits of the unit's flags field.
constexpr u32 vuFlagEeWaiting = 1u << 0;
constexpr u32 vuFlagMBitSeen = 1u << 1;

// Control bits of an upper instruction word.
constexpr u32 vuUpperIBit = 1u << 31;
constexpr u32 vuUpperEBit = 1u << 30;
constexpr u32 vuUpperMBit = 1u << 29;
constexpr u32 vuUpperDBit = 1u << 28;
constexpr u32 vuUpperTBit = 1u << 27;

// INTC lines of the D and T bits.
constexpr int vuIntcLineVu0 = 6;
constexpr int vuIntcLineVu1 = 7;

// VIF register words the units touch (byte offsets from the VIF register page).
constexpr u32 vifStatOffset = 0x00;
constexpr u32 vifItopOffset = 0xD0;
constexpr u32 vifTopOffset = 0xE0;
constexpr u32 vifStatVuRunning = 1u << 2;  // VIF1 STAT: VU1 is running

constexpr int vuTraceBit = 15;
constexpr int vuUnknownTraceBit = 0;

// Save-state record sizes.
constexpr u32 vu0FreezeSize = 16 + 4 + vu0MemSize + vu0MicroSize + 512 + 128;
constexpr u32 vu1FreezeSize = 16 + 4 + vu1MemSize + vu1MicroSize + 512 + 128;
static_assert(vu0FreezeSize == 8852 && vu1FreezeSize == 33428);

extern VectorUnitState VU0;
extern VectorUnitState VU1;

int vu0Create();
int vu1Create();
void vu0Destroy();
void vu1Destroy();
void vu0ClearRegs();
void vu1ClearRegs();
void vu0ResetUnit();
void vu1ResetUnit();
void vu0StateFreeze(gzFile stream, int mode);
void vu1StateFreeze(gzFile stream, int mode);
void vu0ExecMicro(u32 address);  // -1: carry on at TPC
void vu1ExecMicro(u32 address);
void vu0Step();
void vu1Step();

// Every loop that runs a unit "to its end" (the back end's run, the VIF and
// COP2 waits) is bounded: a program that has run this many cycles since the
// loop began is taken for one without end. Real micro programs end within a
// few hundred thousand cycles; this many are nearly two frames of the
// unit's time.
constexpr u32 vuRunawayCycles = 1u << 22;
// Stops the unit, as a program running off micro memory is stopped (console
// line with the unit and TPC, running bit cleared), once it has run
// vuRunawayCycles since startCycle; true when it did.
bool vu0StopRunaway(u32 startCycle);
bool vu1StopRunaway(u32 startCycle);
void vu0StepPair(VectorUnitState& vu);
void vu1StepPair(VectorUnitState& vu);
void vu0RunUpper(VectorUnitState& vu, const u32* pair);
void vu0RunLower(VectorUnitState& vu, const u32* pair);
void vu1RunUpper(VectorUnitState& vu, const u32* pair);
void vu1RunLower(VectorUnitState& vu, const u32* pair);

// A word of the unit's VIF register page (null page: a dummy word).
u32& vuVifRegister(VectorUnitState& vu, u32 offset);

// The VIFs' reset (owned by the VIF units).
void vif0ResetUnit();
void vif1ResetUnit();

// Save-state records (mode 1 write, 0 read): 8852 bytes for VU0, 33428 for VU1.
constexpr unsigned vu0StateRecordSize = 8852;
constexpr unsigned vu1StateRecordSize = 33428;
void vu0StateFreeze(gzFile stream, int mode);
void vu1StateFreeze(gzFile stream, int mode);
