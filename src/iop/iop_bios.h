// IOP console capture: the earlier console's BIOS calls (vectors 0xA0, 0xB0
// and 0xC0) served by high-level handlers, and the module-call tracer behind
// the import stubs of this console's IOP modules. Both work only while the
// output console is on.
#pragma once

#include "types.h"

using IopBiosHandler = void (*)();
constexpr int iopBiosTableSize = 256;

// By function number (the low byte of r9); null: the guest's own code runs.
extern IopBiosHandler biosA0Handlers[iopBiosTableSize];
extern IopBiosHandler biosB0Handlers[iopBiosTableSize];
extern IopBiosHandler biosC0Handlers[iopBiosTableSize];
// Names for the call trace; null past the named range.
extern const char* biosA0Names[iopBiosTableSize];
extern const char* biosB0Names[iopBiosTableSize];
extern const char* biosC0Names[iopBiosTableSize];

// The libraries whose imports the tracer names.
constexpr int iopLibraryCount = 14;
constexpr int iopLibraryMaxFunctions = 64;
struct IopLibraryExports {
    char name[8];  // NUL-padded
    char functions[iopLibraryMaxFunctions][32];  // by the import's function number; empty: unnamed
    u32 count;  // numbers below this are the library's
};
extern const IopLibraryExports iopLibraryExports[iopLibraryCount];

constexpr int iopIntrNameCount = 65;
extern const char* const iopIntrNames[iopIntrNameCount];

// The word that heads a module's import table.
constexpr u32 iopImportTableMagic = 0x41E00000;

// Rebuilds the handler tables; every IOP reset.
void iopBiosInit();
// Table handlers: print, then return to the caller (pc = ra).
void iopBiosPrintf();
void iopBiosPuts();
void iopBiosPutchar();
// The standard-output write: a0 descriptor, a1 buffer, a2 count.
void bios_write();
// The marker of a module's import stub (ADDIU with rt = 0) was executed; pc is past it.
void iopIrxCallTrace();

// printf's text: the guest format at a0, its arguments a1-a3 and then the
// guest stack words from sp + 16; at most 1023 characters and the NUL.
constexpr int iopBiosTextSize = 1024;
void iopBiosFormat(char (&text)[iopBiosTextSize]);
