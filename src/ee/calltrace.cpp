/*
 * Logs guest calls and returns by symbol name while varLog bit 30 is set. A call is logged only if
 * a symbol lies exactly at its target; the caller is named by the nearest symbol below it.
 */
#include "ee/calltrace.h"

#include <cstring>

#include "debug/symbols.h"
#include "ee/guest_text.h"
#include "ee/registers.h"
#include "services/log.h"

namespace {
constexpr int symbolLogBit = 30;

bool callTraceOn() { return varLog & (1u << symbolLogBit); }
}  // namespace

void cpuTraceCall(u32 target, u32 caller) {
    if (!callTraceOn()) return;
    const char* name = disasmFindSymbol(target);
    if (!name) return;
    if (const char* callerName = disasmFindSymbolBelow(caller))
        consolePrintf("Func %8.8x: %s (called by %8.8x: %s)\n", target, name, caller, callerName);
    else
        consolePrintf("Func %8.8x: %s (called by %x)\n", target, name, caller);
    if (std::strcmp(name, "printf") == 0 || std::strcmp(name, "printk") == 0) {
        char text[consoleBufferSize];
        // GPR 4 is a0, the first argument: the format string is printed as it stands, its % fields
        // unexpanded.
        if (eeMemReadText(eeRegisters.GPR[4].UL[0], text, sizeof text)) consolePrintf("%s\n", text);
    }
}

void cpuTraceReturn(u32 caller) {
    if (!callTraceOn()) return;
    if (const char* name = disasmFindSymbolBelow(caller))
        consolePrintf("Return       : %s, v0=%8.8x\n", name, eeRegisters.GPR[2].UL[0]);
}
