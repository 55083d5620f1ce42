/*
 * Supplies the register names and the formatted write that the plain-style disassemblers share.
 * The name tables are constant and have 32 entries each, so a five-bit register field can index
 * them directly. Text goes into a buffer owned by the caller, and nothing is kept between calls.
 */
#include "debug/disasm_text.h"

#include <cstdarg>
#include <cstdio>

const char* const plainGprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

// Numbers without a name fall back to C0r and the number, so the text still tells which register
// was meant.
const char* const plainCop0Names[32] = {
    "Index",  "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",   "C0r7",
    "BadVaddr", "Count", "EntryHi", "Compare",  "Status",  "Cause",    "EPC",     "PRId",
    "Config", "C0r17",  "C0r18",    "C0r19",    "C0r20",   "C0r21",    "C0r22",   "C0r23",
    "Debug",  "Perf",   "C0r26",    "C0r27",    "TagLo",   "TagHi",    "ErrorPC", "C0r31",
};

const char* const plainFprNames[32] = {
    "f00", "f01", "f02", "f03", "f04", "f05", "f06", "f07", "f08", "f09", "f10", "f11", "f12", "f13", "f14", "f15",
    "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31",
};

const char* const plainFcrNames[32] = {
    "fcr00", "fcr01", "fcr02", "fcr03", "fcr04", "fcr05", "fcr06", "fcr07",
    "fcr08", "fcr09", "fcr10", "fcr11", "fcr12", "fcr13", "fcr14", "fcr15",
    "fcr16", "fcr17", "fcr18", "fcr19", "fcr20", "fcr21", "fcr22", "fcr23",
    "fcr24", "fcr25", "fcr26", "fcr27", "fcr28", "fcr29", "fcr30", "fcr31",
};

const char* const plainVfNames[32] = {
    "vf00", "vf01", "vf02", "vf03", "vf04", "vf05", "vf06", "vf07",
    "vf08", "vf09", "vf10", "vf11", "vf12", "vf13", "vf14", "vf15",
    "vf16", "vf17", "vf18", "vf19", "vf20", "vf21", "vf22", "vf23",
    "vf24", "vf25", "vf26", "vf27", "vf28", "vf29", "vf30", "vf31",
};

// The first 16 entries are the integer registers, the last 16 the control registers, all under one
// number range.
const char* const plainViNames[32] = {
    "vi00",   "vi01",    "vi02",     "vi03",  "vi04", "vi05", "vi06", "vi07",
    "vi08",   "vi09",    "vi10",     "vi11",  "vi12", "vi13", "vi14", "vi15",
    "Status", "MACflag", "ClipFlag", "c2c19", "R",    "I",    "Q",    "c2c23",
    "c2c24",  "c2c25",   "TPC",      "CMSAR0", "FBRST", "VPU-STAT", "c2c30", "CMSAR1",
};

void disasmTextWrite(char* out, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    // The limit is the constant, not the real size of out, so the caller must provide at least
    // disasmTextSize bytes. Longer text is cut, with the terminating zero counted within that
    // size.
    std::vsnprintf(out, disasmTextSize, format, arguments);
    va_end(arguments);
}
