// Placeholder until COP0, the TLB and exceptions land.
#include "ee/exceptions.h"
#include "ee/interpreter.h"

void COP0() {}
void cpuException(u32, u32) {}
void cpuTlbMiss(u32, u32, u32) {}
void cpuTlbMissRead(u32, u32) {}
void cpuTlbMissWrite(u32, u32) {}
void cpuTestHwInterrupts() {}
void cop0UpdateStatus() {}
void cop0WriteStatus(u32) {}
