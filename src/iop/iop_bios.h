// IOP console capture: the earlier console's BIOS calls and the module-call tracer.
#pragma once

#include "types.h"

using IopBiosHandler = void (*)();
constexpr int iopBiosTableSize = 256;

extern IopBiosHandler biosA0Handlers[iopBiosTableSize];
extern IopBiosHandler biosB0Handlers[iopBiosTableSize];
extern IopBiosHandler biosC0Handlers[iopBiosTableSize];
// Names for the call trace; null past the named range.
extern const char* biosA0Names[iopBiosTableSize];
extern const char* biosB0Names[iopBiosTableSize];
extern const char* biosC0Names[iopBiosTableSize];

void iopBiosInit();
// The marker of a module's import stub (ADDIU with rt = 0) was executed.
void iopIrxCallTrace();
