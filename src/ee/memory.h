// The EE memory map: memory blocks, page tables and the typed accessors.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/config.h"
#include "types.h"

constexpr u32 eeRamSize = 0x2000000;
constexpr u32 biosRomSize = 0x400000;
constexpr u32 eeRom1Size = 0x80000;
constexpr u32 eeRom1MappedSize = 0x40000;  // only the first 256 KB appear in the map
constexpr u32 eeRom2Size = 0x80000;
constexpr u32 eeEromSize = 0x1C0000;
constexpr u32 scratchpadSize = 0x4000;
constexpr u32 scratchpadBase = 0x70000000;

extern u8* eeRam;
extern u8* biosRom;
extern u8* eeRom1;
extern u8* eeRom2;
extern u8* eeErom;
extern u8* scratchpadMem;

// Page tables: one entry per 4 KB page (index = address >> 12).
constexpr u32 eeMemPageShift = 12;
constexpr u32 eeMemPageSize = 1u << eeMemPageShift;
constexpr u32 eeMemPageMask = eeMemPageSize - 1;
constexpr u32 eeMemPageCount = 0x100000;

// An entry is 0 (unmapped), an I/O handler id from 1 to 16, or the host
// address of the page's first byte. Only an entry above eeMemIoIdLast is
// memory: no reader of the tables may treat an id as an address.
enum EeMemIoId : uintptr_t {
    eeMemUnmapped = 0,
    eeMemIoHw = 1,        // EE hardware registers
    eeMemIoIopHw = 2,     // IOP hardware registers
    eeMemIoCdvd = 3,      // CDVD register window
    eeMemIoB8 = 4,        // region 0x18000000
    eeMemIoBa = 5,        // region 0x1A000000
    eeMemIoGs = 6,        // GS privileged registers
    eeMemIoDev9 = 7,      // DEV9 plug-in
    eeMemIoSpu2 = 8,      // SPU2 plug-in
    eeMemIoIdLast = 16,   // ids 9 to 16 are never entered and act as unmapped
};

inline bool eeMemIsHostPage(uintptr_t entry) { return entry > eeMemIoIdLast; }

// The full map (kernel) and the scratchpad plus TLB pages (user).
extern uintptr_t* eeMemKernelReadLUT;
extern uintptr_t* eeMemKernelWriteLUT;
extern uintptr_t* eeMemUserReadLUT;
extern uintptr_t* eeMemUserWriteLUT;
// The pair in use; always the kernel pair.
extern uintptr_t* eeMemReadLUT;
extern uintptr_t* eeMemWriteLUT;

// The host byte behind a guest address in the current read table, or null
// when no memory backs its page.
inline u8* eeMemHostAddress(u32 address) {
    if (!eeMemReadLUT) return nullptr;
    uintptr_t entry = eeMemReadLUT[address >> eeMemPageShift];
    if (!eeMemIsHostPage(entry)) return nullptr;
    return reinterpret_cast<u8*>(entry + (address & eeMemPageMask));
}

// The BIOS version (major << 8 | minor) found at the last reset.
extern u32 biosVersion;
// Whether the last eeMemReset loaded the BIOS image; without it the machine cannot run.
extern bool biosImageLoaded;

// p + 16 rounded down to a multiple of 16 (1 to 16 bytes past p); null for
// null. A block aligned this way is allocated 16 bytes larger.
inline u8* alignTo16(u8* p) {
    if (!p) return nullptr;
    return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + 16) & ~uintptr_t{15});
}

int eeMemInit();
void eeMemReset();
void eeMemShutdown();

void eeMemSetKernelMode();
void eeMemSetPageAddr(u32 virtualAddress, u32 physicalAddress);
void eeMemClearPageAddr(u32 virtualAddress);

// Reads return 0, or -1 after raising the TLB miss (the destination is then unchanged).
int eeMemRead8(u32 address, u8* out);
int eeMemRead16(u32 address, u16* out);
int eeMemRead32(u32 address, u32* out);
int eeMemRead64(u32 address, u64* out);
int eeMemRead128(u32 address, u64* out);  // two halves, low first
int eeMemRead8s(u32 address, u64* out);
int eeMemRead8u(u32 address, u64* out);
int eeMemRead16s(u32 address, u64* out);
int eeMemRead16u(u32 address, u64* out);
int eeMemRead32s(u32 address, u64* out);
int eeMemRead32u(u32 address, u64* out);

void eeMemWrite8(u32 address, u8 value);
void eeMemWrite16(u32 address, u16 value);
void eeMemWrite32(u32 address, u32 value);
void eeMemWrite64(u32 address, u64 value);
void eeMemWrite128(u32 address, const u64* value);  // two halves, low first

// ---------------------------------------------------------------------------
// Fast paths. The accessors above are the entry points; these are their
// common case (a host page, the access inside it), inline for the
// interpreter's loads, stores and fetch. Each returns false where the
// accessor has to decide (device, unmapped, across a page) and touches
// nothing then.

template <typename T>
inline bool eeMemReadHost(u32 address, T* out) {
    const uintptr_t entry = eeMemReadLUT[address >> eeMemPageShift];
    const u32 offset = address & eeMemPageMask;
    if (!eeMemIsHostPage(entry) || offset > eeMemPageSize - sizeof(T)) return false;
    std::memcpy(out, reinterpret_cast<const u8*>(entry + offset), sizeof(T));
    return true;
}

// While the recompiler is in use (Cpu 0), a store forgets the translations
// of the words it touched: the containing word for 8 and 16 bits, else each
// word from the address. Arguments in registers, so a store's fast path can
// end in a jump to it.
[[gnu::regparm(2)]] void eeMemClearTranslationWords(u32 address, unsigned size);
inline void eeMemClearTranslations(u32 address, unsigned size) {
    if (Config.Cpu == 0) eeMemClearTranslationWords(address, size);
}

template <typename T>
inline bool eeMemWriteHost(u32 address, const T& value) {
    const uintptr_t entry = eeMemWriteLUT[address >> eeMemPageShift];
    const u32 offset = address & eeMemPageMask;
    if (!eeMemIsHostPage(entry) || offset > eeMemPageSize - sizeof(T)) return false;
    std::memcpy(reinterpret_cast<u8*>(entry + offset), &value, sizeof(T));
    eeMemClearTranslations(address, sizeof(T));
    return true;
}

// Instruction fetch keeps the host page of the code it last ran from: the
// guest address of that page (eeMemFetchNone when there is none) and its
// read-table entry. Stores need not touch it, since the fetch reads the
// same host bytes they write; every change of the page tables drops it.
constexpr u32 eeMemFetchNone = 0xFFFFFFFF;  // never equals an address with bits 2-11 cleared
extern u32 eeMemFetchPage;
extern uintptr_t eeMemFetchEntry;

inline void eeMemFetchInvalidate() {
    eeMemFetchPage = eeMemFetchNone;
    eeMemFetchEntry = 0;
}

// Someone may have swapped the table in use or rewritten an entry directly
// since the last fetch (the debugger and tests do): the loop checks before
// each block that the kept page is still the one the table names.
inline void eeMemFetchRevalidate() {
    if (eeMemFetchPage == eeMemFetchNone) return;
    if (!eeMemReadLUT || eeMemReadLUT[eeMemFetchPage >> eeMemPageShift] != eeMemFetchEntry)
        eeMemFetchInvalidate();
}

// The kept page misses: take the word's page when it is host memory and the
// word aligned, else read through eeMemRead32 (which raises the TLB miss).
int eeMemFetch32Refill(u32 address, u32* out);

// An aligned word in the kept page is one compare and one load; an address
// with either of its low two bits set never matches.
inline int eeMemFetch32(u32 address, u32* out) {
    if ((address & ~(eeMemPageMask & ~3u)) != eeMemFetchPage) return eeMemFetch32Refill(address, out);
    std::memcpy(out, reinterpret_cast<const u8*>(eeMemFetchEntry + (address & eeMemPageMask)), 4);
    return 0;
}

// The I/O handlers behind the ids, one record per id, each width's handler
// null where the id does not serve it (the access then misses). A handler
// gets the guest address ANDed with addressMask and returns 0, or -1 for a
// miss (a read then leaves *out alone).
struct EeMemIoDevice {
    u32 addressMask = 0;
    int (*read8)(u32 address, u8* out) = nullptr;
    int (*read16)(u32 address, u16* out) = nullptr;
    int (*read32)(u32 address, u32* out) = nullptr;
    int (*read64)(u32 address, u64* out) = nullptr;
    int (*read128)(u32 address, u64* out) = nullptr;
    int (*write8)(u32 address, u8 value) = nullptr;
    int (*write16)(u32 address, u16 value) = nullptr;
    int (*write32)(u32 address, u32 value) = nullptr;
    int (*write64)(u32 address, u64 value) = nullptr;
    int (*write128)(u32 address, const u64* value) = nullptr;
};
extern EeMemIoDevice eeMemIoDevices[eeMemIoIdLast + 1];

// The 16-bit reader of region 0x1A000000; it sees the address unmasked.
u16 ba0Read16(u32 address);

// DEV9 and SPU2 through their plug-ins (the addresses arrive masked); an
// export that is not bound makes the access a miss.
int eeMemDev9Read8(u32 address, u8* out);
int eeMemDev9Read16(u32 address, u16* out);
int eeMemDev9Read32(u32 address, u32* out);
int eeMemDev9Write8(u32 address, u8 value);
int eeMemDev9Write16(u32 address, u16 value);
int eeMemDev9Write32(u32 address, u32 value);
int eeMemSpu2Read16(u32 address, u16* out);
int eeMemSpu2Write16(u32 address, u16 value);
