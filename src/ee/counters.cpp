// Placeholder until the EE counters land.
#include "ee/counters.h"

void eeCounterInit() {}

// Entry points the EE hardware registers use.
eeCounter eeCounters[5];
u32 eeCounterRead(int) { return 0; }
void eeCounterWriteCount(int, u32) {}
void eeCounterWriteMode(int, u32) {}
void eeCounterWriteTarget(int, u32) {}
void eeCounterWriteHold(int, u32) {}
