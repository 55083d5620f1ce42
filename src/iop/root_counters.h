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
