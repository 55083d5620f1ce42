/*
 * Reads a whole guest program into a host buffer, checks its tables, then copies its segments to
 * EE memory and sets the registers it starts with. loadElfFile runs the passes in order; they
 * share one ElfImage that borrows the buffer, and they follow file offsets without testing them
 * again, so validateElf must come first. elfLoadSectionHeaders lowers elfArgTop to the lowest
 * allocated section, and elfSetupArgs builds the argument block below that mark, so it has to run
 * later. Writes to EE memory are followed by dmaHostWritten for the same bytes.
 */
#include "services/elf.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "debug/symbols.h"
#include "ee/dmac.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "iop/isodrv.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "services/log.h"
#include "services/patches.h"

u32 elfCrc = 0;

namespace {

// parseHeaderFields reads up to byte 51, so loadElfFile refuses a shorter file before calling it.
constexpr u32 elfHeaderSize = 52;
// The tables are read with these strides whatever the header says.
constexpr u32 programHeaderStride = 32;
constexpr u32 sectionHeaderStride = 40;
constexpr u32 symbolStride = 16;
// Keeps the low 25 bits of an address, an offset within 32 MB: 0x80100000 becomes 0x00100000.
constexpr u32 eeMemoryMask = 0x1FFFFFF;
// buildArgumentBlock copies this many bytes out of programArguments, so it must not exceed that
// array's 256.
constexpr u32 argumentTextSize = 256;
// Larger than any masked address, so the first allocated section replaces it in a lowest-so-far
// comparison.
constexpr u32 noArgTop = 0xFFFFFFFF;

constexpr u32 ptLoad = 1;
constexpr u32 shtSymtab = 2;
constexpr u32 shfAlloc = 2;
constexpr u32 sttFunc = 2;

constexpr int elfLogBit = 5;
// Below 16, the limit under which logPrintf also forwards a line to a connected debugger.
constexpr u16 elfLogChannel = 7;

// Lowest allocated section: the argument block is built directly below it.
u32 elfArgTop = noArgTop;

u16 get16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
// Bytes are combined one by one, so p needs no alignment: 78 56 34 12 gives 0x12345678. The top
// byte is made unsigned before its shift, because a value of 0x80 or more would not fit a signed
// int.
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

struct ElfHeader {
    u16 type, machine;
    u32 version, entry, phoff, shoff, flags;
    u16 ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};

struct ProgramHeader {
    u32 type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

struct SectionHeader {
    u32 name, type, flags, addr, offset, size, link, info, addralign, entsize;
};

// The file in memory, and what the passes over it share.
struct ElfImage {
    const u8* data;
    u32 size;
    ElfHeader header;

    // Valid only for i below phnum and after validateElf has checked the table's range. With phoff
    // 52, entry 2 starts at 52 + 2 * 32 = 116.
    ProgramHeader program(u32 i) const {
        const u8* p = data + header.phoff + i * programHeaderStride;
        return {get32(p), get32(p + 4), get32(p + 8), get32(p + 12),
                get32(p + 16), get32(p + 20), get32(p + 24), get32(p + 28)};
    }
    SectionHeader section(u32 i) const {
        const u8* p = data + header.shoff + i * sectionHeaderStride;
        return {get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16),
                get32(p + 20), get32(p + 24), get32(p + 28), get32(p + 32), get32(p + 36)};
    }
    // A table offset beyond the end of the file counts as having no sections, and the program
    // still loads. A table that starts inside the file but runs past its end is refused by
    // validateElf.
    bool sectionsPresent() const { return header.shnum != 0 && header.shoff <= size; }
    // A byte range lies inside the file (no wrap-around).
    bool holds(u32 offset, u32 length) const { return offset <= size && length <= size - offset; }
    // The text at offset of a string table, or null when it is not terminated inside the table.
    const char* text(const SectionHeader& table, u32 offset) const {
        // This test also keeps table.size - offset from wrapping in the search below. The table
        // itself must already be known to lie inside the file.
        if (offset >= table.size) return nullptr;
        const char* begin = reinterpret_cast<const char*>(data + table.offset + offset);
        if (!std::memchr(begin, 0, table.size - offset)) return nullptr;
        return begin;
    }
};

// The values fill ElfHeader by position, so the order here must follow the order of its fields.
ElfHeader parseHeaderFields(const u8* p) {
    return {get16(p + 16), get16(p + 18), get32(p + 20), get32(p + 24), get32(p + 28),
            get32(p + 32), get32(p + 36), get16(p + 40), get16(p + 42), get16(p + 44),
            get16(p + 46), get16(p + 48), get16(p + 50)};
}

// Both prefixes are seven characters long; callers rely on this when they pass path + 7 to the
// disc functions.
bool isDiscPath(const char* path) {
    return strncasecmp(path, "cdrom0:", 7) == 0 || strncasecmp(path, "cdrom1:", 7) == 0;
}

// The program's own name, its first argument: the path after its last separator.
const char* fileName(const char* path) {
    // Without a separator the whole path is the name; "cdrom0:\NAME;1" gives "NAME;1".
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

// How many bytes of a loadable segment are copied: cut at the end of the file.
u32 segmentCopySize(const ElfImage& elf, const ProgramHeader& ph) {
    // The caller must know that ph.offset is not past the end, or this wraps. With a file of 1000
    // bytes, offset 900 and filesz 300, 100 bytes are copied.
    u32 left = elf.size - ph.offset;
    return ph.filesz < left ? ph.filesz : left;
}

// A loadable segment that starts at or after the end of the file is skipped; it does not make the
// load fail.
bool segmentIsLoaded(const ElfImage& elf, const ProgramHeader& ph) {
    return ph.type == ptLoad && ph.offset < elf.size;
}

// Finds the symbol table (the last one) and its string table; false when there is none.
bool findSymbolTable(const ElfImage& elf, SectionHeader& symtab) {
    bool found = false;
    if (!elf.sectionsPresent()) return false;
    for (u32 i = 0; i < elf.header.shnum; ++i) {
        SectionHeader sh = elf.section(i);
        // The loop goes on after a match, so a later table replaces an earlier one. Without a
        // match symtab keeps whatever it held, and callers must not read it.
        if (sh.type == shtSymtab) {
            symtab = sh;
            found = true;
        }
    }
    return found;
}

// The argument region as the guest will see it, built off to the side so that
// nothing is written to EE memory before it is known to fit.
struct ArgumentBlock {
    u32 base = 0;         // EE offset of the flag word
    u32 regionStart = 0;  // EE offset of the name text
    std::vector<u8> bytes;  // everything from base up to the program
};

// From base upwards the block holds a flag word, argc, the argv slots, up to three padding bytes
// and the text region. For the name "A.ELF", arguments "ez.m2v" and top 0x100000, the region is 6
// + 256 bytes and starts at 0xFFEFA; the slots end at 0xFFEF8 and base is 0xFFEE8. argv[0] at
// 0xFFEF0 then holds 0xFFEFA, and argv[1] at 0xFFEF4 holds 0xFFF00.
bool buildArgumentBlock(const char* path, u32 top, ArgumentBlock& block) {
    char arguments[argumentTextSize];
    std::memcpy(arguments, programArguments, sizeof arguments);
    // Guarantees that the region ends in a zero, so the last word is terminated inside it even
    // when the front end fills the whole array.
    arguments[argumentTextSize - 1] = '\0';
    const char* name = fileName(path);
    const u32 nameSize = static_cast<u32>(std::strlen(name)) + 1;

    std::vector<u8> region(nameSize + argumentTextSize, 0);
    std::memcpy(region.data(), name, nameSize);
    std::strncpy(reinterpret_cast<char*>(region.data() + nameSize), arguments, argumentTextSize);

    const u32 regionSize = static_cast<u32>(region.size());
    // Without this test a program placed very low would make the subtraction wrap to a huge
    // address.
    if (top < regionSize) return false;
    const u32 regionStart = top - regionSize;
    block.regionStart = regionStart;

    // Words, scanned backwards; each word's trailing blank becomes its terminator.
    std::vector<u32> wordAddresses;
    u32 i = regionSize;
    while (i > 0) {
        u32 end = i;
        while (end > 0 && (region[end - 1] == 0 || region[end - 1] == ' ')) --end;
        // Only blanks and zeros were left in front, so there is no further word to record.
        if (end == 0) break;
        u32 begin = end;
        while (begin > 0 && region[begin - 1] != 0 && region[begin - 1] != ' ') --begin;
        // A word followed by a zero is already terminated. In a run of several blanks only the
        // first needs changing, since the scan passes over the others.
        if (end < regionSize && region[end] == ' ') region[end] = 0;
        wordAddresses.push_back(regionStart + begin);
        i = begin;
    }

    const u32 argc = static_cast<u32>(wordAddresses.size());
    // The text may start at any byte, but the slots are 32-bit words, so their upper end is
    // rounded down to a multiple of four.
    const u32 slotsTop = regionStart & ~3u;
    const u32 below = 4 * (argc + 2);
    if (slotsTop < below) return false;
    block.base = slotsTop - below;
    // Filling with zeros also clears the padding between the last slot and the text.
    block.bytes.assign(top - block.base, 0);
    u8* out = block.bytes.data();
    put32(out, argc > 0 ? 1 : 0);
    put32(out + 4, argc);
    // Slots go downwards from the region start, last word first: argv[0] ends up lowest.
    for (u32 w = 0; w < argc; ++w) put32(out + (slotsTop - block.base) - 4 * (w + 1), wordAddresses[w]);
    std::memcpy(out + (regionStart - block.base), region.data(), regionSize);
    return true;
}

// Finds the value elfLoadSectionHeaders will later leave in elfArgTop, without touching that
// variable, so validateElf can try the arguments while a refusal still has no effect.
u32 lowestAllocatedSection(const ElfImage& elf) {
    u32 top = noArgTop;
    if (!elf.sectionsPresent()) return top;
    for (u32 i = 0; i < elf.header.shnum; ++i) {
        SectionHeader sh = elf.section(i);
        if ((sh.flags & shfAlloc) && top >= (sh.addr & eeMemoryMask)) top = sh.addr & eeMemoryMask;
    }
    return top;
}

// Every offset, size and count the passes use is checked here first, so that
// a damaged file is refused before anything in the machine changes.
const char* validateElf(const ElfImage& elf, const char* path) {
    const ElfHeader& h = elf.header;
    if (h.phnum != 0) {
        // The product cannot overflow: phnum has 16 bits, so it is at most 65535 * 32.
        if (!elf.holds(h.phoff, h.phnum * programHeaderStride)) return N_("its program headers lie outside the file");
        for (u32 i = 0; i < h.phnum; ++i) {
            ProgramHeader ph = elf.program(i);
            if (!segmentIsLoaded(elf, ph)) continue;
            u32 destination = ph.paddr & eeMemoryMask;
            // Uses paddr and the clipped size exactly as elfLoadProgramHeaders does for its copy;
            // the two must change together.
            if (segmentCopySize(elf, ph) > eeRamSize - destination) return N_("a segment does not fit in EE memory");
        }
    }
    if (elf.sectionsPresent()) {
        if (!elf.holds(h.shoff, h.shnum * sectionHeaderStride)) return N_("its section headers lie outside the file");
        // An index outside the table is accepted, because the section pass then logs the sections
        // without names.
        if (h.shstrndx < h.shnum) {
            SectionHeader names = elf.section(h.shstrndx);
            if (!elf.holds(names.offset, names.size)) return N_("its section names lie outside the file");
        }
        SectionHeader symtab;
        if (findSymbolTable(elf, symtab)) {
            if (!elf.holds(symtab.offset, symtab.size)) return N_("its symbol table lies outside the file");
            // The link is used as a section index on the next line, so it has to be in range
            // before that header is read.
            if (symtab.link >= h.shnum) return N_("its symbol names lie outside the file");
            SectionHeader strings = elf.section(symtab.link);
            if (!elf.holds(strings.offset, strings.size)) return N_("its symbol names lie outside the file");
        }
    }
    u32 top = lowestAllocatedSection(elf);
    // The same limit as in elfSetupArgs: with a top of 264 or less no block is built and the
    // program loads without arguments. Above it a trial block is built and thrown away, since a
    // long name or many words can still need too much room.
    if (top != noArgTop && top > argumentTextSize + 8) {
        ArgumentBlock block;
        if (!buildArgumentBlock(path, top, block)) return N_("its arguments do not fit below the program");
    }
    return nullptr;
}

void elfLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void elfLog(const char* format, ...) {
    // Leaves before any formatting when ELF logging is off, which keeps the many calls in the
    // passes cheap.
    if (!(varLog & (1u << elfLogBit))) return;
    char line[logBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    logChannel = elfLogChannel;
    logCpu = 'E';
    // The finished line goes through "%s" because it can contain section names from the file, and
    // a percent sign in one would otherwise be read as a format.
    logPrintf("%s", line);
}

void elfParseHeader(const ElfImage& elf) {
    const ElfHeader& h = elf.header;
    // Only a warning: loading continues with the fixed stride of 40. It comes before the logging
    // test so that the user sees it with logging off too.
    if (h.shentsize != sectionHeaderStride && h.shnum != 0) showMessage("size of section header not standard\n");
    if (!(varLog & (1u << elfLogBit))) return;
    static const char* const types[] = {"no file type", "relocatable", "executable"};
    if (h.type < 3)
        elfLog("type:      %s", types[h.type]);
    else
        elfLog("type:      unknown %x", h.type);
    elfLog("\n");
    elfLog("machine:   %s", h.machine == 8 ? "mips_rs3000" : "unknown");
    elfLog("\n");
    elfLog("version:   %d\n", static_cast<int>(h.version));
    elfLog("entry:     %08x\n", h.entry);
    elfLog("flags:     %08x\n", h.flags);
    elfLog("eh size:   %08x\n", h.ehsize);
    elfLog("ph off:    %08x\n", h.phoff);
    elfLog("ph entsiz: %08x\n", h.phentsize);
    elfLog("ph num:    %08x\n", h.phnum);
    elfLog("sh off:    %08x\n", h.shoff);
    elfLog("sh entsiz: %08x\n", h.shentsize);
    elfLog("sh num:    %08x\n", h.shnum);
    elfLog("sh strndx: %08x\n", h.shstrndx);
    elfLog("\n");
}

void elfLoadProgramHeaders(const ElfImage& elf) {
    const ElfHeader& h = elf.header;
    if (h.phnum == 0) return;
    if (h.phentsize != programHeaderStride) showMessage("size of program header not standard\n");
    for (u32 i = 0; i < h.phnum; ++i) {
        ProgramHeader ph = elf.program(i);
        // Kept in a variable because the log lines below also report whether the segment was
        // copied.
        bool loaded = segmentIsLoaded(elf, ph);
        if (loaded) {
            // The destination is the physical address; vaddr is only logged.
            u8* const to = eeRam + (ph.paddr & eeMemoryMask);
            const u32 size = segmentCopySize(elf, ph);
            std::memcpy(to, elf.data + ph.offset, size);
            dmaHostWritten(to, size);
        }
        elfLog("Elf32 Program Header\n");
        if (ph.type == ptLoad)
            elfLog("type:      load%s", loaded ? "\t*LOADED*" : "");
        else
            elfLog("type:      unknown %x", ph.type);
        elfLog("\n");
        elfLog("offset:    %08x\n", ph.offset);
        elfLog("vaddr:     %08x\n", ph.vaddr);
        elfLog("paddr:     %08x\n", ph.paddr);
        elfLog("file size: %08x\n", ph.filesz);
        elfLog("mem size:  %08x\n", ph.memsz);
        elfLog("flags:     %08x\n", ph.flags);
        elfLog("palign:    %08x\n", ph.align);
        elfLog("\n");
    }
}

// Null means a type without a name here, and the caller logs its number instead.
const char* sectionTypeName(u32 type) {
    switch (type) {
        case 0: return "null";
        case 1: return "progbits";
        case 2: return "symtab";
        case 3: return "strtab";
        case 4: return "rela";
        case 8: return "no bits";
        case 9: return "rel";
        default: return nullptr;
    }
}

void elfLoadSectionHeaders(const ElfImage& elf) {
    const ElfHeader& h = elf.header;
    if (!elf.sectionsPresent()) return;
    const bool haveNames = h.shstrndx < h.shnum;
    SectionHeader names{};
    if (haveNames) names = elf.section(h.shstrndx);
    for (u32 i = 0; i < h.shnum; ++i) {
        SectionHeader sh = elf.section(i);
        // Has to run for every section, so it stands before the logging test; otherwise the place
        // of the arguments would depend on whether logging is on.
        if ((sh.flags & shfAlloc) && elfArgTop >= (sh.addr & eeMemoryMask)) elfArgTop = sh.addr & eeMemoryMask;
        if (!(varLog & (1u << elfLogBit))) continue;
        const char* name = haveNames ? elf.text(names, sh.name) : nullptr;
        elfLog("Elf32 Section Header [%x] %s", i, name ? name : "");
        elfLog("\n");
        if (const char* type = sectionTypeName(sh.type))
            elfLog("type:      %s", type);
        else
            elfLog("type:      unknown %08x", sh.type);
        elfLog("\n");
        elfLog("flags:     %08x\n", sh.flags);
        elfLog("addr:      %08x\n", sh.addr);
        elfLog("offset:    %08x\n", sh.offset);
        elfLog("size:      %08x\n", sh.size);
        elfLog("link:      %08x\n", sh.link);
        elfLog("info:      %08x\n", sh.info);
        elfLog("addralign: %08x\n", sh.addralign);
        elfLog("entsize:   %08x\n", sh.entsize);
    }

    SectionHeader symtab;
    if (!findSymbolTable(elf, symtab)) return;
    // validateElf has already checked this link and the ranges of both tables.
    SectionHeader strings = elf.section(symtab.link);
    // The division drops an incomplete entry at the end: 40 bytes hold two symbols.
    const u32 count = symtab.size / symbolStride;
    consolePrintf("found %d symbols\n", static_cast<int>(count));
    // Entry 0 of an ELF symbol table is the reserved undefined symbol.
    for (u32 i = 1; i < count; ++i) {
        const u8* symbol = elf.data + symtab.offset + i * symbolStride;
        u32 value = get32(symbol + 4);
        // The low four bits of byte 12 are the symbol's type: 0x12 is a function and is kept, 0x11
        // is a data object and is skipped.
        if (value == 0 || (symbol[12] & 0xF) != sttFunc) continue;
        // A name outside its table is skipped: the symbol is kept out rather than misnamed.
        if (const char* name = elf.text(strings, get32(symbol))) disasmAddSymbol(value, name);
    }
}

// Translates each address separately, so the text need not be contiguous in host memory; an
// address without host memory counts as a mismatch.
bool guestMatches(u32 address, const char* text, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        const u8* p = eeMemHostAddress(address + i);
        if (!p || *p != static_cast<u8>(text[i])) return false;
    }
    return true;
}

// The BIOS boots "rom0:OSDSYS"; point every such text in low memory at the program instead.
void redirectBootPath(const char* path) {
    static const char osdsys[] = "rom0:OSDSYS";
    const u32 pathSize = static_cast<u32>(std::strlen(path)) + 1;
    for (u32 address = 0; address < 0x100000; ++address) {
        const u8* first = eeMemHostAddress(address);
        // Testing the first letter avoids a full comparison at nearly every address. sizeof
        // includes the ending 0, so a longer text that merely begins with this name does not
        // match.
        if (!first || *first != 'r' || !guestMatches(address, osdsys, sizeof osdsys)) continue;
        for (u32 i = 0; i < pathSize; ++i)
            if (u8* p = eeMemHostAddress(address + i)) {
                *p = static_cast<u8>(path[i]);
                dmaHostWritten(p, 1);
            }
        consolePrintf("addr %x \"%s\" -> \"%s\"\n", address, osdsys, path);
    }
}

// The file's size, or -1 when it cannot be found.
s64 elfFileSize(const char* path) {
    if (isDiscPath(path)) {
        isodrvInit();
        TocEntry entry;
        // path + 7 drops the device prefix, leaving the path on the disc.
        if (isodrvFindFile(path + 7, &entry) != 1) return -1;
        return entry.fileSize;
    }
    struct stat status;
    // A directory or other special file is treated like a missing one.
    if (stat(hostPath(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

}  // namespace

u32 elfComputeCrc(const u8* data, u32 size) {
    u32 crc = 0;
    // One to three bytes left at the end do not count: a size of 10 covers the words at 0 and 4.
    // Words 5 and 3 give 6.
    for (u32 i = 0; i + 4 <= size; i += 4) crc ^= get32(data + i);
    return crc;
}

int elfReadFile(const char* path, u8* destination, u32 offset, u32 size) {
    if (isDiscPath(path)) {
        int fd = isodrvOpen(path + 7, 1);
        if (fd < 0) return -1;
        int read = -1;
        // The read happens only if the seek landed exactly on offset; otherwise read stays -1 and
        // the descriptor is still closed below.
        if (isodrvLseek(fd, static_cast<int>(offset), 0) == static_cast<int>(offset))
            read = isodrvRead(fd, destination, static_cast<int>(size));
        isodrvClose(fd);
        return read;
    }
    std::FILE* file = std::fopen(hostPath(path).c_str(), "rb");
    if (!file) return -1;
    int read = -1;
    // Seeking past the end of a host file can succeed, so one byte is read as a probe: an offset
    // at or after the end returns -1, not 0. The second seek takes back that byte.
    if (std::fseek(file, offset, SEEK_SET) == 0 && std::fgetc(file) != EOF) {
        std::fseek(file, offset, SEEK_SET);
        read = static_cast<int>(std::fread(destination, 1, size, file));
    }
    std::fclose(file);
    return read;
}

u32 elfSetupArgs(const char* path) {
    // Covers a program without allocated sections and one too low for any arguments. The guest
    // then receives 0 and its memory is left alone.
    if (elfArgTop == noArgTop || elfArgTop <= argumentTextSize + 8) return 0;
    ArgumentBlock block;
    if (!buildArgumentBlock(path, elfArgTop, block)) return 0;
    std::memcpy(eeRam + block.base, block.bytes.data(), block.bytes.size());
    dmaHostWritten(eeRam + block.base, static_cast<u32>(block.bytes.size()));
    // A further call before the next load would place its text below this one's.
    elfArgTop = block.regionStart;
    return block.base;
}

int loadElfFile(const char* path) {
    consolePrintf("loadElfFile: %s\n", path);
    s64 fileSize = elfFileSize(path);
    if (fileSize < 0) {
        showMessage(_("Cannot load %s: %s"), path, _("there is no such file"));
        return -1;
    }
    consolePrintf("loadElfFile: %d\n", static_cast<int>(fileSize));
    // elfReadFile returns its count as an int, so a larger size could not be compared with it.
    if (fileSize > 0x7FFFFFFF) return -1;
    // An empty file still gets one byte, and skips the read, so that it reaches the message about
    // a short header.
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[fileSize ? fileSize : 1]);
    if (!buffer) return -1;
    int read = fileSize ? elfReadFile(path, buffer.get(), 0, static_cast<u32>(fileSize)) : 0;
    if (read != fileSize) {
        showMessage(_("Cannot load %s: %s"), path, _("the file could not be read whole"));
        return -1;
    }
    if (fileSize < elfHeaderSize) {
        showMessage(_("Cannot load %s: %s"), path, _("the file is shorter than an ELF header"));
        return -1;
    }
    if (!eeRam) {
        showMessage(_("Cannot load %s: %s"), path, _("EE memory is not set up"));
        return -1;
    }

    ElfImage elf{buffer.get(), static_cast<u32>(fileSize), parseHeaderFields(buffer.get())};
    // Up to here a failure leaves the registers, EE memory and elfCrc as they were. The problem
    // text is only marked for translation in validateElf and is translated here.
    if (const char* problem = validateElf(elf, path)) {
        showMessage(_("Cannot load %s: %s"), path, _(problem));
        return -1;
    }

    // The section pass can only lower this mark, so a value left from an earlier program would
    // otherwise persist.
    elfArgTop = noArgTop;
    elfParseHeader(elf);
    eeRegisters.pc = elf.header.entry;
    elfLoadProgramHeaders(elf);
    elfLoadSectionHeaders(elf);
    elfLog("PC set to: %8.8lx\n", static_cast<unsigned long>(eeRegisters.pc));

    // In the MIPS convention registers 29, 28 and 4 are the stack pointer, the global pointer and
    // the first argument. Only their low words are set here.
    eeRegisters.GPR[29].UL[0] = 0x81F00000;
    eeRegisters.GPR[28].UL[0] = 0x81F80000;
    eeRegisters.GPR[4].UL[0] = elfSetupArgs(path);

    redirectBootPath(path);

    // Computed from the file buffer, not from EE memory, so the arguments and the redirected boot
    // path do not change it.
    elfCrc = elfComputeCrc(elf.data, elf.size);
    consolePrintf("loadElfFile: %s; CRC = %8.8X\n", path, elfCrc);

    if (Config.Patch) {
        char title[64];
        std::snprintf(title, sizeof title, "patches not found can't apply patches crc=%8.8x", elfCrc);
        if (consoleOutput) consoleSink().setTitle(title);
        char checksum[9];
        // The patch file is looked up by eight lowercase hexadecimal digits with leading zeros:
        // 0x1A2B becomes "00001a2b". Nine bytes hold them and the ending 0.
        std::snprintf(checksum, sizeof checksum, "%8.8x", elfCrc);
        loadPatchFile(checksum);
        applyPatches(0);
    }
    return 0;
}
