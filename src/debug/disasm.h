// Disassemblers: trace style (with register values) and plain style.
#pragma once

#include "types.h"

const char* disasmR5900Trace(u32 code, u32 pc);
const char* disasmR5900Text(u32 code, u32 pc);
const char* disasmR3000Trace(u32 code, u32 pc);
const char* disasmVU0Upper(u32 code, u32 pc);
const char* disasmVU0Lower(u32 code, u32 pc);
const char* disasmVU1Upper(u32 code, u32 pc);
const char* disasmVU1Lower(u32 code, u32 pc);
