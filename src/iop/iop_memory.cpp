// The IOP memory map. RAM and the ROMs are reached with one table lookup;
// everything the tables leave unmapped is decoded here, in the order each
// accessor tests its cases.
#include "iop/iop_memory.h"

#include <cstring>

#include "ee/memory.h"
#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "platform/i18n.h"
#include "services/log.h"
#include "services/plugins.h"

namespace {

constexpr int iopUnknownMemoryLogBit = 21;
constexpr u16 iopMemLogChannel = 6;

// Pages by their address with the segment bits removed (page & 0x1FFF).
constexpr u32 segHwPage = iopHwPageSeg;
constexpr u32 segCdvdWindow = 0x1F40;
constexpr u32 segSifPage = 0x1D00;
constexpr u32 segDev9 = 0x1000;
constexpr u32 segSpu2 = 0x1F90;
constexpr u32 pagePio = 0x1F00;

// RAM: 2 MB mirrored four times at the start of each of these segments.
constexpr u32 ramSegments[] = {0x0000, 0x8000, 0xA000};
constexpr u32 ramPagesPerSegment = 0x80;
constexpr u32 ramPages = iopRamSize / iopPageSize;
constexpr u32 romSegments[] = {0x1FC0, 0x9FC0, 0xBFC0};
constexpr u32 rom1Segments[] = {0x1E00, 0x9E00, 0xBE00};
constexpr u32 hwPages[] = {0x1F80, 0xBF80};
constexpr u32 sifPages[] = {0x1D00, 0xBD00};

// Cache-control values that switch RAM writes off and on.
constexpr u32 cacheControlWritesOff[] = {0x800, 0x804, 0xC00, 0xC04, 0xC4, 0xCC0, 0xCC4};
constexpr u32 cacheControlWritesOn[] = {0x1E988, 0x1EDD8};

// The SIF flag words: offsets whose bits 4-7 are 2 and 3.
constexpr u32 sifFlag20 = 0x20;
constexpr u32 sifFlag30 = 0x30;
constexpr u32 sifWriterIop = 1;
constexpr u32 sifWriterEe = 2;

alignas(16) u8 iopRamBlock[iopRamSize];
alignas(16) u8 iopPioBlock[iopPioPageSize];
alignas(16) u8 iopHwBlock[iopHwRegsSize];
alignas(16) u8 iopSifBlock[iopSifPageSize];

u32 segOf(u32 address) { return (address >> 16) & 0x1FFF; }
u32 physOf(u32 address) { return address & 0x1FFFFFFF; }

void mapRamWrites(bool on) {
    for (u32 segment : ramSegments)
        for (u32 i = 0; i < ramPagesPerSegment; ++i)
            iopPageWriteLut[segment + i] = on ? iopRam + (i % ramPages) * iopPageSize : nullptr;
}

void mapBlock(u8** table, u32 firstPage, u8* block, u32 size) {
    if (!block) return;  // a ROM the EE side has not allocated maps nothing
    for (u32 i = 0; i < size / iopPageSize; ++i) table[firstPage + i] = block + i * iopPageSize;
}

void traceUnknown(const char* format, u32 address, u32 value) {
    if (!(varLog & (1u << iopUnknownMemoryLogBit))) return;
    logChannel = iopMemLogChannel;
    logCpu = 'I';
    logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(iopRegs.pc),
              static_cast<unsigned long>(iopRegs.cycle));
    logPrintf(format, static_cast<unsigned long>(address), value);
}

// Table reads and writes. An access that runs past the end of its 64 KB page
// is split into bytes, each through its own page, so no access leaves a block.
template <typename T>
bool tableRead(u32 address, T* out) {
    const u8* page = iopPageReadLut[address >> 16];
    if (!page) return false;
    const u32 offset = address & 0xFFFF;
    if (offset <= iopPageSize - sizeof(T)) {
        std::memcpy(out, page + offset, sizeof(T));
        return true;
    }
    T value = 0;
    for (u32 i = 0; i < sizeof(T); ++i) {
        const u32 at = address + i;
        const u8* p = iopPageReadLut[at >> 16];
        if (p) value = static_cast<T>(value | T(p[at & 0xFFFF]) << (8 * i));
    }
    *out = value;
    return true;
}

template <typename T>
bool tableWrite(u32 address, T value) {
    u8* page = iopPageWriteLut[address >> 16];
    if (!page) return false;
    const u32 offset = address & 0xFFFF;
    if (offset <= iopPageSize - sizeof(T)) {
        std::memcpy(page + offset, &value, sizeof(T));
    } else {
        for (u32 i = 0; i < sizeof(T); ++i) {
            const u32 at = address + i;
            u8* p = iopPageWriteLut[at >> 16];
            if (p) p[at & 0xFFFF] = static_cast<u8>(value >> (8 * i));
        }
    }
    iopCpuOpsActive->clear(address, 1);
    return true;
}

// Plain memory of the hardware page's first 4 KB (phys < 0x1F801000).
template <typename T>
T hwPlainRead(u32 phys) {
    T value;
    std::memcpy(&value, iopHwRegs + (phys & 0xFFFF), sizeof(T));
    return value;
}

template <typename T>
void hwPlainWrite(u32 phys, T value) {
    std::memcpy(iopHwRegs + (phys & 0xFFFF), &value, sizeof(T));
}

// A store into the SIF page that wraps within the page.
template <typename T>
void sifStore(u32 offset, T value) {
    for (u32 i = 0; i < sizeof(T); ++i)
        iopSifPage[(offset + i) & 0xFFFF] = static_cast<u8>(value >> (8 * i));
}

u32 sifLoad32(u32 offset) {
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i) value |= u32{iopSifPage[(offset + i) & 0xFFFF]} << (8 * i);
    return value;
}

// The flag words change only where the other side last toggled a bit: a
// side writing a 1 again to a bit it toggled itself leaves the bit alone.
void sifWrite32(u32 address, u32 value) {
    const u32 writer = (address & 1) ? sifWriterEe : sifWriterIop;
    const u32 offset = (address & ~1u) & 0xFFFF;
    u32* writers = nullptr;
    if ((offset & 0xF0) == sifFlag20) writers = iopRegs.sifFlag20Writer;
    else if ((offset & 0xF0) == sifFlag30) writers = iopRegs.sifFlag30Writer;
    if (!writers) {
        sifStore(offset, value);
        return;
    }
    u32 word = sifLoad32(offset);
    for (u32 bit = 0; bit < 32; ++bit) {
        if (!(value & (1u << bit)) || writers[bit] == writer) continue;
        writers[bit] = writer;
        word ^= 1u << bit;
    }
    sifStore(offset, word);
}

template <typename T, std::size_t N>
bool contains(const T (&values)[N], T value) {
    for (T v : values)
        if (v == value) return true;
    return false;
}

void cacheControlWrite(u32 value) {
    iopCacheControl = value;
    if (contains(cacheControlWritesOff, value)) {
        if (iopRamWritable == 1) {
            iopRamWritable = 0;
            mapRamWrites(false);
        }
    } else if (contains(cacheControlWritesOn, value)) {
        if (iopRamWritable == 0) {
            iopRamWritable = 1;
            mapRamWrites(true);
        }
    } else {
        traceUnknown("unk %8.8lx = %x\n", iopCacheControlAddress, value);
    }
}

}  // namespace

u8* iopRam = iopRamBlock;
u8* iopPioPage = iopPioBlock;
u8* iopHwRegs = iopHwBlock;
u8* iopSifPage = iopSifBlock;
u8* iopPageReadLut[iopPageCount];
u8* iopPageWriteLut[iopPageCount];
u32 iopCacheControl = 0;
u32 iopRamWritable = 1;

// The blocks are static, so only the tables need building; the ROMs come from
// eeMemInit, which runs before us.
int iopMemInit() {
    std::memset(iopPageReadLut, 0, sizeof iopPageReadLut);
    std::memset(iopPageWriteLut, 0, sizeof iopPageWriteLut);
    for (u32 segment : ramSegments)
        for (u32 i = 0; i < ramPagesPerSegment; ++i)
            iopPageReadLut[segment + i] = iopRam + (i % ramPages) * iopPageSize;
    mapRamWrites(iopRamWritable != 0);
    iopPageReadLut[pagePio] = iopPageWriteLut[pagePio] = iopPioPage;
    for (u32 page : hwPages) iopPageReadLut[page] = iopPageWriteLut[page] = iopHwRegs;
    for (u32 first : romSegments) mapBlock(iopPageReadLut, first, biosRom, biosRomSize);
    for (u32 first : rom1Segments) mapBlock(iopPageReadLut, first, eeRom1, eeRom1MappedSize);
    for (u32 page : sifPages) iopPageReadLut[page] = iopSifPage;
    return 0;
}

void iopMemReset() {
    std::memset(iopRam, 0, iopRamSize);
    std::memset(iopPioPage, 0, iopPioPageSize);
    std::memset(iopSifPage, 0, iopSifPageSize);
}

// Nothing to free: the blocks stay where the EE map and the plug-ins saw them.
void iopMemShutdown() {
    std::memset(iopPageReadLut, 0, sizeof iopPageReadLut);
    std::memset(iopPageWriteLut, 0, sizeof iopPageWriteLut);
}

u8 iopMemRead8(u32 address) {
    const u32 seg = segOf(address), phys = physOf(address);
    if (seg == segHwPage) return phys < iopHwPlainEnd ? hwPlainRead<u8>(phys) : iopHwRead8(phys);
    if (seg == segCdvdWindow) return iopCdvdRegRead8(phys);
    u8 value;
    if (tableRead(address, &value)) return value;
    if (seg == segDev9 && DEV9read8) return DEV9read8(phys);
    traceUnknown("err lb %8.8lx\n", address, 0);
    return 0;
}

u16 iopMemRead16(u32 address) {
    const u32 seg = segOf(address), phys = physOf(address);
    if (seg == segHwPage) return phys < iopHwPlainEnd ? hwPlainRead<u16>(phys) : iopHwRead16(phys);
    u16 value;
    if (tableRead(address, &value)) return value;
    if (seg == segSpu2 && SPU2read) return SPU2read(phys);
    if (seg == segDev9 && DEV9read16) return DEV9read16(phys);
    traceUnknown("err lh %8.8lx\n", address, 0);
    return 0;
}

u32 iopMemRead32(u32 address) {
    const u32 seg = segOf(address), phys = physOf(address);
    if (seg == segHwPage) return phys < iopHwPlainEnd ? hwPlainRead<u32>(phys) : iopHwRead32(phys);
    u32 value;
    if (tableRead(address, &value)) return value;
    if (seg == segDev9 && DEV9read32) return DEV9read32(phys);
    if (address == iopCacheControlAddress) return iopCacheControl;
    traceUnknown("err lw %8.8lx\n", address, 0);
    return 0;
}

void iopMemWrite8(u32 address, u8 value) {
    const u32 seg = segOf(address), phys = physOf(address);
    if (seg == segHwPage) {
        if (phys < iopHwPlainEnd) hwPlainWrite(phys, value);
        else iopHwWrite8(phys, value);
        return;
    }
    if (seg == segCdvdWindow) {
        iopCdvdRegWrite8(phys, value);
        return;
    }
    if (tableWrite(address, value)) return;
    if (seg == segSifPage) {
        consolePrintf("sw8 [0x%08X]=0x%08X\n", address, u32{value});
        sifStore(address & 0xFFFF, value);
        return;
    }
    if (seg == segDev9 && DEV9write8) {
        DEV9write8(phys, value);
        return;
    }
    traceUnknown("err sb %8.8lx = %x\n", address, value);
}

void iopMemWrite16(u32 address, u16 value) {
    const u32 seg = segOf(address), phys = physOf(address);
    if (seg == segHwPage) {
        if (phys < iopHwPlainEnd) hwPlainWrite(phys, value);
        else iopHwWrite16(phys, value);
        return;
    }
    if (tableWrite(address, value)) return;
    if (seg == segSifPage) {
        sifStore(address & 0xFFFF, value);
        return;
    }
    if (seg == segSpu2 && SPU2write) {
        SPU2write(phys, value);
        return;
    }
    if (seg == segDev9 && DEV9write16) {
        DEV9write16(phys, value);
        return;
    }
    traceUnknown("err sh %8.8lx = %x\n", address, value);
}

void iopMemWrite32(u32 address, u32 value) {
    const u32 seg = segOf(address), phys = physOf(address);
    if (seg == segHwPage) {
        if (phys < iopHwPlainEnd) hwPlainWrite(phys, value);
        else iopHwWrite32(phys, value);
        return;
    }
    if (tableWrite(address, value)) return;
    if (address == iopCacheControlAddress) {
        cacheControlWrite(value);
        return;
    }
    if (seg == segSifPage) {
        sifWrite32(address, value);
        return;
    }
    if (seg == segDev9 && DEV9write32) {
        DEV9write32(phys, value);
        return;
    }
    // While RAM writes are off, the guest is clearing its caches: drop the
    // store, but a translation of that word is stale all the same.
    if (iopRamWritable == 0) {
        iopCpuOpsActive->clear(address, 1);
        return;
    }
    traceUnknown("err sw %8.8lx = %x\n", address, value);
}
