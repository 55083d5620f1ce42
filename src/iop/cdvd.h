// The CDVD drive.
#pragma once

#include "types.h"

// IOP timed event 19: a sector is ready.
s32 cdvdSectorInterrupt();

// The drive's real-time clock tick, once per vertical blank.
void cdvdClockTick();
