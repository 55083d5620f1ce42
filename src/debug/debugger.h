// The local debugger's machine side: its breakpoints, its views of guest
// memory, the lines of its lists and its dump files. The windows that show
// them are the front end's (frontend/debugger_dialogs.h).
//
// Looking at memory changes nothing in the machine: every view reads through
// the page tables alone, byte by byte, so a word at a page's end takes each
// byte from its own page; an address without host memory behind it (an
// unmapped page or an I/O page of the EE) reads as unmapped, no device or
// plug-in handler runs and no guest exception is raised.
#pragma once

#include <string>

#include "types.h"

// The breakpoint slots: the dialogs set slot 0 (execution) and slot 1
// (count); every slot is tested.
constexpr int debuggerBreakpointSlots = 8;
enum DebuggerBreakpointType : u32 {
    debuggerBreakEmpty = 0,
    debuggerBreakExecution = 1,  // value: an EE address
    debuggerBreakCount = 2,      // value: an EE cycle count
};
struct DebuggerBreakpoint {
    u32 type;
    u32 value;
};
extern DebuggerBreakpoint breakpointTable[debuggerBreakpointSlots];

void debuggerClearBreakpoints();
// 1 when the EE's state matches a slot: an execution slot at the pc, or a
// count slot within 10 cycles of the cycle counter (the bounds are taken
// modulo 2^32, so within 10 cycles of 0 or of 2^32 nothing matches); else 0.
int debuggerBreakpointHit();

// One EE byte (0 to 255), or debuggerUnmapped.
constexpr int debuggerUnmapped = -1;
int debuggerReadByte(u32 address);
// A little-endian word of the EE or the IOP; false when any byte is unmapped.
bool debuggerReadWord(u32 address, u32* word);
bool debuggerReadIopWord(u32 address, u32* word);

// The instruction lists: lines per list and the line of one word.
constexpr int debuggerEeListWords = 29;
constexpr int debuggerIopListWords = 11;
std::string debuggerEeListLine(u32 address);
std::string debuggerIopListLine(u32 address);

// The memory view: lines of 16 bytes from an address.
constexpr int memoryViewLines = 21;
constexpr int memoryViewLineBytes = 16;
std::string memoryViewLine(u32 address);

// The dump files, written whole or not at all; a file that cannot be written
// is reported in a message box. 0 when written, -1 otherwise.
// The raw bytes from start while below end (unmapped bytes as 0).
int debuggerDumpMemory(u32 start, u32 end, const char* path);
// Three header lines, then one line per word from start up to and including
// end, each ending in a line feed.
int debuggerDumpCode(u32 start, u32 end, const char* path);
