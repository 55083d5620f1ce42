// Until the vector-unit disassemblers land: the required prefix followed by the raw word.
#include "debug/disasm.h"

#include <cstdio>

#include "debug/disasm_trace.h"

namespace {
const char* traceWord(u32 code, u32 pc) {
    std::snprintf(disasmTraceBuffer, sizeof disasmTraceBuffer, "%8.8x %8.8x: .word 0x%8.8x", pc, code, code);
    return disasmTraceBuffer;
}
}  // namespace

const char* disasmVU0Upper(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmVU0Lower(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmVU1Upper(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmVU1Lower(u32 code, u32 pc) { return traceWord(code, pc); }
