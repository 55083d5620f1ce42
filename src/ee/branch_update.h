// The per-branch update and the EE timed events.
#pragma once

#include "types.h"

void cpuBranchUpdate();
void cpuTestEvents();
void eeScheduleEvent(int event, u32 delay);
void cpuTestIntcInterrupt();
void cpuTestDmacInterrupt();
void cpuTestTimerInterrupt();
