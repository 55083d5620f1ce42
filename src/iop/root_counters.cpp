// Placeholder until the root counters land: no counter runs, so the next
// deadline is always as far away as it can be.
#include "iop/root_counters.h"

#include "iop/iop.h"

u32 iopRcntNextStart = 0;
u32 iopRcntNextDelta = 0xFFFFFFFF;

void iopRcntInit() {
    iopRcntNextStart = iopRegs.cycle;
    iopRcntNextDelta = 0xFFFFFFFF;
}

void iopRcntUpdate() { iopRcntInit(); }

void iopVBlankStart() {}
void iopVBlankEnd() {}
