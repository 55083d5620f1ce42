/*
 * Builds trace lines piece by piece in one static buffer. Writing the prefix moves the write
 * position back to the start, and each append then formats at that position and advances it.
 * Buffer and position are shared by the callers, so a line must be finished and read before
 * another begins, and two threads must not trace at once.
 */
#include "debug/disasm_trace.h"

#include <cstdarg>
#include <cstdio>

char disasmTraceBuffer[disasmTraceBufferSize];

namespace {
int traceLength;  // where the next piece goes
}  // namespace

const char* const traceGprNames[32] = {
    "r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

const char* const traceEeCop0Names[32] = {
    "Index",    "Random",   "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",  "*RES*",
    "BadVAddr", "Count",    "EntryHi",  "Compare",  "Status",  "Cause",    "ExceptPC", "PRevID",
    "Config",   "LLAddr",   "WatchLo",  "WatchHi",  "*RES*",   "*RES*",    "*RES*",  "Debug",
    "DEPC",     "PerfCnt",  "ErrCtl",   "CacheErr", "TagLo",   "TagHi",    "ErrorEPC", "DESAVE",
};

const char* const traceFprNames[32] = {
    "FPR0",  "FPR1",  "FPR2",  "FPR3",  "FPR4",  "FPR5",  "FPR6",  "FPR7",
    "FPR8",  "FPR9",  "FPR10", "FPR11", "FPR12", "FPR13", "FPR14", "FPR15",
    "FPR16", "FPR17", "FPR18", "FPR19", "FPR20", "FPR21", "FPR22", "FPR23",
    "FPR24", "FPR25", "FPR26", "FPR27", "FPR28", "FPR29", "FPR30", "FPR31",
};

const char* const traceFcrNames[32] = {
    "FRevID", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "FStatus",
};

const char* const traceVfNames[32] = {
    "VF00", "VF01", "VF02", "VF03", "VF04", "VF05", "VF06", "VF07",
    "VF08", "VF09", "VF10", "VF11", "VF12", "VF13", "VF14", "VF15",
    "VF16", "VF17", "VF18", "VF19", "VF20", "VF21", "VF22", "VF23",
    "VF24", "VF25", "VF26", "VF27", "VF28", "VF29", "VF30", "VF31",
};

const char* const traceViNames[32] = {
    "VI00",   "VI01", "VI02", "VI03",  "VI04",  "VI05",  "VI06", "VI07",
    "VI08",   "VI09", "VI10", "VI11",  "VI12",  "VI13",  "VI14", "VI15",
    "Status", "MAC",  "Clip", "*RES*", "R",     "I",     "Q",    "*RES*",
    "*RES*",  "*RES*", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "*RES*", "CMSAR1",
};

const char* const traceComponentNames[4] = {"x", "y", "z", "w"};

void disasmTraceAppend(const char* format, ...) {
    const int room = disasmTraceBufferSize - traceLength;
    // With one byte left there is room only for the terminating zero, so further pieces are
    // dropped.
    if (room <= 1) return;
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(disasmTraceBuffer + traceLength, room, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had, not what was stored. With room
    // for 10 and a piece of 25 characters, 9 are stored and the position moves by 9. A negative
    // result, meaning an error, leaves it unchanged.
    if (written > 0) traceLength += written < room ? written : room - 1;
}

void disasmTracePrefix(u32 word, u32 address) {
    // Without this reset the new line would be appended to the previous one.
    traceLength = 0;
    disasmTraceAppend("%8.8x %8.8x:", address, word);
}

void disasmTraceStart(u32 word, u32 address, const char* mnemonic) {
    disasmTracePrefix(word, address);
    // Pads short mnemonics to seven columns but never cuts longer ones, so "*** Bad OP ***"
    // appears whole.
    disasmTraceAppend(" %-7s,", mnemonic);
}

const char* disasmR5900Trace_Unknown(u32 word, u32 address) {
    disasmTraceStart(word, address, "*** Bad OP ***");
    return disasmTraceBuffer;
}
