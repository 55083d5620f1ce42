// What the plain-style disassemblers share: register names and the text writer.
#pragma once

#include "debug/disasm.h"
#include "types.h"

extern const char* const plainGprNames[32];
extern const char* const plainCop0Names[32];
extern const char* const plainFprNames[32];
extern const char* const plainFcrNames[32];
extern const char* const plainVfNames[32];
extern const char* const plainViNames[32];

// Writes one instruction text of at most disasmTextSize characters.
void disasmTextWrite(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The VU0 macro operations of COP2 (every rs from 16 up).
void disasmR5900TextMacro(char* out);
