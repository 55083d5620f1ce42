// Placeholder until system calls and the call trace land.
#include "ee/calltrace.h"
#include "ee/interpreter.h"

void SYSCALL() {}
void cpuTraceCall(u32, u32) {}
void cpuTraceReturn(u32) {}
