// The 48-entry TLB and its instructions. A write maps the entry's 4 KB pages
// straight into the EE page tables; nothing searches the TLB afterwards, so
// ASID and G are stored but never compared.
#include <initializer_list>

#include "ee/exceptions.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/log.h"

int tlbProbeCounter = 0;

namespace {

constexpr u32 pageMaskShift = 13;   // PageMask bits 13-24: the page size
constexpr u32 sizeMaskBits = 0xFFF;  // page size in 4 KB pages minus 1
constexpr u32 pfnShift = 6;          // EntryLo holds PFN from bit 6
constexpr u32 pfnBits = 0x01FFFFFF;
constexpr u32 entryLoG = 1u << 0;
constexpr u32 entryHiAsid = 0xFFF;
constexpr u32 kseg0Base = 0x80000000;
// The memory map keeps the scratchpad at this address itself.
constexpr u32 scratchpadVpn2 = 0x70000000;
// Page-number bits an entry's pages share with its first page.
constexpr u32 pageNumberBits = 0x7FFFF;

inline u32& cp0(int reg) { return eeRegisters.CP0[reg]; }

inline bool validIndex(u32 index) { return index < static_cast<u32>(tlbEntryCount); }

// PFN of one half, as its address in the unmapped kernel segment.
inline u32 physicalPage(u32 entryLo, u32 ignoreMask) {
    return kseg0Base | ((entryLo & (~ignoreMask << pfnShift) & pfnBits) << pfnShift);
}

// Calls visit(virtual, physical) for each 4 KB page of one half of the entry
// (odd = the half after the even one), when that half is valid.
template <typename Visit>
void forEachPage(const TlbEntry& entry, bool odd, Visit visit) {
    const u32 entryLo = odd ? entry.EntryLo1 : entry.EntryLo0;
    if (!(entryLo & cop0EntryLoV)) return;
    const u32 pages = entry.ignoreMask + 1;
    const u32 firstPage = entry.VPN2 >> eeMemPageShift;
    const u32 shared = (~entry.ignoreMask & pageNumberBits) << 1;
    const u32 halfFirst = firstPage + (odd ? pages : 0);
    const u32 source = odd ? entry.PFN1 : entry.PFN0;
    for (u32 i = 0; i < pages; ++i) {
        const u32 page = halfFirst + i;
        // Holds for every page of a regular page size.
        if ((page & shared) != (firstPage & shared)) continue;
        visit(page << eeMemPageShift, source + (i << eeMemPageShift));
    }
}

// TLBWI and TLBWR: an index beyond the last entry writes nothing.
void writeEntry(u32 index) {
    index &= 0x3F;
    if (!validIndex(index)) return;
    tlbUnmapEntry(static_cast<int>(index));
    tlbMapEntry(static_cast<int>(index));
}

}  // namespace

void tlbMapEntry(int index) {
    if (!validIndex(static_cast<u32>(index))) return;
    TlbEntry& entry = tlb[index];
    entry.PageMask = cp0(cop0PageMask);
    entry.EntryHi = cp0(cop0EntryHi);
    entry.EntryLo0 = cp0(cop0EntryLo0);
    entry.EntryLo1 = cp0(cop0EntryLo1);
    entry.ignoreMask = (entry.PageMask >> pageMaskShift) & sizeMaskBits;
    entry.compareMask = ~entry.ignoreMask & sizeMaskBits;
    entry.G = entry.EntryLo0 & entry.EntryLo1 & entryLoG;
    entry.ASID = entry.EntryHi & entryHiAsid;
    entry.VPN2 = entry.EntryHi & (~entry.ignoreMask << pageMaskShift);
    entry.PFN0 = physicalPage(entry.EntryLo0, entry.ignoreMask);
    entry.PFN1 = physicalPage(entry.EntryLo1, entry.ignoreMask);
    tlbMapStoredEntry(index);
}

void tlbMapStoredEntry(int index) {
    if (!validIndex(static_cast<u32>(index))) return;
    const TlbEntry& entry = tlb[index];
    if (entry.VPN2 == scratchpadVpn2) return;
    for (bool odd : {false, true}) forEachPage(entry, odd, eeMemSetPageAddr);
}

// The scratchpad entry needs no care here: the memory map keeps its window.
void tlbUnmapEntry(int index) {
    if (!validIndex(static_cast<u32>(index))) return;
    const TlbEntry& entry = tlb[index];
    for (bool odd : {false, true})
        forEachPage(entry, odd, [](u32 virtualAddress, u32) { eeMemClearPageAddr(virtualAddress); });
}

void TLBR() { consolePrintf("COP0_TLBR\n"); }

void TLBWI() { writeEntry(cp0(cop0Index)); }

// Random is never advanced: it holds what reset or MTC0 left there.
void TLBWR() { writeEntry(cp0(cop0Random)); }

// No search: successive probes yield 1, 2, ..., 47, 0, 1, ...
void TLBP() {
    if (++tlbProbeCounter >= tlbEntryCount) tlbProbeCounter = 0;
    cp0(cop0Index) = static_cast<u32>(tlbProbeCounter);
}
