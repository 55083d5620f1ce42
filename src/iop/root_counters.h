// The IOP root counters.
#pragma once

#include "types.h"

// The branch test runs iopRcntUpdate once (cycle - iopRcntNextStart) >= iopRcntNextDelta, unsigned.
extern u32 iopRcntNextStart;
extern u32 iopRcntNextDelta;

void iopRcntInit();
void iopRcntUpdate();

// The vertical-blank edges, started and ended by the EE counters.
void iopVBlankStart();
void iopVBlankEnd();

// Register entry points, called by the IOP hardware page.
u32 iopRcntRead(int n);
void writeCcount(int n, u32 value);
void writeCcount32(int n, u32 value);
void writeCmode0(u32 value);
void writeCmode1(u32 value);
void writeCmode2(u32 value);
void writeCmode3(u32 value);
void writeCmode4(u32 value);
void writeCmode5(u32 value);
void writeCtarget(int n, u32 value);
void writeCtarget32(int n, u32 value);
// The mode and target words of counter n; the mode read of counter 0 at 32
// bits clears some mode bits afterwards.
u32 iopRcntGetMode(int n);
void iopRcntClearModeBits(int n, u32 mask);
u32 iopRcntGetTarget(int n);
