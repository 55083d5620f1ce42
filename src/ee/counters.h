// The four EE counters and the half-line record behind the scan-line and
// vertical-blank timing.
#pragma once

#include <zlib.h>

#include "types.h"

// One counter: ten 32-bit words, a save-state layout.
struct eeCounter {
    u32 count;    // the value at countStart
    u32 mode;     // MODE bits 0-11 plus the internal flags below
    u32 target;   // TARGET; record 4: half-line ticks in the current phase
    u32 hold;     // HOLD (stored only)
    u32 rate;     // EE cycles per count; record 4: per scan line
    u32 intcBit;  // the INTC line it raises (9-12); 0 for record 4
    u32 overflowDelta;  // cycles from countStart until the count passes 0xFFFF
    u32 countStart;
    u32 targetDelta;    // cycles from targetStart to the target; record 4: to the next tick
    u32 targetStart;
};
static_assert(sizeof(eeCounter) == 40);

// Records 0-3 are the guest's counters; record 4 drives the video timing.
constexpr int eeCounterGuestCount = 4;
constexpr int eeCounterVideo = 4;
extern eeCounter eeCounters[5];

// The earliest counter deadline: cpuBranchUpdate runs eeCounterUpdate once
// cycle - eeCounterNextStart reaches eeCounterNextDelta (unsigned).
extern u32 eeCounterNextStart;
extern u32 eeCounterNextDelta;
// Deadlines are refreshed at least this often.
constexpr u32 eeCounterMaxDelta = 0xFFFF;

// MODE bits.
constexpr u32 eeCounterModeClockMask = 0x3;  // 0 bus/2, 1 bus/32, 2 bus/512, 3 h-blank
constexpr u32 eeCounterModeGate = 1u << 2;
constexpr u32 eeCounterModeGateVBlank = 1u << 3;  // gate source: 0 h-blank, 1 v-blank
constexpr u32 eeCounterModeZret = 1u << 6;        // restart at the target
constexpr u32 eeCounterModeCue = 1u << 7;         // counting
constexpr u32 eeCounterModeCmpe = 1u << 8;        // interrupt at the target
constexpr u32 eeCounterModeOvfe = 1u << 9;        // interrupt at overflow
constexpr u32 eeCounterModeEquf = 1u << 10;       // target reached (write 1 to clear)
constexpr u32 eeCounterModeOvff = 1u << 11;       // overflowed (write 1 to clear)
constexpr u32 eeCounterModeWritable = 0x3FF;
constexpr u32 eeCounterModeVBlank = 1u << 16;        // record 4: in the vertical blank
constexpr u32 eeCounterModeTargetHit = 1u << 22;     // target reached, not yet restarted
constexpr u32 eeCounterVideoResetMode = 0x1C0;      // record 4: ZRET, CUE, CMPE

// Video timing, NTSC and PAL (Config.VideoMode nonzero).
struct eeVideoTiming {
    u32 cyclesPerLine;
    u32 displayTicks;  // half-line ticks of the displayed part
    u32 vblankTicks;   // half-line ticks of the vertical blank
    u32 cyclesPerFrame;  // the rate of a counter gated by the vertical blank
};
constexpr eeVideoTiming eeVideoNtsc = {18743, 240, 22, 4920120};
constexpr eeVideoTiming eeVideoPal = {18874, 286, 26, 5898240};
const eeVideoTiming& eeVideoTimingNow();

// Reset: all counters stopped, the half-line record in its display phase.
void eeCounterInit();
// Serves every deadline that has passed, then computes the next one.
void eeCounterUpdate();
// Re-reads the PAL flag into record 4's rate and target (nothing is rebased).
void eeCounterSetVideoMode();
// The vertical-blank edge: start or end, by record 4's phase.
void eeCounterVSync();

// The guest registers (COUNT, MODE, TARGET, HOLD) of counter n (0-3).
u32 eeCounterRead(int n);
void eeCounterWriteCount(int n, u32 value);
void eeCounterWriteMode(int n, u32 value);
void eeCounterWriteTarget(int n, u32 value);
void eeCounterWriteHold(int n, u32 value);

// The save-state record: the five records, then eeCounterNextDelta and
// eeCounterNextStart, 208 bytes little-endian.
struct eeCounterFreezeRecord {
    eeCounter counters[5];
    u32 nextDelta;
    u32 nextStart;
};
static_assert(sizeof(eeCounterFreezeRecord) == 208);
// Mode 1 writes the record to the stream, mode 0 reads it back (a short
// record loads what it holds, and a rate of 0 becomes 1); any other mode does
// nothing. Returns 0.
int eeCounterFreeze(gzFile stream, int mode);
