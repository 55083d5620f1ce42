// Until the disassemblers land: the required prefix followed by the raw word.
#include "debug/disasm.h"

#include <cstdio>

namespace {
char traceBuffer[1024];
char textBuffer[1024];

const char* traceWord(u32 code, u32 pc) {
    std::snprintf(traceBuffer, sizeof traceBuffer, "%8.8x %8.8x: .word 0x%8.8x", pc, code, code);
    return traceBuffer;
}
}  // namespace

const char* disasmR5900Trace(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmR3000Trace(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmVU0Upper(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmVU0Lower(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmVU1Upper(u32 code, u32 pc) { return traceWord(code, pc); }
const char* disasmVU1Lower(u32 code, u32 pc) { return traceWord(code, pc); }

const char* disasmR5900Text(u32 code, u32 pc) {
    std::snprintf(textBuffer, sizeof textBuffer, "%08X:\t.word 0x%8.8x", pc, code);
    return textBuffer;
}
