// Disassemblers: trace style (with register values) and plain style.
#pragma once

#include <array>

#include "types.h"

// Trace style: "%8.8x %8.8x:" of pc and code, the upper-case mnemonic and each
// operand with its register's current value. The text is the one static line
// every trace-style call shares; the next call of any of them overwrites it.
const char* disasmR5900Trace(u32 code, u32 pc);
const char* disasmR3000Trace(u32 code, u32 pc);
const char* disasmVU0Upper(u32 code, u32 pc);
const char* disasmVU0Lower(u32 code, u32 pc);
const char* disasmVU1Upper(u32 code, u32 pc);
const char* disasmVU1Lower(u32 code, u32 pc);

// Plain style: "%08X:\t" of pc and the lower-case assembler text, in a static
// line of each family that its next call overwrites. The processor's
// instruction-word field is borrowed and given back as it was.
const char* disasmR5900Text(u32 code, u32 pc);
const char* disasmR3000Text(u32 code, u32 pc);

// The plain-style EE frame, for callers that walk the root table themselves
// (the Dump code file): set disasmEePc, store the word into eeRegisters.code
// and call disasmR5900TextRoot[word >> 26] with a text of at least
// disasmTextSize characters.
constexpr int disasmTextSize = 256;
using disasmTextHandler = void (*)(char* out);
extern u32 disasmEePc;
extern const std::array<disasmTextHandler, 64> disasmR5900TextRoot;

// The dest mask of the current EE instruction word as letters in the order
// x, y, z, w ("" for none); valid until the next call.
const char* disasmR5900TextDest();
// Target texts of the current EE instruction word at disasmEePc: "0x%08X",
// then a blank and the symbol name when the symbol table knows the address.
const char* disasmR5900TextJumpTarget();
const char* disasmR5900TextBranchTarget();
