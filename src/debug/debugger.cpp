/*
 * Tests the EE's program counter and cycle counter against a small slot table, formats guest
 * memory as text lines and writes ranges of it to host files. Both the line formatters and the
 * dumps start from a lookup that can fail, and each turns that failure into its own placeholder: a
 * NULL MEMORY line, question marks or zero bytes. The slot table is the state shared here: the hit
 * test reads it while the machine runs, and the code dump reads it again to mark lines.
 */
#include "debug/debugger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debug/disasm.h"
#include "ee/guest_text.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "iop/iop_memory.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "services/log.h"

DebuggerBreakpoint breakpointTable[debuggerBreakpointSlots];

namespace {

// A count breakpoint matches this many cycles either side of its count.
constexpr u32 countSlack = 10;

// The plain disassembler's line begins with "%08X:\t"; the code dump writes its own address.
constexpr std::size_t plainAddressPrefix = 10;

const char* const codeDumpHeader[] = {
    "----------------------------------",
    "DISASM TEXT DOCUMENT BY KORIM     ",
    "----------------------------------",
};

// The type is tested along with the value, so a cleared slot, whose value is 0, does not mark
// address 0.
bool isExecutionBreakpoint(u32 address) {
    for (const DebuggerBreakpoint& slot : breakpointTable)
        if (slot.type == debuggerBreakExecution && slot.value == address) return true;
    return false;
}

// Turns the writer's result into the 0 or -1 that both dump functions return, after telling the
// user which kind of failure it was.
int reportWriteFailure(int result, const char* path) {
    if (result == hostWriteCannotOpen)
        showMessage("Can't open file '%s' for writing!\n", path);
    else if (result != 0)
        showMessage(_("Writing '%s' failed; the file was left as it was\n"), path);
    return result == 0 ? 0 : -1;
}

}  // namespace

// Filling with zero bytes empties the slots because debuggerBreakEmpty is 0; a different value
// there would break this.
void debuggerClearBreakpoints() { std::memset(breakpointTable, 0, sizeof breakpointTable); }

int debuggerBreakpointHit() {
    const u32 cycle = eeRegisters.cycle;
    for (const DebuggerBreakpoint& slot : breakpointTable) {
        if (slot.type == debuggerBreakExecution && slot.value == eeRegisters.pc) return 1;
        // At cycle 1000 the counts 990 to 1010 match. At cycle 5 the lower bound wraps to
        // 4294967291 while the upper one is 15, so no count can satisfy both.
        if (slot.type == debuggerBreakCount && cycle - countSlack <= slot.value && slot.value <= cycle + countSlack)
            return 1;
    }
    return 0;
}

int debuggerReadByte(u32 address) {
    const u8* host = eeMemHostAddress(address);
    return host ? *host : debuggerUnmapped;
}

bool debuggerReadWord(u32 address, u32* word) { return eeMemReadWords(address, word, 1); }

bool debuggerReadIopWord(u32 address, u32* word) {
    // Gathered in a local, so the caller's word stays untouched when a later byte turns out to be
    // unmapped.
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i) {
        const u32 at = address + i;
        const u8* page = iopPageReadLut[at >> iopPageShift];
        if (!page) return false;
        // The lowest address gives the lowest bits: bytes 78 56 34 12 become 0x12345678.
        value |= static_cast<u32>(page[at & (iopPageSize - 1)]) << (8 * i);
    }
    *word = value;
    return true;
}

namespace {

// The text may be null when mapped is false, so the flag has to be tested before a string is built
// from it. The placeholder takes 30 characters of the buffer.
std::string listLine(u32 address, bool mapped, const char* text) {
    if (mapped) return text;
    char line[48];
    std::snprintf(line, sizeof line, "%8.8lx 00000000: NULL MEMORY", static_cast<unsigned long>(address));
    return line;
}

}  // namespace

std::string debuggerEeListLine(u32 address) {
    u32 word;
    const bool mapped = debuggerReadWord(address, &word);
    return listLine(address, mapped, mapped ? disasmR5900Text(word, address) : nullptr);
}

std::string debuggerIopListLine(u32 address) {
    u32 word;
    const bool mapped = debuggerReadIopWord(address, &word);
    return listLine(address, mapped, mapped ? disasmR3000Text(word, address) : nullptr);
}

std::string memoryViewLine(u32 address) {
    // A full line takes 77 characters: 11 for the address, 48 for the bytes, 1 for the gap after
    // the eighth byte and 17 for the text column.
    char line[96];
    int used = std::snprintf(line, sizeof line, "%08X:  ", address);
    char characters[memoryViewLineBytes + 1];
    for (u32 i = 0; i < memoryViewLineBytes; ++i) {
        const int byte = debuggerReadByte(address + i);
        if (byte == debuggerUnmapped)
            used += std::snprintf(line + used, sizeof line - used, "?? ");
        else
            used += std::snprintf(line + used, sizeof line - used, "%02X ", byte);
        if (i == 7) used += std::snprintf(line + used, sizeof line - used, " ");
        // An unmapped byte is -1 here and fails the lower bound, so it shows as a blank, as
        // control codes and bytes from 0x80 up do.
        characters[i] = byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : ' ';
    }
    characters[memoryViewLineBytes] = '\0';
    std::snprintf(line + used, sizeof line - used, " %s", characters);
    return line;
}

int debuggerDumpMemory(u32 start, u32 end, const char* path) {
    const int result = hostWriteFileWhole(path, [start, end](std::FILE* file) {
        static const u8 zeros[eeMemPageSize] = {};
        // Page by page: a page's bytes are all backed or none is.
        for (u32 at = start; at < end;) {
            // The chunk stops at the page's end or at the range's end, whichever is nearer. A
            // start 0x10 bytes before a page's end first writes 0x10 bytes and then continues on
            // page boundaries.
            const u32 chunk = std::min(end - at, eeMemPageSize - (at & eeMemPageMask));
            const u8* host = eeMemHostAddress(at);
            if (std::fwrite(host ? host : zeros, 1, chunk, file) != chunk) return false;
            at += chunk;
            if (at == 0) break;  // the end of the address space
        }
        return true;
    });
    return reportWriteFailure(result, path);
}

int debuggerDumpCode(u32 start, u32 end, const char* path) {
    const int result = hostWriteFileWhole(path, [start, end](std::FILE* file) {
        bool ok = true;
        for (const char* line : codeDumpHeader) ok = ok && std::fprintf(file, "%s\n", line) > 0;
        if (start > end) return ok;
        // Counted, so that an end at the last word of the address space ends the loop too.
        const u64 words = (static_cast<u64>(end) - start) / 4 + 1;
        for (u64 i = 0; i < words && ok; ++i) {
            const u32 at = start + static_cast<u32>(4 * i);
            const char* mark = isExecutionBreakpoint(at) ? "*" : "";
            u32 word;
            if (debuggerReadWord(at, &word)) {
                const char* text = disasmR5900Text(word, at);
                // The prefix is skipped only when the text is long enough to hold it, so the
                // pointer cannot pass the terminator.
                ok = std::fprintf(file, "%s%08X %08X: %s\n", mark, at, word,
                                  std::strlen(text) >= plainAddressPrefix ? text + plainAddressPrefix : text) > 0;
            } else {
                ok = std::fprintf(file, "%s%08X ????????: NULL MEMORY\n", mark, at) > 0;
            }
        }
        return ok;
    });
    return reportWriteFailure(result, path);
}
