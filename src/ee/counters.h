// The four EE counters with the scan-line and vertical-blank timing.
#pragma once

#include "types.h"

void eeCounterInit();

// Entry points the EE hardware registers use (COUNT, MODE, TARGET, HOLD).
struct eeCounter {
    u32 count;
    u32 mode;
    u32 target;
    u32 hold;
    u32 rate;
    u32 intcBit;
    u32 overflowDelta;
    u32 countStart;
    u32 targetDelta;
    u32 targetStart;
};
extern eeCounter eeCounters[5];

u32 eeCounterRead(int n);
void eeCounterWriteCount(int n, u32 value);
void eeCounterWriteMode(int n, u32 value);
void eeCounterWriteTarget(int n, u32 value);
void eeCounterWriteHold(int n, u32 value);
