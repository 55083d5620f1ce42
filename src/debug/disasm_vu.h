// The VU micro trace disassembler's decode tables: one set per unit, with the
// same slot contents; the handlers of a set read that unit's registers and
// print in its style.
#pragma once

#include <array>

#include "debug/disasm_trace.h"

struct disasmVUTableSet {
    std::array<disasmTraceHandler, 128> lower;                  // bits 25-31
    std::array<disasmTraceHandler, 64> lowerOp;                 // bits 0-5, from lower 0x40
    std::array<std::array<disasmTraceHandler, 32>, 4> lowerSpecial;  // bits 6-10, from lower-OP 0x3C-0x3F
    std::array<disasmTraceHandler, 64> upper;                   // bits 0-5
    std::array<std::array<disasmTraceHandler, 32>, 4> upperSpecial;  // bits 6-10, from upper 0x3C-0x3F
};

extern const disasmVUTableSet disasmVU0Tables;
extern const disasmVUTableSet disasmVU1Tables;
