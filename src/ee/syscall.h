// SYSCALL and the BIOS-call trace.
#pragma once

#include "types.h"

// Names of the BIOS calls by number; null for the unnamed slots 128-255.
extern const char* const biosCallNames[256];

// Serves one Deci2Call function with the guest address of its argument block:
// 1 served, 0 unknown, -1 above 16.
int biosDeci2Call(int function, u32 args);
