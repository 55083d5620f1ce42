// The EE memory map: memory blocks, page tables and the typed accessors.
#pragma once

#include <cstdint>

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
