// The frame every trace-style disassembler shares (EE, IOP, VU0, VU1): one
// static line, built as a prefix and then one piece after another.
#pragma once

#include "types.h"

constexpr int disasmTraceBufferSize = 1024;

// The one result text of every trace-style family; each call rewrites it.
extern char disasmTraceBuffer[disasmTraceBufferSize];

// Register names, indexed by the 5-bit (or, for the components, 2-bit) number.
extern const char* const traceGprNames[32];
extern const char* const traceEeCop0Names[32];
extern const char* const traceFprNames[32];
extern const char* const traceFcrNames[32];
extern const char* const traceVfNames[32];
extern const char* const traceViNames[32];
extern const char* const traceComponentNames[4];

// The shape of every trace table entry: (word, address) -> disasmTraceBuffer.
using disasmTraceHandler = const char* (*)(u32 word, u32 address);

// The entry of every empty slot, in the EE, IOP and VU trace tables alike.
const char* disasmR5900Trace_Unknown(u32 word, u32 address);
const char* disasmR3000Trace_Unknown(u32 word, u32 address);

// Starts a line: "%8.8x %8.8x:" of address and word, then the mnemonic piece.
void disasmTraceStart(u32 word, u32 address, const char* mnemonic);
// Starts a line with the prefix alone, for families whose mnemonic column
// differs (the VU1 trace's is wider).
void disasmTracePrefix(u32 word, u32 address);
// Appends one piece at the end of the line. Pieces that would not fit are cut
// at the buffer's end, so no family can write past it.
void disasmTraceAppend(const char* format, ...) __attribute__((format(printf, 1, 2)));
