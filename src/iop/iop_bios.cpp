// Placeholder until the IOP console capture lands: no handler and no name is
// set, and module calls are not traced.
#include "iop/iop_bios.h"

#include <cstring>

IopBiosHandler biosA0Handlers[iopBiosTableSize];
IopBiosHandler biosB0Handlers[iopBiosTableSize];
IopBiosHandler biosC0Handlers[iopBiosTableSize];
const char* biosA0Names[iopBiosTableSize];
const char* biosB0Names[iopBiosTableSize];
const char* biosC0Names[iopBiosTableSize];

void iopBiosInit() {
    std::memset(biosA0Handlers, 0, sizeof biosA0Handlers);
    std::memset(biosB0Handlers, 0, sizeof biosB0Handlers);
    std::memset(biosC0Handlers, 0, sizeof biosC0Handlers);
}

void iopIrxCallTrace() {}
