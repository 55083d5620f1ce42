// The IOP's memory map: its memory blocks, the two page tables of 64 KB pages
// and the accessors every IOP load and store goes through.
#pragma once

#include <cstring>

#include "types.h"

constexpr u32 iopRamSize = 0x200000;
constexpr u32 iopPageShift = 16;
constexpr u32 iopPageSize = 1u << iopPageShift;
constexpr u32 iopPageCount = 0x10000;
constexpr u32 iopPioPageSize = iopPageSize;
constexpr u32 iopHwRegsSize = iopPageSize;
constexpr u32 iopSifPageSize = iopPageSize;

// The hardware page's first 4 KB are plain memory; the registers start above.
constexpr u32 iopHwPlainEnd = 0x1F801000;
// The cache-control register: some of its values switch RAM writes off and on.
constexpr u32 iopCacheControlAddress = 0xFFFE0130;

// Fixed blocks: the EE map, save states and the plug-ins hold their addresses.
extern u8* iopRam;
extern u8* iopPioPage;
extern u8* iopHwRegs;
extern u8* iopSifPage;

// One host pointer per guest page (address >> 16), null where unmapped.
extern u8* iopPageReadLut[iopPageCount];
extern u8* iopPageWriteLut[iopPageCount];

extern u32 iopCacheControl;
extern u32 iopRamWritable;

int iopMemInit();
void iopMemReset();
void iopMemShutdown();

u8 iopMemRead8(u32 address);
u16 iopMemRead16(u32 address);
u32 iopMemRead32(u32 address);
void iopMemWrite8(u32 address, u8 value);
void iopMemWrite16(u32 address, u16 value);
void iopMemWrite32(u32 address, u32 value);

// The common case of the accessors, inline for the interpreter: the host
// bytes of an access that one page of the read (write) table serves whole,
// or null where the accessor has to decide. The hardware page is in both
// tables but its accessors decode it, so it is never served here.
constexpr u32 iopHwPageSeg = 0x1F80;  // the hardware page, segment bits removed

inline bool iopMemServedByTable(u32 address, u32 size) {
    return (address & 0xFFFF) <= iopPageSize - size && ((address >> 16) & 0x1FFF) != iopHwPageSeg;
}

inline const u8* iopMemReadHost(u32 address, u32 size) {
    const u8* page = iopPageReadLut[address >> 16];
    if (!page || !iopMemServedByTable(address, size)) return nullptr;
    return page + (address & 0xFFFF);
}

inline u8* iopMemWriteHost(u32 address, u32 size) {
    u8* page = iopPageWriteLut[address >> 16];
    if (!page || !iopMemServedByTable(address, size)) return nullptr;
    return page + (address & 0xFFFF);
}

// A word through the read table alone (no device handlers), as the instruction
// fetch and the exception entry read it: 0 where the table maps nothing, and a
// word that crosses into the next page takes each byte from its own page.
inline u32 iopMemTableRead32(u32 address) {
    const u32 offset = address & 0xFFFF;
    const u8* page = iopPageReadLut[address >> 16];
    if (page && offset <= iopPageSize - 4) {
        u32 value;
        std::memcpy(&value, page + offset, 4);
        return value;
    }
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i) {
        const u32 at = address + i;
        const u8* p = iopPageReadLut[at >> 16];
        if (p) value |= u32{p[at & 0xFFFF]} << (8 * i);
    }
    return value;
}
