#include "services/savestate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ee/backend.h"
#include "ee/counters.h"
#include "ee/exceptions.h"
#include "ee/hw.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "iop/iop.h"
#include "iop/sif_dma.h"
#include "iop/sio.h"
#include "platform/i18n.h"
#include "services/log.h"
#include "services/plugins.h"
#include "vector/gs_regs.h"
#include "vector/ipu.h"
#include "vector/vif.h"
#include "vector/vu.h"

namespace {

// One block of the stream: a raw image of a memory block or register file,
// or a record its owner's freeze function writes and reads.
struct StateBlock {
    const char* name;
    const char* loadNotice;  // progress line printed before the block while loading
    u32 size;
    void* (*image)();
    int (*freeze)(gzFile stream, int mode);
    // Whether the record's bytes can be loaded; null when any bytes can.
    bool (*holdsTogether)(const void* record) = nullptr;
};

int vu0Freeze(gzFile stream, int mode) {
    vu0StateFreeze(stream, mode);
    return 0;
}
int vu1Freeze(gzFile stream, int mode) {
    vu1StateFreeze(stream, mode);
    return 0;
}

// An entry spans at most 4096 pages; a larger span cannot come from a save.
bool tlbHoldsTogether(const void* record) {
    const TlbEntry* entries = static_cast<const TlbEntry*>(record);
    for (int n = 0; n < tlbEntryCount; ++n)
        if (entries[n].ignoreMask > 0xFFF) return false;
    return true;
}

bool sioHoldsTogether(const void* record) {
    SioState state;
    std::memcpy(&state, record, sizeof state);
    return sioStateHoldsTogether(state);
}

// The stream's fixed part, in file order.
const StateBlock stateBlocks[] = {
    {"EE memory", "Loading memory\n", eeRamSize, [] { return static_cast<void*>(eeRam); }, nullptr},
    {"BIOS ROM", nullptr, biosRomSize, [] { return static_cast<void*>(biosRom); }, nullptr},
    {"ROM1", nullptr, eeRom1MappedSize, [] { return static_cast<void*>(eeRom1); }, nullptr},
    {"scratchpad", nullptr, scratchpadSize, [] { return static_cast<void*>(scratchpadMem); }, nullptr},
    {"EE hardware registers", nullptr, eeHwRegsSize, [] { return static_cast<void*>(eeHwRegs); }, nullptr},
    {"EE registers", "Loading structs\n", sizeof eeRegisters, [] { return static_cast<void*>(&eeRegisters); },
     nullptr},
    {"IOP registers", nullptr, sizeof iopRegs, [] { return static_cast<void*>(&iopRegs); }, nullptr},
    {"FPU registers", nullptr, sizeof fpuRegisterFile, [] { return static_cast<void*>(&fpuRegisterFile); },
     nullptr},
    {"TLB", nullptr, sizeof tlb, [] { return static_cast<void*>(tlb); }, nullptr, tlbHoldsTogether},
    {"IPU registers", nullptr, sizeof ipuRegs, [] { return static_cast<void*>(&ipuRegs); }, nullptr,
     [](const void* record) {
         // The IPU's bit reader indexes its buffer by the stored bit pointer.
         ipuRegisterBlock stored;
         std::memcpy(&stored, record, sizeof stored);
         return ipuRegisterBlockSound(stored);
     }},
    {"EE counters", nullptr, sizeof(eeCounterFreezeRecord), nullptr, eeCounterFreeze},
    {"GS registers", nullptr, gsRegsFreezeSize, nullptr, gsRegsFreeze},
    {"VU0", nullptr, vu0StateRecordSize, nullptr, vu0Freeze},
    {"VU1", nullptr, vu1StateRecordSize, nullptr, vu1Freeze},
    {"VIF0", nullptr, vifStateRecordSize, nullptr, vif0StateFreeze},
    {"VIF1", nullptr, vifStateRecordSize, nullptr, vif1StateFreeze},
    {"SIF", nullptr, sifFifoRecordSize, nullptr, sifFifoFreeze},
    {"IOP memory", "Loading iop mem\n", iopRamSize, [] { return static_cast<void*>(iopRam); }, nullptr},
    {"IOP parallel port", nullptr, iopPageSize, [] { return static_cast<void*>(iopPioPage); }, nullptr},
    {"IOP hardware registers", nullptr, iopPageSize, [] { return static_cast<void*>(iopHwRegs); }, nullptr},
    {"IOP SIF page", nullptr, iopPageSize, [] { return static_cast<void*>(iopSifPage); }, nullptr},
    {"SIO", "Loading iop stuff\n", sioStateRecordSize, nullptr, sioStateFreeze, sioHoldsTogether},
    {"CD-ROM", nullptr, cdrStateRecordSize, nullptr, cdrStateFreeze,
     [](const void* record) { return cdrStateRecordSound(static_cast<const u8*>(record)); }},
    {"CDVD", nullptr, cdvdStateRecordSize, nullptr, cdvdStateFreeze,
     [](const void* record) { return !cdvdStateCheck(static_cast<const u8*>(record)); }},
    {"IOP counters", nullptr, iopRcntRecordSize, nullptr, iopRcntFreeze},
    {"MDEC", nullptr, mdecStateRecordSize, nullptr, mdecStateFreeze,
     [](const void* record) { return mdecStateRecordSound(static_cast<const u8*>(record)); }},
    {"SIO2", nullptr, sio2StateRecordSize, nullptr, sio2StateFreeze,
     [](const void* record) { return !sio2StateCheck(static_cast<const u8*>(record)); }},
};

// The plug-ins with a block, in file order: a 32-bit size n, then n bytes.
struct PluginBlock {
    const char* name;
    PluginFreezeFn* freeze;
};
const PluginBlock pluginBlocks[] = {
    {"GS", &GSfreeze},
    {"SPU2", &SPU2freeze},
    {"DEV9", &DEV9freeze},
    {"USB", &USBfreeze},
};

// Reads go through this buffer when their bytes are checked or dropped.
constexpr unsigned scratchSize = 0x40000;
alignas(16) u8 scratch[scratchSize];
alignas(16) const u8 zeros[4096] = {};

// Reads up to size bytes in pieces gzread can count: the bytes read, or -1
// on a stream error.
long readBytes(gzFile stream, void* data, u32 size) {
    u8* out = static_cast<u8*>(data);
    u32 done = 0;
    while (done < size) {
        const unsigned piece = size - done < 0x40000000u ? size - done : 0x40000000u;
        const int got = gzread(stream, out + done, piece);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<u32>(got);
    }
    return done;
}

// Reads and drops size bytes: the bytes read, or -1.
long skipBytes(gzFile stream, u32 size) {
    u32 done = 0;
    while (done < size) {
        const u32 piece = size - done < scratchSize ? size - done : scratchSize;
        const long got = readBytes(stream, scratch, piece);
        if (got < 0) return -1;
        done += static_cast<u32>(got);
        if (got < static_cast<long>(piece)) break;
    }
    return done;
}

bool writeBytes(gzFile stream, const void* data, u32 size) {
    return size == 0 || gzwrite(stream, data, size) == static_cast<int>(size);
}

// zlib's text for the stream's last error, without the file name it starts with.
std::string streamError(gzFile stream) {
    int code = Z_OK;
    const char* text = gzerror(stream, &code);
    if (!text || !*text) return "read error";
    std::string error = text;
    const std::size_t colon = error.rfind(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

// Every block the stream holds exists; before start-up some do not.
bool machineReady() {
    for (const StateBlock& block : stateBlocks)
        if (block.image && !block.image()) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool writeFixedPart(gzFile stream) {
    for (const StateBlock& block : stateBlocks) {
        const z_off_t before = gztell(stream);
        if (block.image) {
            if (!writeBytes(stream, block.image(), block.size)) {
                consolePrintf("*KORIM*: SaveState: writing the %s failed: %s\n", block.name,
                              streamError(stream).c_str());
                return false;
            }
            continue;
        }
        block.freeze(stream, freezeModeWrite);
        // A record of another size would shift every later block.
        const z_off_t written = gztell(stream) - before;
        if (written != static_cast<z_off_t>(block.size)) {
            consolePrintf("*KORIM*: SaveState: the %s record came to %ld of its %u bytes\n", block.name,
                          static_cast<long>(written), block.size);
            return false;
        }
    }
    return true;
}

bool writePluginBlock(gzFile stream, const PluginBlock& plugin) {
    consolePrintf("Saving %s\n", plugin.name);
    const PluginFreezeFn freeze = *plugin.freeze;
    FreezeBlock block = {0, nullptr};
    if (freeze && freeze(freezeSize, &block) == -1) return false;
    const s32 size = block.size;
    if (size < 0) {
        consolePrintf("*KORIM*: SaveState: the %s plug-in asks for %d bytes\n", plugin.name, size);
        return false;
    }
    u8* data = nullptr;
    if (size > 0) {
        data = static_cast<u8*>(std::malloc(static_cast<std::size_t>(size)));
        if (!data) return false;
    }
    block.size = size;
    block.data = data;
    bool ok = !freeze || freeze(freezeSave, &block) != -1;
    // The size that was asked for and allocated is what the block holds.
    if (ok) ok = writeBytes(stream, &size, sizeof size) && writeBytes(stream, data, static_cast<u32>(size));
    std::free(data);
    return ok;
}

// ---------------------------------------------------------------------------
// Checking a file before anything of it is applied

enum class CheckResult { whole, cannotOpen, bad };

// Reads the whole stream and checks that it is one state: a gzip stream
// without damage, the fixed part, four plug-in blocks of possible sizes, and
// nothing after them. problem receives the reason for a bad file.
CheckResult checkStateFile(const char* path, std::string& problem) {
    gzFile stream = gzopen(path, "rb");
    if (!stream) return CheckResult::cannotOpen;
    gzbuffer(stream, scratchSize);

    char text[256];
    auto fail = [&](const std::string& reason) {
        problem = reason;
        gzclose(stream);
        return CheckResult::bad;
    };
    auto shortRead = [&](long got, u32 offset, const char* name) {
        if (got < 0) {
            std::snprintf(text, sizeof text, _("the file is damaged (%s)"), streamError(stream).c_str());
        } else {
            std::snprintf(text, sizeof text, _("the state ends after %lu bytes, inside the %s block"),
                          static_cast<unsigned long>(offset) + static_cast<unsigned long>(got), name);
        }
        return fail(text);
    };

    u32 offset = 0;
    for (const StateBlock& block : stateBlocks) {
        // A record that is checked comes whole into the scratch buffer.
        const bool checked = block.holdsTogether && block.size <= scratchSize;
        const long got = checked ? readBytes(stream, scratch, block.size) : skipBytes(stream, block.size);
        // zlib reads a file without the gzip signature as it stands.
        if (offset == 0 && gzdirect(stream)) return fail(_("it is not a gzip file"));
        if (got != static_cast<long>(block.size)) return shortRead(got, offset, block.name);
        if (checked && !block.holdsTogether(scratch)) {
            std::snprintf(text, sizeof text, _("its %s record is damaged"), block.name);
            return fail(text);
        }
        offset += block.size;
    }

    for (const PluginBlock& plugin : pluginBlocks) {
        s32 size = 0;
        long got = readBytes(stream, &size, sizeof size);
        if (got != static_cast<long>(sizeof size)) return shortRead(got, offset, plugin.name);
        offset += sizeof size;
        if (size < 0) {
            std::snprintf(text, sizeof text, _("the %s block has the impossible size %d"), plugin.name, size);
            return fail(text);
        }
        got = skipBytes(stream, static_cast<u32>(size));
        if (got != static_cast<long>(size)) return shortRead(got, offset, plugin.name);
        offset += static_cast<u32>(size);
    }

    const long more = readBytes(stream, scratch, 1);
    if (more < 0) return shortRead(more, offset, "USB");
    if (more > 0) return fail(_("the file goes on past the end of a state"));
    int code = Z_OK;
    gzerror(stream, &code);
    // The compressed data stopped before its end (its check value was never read).
    if (code != Z_OK) return shortRead(-1, offset, "USB");
    if (gzclose(stream) != Z_OK) {
        problem = _("the file ends inside its compressed data");
        return CheckResult::bad;
    }
    return CheckResult::whole;
}

// ---------------------------------------------------------------------------
// Loading a checked file

// Status and the TLB's page mappings take effect from the loaded values.
void applyLoadedCpuState() {
    cop0WriteStatus(eeRegisters.CP0[cop0Status]);
    for (int n = 0; n < tlbEntryCount; ++n) tlbMapStoredEntry(n);
}

bool readFixedPart(gzFile stream) {
    for (const StateBlock& block : stateBlocks) {
        if (block.loadNotice) consolePrintf("%s", block.loadNotice);
        const z_off_t before = gztell(stream);
        if (block.image) {
            if (readBytes(stream, block.image(), block.size) != static_cast<long>(block.size)) return false;
            continue;
        }
        // A record refused here was whole when the file was checked: it changed since.
        if (block.freeze(stream, freezeModeRead) != 0) return false;
        if (gztell(stream) - before != static_cast<z_off_t>(block.size)) return false;
    }
    return true;
}

// 1 loaded, 0 the stream fell short, -1 the plug-in failed or no memory.
int readPluginBlock(gzFile stream, const PluginBlock& plugin) {
    consolePrintf("Loading %s\n", plugin.name);
    s32 size = 0;
    if (readBytes(stream, &size, sizeof size) != static_cast<long>(sizeof size) || size < 0) return 0;
    u8* data = nullptr;
    if (size > 0) {
        data = static_cast<u8*>(std::malloc(static_cast<std::size_t>(size)));
        if (!data) return -1;
        if (readBytes(stream, data, static_cast<u32>(size)) != static_cast<long>(size)) {
            std::free(data);
            return 0;
        }
    }
    FreezeBlock block = {size, data};
    const PluginFreezeFn freeze = *plugin.freeze;
    const s32 result = freeze ? freeze(freezeLoad, &block) : 0;
    std::free(data);
    return result == -1 ? -1 : 1;
}

}  // namespace

u32 stateFixedSize() {
    u32 total = 0;
    for (const StateBlock& block : stateBlocks) total += block.size;
    return total;
}

void freezeRecord(gzFile stream, int mode, void* data, unsigned size) {
    if (mode == freezeModeWrite)
        writeBytes(stream, data, size);
    else if (mode == freezeModeRead)
        readBytes(stream, data, size);
}

int freezeCheckedRecord(gzFile stream, int mode, void* data, unsigned size, const char* (*check)(const u8* record)) {
    if (mode != freezeModeRead) {
        freezeRecord(stream, mode, data, size);
        return 0;
    }
    if (size > scratchSize) return -1;
    if (readBytes(stream, scratch, size) != static_cast<long>(size)) return -1;
    if (const char* problem = check(scratch)) {
        consolePrintf("*KORIM*: %s\n", problem);
        return -1;
    }
    std::memcpy(data, scratch, size);
    return 0;
}

void freezeZeroRecord(gzFile stream, int mode, unsigned size) {
    if (mode == freezeModeWrite) {
        for (unsigned done = 0; done < size;) {
            const unsigned piece = size - done < sizeof zeros ? size - done : sizeof zeros;
            if (!writeBytes(stream, zeros, piece)) return;
            done += piece;
        }
    } else if (mode == freezeModeRead) {
        skipBytes(stream, size);
    }
}

int SaveState(const char* path) {
    consolePrintf("SaveState: %s\n", path);
    if (!machineReady()) {
        consolePrintf("*KORIM*: SaveState: the machine is not set up\n");
        return -1;
    }
    // The state is written beside its file and takes the name only when
    // whole, so a failed save never costs the state saved there before.
    const std::string partial = std::string(path) + ".tmp";
    gzFile stream = gzopen(partial.c_str(), "wb");
    if (!stream) return -1;

    bool ok = writeFixedPart(stream);
    for (const PluginBlock& plugin : pluginBlocks) {
        if (!ok) break;
        ok = writePluginBlock(stream, plugin);
    }
    // The close writes the stream's last bytes and can fail like any write;
    // only a closed and renamed file is a saved state.
    if (gzclose(stream) != Z_OK && ok) {
        consolePrintf("*KORIM*: SaveState: writing %s failed\n", partial.c_str());
        ok = false;
    }
    if (ok && std::rename(partial.c_str(), path) != 0) {
        consolePrintf("*KORIM*: SaveState: %s could not be replaced\n", path);
        ok = false;
    }
    if (!ok) {
        std::remove(partial.c_str());
        return -1;
    }
    consolePrintf("Saving ok\n");
    return 0;
}

int LoadState(const char* path) {
    consolePrintf("LoadState: %s\n", path);
    if (!machineReady()) {
        consolePrintf("*KORIM*: LoadState: the machine is not set up\n");
        return -1;
    }
    std::string problem;
    switch (checkStateFile(path, problem)) {
    case CheckResult::cannotOpen:
        return -1;
    case CheckResult::bad:
        showMessage(_("Cannot load the state %s: %s"), path, problem.c_str());
        return -1;
    case CheckResult::whole:
        break;
    }

    gzFile stream = gzopen(path, "rb");
    if (!stream) return -1;
    gzbuffer(stream, scratchSize);
    for (int n = 0; n < tlbEntryCount; ++n) tlbUnmapEntry(n);
    cpuBackendActive->reset();
    iopCpuOpsActive->reset();

    int result = readFixedPart(stream) ? 1 : 0;
    for (const PluginBlock& plugin : pluginBlocks) {
        if (result != 1) break;
        result = readPluginBlock(stream, plugin);
    }
    if (result == 1) consolePrintf("Loading ok\n");
    gzclose(stream);
    if (result == 0) showMessage(_("Cannot load the state %s: %s"), path, _("the file changed while it was read"));
    // Even after a failure the machine's own state has been read in whole or
    // in part: Status and the page tables must agree with what it holds.
    applyLoadedCpuState();
    return result == 1 ? 0 : -1;
}
