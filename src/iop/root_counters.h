// The IOP root counters: six counters of IOP cycles divided by a rate, plus
// a pseudo-counter that paces the sound plug-in's asynchronous work.
//
// Nothing is stepped per cycle. Each record keeps the cycle it was last
// restarted at and the cycles from there to its overflow and its target; the
// count is computed on demand, and one deadline (the nearest event of all
// records) tells the IOP branch test when to run iopRcntUpdate.
#pragma once

#include <zlib.h>

#include <cstddef>

#include "types.h"

// One counter. Save states write the array raw: never reorder.
struct IopCounter {
    u32 count;      // count at the last restart or count write
    u32 mode;       // the guest's mode bits plus the status bits below
    u32 target;
    u32 rate;       // IOP cycles per count, at least 1
    u32 interrupt;  // the IREG bit the counter raises
    u32 reserved;   // the 32-bit restart stores 0x10000; nothing reads it
    u32 sCycle;     // cycle the count and the overflow period start from
    u32 Cycle;      // cycles from sCycle to the overflow
    u32 sCycleT;    // cycle the target period starts from
    u32 CycleT;     // cycles from sCycleT to the target
};
static_assert(sizeof(IopCounter) == 40);
static_assert(offsetof(IopCounter, mode) == 4);
static_assert(offsetof(IopCounter, rate) == 12);
static_assert(offsetof(IopCounter, reserved) == 20);
static_assert(offsetof(IopCounter, sCycle) == 24);
static_assert(offsetof(IopCounter, CycleT) == 36);

// Records 0-5 are the counters, 6 the sound pseudo-counter when in use, 7 unused.
constexpr int iopRcntRecords = 8;
constexpr int iopRcntSoundRecord = 6;
extern IopCounter iopCounters[iopRcntRecords];
static_assert(sizeof iopCounters == 320);
// Records in use: 6, or 7 with the pseudo-counter.
extern s32 iopRcntCount;

// Mode word: the guest's bits.
constexpr u32 iopRcntModeResetAtTarget = 1u << 3;
constexpr u32 iopRcntModeIrqAtTarget = 1u << 4;
constexpr u32 iopRcntModeIrqAtOverflow = 1u << 5;
constexpr u32 iopRcntModeIrqRepeat = 1u << 6;     // else once only
constexpr u32 iopRcntModeClockSource = 1u << 8;   // pixel clock (0), horizontal blank (1, 3)
constexpr u32 iopRcntModeDivide8 = 1u << 9;       // counter 2 only
constexpr u32 iopRcntModePrescaleShift = 13;      // counters 4 and 5 only
constexpr u32 iopRcntModePrescaleMask = 3u << iopRcntModePrescaleShift;
// Mode word: status bits the counters set.
constexpr u32 iopRcntModeIrqRaised = 1u << 10;
constexpr u32 iopRcntModeTargetReached = 1u << 11;
constexpr u32 iopRcntModeOverflowReached = 1u << 12;
constexpr u32 iopRcntModeTargetIrqGiven = 1u << 20;    // the once-only target interrupt
constexpr u32 iopRcntModeOverflowIrqGiven = 1u << 21;  // the once-only overflow interrupt
constexpr u32 iopRcntModeTargetPassed = 1u << 27;      // target test off until the next restart

// Cycles per count of the pseudo-counter.
constexpr u32 iopRcntSoundPeriod = 0xC000;

// The branch test runs iopRcntUpdate once (cycle - iopRcntNextStart) >= iopRcntNextDelta, unsigned.
extern u32 iopRcntNextStart;
extern u32 iopRcntNextDelta;

void iopRcntInit();
void iopRcntUpdate();
// Recomputes the deadline from the records (0 and 0 with SafeCnts).
void iopRcntSetNext();

// The current count of counter n, untruncated; the 16-bit registers keep its low half.
u32 iopRcntRead(int n);

// Register writes, with the value at the width written.
void writeCcount(int n, u32 value);    // counters 0-2
void writeCcount32(int n, u32 value);  // counters 3-5
void writeCtarget(int n, u32 value);   // counters 0-2
void writeCtarget32(int n, u32 value); // counters 3-5
void writeCmode0(u32 value);
void writeCmode1(u32 value);
void writeCmode2(u32 value);
void writeCmode3(u32 value);
void writeCmode4(u32 value);
void writeCmode5(u32 value);

// The vertical-blank edges, started and ended by the EE counters.
void iopVBlankStart();
void iopVBlankEnd();

// The 320-byte record: mode 1 writes it, 0 reads it back; returns 0.
int iopRcntFreeze(gzFile stream, int mode);
