// EE exceptions, TLB misses and the interrupt tests after Status changes.
#pragma once

#include "types.h"

void cpuException(u32 cause, u32 inDelaySlot);
void cpuTlbMiss(u32 address, u32 inDelaySlot, u32 cause);
void cpuTlbMissRead(u32 address, u32 inDelaySlot);
void cpuTlbMissWrite(u32 address, u32 inDelaySlot);
void cpuTestHwInterrupts();
void cop0UpdateStatus();
void cop0WriteStatus(u32 value);
