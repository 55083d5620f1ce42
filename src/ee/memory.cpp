// The EE memory map. Every EE load and store comes through here: a page
// entry above 16 is host memory and is served directly; a small entry is an
// I/O handler id; 0 (or an id that does not serve the width) raises the TLB
// miss.
#include "ee/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "ee/exceptions.h"
#include "ee/hw.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "recompiler/ee_rec_lut.h"
#include "services/bios.h"
#include "services/log.h"
#include "services/plugins.h"
#include "vector/gs_regs.h"
#include "vector/vu.h"

u8* eeRam = nullptr;
u8* biosRom = nullptr;
u8* eeRom1 = nullptr;
u8* eeRom2 = nullptr;
u8* eeErom = nullptr;
u8* scratchpadMem = nullptr;

uintptr_t* eeMemKernelReadLUT = nullptr;
uintptr_t* eeMemKernelWriteLUT = nullptr;
uintptr_t* eeMemUserReadLUT = nullptr;
uintptr_t* eeMemUserWriteLUT = nullptr;
uintptr_t* eeMemReadLUT = nullptr;
uintptr_t* eeMemWriteLUT = nullptr;

u32 biosVersion = 0;
bool biosImageLoaded = false;

u32 eeMemFetchPage = eeMemFetchNone;
uintptr_t eeMemFetchEntry = 0;

namespace {

// Trace area of unknown memory accesses and their channel.
constexpr u32 varLogMemoryBit = 1;
constexpr u16 memoryLogChannel = 6;

// Devices see the KSEG0 and KSEG1 views folded onto 0x1xxxxxxx; DEV9 also
// loses bit 26, so 0x14000000 reaches its plug-in as 0x10000000.
constexpr u32 deviceAddressMask = 0x5FFFFFFF;
constexpr u32 dev9AddressMask = 0x5BFFFFFF;
constexpr u32 unmaskedAddress = 0xFFFFFFFF;

constexpr u32 ba0CounterAddress = 0xBA000006;
constexpr u32 ba0CounterPeriod = 3;
u32 ba0Counter = 0;

// ---------------------------------------------------------------------------
// Memory blocks

// What eeMemInit allocated, unaligned, for freeing.
struct OwnedBlock {
    u8** aligned;
    u32 size;
    u8* raw;
};
OwnedBlock ownedBlocks[] = {
    {&eeRam, eeRamSize, nullptr},   {&biosRom, biosRomSize, nullptr},
    {&eeRom1, eeRom1Size, nullptr}, {&eeRom2, eeRom2Size, nullptr},
    {&eeErom, eeEromSize, nullptr}, {&scratchpadMem, scratchpadSize, nullptr},
};

uintptr_t** const pageTables[] = {&eeMemKernelReadLUT, &eeMemKernelWriteLUT, &eeMemUserReadLUT,
                                  &eeMemUserWriteLUT};

// The host ranges the map points into. A page-crossing access must stay
// inside the one it starts in.
struct HostRange {
    const u8* begin;
    const u8* end;
};
std::vector<HostRange> hostRanges;

const HostRange* hostRangeOf(uintptr_t entry) {
    const u8* p = reinterpret_cast<const u8*>(entry);
    for (const HostRange& range : hostRanges)
        if (p >= range.begin && p < range.end) return &range;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The guest map

// Which kernel tables a region is entered in.
enum MapTables : u8 { readAndWrite, readOnly };

// One region of the map, as an offset from the segment base. A block region
// repeats the block every blockSize bytes (the mirrors); an id region enters
// the id in every page.
struct GuestRegion {
    u32 offset;
    u32 size;
    u8** block;
    u32 blockSize;
    uintptr_t id;
    MapTables tables;
};

const GuestRegion guestMap[] = {
    {0x00000000, eeRamSize, &eeRam, eeRamSize, 0, readAndWrite},
    {0x10000000, 0x10000, nullptr, 0, eeMemIoHw, readAndWrite},
    {0x11000000, 0x4000, &VU0.Micro, eeMemPageSize, 0, readAndWrite},
    {0x11004000, 0x4000, &VU0.Mem, eeMemPageSize, 0, readAndWrite},
    {0x11008000, vu1MicroSize, &VU1.Micro, vu1MicroSize, 0, readAndWrite},
    {0x1100C000, vu1MemSize, &VU1.Mem, vu1MemSize, 0, readAndWrite},
    {0x12000000, 0x10000, nullptr, 0, eeMemIoGs, readAndWrite},
    {0x14000000, 0x10000, nullptr, 0, eeMemIoDev9, readAndWrite},
    // Only 16-bit reads are served there; the write table stays unmapped.
    {0x18000000, 0x10000, nullptr, 0, eeMemIoB8, readOnly},
    {0x1A000000, 0x10000, nullptr, 0, eeMemIoBa, readAndWrite},
    {0x1C000000, 0x800000, &iopRam, iopRamSize, 0, readAndWrite},
    {0x1E000000, eeRom1MappedSize, &eeRom1, eeRom1MappedSize, 0, readAndWrite},
    {0x1E040000, eeEromSize, &eeErom, eeEromSize, 0, readAndWrite},
    {0x1E400000, eeRom2Size, &eeRom2, eeRom2Size, 0, readAndWrite},
    {0x1F000000, 0x10000, nullptr, 0, eeMemIoSpu2, readAndWrite},
    {0x1F400000, 0x10000, nullptr, 0, eeMemIoCdvd, readAndWrite},
    {0x1F800000, 0x10000, nullptr, 0, eeMemIoIopHw, readAndWrite},
    {0x1F900000, 0x10000, nullptr, 0, eeMemIoSpu2, readAndWrite},
    {0x1FC00000, biosRomSize, &biosRom, biosRomSize, 0, readAndWrite},
};

// Built for KSEG1, then KSEG0, then KUSEG.
constexpr u32 kseg0Base = 0x80000000;
constexpr u32 segmentBases[] = {0xA0000000, kseg0Base, 0x00000000};

void enterRegion(const GuestRegion& region, u32 base) {
    for (u32 offset = 0; offset < region.size; offset += eeMemPageSize) {
        uintptr_t entry = region.id;
        if (region.block) {
            // A block another unit failed to create stays unmapped.
            if (!*region.block) continue;
            entry = reinterpret_cast<uintptr_t>(*region.block + offset % region.blockSize);
        }
        u32 page = (base + region.offset + offset) >> eeMemPageShift;
        eeMemKernelReadLUT[page] = entry;
        if (region.tables == readAndWrite) eeMemKernelWriteLUT[page] = entry;
    }
}

void enterScratchpad() {
    for (u32 offset = 0; offset < scratchpadSize; offset += eeMemPageSize) {
        uintptr_t entry = reinterpret_cast<uintptr_t>(scratchpadMem + offset);
        u32 page = (scratchpadBase + offset) >> eeMemPageShift;
        for (uintptr_t** table : pageTables) (*table)[page] = entry;
    }
}

void collectHostRanges() {
    hostRanges.clear();
    for (const GuestRegion& region : guestMap)
        if (region.block && *region.block)
            hostRanges.push_back({*region.block, *region.block + region.blockSize});
    hostRanges.push_back({scratchpadMem, scratchpadMem + scratchpadSize});
}

// ---------------------------------------------------------------------------
// Tracing

void traceMemoryPrefix() {
    logChannel = memoryLogChannel;
    logCpu = 'E';
    logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(eeRegisters.pc),
              static_cast<unsigned long>(eeRegisters.cycle));
}

bool memoryTraceOn() { return varLog & (1u << varLogMemoryBit); }

// The 16 bytes of a 128-bit value as four words, most significant first.
struct Words128 {
    u32 w3, w2, w1, w0;
};
Words128 wordsOf(const u64* value) {
    return {static_cast<u32>(value[1] >> 32), static_cast<u32>(value[1]),
            static_cast<u32>(value[0] >> 32), static_cast<u32>(value[0])};
}

void readMiss(u32 address, unsigned size) {
    if (memoryTraceOn()) {
        traceMemoryPrefix();
        switch (size) {
        case 1: logPrintf("Unknown Memory read8   from address %8.8x\n", address); break;
        case 2: logPrintf("Unknown Memory read16  from address %8.8x\n", address); break;
        case 4:
            logPrintf("Unknown Memory read32  from address %8.8x (Status=%8.8x)\n", address,
                      eeRegisters.CP0[cop0Status]);
            break;
        case 8: logPrintf("Unknown Memory read64  from address %8.8x\n", address); break;
        default: logPrintf("Unknown Memory read128 from address %8.8x\n", address); break;
        }
    }
    cpuTlbMissRead(address, eeRegisters.inDelaySlot);
}

// bytes holds the value as it lies in memory (little-endian).
void writeMiss(u32 address, unsigned size, const void* bytes) {
    if (memoryTraceOn()) {
        traceMemoryPrefix();
        u64 value[2] = {0, 0};
        std::memcpy(value, bytes, size);
        switch (size) {
        case 1:
            logPrintf("Unknown Memory write8   to  address %x with data %2.2x\n", address,
                      static_cast<u32>(value[0]));
            break;
        case 2:
            logPrintf("Unknown Memory write16  to  address %x with data %4.4x\n", address,
                      static_cast<u32>(value[0]));
            break;
        case 4:
            logPrintf("Unknown Memory write32  to  address %x with data %8.8x\n", address,
                      static_cast<u32>(value[0]));
            break;
        case 8:
            logPrintf("Unknown Memory write64  to  address %x with data %8.8x_%8.8x\n", address,
                      static_cast<u32>(value[0] >> 32), static_cast<u32>(value[0]));
            break;
        default: {
            Words128 w = wordsOf(value);
            logPrintf("Unknown Memory write128 to  address %x with data %8.8x_%8.8x_%8.8x_%8.8x\n",
                      address, w.w3, w.w2, w.w1, w.w0);
            break;
        }
        }
    }
    cpuTlbMissWrite(address, eeRegisters.inDelaySlot);
}

// ---------------------------------------------------------------------------
// I/O handlers behind the ids

template <auto reader>
int servedRead(u32 address, decltype(reader(0u))* out) {
    *out = reader(address);
    return 0;
}

template <typename T, void (*writer)(u32, T)>
int servedWrite(u32 address, T value) {
    writer(address, value);
    return 0;
}

int eeHwServedRead128(u32 address, u64* out) {
    eeHwRead128(address, out);
    return 0;
}

int eeHwServedWrite128(u32 address, const u64* value) {
    eeHwWrite128(address, value);
    return 0;
}

// The GS registers are 64 bits wide: a quadword is two of them, low first,
// each through the device's own 64-bit handler.
int gsRead128(u32 address, u64* out) {
    const auto read64 = eeMemIoDevices[eeMemIoGs].read64;
    u64 low, high;
    if (read64(address, &low) != 0 || read64(address + 8, &high) != 0) return -1;
    out[0] = low;
    out[1] = high;
    return 0;
}

int gsWrite128(u32 address, const u64* value) {
    const auto write64 = eeMemIoDevices[eeMemIoGs].write64;
    if (write64(address, value[0]) != 0) return -1;
    return write64(address + 8, value[1]);
}

int b8Read16(u32 address, u16* out) {
    if (memoryTraceOn()) {
        traceMemoryPrefix();
        logPrintf("b800000 Memory read16 address %x\n", address);
    }
    *out = 0;
    return 0;
}

int baRead16(u32 address, u16* out) {
    *out = ba0Read16(address);
    return 0;
}

int baWrite16(u32 address, u16 value) {
    if (memoryTraceOn()) {
        traceMemoryPrefix();
        logPrintf("ba00000 Memory write16 to  address %x with data %x\n", address, value);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Host memory

// An access that runs over the end of its page (only an unaligned one can)
// is served byte by byte through the map, and only while every byte stays
// in the host block the access starts in; otherwise it misses.
bool accessAcrossPages(const uintptr_t* table, u32 address, u8* bytes, unsigned size, bool write) {
    const HostRange* range = hostRangeOf(table[address >> eeMemPageShift]);
    if (!range) return false;
    u8* host[16];
    for (unsigned i = 0; i < size; ++i) {
        u32 byteAddress = address + i;
        uintptr_t entry = table[byteAddress >> eeMemPageShift];
        if (!eeMemIsHostPage(entry)) return false;
        u8* p = reinterpret_cast<u8*>(entry + (byteAddress & eeMemPageMask));
        if (p < range->begin || p >= range->end) return false;
        host[i] = p;
    }
    for (unsigned i = 0; i < size; ++i) {
        if (write)
            *host[i] = bytes[i];
        else
            bytes[i] = *host[i];
    }
    return true;
}

// A quadword as the fast paths copy it.
struct Bytes16 {
    u8 b[16];
};
template <unsigned size>
using HostWord = std::conditional_t<size == 1, u8, std::conditional_t<size == 2, u16,
                 std::conditional_t<size == 4, u32, std::conditional_t<size == 8, u64, Bytes16>>>>;

template <unsigned size, typename Handler, typename Out>
inline int readMemory(u32 address, Out* out, Handler EeMemIoDevice::*handler) {
    if (eeMemReadHost(address, reinterpret_cast<HostWord<size>*>(out))) [[likely]]
        return 0;
    const uintptr_t entry = eeMemReadLUT[address >> eeMemPageShift];
    if (eeMemIsHostPage(entry)) {
        u8 bytes[size];
        if (accessAcrossPages(eeMemReadLUT, address, bytes, size, false)) {
            std::memcpy(out, bytes, size);
            return 0;
        }
    } else {
        const EeMemIoDevice& device = eeMemIoDevices[entry];
        if (device.*handler && (device.*handler)(address & device.addressMask, out) == 0) return 0;
    }
    readMiss(address, size);
    return -1;
}

// bytes is the value as it lies in memory; value is what a device gets.
template <unsigned size, typename Handler, typename Value>
inline void writeMemory(u32 address, const void* bytes, Value value,
                        Handler EeMemIoDevice::*handler) {
    HostWord<size> word;
    std::memcpy(&word, bytes, size);
    if (eeMemWriteHost(address, word)) [[likely]]
        return;
    const uintptr_t entry = eeMemWriteLUT[address >> eeMemPageShift];
    if (eeMemIsHostPage(entry)) {
        u8 copy[size];
        std::memcpy(copy, bytes, size);
        if (accessAcrossPages(eeMemWriteLUT, address, copy, size, true)) {
            eeMemClearTranslations(address, size);
            return;
        }
    } else {
        const EeMemIoDevice& device = eeMemIoDevices[entry];
        if (device.*handler && (device.*handler)(address & device.addressMask, value) == 0) return;
    }
    writeMiss(address, size, bytes);
}

// ---------------------------------------------------------------------------
// BIOS images

std::string configText(const char* field, std::size_t capacity) {
    return std::string(field, strnlen(field, capacity));
}

std::string biosPath() {
    return configText(Config.BiosDir, sizeof Config.BiosDir) + configText(Config.Bios, sizeof Config.Bios);
}

// Reads a file into block, at most blockSize bytes of it; false when there is
// no regular file at path or it cannot be read. The block changes only after
// a complete read.
bool loadImage(const std::string& path, u8* block, u32 blockSize) {
    std::error_code error;
    const std::filesystem::path host(hostPath(path.c_str()));
    if (!std::filesystem::is_regular_file(host, error)) return false;
    std::FILE* file = std::fopen(host.c_str(), "rb");
    if (!file) return false;
    std::vector<u8> image(blockSize);
    std::size_t length = std::fread(image.data(), 1, image.size(), file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    std::memcpy(block, image.data(), length);
    return true;
}

// Looks for an extension image beside the BIOS image under three names.
void loadBiosExtension(const char* name, u8* block, u32 blockSize) {
    const std::string bios = biosPath();
    std::vector<std::string> candidates;
    candidates.push_back(bios + "." + name);
    // The BIOS file name up to its last dot; without a dot there is no such name.
    std::size_t nameStart = bios.find_last_of("\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = bios.rfind('.');
    if (dot != std::string::npos && dot >= nameStart) candidates.push_back(bios.substr(0, dot + 1) + name);
    candidates.push_back(configText(Config.BiosDir, sizeof Config.BiosDir) + name + ".bin");
    for (const std::string& candidate : candidates)
        if (loadImage(candidate, block, blockSize)) return;
    consolePrintf("\n\n\n");
    consolePrintf("**************\n");
    consolePrintf("%s NOT FOUND\n", name);
    consolePrintf("**************\n\n\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// The handler table, indexed by id; ids 0 and 9 to 16 serve nothing.

EeMemIoDevice eeMemIoDevices[eeMemIoIdLast + 1] = {
    {},
    // 1: EE hardware registers
    {.addressMask = deviceAddressMask,
     .read8 = servedRead<eeHwRead8>,
     .read16 = servedRead<eeHwRead16>,
     .read32 = servedRead<eeHwRead32>,
     .read64 = servedRead<eeHwRead64>,
     .read128 = eeHwServedRead128,
     .write8 = servedWrite<u8, eeHwWrite8>,
     .write16 = servedWrite<u16, eeHwWrite16>,
     .write32 = servedWrite<u32, eeHwWrite32>,
     .write64 = servedWrite<u64, eeHwWrite64>,
     .write128 = eeHwServedWrite128},
    // 2: IOP hardware registers
    {.addressMask = deviceAddressMask,
     .read8 = servedRead<iopHwRead8>,
     .read16 = servedRead<iopHwRead16>,
     .read32 = servedRead<iopHwRead32>,
     .write8 = servedWrite<u8, iopHwWrite8>,
     .write16 = servedWrite<u16, iopHwWrite16>,
     .write32 = servedWrite<u32, iopHwWrite32>},
    // 3: CDVD register window
    {.addressMask = deviceAddressMask,
     .read8 = servedRead<iopCdvdRegRead8>,
     .write8 = servedWrite<u8, iopCdvdRegWrite8>},
    // 4: region 0x18000000
    {.addressMask = unmaskedAddress, .read16 = b8Read16},
    // 5: region 0x1A000000
    {.addressMask = unmaskedAddress, .read16 = baRead16, .write16 = baWrite16},
    // 6: GS privileged registers
    {.addressMask = deviceAddressMask,
     .read8 = servedRead<gsRegRead8>,
     .read16 = servedRead<gsRegRead16>,
     .read32 = servedRead<gsRegRead32>,
     .read64 = servedRead<gsRegRead64>,
     .read128 = gsRead128,
     .write8 = servedWrite<u8, gsRegWrite8>,
     .write16 = servedWrite<u16, gsRegWrite16>,
     .write32 = servedWrite<u32, gsRegWrite32>,
     .write64 = servedWrite<u64, gsRegWrite64>,
     .write128 = gsWrite128},
    // 7: DEV9 plug-in
    {.addressMask = dev9AddressMask,
     .read8 = eeMemDev9Read8,
     .read16 = eeMemDev9Read16,
     .read32 = eeMemDev9Read32,
     .write8 = eeMemDev9Write8,
     .write16 = eeMemDev9Write16,
     .write32 = eeMemDev9Write32},
    // 8: SPU2 plug-in
    {.addressMask = deviceAddressMask, .read16 = eeMemSpu2Read16, .write16 = eeMemSpu2Write16},
    {}, {}, {}, {}, {}, {}, {}, {},
};

// DEV9 and SPU2 through their plug-ins. An export that is not bound (no
// plug-in loaded) serves nothing: the access misses rather than calls null.
// Every DEV9 access shows on the console.
int eeMemDev9Read8(u32 address, u8* out) {
    if (!DEV9read8) return -1;
    *out = DEV9read8(address);
    consolePrintf("DEV9 read8 %8.8lx: %2.2lx\n", static_cast<unsigned long>(address),
                  static_cast<unsigned long>(*out));
    return 0;
}

int eeMemDev9Read16(u32 address, u16* out) {
    if (!DEV9read16) return -1;
    *out = DEV9read16(address);
    consolePrintf("DEV9 read16 %8.8lx: %4.4lx\n", static_cast<unsigned long>(address),
                  static_cast<unsigned long>(*out));
    return 0;
}

int eeMemDev9Read32(u32 address, u32* out) {
    if (!DEV9read32) return -1;
    *out = DEV9read32(address);
    consolePrintf("DEV9 read32 %8.8lx: %8.8lx\n", static_cast<unsigned long>(address),
                  static_cast<unsigned long>(*out));
    return 0;
}

int eeMemDev9Write8(u32 address, u8 value) {
    if (!DEV9write8) return -1;
    consolePrintf("DEV9 write8 %8.8lx: %2.2lx\n", static_cast<unsigned long>(address),
                  static_cast<unsigned long>(value));
    DEV9write8(address, value);
    return 0;
}

int eeMemDev9Write16(u32 address, u16 value) {
    if (!DEV9write16) return -1;
    consolePrintf("DEV9 write16 %8.8lx: %4.4lx\n", static_cast<unsigned long>(address),
                  static_cast<unsigned long>(value));
    DEV9write16(address, value);
    return 0;
}

int eeMemDev9Write32(u32 address, u32 value) {
    if (!DEV9write32) return -1;
    consolePrintf("DEV9 write32 %8.8lx: %8.8lx\n", static_cast<unsigned long>(address),
                  static_cast<unsigned long>(value));
    DEV9write32(address, value);
    return 0;
}

int eeMemSpu2Read16(u32 address, u16* out) {
    if (!SPU2read) return -1;
    *out = SPU2read(address);
    return 0;
}

int eeMemSpu2Write16(u32 address, u16 value) {
    if (!SPU2write) return -1;
    SPU2write(address, value);
    return 0;
}

u16 ba0Read16(u32 address) {
    if (memoryTraceOn()) {
        traceMemoryPrefix();
        logPrintf("ba00000 Memory read16 address %x\n", address);
    }
    // Only the KSEG1 view steps the counter; the BIOS polls it there.
    if (address != ba0CounterAddress) return 0;
    if (++ba0Counter == ba0CounterPeriod) ba0Counter = 0;
    return static_cast<u16>(ba0Counter);
}

// ---------------------------------------------------------------------------
// Lifecycle

int eeMemInit() {
    // Whatever an earlier, failed call obtained is kept and not asked for again.
    bool allocated = true;
    for (uintptr_t** table : pageTables) {
        if (!*table) *table = static_cast<uintptr_t*>(std::malloc(eeMemPageCount * sizeof(uintptr_t)));
        allocated = allocated && *table;
    }
    for (OwnedBlock& block : ownedBlocks) {
        // Zeroed: the ROM blocks read as 0 until an image is loaded.
        if (!block.raw) block.raw = static_cast<u8*>(std::calloc(block.size + 16, 1));
        *block.aligned = alignTo16(block.raw);
        allocated = allocated && block.raw;
    }
    if (!allocated) {
        showMessage("%s", _("Error allocating memory"));
        return -1;
    }

    eeMemFetchInvalidate();
    for (uintptr_t** table : pageTables) std::memset(*table, 0, eeMemPageCount * sizeof(uintptr_t));
    if (iopCpuInit() == -1) return -1;

    enterScratchpad();
    for (u32 base : segmentBases)
        for (const GuestRegion& region : guestMap) enterRegion(region, base);
    collectHostRanges();

    eeMemSetKernelMode();
    return 0;
}

void eeMemReset() {
    if (eeRam) std::memset(eeRam, 0, eeRamSize);
    if (scratchpadMem) std::memset(scratchpadMem, 0, scratchpadSize);
    biosImageLoaded = false;
    if (!biosRom) return;

    const std::string path = biosPath();
    biosImageLoaded = loadImage(path, biosRom, biosRomSize);
    if (!biosImageLoaded) {
        // The user looks for the file where the message says: from the working directory.
        std::error_code error;
        std::string shown = std::filesystem::absolute(hostPath(path.c_str()), error).string();
        if (error) shown = hostPath(path.c_str());
        if (configText(Config.Bios, sizeof Config.Bios).empty())
            showMessage(
                _("No BIOS image is chosen (the folder is '%s'); KORIM can't run without one. Choose one in Config, Configure."),
                shown.c_str());
        else
            showMessage(_("Unable to load bios: '%s', KORIM can't run without that"), shown.c_str());
        return;
    }
    biosVersion = ReadBiosVersion();
    consolePrintf("Bios Version %d.%d\n", biosVersion >> 8, biosVersion & 0xFF);

    loadBiosExtension("rom1", eeRom1, eeRom1Size);
    loadBiosExtension("rom2", eeRom2, eeRom2Size);
    loadBiosExtension("erom", eeErom, eeEromSize);
}

void eeMemShutdown() {
    for (OwnedBlock& block : ownedBlocks) {
        std::free(block.raw);
        block.raw = nullptr;
        *block.aligned = nullptr;
    }
    for (uintptr_t** table : pageTables) {
        std::free(*table);
        *table = nullptr;
    }
    eeMemReadLUT = nullptr;
    eeMemWriteLUT = nullptr;
    eeMemFetchInvalidate();
    hostRanges.clear();
}

// ---------------------------------------------------------------------------
// Table operations

void eeMemSetKernelMode() {
    eeMemFetchInvalidate();
    eeMemReadLUT = eeMemKernelReadLUT;
    eeMemWriteLUT = eeMemKernelWriteLUT;
}

// The virtual page gets, in all four tables, the kernel entries the physical
// page has as seen through KSEG0 (the TLB hands its pages over that way
// already). Through KSEG0 a physical page is never the scratchpad or a page
// the TLB itself entered in KUSEG.
void eeMemSetPageAddr(u32 virtualAddress, u32 physicalAddress) {
    if (!eeMemKernelReadLUT) return;
    eeMemFetchInvalidate();
    const u32 source = (physicalAddress | kseg0Base) >> eeMemPageShift;
    const u32 target = virtualAddress >> eeMemPageShift;
    const uintptr_t readEntry = eeMemKernelReadLUT[source];
    const uintptr_t writeEntry = eeMemKernelWriteLUT[source];
    eeMemUserReadLUT[target] = readEntry;
    eeMemUserWriteLUT[target] = writeEntry;
    eeMemKernelReadLUT[target] = readEntry;
    eeMemKernelWriteLUT[target] = writeEntry;
}

// Only the user tables forget the page: the kernel pair keeps what the TLB
// last entered. The scratchpad window is never cleared.
void eeMemClearPageAddr(u32 virtualAddress) {
    if (!eeMemUserReadLUT) return;
    if (virtualAddress >= scratchpadBase && virtualAddress < scratchpadBase + scratchpadSize) return;
    const u32 page = virtualAddress >> eeMemPageShift;
    eeMemFetchInvalidate();
    eeMemUserReadLUT[page] = 0;
    eeMemUserWriteLUT[page] = 0;
}

// ---------------------------------------------------------------------------
// Accessors

void eeMemClearTranslationWords(u32 address, unsigned size) {
    const unsigned words = size <= 4 ? 1 : size / 4;
    for (unsigned i = 0; i < words; ++i) eeRecLUTClearWord(address + 4 * i);
}

int eeMemFetch32Refill(u32 address, u32* out) {
    const uintptr_t entry = eeMemReadLUT[address >> eeMemPageShift];
    if (eeMemIsHostPage(entry) && (address & 3) == 0) {
        eeMemFetchPage = address & ~eeMemPageMask;
        eeMemFetchEntry = entry;
        std::memcpy(out, reinterpret_cast<const u8*>(entry + (address & eeMemPageMask)), 4);
        return 0;
    }
    return eeMemRead32(address, out);
}

int eeMemRead8(u32 address, u8* out) { return readMemory<1>(address, out, &EeMemIoDevice::read8); }
int eeMemRead16(u32 address, u16* out) { return readMemory<2>(address, out, &EeMemIoDevice::read16); }
int eeMemRead32(u32 address, u32* out) { return readMemory<4>(address, out, &EeMemIoDevice::read32); }
int eeMemRead64(u32 address, u64* out) { return readMemory<8>(address, out, &EeMemIoDevice::read64); }
int eeMemRead128(u32 address, u64* out) { return readMemory<16>(address, out, &EeMemIoDevice::read128); }

int eeMemRead8s(u32 address, u64* out) {
    u8 value;
    if (eeMemRead8(address, &value) != 0) return -1;
    *out = static_cast<u64>(static_cast<s64>(static_cast<s8>(value)));
    return 0;
}

int eeMemRead8u(u32 address, u64* out) {
    u8 value;
    if (eeMemRead8(address, &value) != 0) return -1;
    *out = value;
    return 0;
}

int eeMemRead16s(u32 address, u64* out) {
    u16 value;
    if (eeMemRead16(address, &value) != 0) return -1;
    *out = static_cast<u64>(static_cast<s64>(static_cast<s16>(value)));
    return 0;
}

int eeMemRead16u(u32 address, u64* out) {
    u16 value;
    if (eeMemRead16(address, &value) != 0) return -1;
    *out = value;
    return 0;
}

int eeMemRead32s(u32 address, u64* out) {
    u32 value;
    if (eeMemRead32(address, &value) != 0) return -1;
    *out = static_cast<u64>(static_cast<s64>(static_cast<s32>(value)));
    return 0;
}

int eeMemRead32u(u32 address, u64* out) {
    u32 value;
    if (eeMemRead32(address, &value) != 0) return -1;
    *out = value;
    return 0;
}

void eeMemWrite8(u32 address, u8 value) { writeMemory<1>(address, &value, value, &EeMemIoDevice::write8); }
void eeMemWrite16(u32 address, u16 value) { writeMemory<2>(address, &value, value, &EeMemIoDevice::write16); }
void eeMemWrite32(u32 address, u32 value) { writeMemory<4>(address, &value, value, &EeMemIoDevice::write32); }
void eeMemWrite64(u32 address, u64 value) { writeMemory<8>(address, &value, value, &EeMemIoDevice::write64); }
void eeMemWrite128(u32 address, const u64* value) {
    writeMemory<16>(address, value, value, &EeMemIoDevice::write128);
}
