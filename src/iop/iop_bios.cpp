/*
 * Prints on the host console what guest programs write through the earlier console's BIOS or
 * through IOP modules, and names those calls for the trace. The branch test in iop.cpp looks a
 * vector call up in the handler and name tables, while iopIrxCallTrace recognises an import stub
 * by searching backwards from pc. Both paths share the printing code, which takes its arguments
 * from iopRegs.GPR and copies guest text into host strings before formatting it. A handler ends by
 * loading pc from ra, so the guest continues in its caller; a caller that wants the guest's own
 * routine to run must put pc back.
 */
#include "iop/iop_bios.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "iop/iop.h"
#include "iop/iop_memory.h"
#include "services/config.h"
#include "services/log.h"

// The branch test indexes these tables with the low byte of GPR[9], so each needs at least 256
// entries. A null handler means the call is not served and the guest's own BIOS code runs.
IopBiosHandler biosA0Handlers[iopBiosTableSize];
IopBiosHandler biosB0Handlers[iopBiosTableSize];
IopBiosHandler biosC0Handlers[iopBiosTableSize];
// An entry past the last named number stays null, and the branch test prints an empty name for it.
const char* biosA0Names[iopBiosTableSize];
const char* biosB0Names[iopBiosTableSize];
const char* biosC0Names[iopBiosTableSize];

namespace {

using ulong = unsigned long;

// The same bit and channel as the BIOS trace of the branch test in iop.cpp, so both kinds of line
// are switched together and land in one log.
constexpr u32 biosTraceBit = 23;
constexpr u16 biosTraceChannel = 0;

// Register numbers of the calling convention.
constexpr int regV0 = 2, regA0 = 4, regA1 = 5, regA2 = 6, regA3 = 7, regSp = 29, regRa = 31;
u32& reg(int n) { return iopRegs.GPR[n]; }

// Output of the IOP's programs is red on the console.
#define IOP_RED "\033[31m"
#define IOP_PLAIN "\033[0m"

// --- the name tables of the earlier console's BIOS ---

struct BiosName {
    u8 number;
    const char* name;
};

constexpr BiosName a0Named[] = {
    {0x00, "open"}, {0x01, "lseek"}, {0x02, "read"}, {0x03, "write"}, {0x04, "close"}, {0x05, "ioctl"},
    {0x06, "exit"}, {0x08, "getc"}, {0x09, "putc"}, {0x0A, "todigit"}, {0x0B, "atof"}, {0x0C, "strtoul"},
    {0x0D, "strtol"}, {0x0E, "abs"}, {0x0F, "labs"}, {0x10, "atoi"}, {0x11, "atol"}, {0x12, "atob"},
    {0x13, "setjmp"}, {0x14, "longjmp"}, {0x15, "strcat"}, {0x16, "strncat"}, {0x17, "strcmp"},
    {0x18, "strncmp"}, {0x19, "strcpy"}, {0x1A, "strncpy"}, {0x1B, "strlen"}, {0x1C, "index"},
    {0x1D, "rindex"}, {0x1E, "strchr"}, {0x1F, "strrchr"}, {0x20, "strpbrk"}, {0x21, "strspn"},
    {0x22, "strcspn"}, {0x23, "strtok"}, {0x24, "strstr"}, {0x25, "toupper"}, {0x26, "tolower"},
    {0x27, "bcopy"}, {0x28, "bzero"}, {0x29, "bcmp"}, {0x2A, "memcpy"}, {0x2B, "memset"}, {0x2C, "memmove"},
    {0x2D, "memcmp"}, {0x2E, "memchr"}, {0x2F, "rand"}, {0x30, "srand"}, {0x31, "qsort"}, {0x32, "strtod"},
    {0x33, "malloc"}, {0x34, "free"}, {0x35, "lsearch"}, {0x36, "bsearch"}, {0x37, "calloc"},
    {0x38, "realloc"}, {0x39, "InitHeap"}, {0x3A, "_exit"}, {0x3B, "getchar"}, {0x3C, "putchar"},
    {0x3D, "gets"}, {0x3E, "puts"}, {0x3F, "printf"}, {0x41, "LoadTest"}, {0x42, "Load"}, {0x43, "Exec"},
    {0x44, "FlushCache"}, {0x45, "InstallInterruptHandler"}, {0x46, "GPU_dw"}, {0x47, "mem2vram"},
    {0x48, "SendGPUStatus"}, {0x49, "GPU_cw"}, {0x4A, "GPU_cwb"}, {0x4B, "SendPackets"},
    {0x4D, "GetGPUStatus"}, {0x4E, "GPU_sync"}, {0x51, "LoadExec"}, {0x52, "GetSysSp"},
    {0x54, "_96_init()"}, {0x55, "_bu_init()"}, {0x56, "_96_remove()"}, {0x5B, "dev_tty_init"},
    {0x5C, "dev_tty_open"}, {0x5E, "dev_tty_ioctl"}, {0x5F, "dev_cd_open"}, {0x60, "dev_cd_read"},
    {0x61, "dev_cd_close"}, {0x62, "dev_cd_firstfile"}, {0x63, "dev_cd_nextfile"}, {0x64, "dev_cd_chdir"},
    {0x65, "dev_card_open"}, {0x66, "dev_card_read"}, {0x67, "dev_card_write"}, {0x68, "dev_card_close"},
    {0x69, "dev_card_firstfile"}, {0x6A, "dev_card_nextfile"}, {0x6B, "dev_card_erase"},
    {0x6C, "dev_card_undelete"}, {0x6D, "dev_card_format"}, {0x6E, "dev_card_rename"},
    {0x6F, "dev_card_6f"}, {0x70, "_bu_init"}, {0x71, "_96_init"}, {0x72, "_96_remove"},
    {0x78, "_96_CdSeekL"}, {0x7C, "_96_CdGetStatus"}, {0x7E, "_96_CdRead"}, {0x85, "_96_CdStop"},
    {0x96, "AddCDROMDevice"}, {0x97, "AddMemCardDevide"}, {0x98, "DisableKernelIORedirection"},
    {0x99, "EnableKernelIORedirection"}, {0x9C, "SetConf"}, {0x9D, "GetConf"}, {0x9F, "SetMem"},
    {0xA0, "_boot"}, {0xA1, "SystemError"}, {0xA2, "EnqueueCdIntr"}, {0xA3, "DequeueCdIntr"},
    {0xA5, "ReadSector"}, {0xA6, "get_cd_status"}, {0xA7, "bufs_cb_0"}, {0xA8, "bufs_cb_1"},
    {0xA9, "bufs_cb_2"}, {0xAA, "bufs_cb_3"}, {0xAB, "_card_info"}, {0xAC, "_card_load"},
    {0xAD, "_card_auto"}, {0xAE, "bufs_cd_4"}, {0xB2, "do_a_long_jmp"}, {0xB4, "?? sub_function"},
};

constexpr BiosName b0Named[] = {
    {0x00, "SysMalloc"}, {0x07, "DeliverEvent"}, {0x08, "OpenEvent"}, {0x09, "CloseEvent"},
    {0x0A, "WaitEvent"}, {0x0B, "TestEvent"}, {0x0C, "EnableEvent"}, {0x0D, "DisableEvent"},
    {0x0E, "OpenTh"}, {0x0F, "CloseTh"}, {0x10, "ChangeTh"}, {0x12, "InitPAD"}, {0x13, "StartPAD"},
    {0x14, "StopPAD"}, {0x15, "PAD_init"}, {0x16, "PAD_dr"}, {0x17, "ReturnFromExecption"},
    {0x18, "ResetEntryInt"}, {0x19, "HookEntryInt"}, {0x20, "UnDeliverEvent"}, {0x32, "open"},
    {0x33, "lseek"}, {0x34, "read"}, {0x35, "write"}, {0x36, "close"}, {0x37, "ioctl"}, {0x38, "exit"},
    {0x3A, "getc"}, {0x3B, "putc"}, {0x3C, "getchar"}, {0x3D, "putchar"}, {0x3E, "gets"}, {0x3F, "puts"},
    {0x40, "cd"}, {0x41, "format"}, {0x42, "firstfile"}, {0x43, "nextfile"}, {0x44, "rename"},
    {0x45, "delete"}, {0x46, "undelete"}, {0x47, "AddDevice"}, {0x48, "RemoteDevice"},
    {0x49, "PrintInstalledDevices"}, {0x4A, "InitCARD"}, {0x4B, "StartCARD"}, {0x4C, "StopCARD"},
    {0x4E, "_card_write"}, {0x4F, "_card_read"}, {0x50, "_new_card"}, {0x51, "Krom2RawAdd"},
    {0x54, "_get_errno"}, {0x55, "_get_error"}, {0x56, "GetC0Table"}, {0x57, "GetB0Table"},
    {0x58, "_card_chan"}, {0x5B, "ChangeClearPAD"}, {0x5C, "_card_status"}, {0x5D, "_card_wait"},
};

constexpr BiosName c0Named[] = {
    {0x00, "InitRCnt"}, {0x01, "InitException"}, {0x02, "SysEnqIntRP"}, {0x03, "SysDeqIntRP"},
    {0x04, "get_free_EvCB_slot"}, {0x05, "get_free_TCB_slot"}, {0x06, "ExceptionHandler"},
    {0x07, "InstallExeptionHandler"}, {0x08, "SysInitMemory"}, {0x09, "SysInitKMem"},
    {0x0A, "ChangeClearRCnt"}, {0x0B, "SystemError"}, {0x0C, "InitDefInt"}, {0x12, "InstallDevices"},
    {0x13, "FlushStfInOutPut"}, {0x15, "_cdevinput"}, {0x16, "_cdevscan"}, {0x17, "_circgetc"},
    {0x18, "_circputc"}, {0x19, "ioabort"}, {0x1B, "KernelRedirect"}, {0x1C, "PatchAOTable"},
};

// The names of the unnamed numbers up to the last named one: sys_a0_07 and so on.
char generatedNames[3][iopBiosTableSize][sizeof "sys_a0_ff"];

// Gives each number up to the last named one a generated name, then lets the known names replace
// theirs. The generated text must outlive the call because the table keeps pointers into it.
// Number 0x07 of A0, for example, is not in the list and stays "sys_a0_07".
template <std::size_t n>
void fillNames(const char* (&table)[iopBiosTableSize], char (&generated)[iopBiosTableSize][sizeof "sys_a0_ff"],
               const BiosName (&named)[n], const char* vector) {
    // The last entry is taken as the highest number, so a new name must be inserted in ascending
    // order; a higher number placed earlier would leave unnamed numbers below it null.
    const u32 last = named[n - 1].number;
    for (u32 i = 0; i <= last; ++i) {
        std::snprintf(generated[i], sizeof generated[i], "sys_%s_%02x", vector, i);
        table[i] = generated[i];
    }
    for (const BiosName& entry : named) table[entry.number] = entry.name;
}

// Runs during static initialisation, so the names are ready before any reset; iopBiosInit touches
// the handlers alone.
const bool namesFilled = [] {
    fillNames(biosA0Names, generatedNames[0], a0Named, "a0");
    fillNames(biosB0Names, generatedNames[1], b0Named, "b0");
    fillNames(biosC0Names, generatedNames[2], c0Named, "c0");
    return true;
}();

// --- guest memory, through the read table ---

// A guest byte, or false where no page is mapped.
bool guestByte(u32 address, u8& value) {
    // The upper address bits choose the page and the lower ones the offset in it. The pointer must
    // be tested before use, since an unmapped page has none.
    const u8* page = iopPageReadLut[address >> iopPageShift];
    if (!page) return false;
    value = page[address & (iopPageSize - 1)];
    return true;
}

u32 guestWord(u32 address) { return iopMemTableRead32(address); }

// Strings the guest hands over are read byte by byte, each through its own
// page, and never further than limit characters.
constexpr std::size_t guestStringLimit = iopBiosTextSize - 1;
// Appended to the text read so far, so a bad guest pointer shows up in the output instead of
// stopping it.
constexpr const char* unmappedMark = "<unmapped>";
constexpr const char* unterminatedMark = "<...>";

// Copies a guest string up to its NUL. The terminator is tested before the limit, so a string of
// exactly limit characters comes back whole and one character more earns the cut-off mark. The
// marks come on top of limit, so the result can be longer than it.
std::string guestString(u32 address, std::size_t limit = guestStringLimit) {
    std::string text;
    for (std::size_t i = 0;; ++i) {
        u8 c;
        if (!guestByte(address + static_cast<u32>(i), c)) return text + unmappedMark;
        if (c == 0) return text;
        if (i == limit) return text + unterminatedMark;
        text += static_cast<char>(c);
    }
}

// A NUL-padded name of n guest bytes; an unmapped byte ends it, with the mark when asked.
std::string guestName(u32 address, u32 n, bool markUnmapped) {
    std::string text;
    for (u32 i = 0; i < n; ++i) {
        u8 c;
        // The bytes read before the gap are kept in both cases.
        if (!guestByte(address + i, c)) return markUnmapped ? text + unmappedMark : text;
        if (c == 0) break;
        text += static_cast<char>(c);
    }
    return text;
}

// printf's argument row lives in RAM at sp, wrapping inside the 2 MB.
constexpr u32 ramMask = iopRamSize - 1;
// Builds the word byte by byte, lowest address first, so an unaligned address or one that wraps at
// the end of RAM works too: bytes 78 56 34 12 give 0x12345678. The mask also drops the segment
// bits of the guest address.
u32 ramWord(u32 address) {
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i) value |= u32{iopRam[(address + i) & ramMask]} << (8 * i);
    return value;
}
void setRamWord(u32 address, u32 value) {
    for (u32 i = 0; i < 4; ++i) iopRam[(address + i) & ramMask] = static_cast<u8>(value >> (8 * i));
}

// Starts a trace line with pc and cycle; the caller checks tracing() first and writes the rest of
// the line, newline included.
void traceHead() {
    logChannel = biosTraceChannel;
    logCpu = 'I';
    logPrintf("%8.8lx %8.8lx: ", static_cast<ulong>(iopRegs.pc), static_cast<ulong>(iopRegs.cycle));
}
bool tracing() { return (varLog & (1u << biosTraceBit)) != 0; }

// --- printf ---

// A text buffer that only ever grows by what fits.
struct Text {
    // The referenced buffer belongs to the caller. length leaves out the NUL and stays at or below
    // iopBiosTextSize - 1, which both methods rely on for the terminator's place.
    char (&buffer)[iopBiosTextSize];
    int length = 0;
    // A character that no longer fits is dropped, but the NUL is written again either way.
    void put(char c) {
        if (length < iopBiosTextSize - 1) buffer[length++] = c;
        buffer[length] = 0;
    }
    template <typename... Args>
    void format(const char* spec, Args... args) {
        // Counts the place of the NUL too, so it is at least 1 even when the text is full.
        const int room = iopBiosTextSize - length;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int n = std::snprintf(buffer + length, static_cast<std::size_t>(room), spec, args...);
#pragma GCC diagnostic pop
        // snprintf returns the length the full text would have had, so a cut result must be
        // counted as room - 1. With room 10 and a result of 25, length grows by 9. An error result
        // is negative and leaves length alone.
        if (n > 0) length += n < room ? n : room - 1;
    }
};

// Widths and precisions beyond the text could never be seen whole.
constexpr u32 maxFieldSize = iopBiosTextSize - 1;
// A format longer than this is not read further.
constexpr u32 maxFormatLength = 4 * iopBiosTextSize;

// The characters iopBiosFormat gathers between '%' and the conversion. hostSpec subtracts '0' from
// whatever is neither 'l' nor '.', so adding a character here means handling it there as well.
bool collected(u8 c) { return c == '.' || c == 'l' || (c >= '0' && c <= '9'); }

// One conversion's specification as the host formatter gets it: the guest's
// zero flag, width and precision (clamped), no length modifier, and the host
// conversion character.
std::string hostSpec(const std::string& guest, char conversion) {
    // For example, "08l" with 'x' becomes "%08x", and "10.3" with 'd' becomes "%10.3d": the 0 in
    // 10 follows a width digit, so it counts as part of the width and not as the zero flag.
    bool zero = false, dot = false;
    u32 width = 0, precision = 0;
    bool widthSeen = false;
    for (char c : guest) {
        // Integer arguments are passed as 32-bit values, so a host long, which may be wider, must
        // not be asked for.
        if (c == 'l') continue;
        if (c == '.') {
            if (dot) break;  // a second point ends the conversion's numbers
            dot = true;
        } else if (dot) {
            precision = precision * 10 + static_cast<u32>(c - '0');
            // Clamping after each digit, not at the end, keeps the multiplication from overflowing
            // on a long run of digits.
            if (precision > maxFieldSize) precision = maxFieldSize;
        } else if (c == '0' && !widthSeen) {
            zero = true;
        } else {
            widthSeen = true;
            width = width * 10 + static_cast<u32>(c - '0');
            if (width > maxFieldSize) width = maxFieldSize;
        }
    }
    std::string spec = "%";
    if (zero) spec += '0';
    if (widthSeen) spec += std::to_string(width);
    // A point without digits gives ".0", which means the same to the host formatter as the bare
    // point.
    if (dot) spec += "." + std::to_string(precision);
    spec += conversion;
    return spec;
}

}  // namespace

namespace {

struct NamedFunction {
    u32 number;
    const char* name;
};

// Copies at most size - 1 characters and writes no NUL, so the target must already be zeroed.
constexpr void copyName(char* out, std::size_t size, const char* name) {
    for (std::size_t i = 0; i + 1 < size && name[i]; ++i) out[i] = name[i];
}

// Builds one library's entry at compile time. Functions not listed keep an empty name, which
// functionName reports as "unknown"; a function number outside the array would fail to compile.
constexpr IopLibraryExports exportsOf(const char* name, u32 count, std::initializer_list<NamedFunction> named = {}) {
    IopLibraryExports exports{};
    // The size is overstated by one to cancel the place copyName keeps for a NUL, so "loadcore"
    // keeps its last letter. Readers of the field must therefore bound their comparison by its
    // size.
    copyName(exports.name, sizeof exports.name + 1, name);  // eight letters fill the field, without a NUL
    for (const NamedFunction& f : named) copyName(exports.functions[f.number], sizeof exports.functions[0], f.name);
    exports.count = count;
    return exports;
}

}  // namespace

// Only the functions the tracer acts on are named; the others trace as "unknown".
constexpr IopLibraryExports iopLibraryExports[iopLibraryCount] = {
    exportsOf("sysmem", 16, {{14, "Kprintf"}}),
    exportsOf("loadcore", 25, {{6, "RegisterLibraryEntries"}}),
    exportsOf("excepman", 9),
    exportsOf("intrman", 32, {{4, "RegisterIntrHandler"}}),
    exportsOf("ssbusc", 18),
    exportsOf("dmacman", 36),
    exportsOf("timrman", 17),
    exportsOf("sysclib", 43, {{22, "strcmp"}, {30, "strncpy"}}),
    exportsOf("heaplib", 18),
    exportsOf("stdio", 5),
    exportsOf("sifman", 36),
    exportsOf("sifcmd", 32, {{17, "sceSifRegisterRpc"}}),
    exportsOf("cdvdman", 62),
    exportsOf("sio2man", 26),
};

// Indexed by the interrupt number a module registers a handler for. The names ending in a hex
// number carry their own index, such as INT_1A at 26, which helps to check that nothing has
// shifted.
const char* const iopIntrNames[iopIntrNameCount] = {
    "INT_VBLANK",  "INT_GM",       "INT_CDROM",    "INT_DMA",      "INT_RTC0",     "INT_RTC1",
    "INT_RTC2",    "INT_SIO0",     "INT_SIO1",     "INT_SPU",      "INT_PIO",      "INT_EVBLANK",
    "INT_DVD",     "INT_PCMCIA",   "INT_RTC3",     "INT_RTC4",     "INT_RTC5",     "INT_SIO2",
    "INT_HTR0",    "INT_HTR1",     "INT_HTR2",     "INT_HTR3",     "INT_USB",      "INT_EXTR",
    "INT_FWRE",    "INT_FDMA",     "INT_1A",       "INT_1B",       "INT_1C",       "INT_1D",
    "INT_1E",      "INT_1F",       "INT_dmaMDECi", "INT_dmaMDECo", "INT_dmaGPU",   "INT_dmaCD",
    "INT_dmaSPU",  "INT_dmaPIO",   "INT_dmaOTC",   "INT_dmaBERR",  "INT_dmaSPU2",  "INT_dma8",
    "INT_dmaSIF0", "INT_dmaSIF1",  "INT_dmaSIO2i", "INT_dmaSIO2o", "INT_2E",       "INT_2F",
    "INT_30",      "INT_31",       "INT_32",       "INT_33",       "INT_34",       "INT_35",
    "INT_36",      "INT_37",       "INT_38",       "INT_39",       "INT_3A",       "INT_3B",
    "INT_3C",      "INT_3D",       "INT_3E",       "INT_3F",       "INT_MAX",
};

// Called on every reset of the IOP. It clears the tables first, so that nothing but the entries
// set below survives a reset.
void iopBiosInit() {
    std::memset(biosA0Handlers, 0, sizeof biosA0Handlers);
    std::memset(biosB0Handlers, 0, sizeof biosB0Handlers);
    std::memset(biosC0Handlers, 0, sizeof biosC0Handlers);
    biosA0Handlers[0x3E] = iopBiosPuts;
    biosA0Handlers[0x3F] = iopBiosPrintf;
    biosB0Handlers[0x3D] = iopBiosPutchar;
    biosB0Handlers[0x3F] = iopBiosPuts;
}

void iopBiosPutchar() {
    consolePrintf("%c", static_cast<char>(reg(regA0) & 0xFF));
    // Continuing at ra skips the BIOS routine behind the vector, which would otherwise handle the
    // character as well.
    iopRegs.pc = reg(regRa);
}

void iopBiosPuts() {
    // Guest text is passed as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    consolePrintf("%s", guestString(reg(regA0)).c_str());
    iopRegs.pc = reg(regRa);
}

// Formats the guest's printf call into buffer: a0 holds the format, and the arguments follow in a1
// to a3 and then on the stack. Text beyond the buffer is cut off, and guest RAM is left as it was
// found.
void iopBiosFormat(char (&buffer)[iopBiosTextSize]) {
    // The register arguments go below the stack ones, so that all lie in one row from sp + 4.
    const u32 sp = reg(regSp);
    // The four words at sp are borrowed for the register arguments, so their contents are kept for
    // the end of the function.
    u32 saved[4];
    for (u32 i = 0; i < 4; ++i) {
        saved[i] = ramWord(sp + 4 * i);
        setRamWord(sp + 4 * i, reg(regA0 + static_cast<int>(i)));
    }
    // The word at sp is a0, the format itself. The first argument is thus a1 at sp + 4, a3 lies at
    // sp + 12, and the fourth comes from the caller's stack at sp + 16 without a special case.
    u32 argument = sp + 4;
    // Takes one word per call, so a conversion that prints no argument must not call it, or the
    // later ones would shift.
    auto next = [&] {
        const u32 word = ramWord(argument);
        argument += 4;
        return word;
    };

    Text text{buffer};
    buffer[0] = 0;
    const std::string format = guestString(reg(regA0), maxFormatLength);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            text.put(format[i]);
            continue;
        }
        std::string guest;
        while (i + 1 < format.size() && collected(static_cast<u8>(format[i + 1]))) guest += format[++i];
        // The format ended inside a conversion, so "50%" prints "50". This leaves the loop and not
        // the function, because the stack words still have to be restored.
        if (i + 1 >= format.size()) break;
        const char c = format[++i];
        switch (c) {
        case '%': text.put('%'); break;
        case 'd': case 'i': case 'D': text.format(hostSpec(guest, 'd').c_str(), static_cast<int>(next())); break;
        case 'o': case 'O': text.format(hostSpec(guest, 'o').c_str(), static_cast<unsigned>(next())); break;
        case 'x': case 'X': text.format(hostSpec(guest, c).c_str(), static_cast<unsigned>(next())); break;
        case 'p':
            // Widened to the size of a host pointer first; it is printed as a number and not
            // followed.
            text.format(hostSpec(guest, 'p').c_str(), reinterpret_cast<void*>(static_cast<uintptr_t>(next())));
            break;
        case 'c': text.format(hostSpec(guest, 'c').c_str(), static_cast<int>(next() & 0xFF)); break;
        // The argument is a guest address, so the string is copied to the host before formatting.
        // Width and precision then apply to the copy, with any mark it carries.
        case 's': text.format(hostSpec(guest, 's').c_str(), guestString(next()).c_str()); break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            // The word's value, not its bits: the guest's floating point never reaches here.
            text.format(hostSpec(guest, c).c_str(), static_cast<double>(next()));
            break;
        default: break;  // unknown: nothing printed, no argument used
        }
    }
    // The words go back in place so that the guest finds its stack unchanged after the call.
    for (u32 i = 0; i < 4; ++i) setRamWord(sp + 4 * i, saved[i]);
}

void iopBiosPrintf() {
    char text[iopBiosTextSize];
    iopBiosFormat(text);
    consolePrintf(IOP_RED "%s" IOP_PLAIN, text);
    iopRegs.pc = reg(regRa);
}

// A write of a whole buffer is bounded: past this the rest of the count goes unprinted.
constexpr u32 maxWriteBytes = 0x10000;

// Prints a2 bytes from the address in a1 when a0 is 1; for another a0 it sets v0 to -1 and prints
// nothing on the console. The count is kept in a2 itself, so the register is 0 once the printing
// branch is done.
void bios_write() {
    if (reg(regA0) == 1) {
        const u32 buffer = reg(regA1);
        for (u32 i = 0; reg(regA2) != 0; ++i) {
            u8 c;
            // The bound is tested before the byte is read. A count of 0x10000 prints in full,
            // because a2 reaches 0 first; 0x10001 prints 0x10000 bytes and then the mark.
            if (i == maxWriteBytes || !guestByte(buffer + i, c)) {
                consolePrintf(IOP_RED "%s" IOP_PLAIN, i == maxWriteBytes ? unterminatedMark : unmappedMark);
                // Ends a cut write with the same register state as a complete one.
                reg(regA2) = 0;
                break;
            }
            consolePrintf(IOP_RED "%c" IOP_PLAIN, static_cast<char>(c));
            reg(regA2)--;
        }
    } else {
        if (tracing()) {
            traceHead();
            logPrintf("bios_%s: %x,%x,%x\n", "write", reg(regA0), reg(regA1), reg(regA2));
        }
        reg(regV0) = 0xFFFFFFFF;
    }
    iopRegs.pc = reg(regRa);
}

namespace {

// An import stub lies right behind its table's header; no module's table is
// anywhere near this long.
constexpr u32 maxImportSearch = 0x10000;

// The header of the import table the stub before pc belongs to, or false.
bool findImportTable(u32& header) {
    // Instructions and the magic are aligned words, so the search starts on a word boundary and
    // steps back by four bytes.
    u32 address = iopRegs.pc & ~3u;
    for (u32 distance = 0; distance <= maxImportSearch; distance += 4, address -= 4) {
        // Must come before the read: a gap in the map means that pc does not follow an import
        // table.
        if (!iopPageReadLut[address >> iopPageShift]) return false;
        // Tested before the check for the start of RAM, so a header in the very first word is
        // still found.
        if (guestWord(address) == iopImportTableMagic) {
            header = address;
            return true;
        }
        if ((address & ramMask) == 0) return false;  // the start of IOP RAM
    }
    return false;
}

const char* functionName(const char* library, u32 number) {
    for (const IopLibraryExports& exports : iopLibraryExports) {
        // Compares at most the field's size, since a name of eight letters has no NUL there.
        if (std::strncmp(exports.name, library, sizeof exports.name) != 0) continue;
        // number comes from a guest instruction and can be as high as 0xFFFF, so it is checked
        // against count before it is used as an index.
        if (number < exports.count && exports.functions[number][0]) return exports.functions[number];
        return "unknown";
    }
    return "unknown";
}

// Compares the first n letters alone, so a longer library name with the same beginning, such as
// "iomanX" for "ioman", matches too.
bool libraryIs(const char* library, const char* name, std::size_t n) { return std::strncmp(library, name, n) == 0; }

}  // namespace

// Expects pc just behind the stub's word with the function number. Console output happens with the
// trace on or off, while the log line is written for tracing alone.
void iopIrxCallTrace() {
    if (Config.Ps2Out == 0) return;
    u32 header;
    // Without a header before it, pc is not in an import stub and there is nothing to report.
    if (!findImportTable(header)) return;
    // Eight letters and a NUL, so a name that fills its field is still terminated.
    char library[9] = {};
    std::snprintf(library, sizeof library, "%s", guestName(header + 12, 8, false).c_str());
    // The low half of the word before pc is the function number: 0x24000007 gives 7.
    const u32 number = guestWord(iopRegs.pc - 4) & 0xFFFF;
    const char* name = functionName(library, number);
    const bool traced = tracing();
    if (traced) {
        traceHead();
        logPrintf("%s: %s (%x) (%x, %x, %x, %x)", library, name, number, reg(regA0), reg(regA1), reg(regA2),
                  reg(regA3));
    }

    // bios_write returns to the caller through pc, but here the module's own write should still be
    // entered, so pc is put back. It then runs with a2 at 0, because the bytes have been printed
    // already.
    if (libraryIs(library, "ioman", 5) && number == 7 && reg(regA0) == 1) {
        const u32 pc = iopRegs.pc;
        bios_write();
        iopRegs.pc = pc;
    } else if (libraryIs(library, "sysmem", 6) && number == 14) {
        // This call is served completely: pc ends at ra, so the module's own function is not
        // entered.
        iopBiosPrintf();
        iopRegs.pc = reg(regRa);
    } else if (libraryIs(library, "loadcore", 8) && number == 6) {
        // The table being registered holds its name 12 bytes in, like an import table. An unmapped
        // byte is marked here because a0 is an unchecked guest pointer.
        consolePrintf("loadcore RegisterLibraryEntries (%x): %8.8s\n", iopRegs.pc,
                      guestName(reg(regA0) + 12, 8, true).c_str());
    } else if (libraryIs(library, "intrman", 7) && number == 4) {
        const u32 intr = reg(regA0);
        // A number beyond the table is printed in decimal, so 70 shows as "70".
        const std::string intrName = intr < iopIntrNameCount ? iopIntrNames[intr] : std::to_string(intr);
        consolePrintf("intrman RegisterIntrHandler (%x): intr %s, handler %x\n", iopRegs.pc, intrName.c_str(),
                      reg(regA2));
    } else if (libraryIs(library, "sifcmd", 6) && number == 17) {
        consolePrintf("sifcmd sceSifRegisterRpc (%x): rpc_id %x\n", iopRegs.pc, reg(regA1));
    } else if (libraryIs(library, "sysclib", 8) && traced) {
        // These add the string arguments to the trace line still open from above, which is why
        // this branch requires traced.
        if (number == 22)
            logPrintf(" \"%s\": \"%s\"", guestString(reg(regA0)).c_str(), guestString(reg(regA1)).c_str());
        else if (number == 30)
            logPrintf(" \"%s\"", guestString(reg(regA1)).c_str());
    }
    // Closes the line begun before the branches, whichever of them ran.
    if (traced) logPrintf("\n");
}
