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

// Register entry points, placeholders until the root counters land.
u32 iopRcntRead(int) { return 0; }
void writeCcount(int, u32) {}
void writeCcount32(int, u32) {}
void writeCmode0(u32) {}
void writeCmode1(u32) {}
void writeCmode2(u32) {}
void writeCmode3(u32) {}
void writeCmode4(u32) {}
void writeCmode5(u32) {}
void writeCtarget(int, u32) {}
void writeCtarget32(int, u32) {}
u32 iopRcntGetMode(int) { return 0; }
void iopRcntClearModeBits(int, u32) {}
u32 iopRcntGetTarget(int) { return 0; }
