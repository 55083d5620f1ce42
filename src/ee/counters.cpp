// Placeholder until the EE counters land.
#include "ee/counters.h"

eeCounter eeCounters[5];
// No deadline: eeCounterUpdate never comes due.
u32 eeCounterNextStart = 0;
u32 eeCounterNextDelta = 0xFFFFFFFF;

const eeVideoTiming& eeVideoTimingNow() { return eeVideoNtsc; }
void eeCounterInit() {}
void eeCounterUpdate() {}
void eeCounterSetVideoMode() {}
void eeCounterVSync() {}
u32 eeCounterRead(int) { return 0; }
void eeCounterWriteCount(int, u32) {}
void eeCounterWriteMode(int, u32) {}
void eeCounterWriteTarget(int, u32) {}
void eeCounterWriteHold(int, u32) {}
int eeCounterFreeze(gzFile, int) { return 0; }
