// Function-call trace of jumps, with names from the symbol table.
#pragma once

#include "types.h"

void cpuTraceCall(u32 target, u32 caller);
void cpuTraceReturn(u32 caller);
