// Save states: a machine's state survives a save and a load byte for byte,
// the file is a plain gzip stream in the fixed block order (checked with the
// gzip tool), the plug-in blocks go through the fixture plug-ins' freeze
// exports, and damaged, short or foreign files change nothing.
#include "services/savestate.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ee/backend.h"
#include "ee/counters.h"
#include "ee/exceptions.h"
#include "ee/hw.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "services/plugins.h"
#include "support/files.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"
#include "vector/ipu.h"

namespace {

using Bytes = std::vector<u8>;

// Offsets of the blocks in the uncompressed stream.
constexpr u32 offsetEeRegisters = eeRamSize + biosRomSize + eeRom1MappedSize + scratchpadSize + eeHwRegsSize;
// Each offset is the one before it plus the size of the block between them, so a block that
// changes size has to be changed here once and everything after it moves along. The EE registers
// take 968 bytes, the IOP registers 1304, the FPU file 260.
constexpr u32 offsetIopRegisters = offsetEeRegisters + 968;
constexpr u32 offsetFpu = offsetIopRegisters + 1304;
constexpr u32 offsetTlb = offsetFpu + 260;
// The TLB block is 2112 bytes, 48 entries of 44 bytes. The damaged-TLB case relies on that entry
// size to reach a field of entry 3.
constexpr u32 offsetIpu = offsetTlb + 2112;
constexpr u32 offsetEeCounters = offsetIpu + 80;
// GS 16, VU0 8852, VU1 33428, VIF0 44, VIF1 44, SIF 8264.
constexpr u32 offsetIopRam = offsetEeCounters + 208 + 16 + 8852 + 33428 + 44 + 44 + 8264;
// Three pages of iopPageSize follow IOP RAM: iopPioPage, iopHwRegs, then iopSifPage.
constexpr u32 offsetIopPages = offsetIopRam + iopRamSize;
constexpr u32 offsetSio = offsetIopPages + 3 * iopPageSize;
// SIO 312, CD-ROM 39352, CDVD 160, root counters 320, MDEC 528, SIO2 1204.
constexpr u32 offsetCdrom = offsetIopPages + 3 * iopPageSize + 312;
constexpr u32 offsetMdec = offsetCdrom + 39352 + 160 + 320;
// Everything before the plug-in blocks. The first plug-in size word stands exactly here, so an
// empty set of plug-ins gives a stream of fixedSize + 16 bytes.
constexpr u32 fixedSize = offsetIopPages + 3 * iopPageSize + 312 + 39352 + 160 + 320 + 528 + 1204;

// A TLB entry that maps virtual 0x40000000 onto RAM at 0x00100000.
constexpr u32 mappedVirtual = 0x40000000;
// Both addresses are page aligned, so the shifts that build EntryLo lose no bits and the lookup
// table entry can be compared with the start of a RAM page.
constexpr u32 mappedPhysical = 0x00100000;
constexpr int mappedEntry = 5;

// The reset hooks take no arguments and so cannot reach the fixture object; the counts live at
// namespace scope and SetUp zeroes them for each test.
int backendResets = 0;
int iopResets = 0;
void countBackendReset() { ++backendResets; }
void countIopReset() { ++iopResets; }

// Copies the word because it may be unaligned: the size word after a 1234-byte plug-in block lies
// 1238 bytes past fixedSize. There is no bounds check, so callers assert the size of the content
// first.
u32 readWord(const Bytes& bytes, u32 offset) {
    u32 value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Bytes of a machine block, for comparing whole states.
Bytes blockBytes(const void* data, std::size_t size) {
    const u8* p = static_cast<const u8*>(data);
    return Bytes(p, p + size);
}

// Everything a state holds that these tests can see, in stream order.
struct MachineSnapshot {
    std::vector<Bytes> blocks;
    // Blocks are compared by length and then by content, in order. Each is a copy, so a snapshot
    // stays as it was when the machine changes later.
    bool operator==(const MachineSnapshot&) const = default;
};

// Brings up a fresh machine for each test and puts copies of the active EE and IOP backends in
// place whose reset only counts. A test can then tell whether a load reached the point of dropping
// translations.
class SaveStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        backendResets = 0;
        iopResets = 0;
        ASSERT_EQ(eeHwInit(), 0);
        Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
        ASSERT_EQ(eeMemInit(), 0);
        // The tables are copied only after both inits, so resets done while the machine starts go
        // to the real backends and do not count. All entries but reset keep working as before.
        backend = *cpuBackendActive;
        backend.reset = countBackendReset;
        savedBackend = cpuBackendActive;
        cpuBackendActive = &backend;
        iopBackend = *iopCpuOpsActive;
        iopBackend.reset = countIopReset;
        savedIopBackend = iopCpuOpsActive;
        iopCpuOpsActive = &iopBackend;
    }
    void TearDown() override {
        // The active pointers aim at members of this fixture, so they must be put back before it
        // is destroyed. Doing it first also lets the shutdown calls run with the original
        // backends.
        cpuBackendActive = savedBackend;
        iopCpuOpsActive = savedIopBackend;
        eeMemShutdown();
        eeHwShutdown();
    }

    // A machine with a distinct pattern in every block; seed tells two apart.
    void fillMachine(u8 seed) {
        // Writes one mark every 509 bytes, each one higher than the last and wrapping at 256: seed
        // 0x21 puts 0x21 at 0, 0x22 at 509, 0x23 at 1018. Bytes between the marks keep their old
        // content.
        auto stamp = [seed](u8* data, u32 size) {
            // Sparse marks keep the files small and quick to compress.
            for (u32 i = 0; i < size; i += 509) data[i] = static_cast<u8>(seed + i / 509);
            // The last byte is marked too, since the sparse marks may stop short of it; a block
            // that loses its tail then shows up.
            data[size - 1] = seed;
        };
        stamp(eeRam, eeRamSize);
        stamp(biosRom, biosRomSize);
        stamp(eeRom1, eeRom1MappedSize);
        stamp(scratchpadMem, scratchpadSize);
        stamp(eeHwRegs, eeHwRegsSize);
        stamp(iopRam, iopRamSize);
        stamp(iopPioPage, iopPageSize);
        stamp(iopHwRegs, iopPageSize);
        stamp(iopSifPage, iopPageSize);
        // No interrupt can be taken when Status is applied: IE and EIE clear.
        std::memset(eeHwRegs + 0xF000, 0, 0x20);
        u8* regs = reinterpret_cast<u8*>(&eeRegisters);
        // Every byte is set, and the three register files use the factors 3, 5 and 7 so their
        // patterns start apart: seed 0x21 gives 99, 165 and 231. The CP0 values below must be set
        // after this loop, which would overwrite them.
        for (u32 i = 0; i < sizeof eeRegisters; ++i) regs[i] = static_cast<u8>(seed * 3 + i);
        eeRegisters.CP0[cop0Status] = 0x10900000;
        // Compare is far ahead of Count, so the timer is not about to match when the state is
        // loaded.
        eeRegisters.CP0[cop0Count] = 0;
        eeRegisters.CP0[cop0Compare] = 0x7FFFFFFF;
        u8* iop = reinterpret_cast<u8*>(&iopRegs);
        for (u32 i = 0; i < sizeof iopRegs; ++i) iop[i] = static_cast<u8>(seed * 5 + i);
        u8* fpu = reinterpret_cast<u8*>(&fpuRegisterFile);
        for (u32 i = 0; i < sizeof fpuRegisterFile; ++i) fpu[i] = static_cast<u8>(seed * 7 + i);
        // The IPU's record holds together (a load checks it), each field from the seed.
        ipuRegs = {};
        // Repeats the seed in all four bytes: 0x21 becomes 0x21212121.
        ipuRegs.cmdData = seed * 0x01010101u;
        ipuRegs.lastCommand = 0x40000000u + seed;
        ipuRegs.top = ~seed;
        ipuRegs.cbpCopy = seed & 0x3F;
        ipuRegs.intraDcPrecision = seed & 3;
        ipuRegs.pictureCodingType = seed & 7;
        ipuRegs.busy = seed & 1;
        // Stays within -32 to 255, the largest value being one below the 256 that the damaged-file
        // test expects to be refused. For seed 0x21, 33 * 37 = 1221, the remainder by 288 is 69,
        // and the result is 37.
        ipuRegs.bitPointer = static_cast<s32>(seed * 37 % 288) - 32;
        // Gives 0, 1 or 2; a count of 3 is what the damaged-file test uses as over full.
        ipuRegs.quadwordCount = seed % 3;
        for (int n = 0; n < 5; ++n) {
            // Cleared first, so fields not set below hold no leftovers from an earlier fill.
            eeCounters[n] = {};
            eeCounters[n].count = seed + n;
            eeCounters[n].rate = 2 + n;
            eeCounters[n].target = 0x100 * seed;
        }
        eeCounterNextDelta = seed;
        eeCounterNextStart = seed * 2u;
        // One TLB entry maps a page; the others stay empty.
        const u32 keepStatus = eeRegisters.CP0[cop0Status];
        // Entries are unmapped while tlb still describes them. Zeroing the array first would lose
        // their spans and could leave stale pages in the lookup table.
        for (int n = 0; n < tlbEntryCount; ++n) tlbUnmapEntry(n);
        std::memset(tlb, 0, sizeof tlb);
        eeRegisters.CP0[cop0PageMask] = 0;
        eeRegisters.CP0[cop0EntryHi] = mappedVirtual;
        // The frame number goes in from bit 6 up: 0x00100000 >> 12 is 0x100, shifted to 0x4000,
        // plus the valid bit. EntryLo1 is zero and so not valid, which leaves the odd page of the
        // pair unmapped.
        eeRegisters.CP0[cop0EntryLo0] = ((mappedPhysical >> 12) << 6) | cop0EntryLoV;
        eeRegisters.CP0[cop0EntryLo1] = 0;
        // Takes the mapping from the CP0 registers just set, so it must come after them. Those
        // registers keep these values and become part of the saved state; only Status is put back.
        tlbMapEntry(mappedEntry);
        eeRegisters.CP0[cop0Status] = keepStatus;
    }

    // Covers the blocks fillMachine sets, not the GS, vector unit, VIF, SIF or other device
    // records. The address lookup table is not included either, which is why tests check userPage
    // separately.
    static MachineSnapshot snapshot() {
        MachineSnapshot s;
        s.blocks = {blockBytes(eeRam, eeRamSize),
                    blockBytes(biosRom, biosRomSize),
                    blockBytes(eeRom1, eeRom1MappedSize),
                    blockBytes(scratchpadMem, scratchpadSize),
                    blockBytes(eeHwRegs, eeHwRegsSize),
                    blockBytes(&eeRegisters, sizeof eeRegisters),
                    blockBytes(&iopRegs, sizeof iopRegs),
                    blockBytes(&fpuRegisterFile, sizeof fpuRegisterFile),
                    blockBytes(tlb, sizeof tlb),
                    blockBytes(&ipuRegs, sizeof ipuRegs),
                    blockBytes(eeCounters, sizeof eeCounters),
                    blockBytes(&eeCounterNextDelta, 4),
                    blockBytes(&eeCounterNextStart, 4),
                    blockBytes(iopRam, iopRamSize),
                    blockBytes(iopPioPage, iopPageSize),
                    blockBytes(iopHwRegs, iopPageSize),
                    blockBytes(iopSifPage, iopPageSize)};
        return s;
    }

    // The lookup entry for an address: the host address of its page when mapped, as ramPage
    // computes it, and 0 when not.
    static uintptr_t userPage(u32 address) { return eeMemUserReadLUT[address >> eeMemPageShift]; }
    static uintptr_t ramPage(u32 physical) { return reinterpret_cast<uintptr_t>(eeRam + physical); }

    // The uncompressed content, as the gzip tool reads it.
    Bytes content(const std::string& path) {
        // Each call overwrites the same raw file, but the bytes are returned as a copy. Reading
        // through the gzip tool checks the format without relying on the loader's own code.
        const std::string raw = dir.file("content.raw");
        EXPECT_EQ(runCommand("gzip -dc '" + path + "' > '" + raw + "'"), 0);
        return readFileBytes(raw);
    }
    // A gzip file of the given content, made by the gzip tool.
    std::string compressed(const Bytes& bytes, const std::string& name) {
        // Lets a test alter uncompressed content and still hand LoadState a stream with a correct
        // check value, so the refusal has to come from the content and not from the compression.
        const std::string raw = dir.file(name + ".raw");
        writeFileBytes(raw, bytes);
        const std::string path = dir.file(name);
        EXPECT_EQ(runCommand("gzip -1 -c '" + raw + "' > '" + path + "'"), 0);
        return path;
    }

    // Calls with the default name write the same path, which the failed-save tests use to replace
    // an earlier file. A failed save is recorded but does not stop the test here.
    std::string save(const std::string& name = "state.000") {
        const std::string path = dir.file(name);
        EXPECT_EQ(SaveState(path.c_str()), 0);
        return path;
    }

    TempDir dir;
    RecordingConsole console;
    RecordingMessages messages;
    cpuBackend backend{};
    cpuBackend* savedBackend = nullptr;
    iopCpuOps iopBackend{};
    iopCpuOps* savedIopBackend = nullptr;
};

TEST_F(SaveStateTest, MachineSurvivesSaveAndLoadByteForByte) {
    fillMachine(0x21);
    const MachineSnapshot saved = snapshot();
    const std::string path = save();

    // The load has to overwrite a different machine. Without this, a load that did nothing would
    // pass the comparison below.
    fillMachine(0x64);
    // Removes the mapping that fillMachine just made, so the translation found after the load can
    // only have come from the loaded TLB.
    tlbUnmapEntry(mappedEntry);
    std::memset(tlb, 0, sizeof tlb);
    ASSERT_NE(snapshot(), saved);
    ASSERT_EQ(userPage(mappedVirtual), 0u);

    EXPECT_EQ(LoadState(path.c_str()), 0);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(snapshot() == saved);
    // The loaded TLB entry is mapped again, and every translation was dropped.
    EXPECT_EQ(userPage(mappedVirtual), ramPage(mappedPhysical));
    EXPECT_EQ(backendResets, 1);
    EXPECT_EQ(iopResets, 1);
}

TEST_F(SaveStateTest, ProgressLinesInOrder) {
    fillMachine(1);
    const std::string path = save();
    ASSERT_EQ(LoadState(path.c_str()), 0);
    // The whole output is compared, so an extra, missing or reordered line fails. It spans both
    // calls because the console is not cleared between them.
    EXPECT_EQ(console.output, "SaveState: " + path + "\nSaving GS\nSaving SPU2\nSaving DEV9\nSaving USB\nSaving ok\n" +
                                  "LoadState: " + path +
                                  "\nLoading memory\nLoading structs\nLoading iop mem\nLoading iop stuff\n"
                                  "Loading GS\nLoading SPU2\nLoading DEV9\nLoading USB\nLoading ok\n");
}

// Without plug-ins every block is empty: four zero bytes each.
TEST_F(SaveStateTest, FileIsGzipOfTheBlocksInOrderWithoutHeader) {
    fillMachine(0x33);
    const std::string path = save();
    EXPECT_EQ(runCommand("gzip -t '" + path + "'"), 0);
    const Bytes bytes = content(path);
    // Ties the offsets above to the size the code reports. Both size checks must stop the test on
    // failure, as the comparisons below read at fixed offsets without bounds checks.
    ASSERT_EQ(stateFixedSize(), fixedSize);
    ASSERT_EQ(bytes.size(), fixedSize + 16);

    struct Expected {
        const char* name;
        u32 offset;
        const void* data;
        u32 size;
    };
    // The register, TLB and IPU sizes are written as numbers, not sizeof, so a structure that
    // grows does not silently change what the file is expected to hold.
    const Expected blocks[] = {
        {"eeRam", 0, eeRam, eeRamSize},
        {"biosRom", eeRamSize, biosRom, biosRomSize},
        {"eeRom1", eeRamSize + biosRomSize, eeRom1, eeRom1MappedSize},
        {"scratchpad", eeRamSize + biosRomSize + eeRom1MappedSize, scratchpadMem, scratchpadSize},
        {"eeHwRegs", offsetEeRegisters - eeHwRegsSize, eeHwRegs, eeHwRegsSize},
        {"eeRegisters", offsetEeRegisters, &eeRegisters, 968},
        {"iopRegs", offsetIopRegisters, &iopRegs, 1304},
        {"fpuRegisterFile", offsetFpu, &fpuRegisterFile, 260},
        {"tlb", offsetTlb, tlb, 2112},
        {"ipu", offsetIpu, &ipuRegs, 80},
        {"eeCounters", offsetEeCounters, eeCounters, sizeof eeCounters},
        {"iopRam", offsetIopRam, iopRam, iopRamSize},
        {"iopPioPage", offsetIopPages, iopPioPage, iopPageSize},
        {"iopHwRegs", offsetIopPages + iopPageSize, iopHwRegs, iopPageSize},
        {"iopSifPage", offsetIopPages + 2 * iopPageSize, iopSifPage, iopPageSize},
    };
    for (const Expected& block : blocks)
        EXPECT_EQ(std::memcmp(bytes.data() + block.offset, block.data, block.size), 0) << block.name;
    // The two scheduling words close the 208-byte counter block, at 200 and 204.
    EXPECT_EQ(readWord(bytes, offsetEeCounters + 200), eeCounterNextDelta);
    EXPECT_EQ(readWord(bytes, offsetEeCounters + 204), eeCounterNextStart);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(readWord(bytes, fixedSize + 4 * n), 0u) << n;
}

TEST_F(SaveStateTest, PluginBlocksGoThroughTheFreezeExports) {
    FixturePlugins plugins;
    plugins.use(pluginSlotGS, "fixture_gs_freeze.so");
    plugins.use(pluginSlotDEV9, "fixture_dev9_minimal.so");
    ASSERT_EQ(pluginsLoad(), 0);
    // Drops the calls made while loading the plug-ins, so the log holds only what the save causes.
    plugins.clearLog();
    fillMachine(2);
    const std::string path = save();
    // Saving calls each export twice: mode 2 for the size, then mode 1 for the data. The minimal
    // DEV9 plug-in appears in no call, and its block is a lone zero size word.
    EXPECT_EQ(plugins.callsWith({"freeze"}),
              (std::vector<std::string>{"GS GSfreeze 2 1234", "GS GSfreeze 1 1234", "SPU2 SPU2freeze 2 16",
                                        "SPU2 SPU2freeze 1 16", "USB USBfreeze 2 16", "USB USBfreeze 1 16"}));

    // Each block: its size, then the plug-in's bytes (i * 7 + its type bit).
    const Bytes bytes = content(path);
    ASSERT_EQ(bytes.size(), fixedSize + 4 + 1234 + 4 + 16 + 4 + 4 + 16);
    struct Block {
        u32 size;
        u8 type;
    };
    u32 offset = fixedSize;
    // In stream order GS, SPU2, DEV9, USB. The GS block therefore starts 1, 8, 15, and the USB
    // block 32, 39, 46.
    for (const Block& block : {Block{1234, 1}, Block{16, 4}, Block{0, 16}, Block{16, 32}}) {
        // Stops at the first wrong size, since every later offset depends on it.
        ASSERT_EQ(readWord(bytes, offset), block.size);
        offset += 4;
        for (u32 i = 0; i < block.size; ++i)
            ASSERT_EQ(bytes[offset + i], static_cast<u8>(i * 7 + block.type)) << block.size << " " << i;
        offset += block.size;
    }

    plugins.clearLog();
    EXPECT_EQ(LoadState(path.c_str()), 0);
    // Loading asks for no size; each export gets mode 0 once, with the size stored in the file.
    EXPECT_EQ(plugins.callsWith({"freeze"}),
              (std::vector<std::string>{"GS GSfreeze 0 1234 same", "SPU2 SPU2freeze 0 16 same",
                                        "USB USBfreeze 0 16 same"}));
}

// A failing freeze export fails the save and leaves the earlier file alone.
TEST_F(SaveStateTest, FailedSaveKeepsTheEarlierFile) {
    FixturePlugins plugins;
    ASSERT_EQ(pluginsLoad(), 0);
    fillMachine(3);
    const std::string path = save();
    const Bytes earlier = readFileBytes(path);
    pluginsRelease();

    plugins.use(pluginSlotSPU2, "fixture_spu2_freezefail.so");
    ASSERT_EQ(pluginsLoad(), 0);
    // A different machine from the one in the earlier file, so even a partly replaced file would
    // not compare equal.
    fillMachine(4);
    console.output.clear();
    EXPECT_EQ(SaveState(path.c_str()), -1);
    EXPECT_EQ(readFileBytes(path), earlier);
    // The save works under a temporary name beside the target; a failure must leave neither that
    // file nor a changed target.
    EXPECT_FALSE(std::fopen((path + ".tmp").c_str(), "rb"));
    EXPECT_EQ(console.output.find("Saving ok"), std::string::npos);
}

// The compressor writes the stream's end only when it closes: a close that
// fails is a failed save, reported before "Saving ok" could be.
TEST_F(SaveStateTest, FailedCloseFailsTheSaveAndKeepsTheEarlierFile) {
    fillMachine(3);
    const std::string path = save();
    const Bytes earlier = readFileBytes(path);
    // Keeps the subtraction below from wrapping and makes sure there is a real stream to cut.
    ASSERT_GT(earlier.size(), 16u);
    // The same machine compresses to the same bytes; the file system refuses
    // the last few of them, which only the close writes.
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit limited = unlimited;
    // A gzip stream ends in a 4-byte check value and a 4-byte length, so this limit leaves no room
    // for the length. Only the soft limit is lowered, which allows raising it again afterwards.
    limited.rlim_cur = earlier.size() - 4;
    // Must come before the limit is set: by default SIGXFSZ ends the process. Ignored, it lets the
    // write fail with an error that the save can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    console.output.clear();
    const int result = SaveState(path.c_str());
    // The limit applies to the whole process, so it is lifted before any check runs and could
    // write output or return early.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(console.output.find("Saving ok"), std::string::npos) << console.output;
    EXPECT_NE(console.output.find("failed"), std::string::npos) << console.output;
    EXPECT_EQ(readFileBytes(path), earlier);
    EXPECT_FALSE(std::fopen((path + ".tmp").c_str(), "rb"));
    // A save that goes through says so once the file has its name.
    console.output.clear();
    EXPECT_EQ(SaveState(path.c_str()), 0);
    EXPECT_NE(console.output.find("Saving ok\n"), std::string::npos);
    EXPECT_EQ(readFileBytes(path), earlier);
}

// A plug-in that refuses its block fails the load after the machine's own
// state is in; its TLB is mapped all the same.
TEST_F(SaveStateTest, FailedPluginLoadStillMapsTheLoadedTlb) {
    FixturePlugins plugins;
    ASSERT_EQ(pluginsLoad(), 0);
    fillMachine(5);
    const MachineSnapshot saved = snapshot();
    const std::string path = save();
    pluginsRelease();

    plugins.use(pluginSlotDEV9, "fixture_dev9_freezefail.so");
    ASSERT_EQ(pluginsLoad(), 0);
    fillMachine(6);
    tlbUnmapEntry(mappedEntry);
    std::memset(tlb, 0, sizeof tlb);
    plugins.clearLog();
    EXPECT_EQ(LoadState(path.c_str()), -1);
    // The machine's blocks are loaded before the plug-ins are called, so they stay in place when
    // one refuses. Nothing is rolled back, unlike with a damaged file.
    EXPECT_TRUE(snapshot() == saved);
    EXPECT_EQ(userPage(mappedVirtual), ramPage(mappedPhysical));
    // The load stops at the refusal: DEV9 is called and USB, next in order, is not.
    EXPECT_EQ(plugins.callsWith({"freeze"}),
              (std::vector<std::string>{"GS GSfreeze 0 16 same", "SPU2 SPU2freeze 0 16 same", "DEV9 DEV9freeze 0 16 same"}));
    EXPECT_EQ(console.output.find("Loading ok"), std::string::npos);
}

TEST_F(SaveStateTest, MissingFileChangesNothing) {
    fillMachine(7);
    const MachineSnapshot before = snapshot();
    // A file that cannot be opened gives -1 but no message, while a file that opens and proves
    // damaged gives exactly one.
    EXPECT_EQ(LoadState(dir.file("none.000").c_str()), -1);
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(userPage(mappedVirtual), ramPage(mappedPhysical));
    EXPECT_EQ(backendResets, 0);
    EXPECT_TRUE(messages.texts.empty());
}

// Files that are not one whole state: a message, -1, and the machine as it was.
TEST_F(SaveStateTest, DamagedShortAndForeignFilesChangeNothing) {
    fillMachine(8);
    const std::string good = save();
    const Bytes file = readFileBytes(good);
    const Bytes raw = content(good);

    // Returns a patched copy and leaves raw intact for the other cases. Without plug-ins the four
    // size words follow each other, so fixedSize + 4 is the size for SPU2 and fixedSize + 8 the
    // one for DEV9.
    auto withWord = [&](u32 offset, u32 value) {
        Bytes bytes = raw;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        // Called inside the loop, so each file is made just before it is loaded. The lambdas refer
        // to locals of the test and must not outlive it.
        std::function<std::string()> make;
        const char* reason;  // a part of the message
    };
    const Case cases[] = {
        {"content cut inside EE memory",
         [&] { return compressed(Bytes(raw.begin(), raw.begin() + 1000000), "cut-ram"); }, "EE memory"},
        {"content cut inside a device record",
         [&] { return compressed(Bytes(raw.begin(), raw.begin() + offsetEeCounters + 100), "cut-record"); },
         "EE counters"},
        {"content cut inside the plug-in blocks",
         [&] { return compressed(Bytes(raw.begin(), raw.end() - 2), "cut-plugin"); }, "USB"},
        {"compressed file cut",
         [&] {
             const std::string path = dir.file("cut.gz");
             writeFileBytes(path, Bytes(file.begin(), file.begin() + file.size() / 2));
             return path;
         },
         "ends"},
        {"check value missing",
         [&] {
             const std::string path = dir.file("nocrc.gz");
             // Removes the whole 8-byte trailer; the compressed data itself is complete, so only
             // its check is lacking.
             writeFileBytes(path, Bytes(file.begin(), file.end() - 8));
             return path;
         },
         "unexpected end of file"},
        {"check value wrong",
         [&] {
             Bytes bytes = file;
             // Six bytes from the end is the third byte of the check value, which fills the bytes
             // from 8 to 5 before the end. The data still unpacks in full.
             bytes[bytes.size() - 6] ^= 0x55;
             const std::string path = dir.file("badcrc.gz");
             writeFileBytes(path, bytes);
             return path;
         },
         "damaged"},
        {"compressed data damaged",
         [&] {
             Bytes bytes = file;
             // Starts well past the gzip header, so the file is still recognised as gzip and the
             // fault is met while unpacking.
             for (std::size_t i = 200; i < 260; ++i) bytes[i] ^= 0xA5;
             const std::string path = dir.file("damaged.gz");
             writeFileBytes(path, bytes);
             return path;
         },
         "damaged"},
        {"not compressed",
         [&] {
             const std::string path = dir.file("plain");
             // zlib hands uncompressed files through unchanged, so the loader has to notice the
             // missing gzip header itself; the content is otherwise a valid state.
             writeFileBytes(path, raw);
             return path;
         },
         "gzip"},
        {"empty file",
         [&] {
             const std::string path = dir.file("empty");
             writeFileBytes(path, {});
             return path;
         },
         ""},
        {"longer than a state", [&] {
             Bytes bytes = raw;
             bytes.push_back(0);
             return compressed(bytes, "long");
         },
         "past the end"},
        {"negative plug-in size", [&] { return compressed(withWord(fixedSize + 4, 0xFFFFFFF0u), "negative"); },
         "impossible size"},
        {"plug-in size past the end", [&] { return compressed(withWord(fixedSize + 8, 0x7FFFFFFFu), "huge"); },
         "DEV9"},
        {"TLB span impossible", [&] { return compressed(withWord(offsetTlb + 44 * 3 + 16, 0x10000u), "tlb"); },
         "TLB"},
        // The CD-ROM's read pointer past its sector buffer, its result count past its FIFO.
        {"CD-ROM read pointer", [&] { return compressed(withWord(offsetCdrom + 39348, 2353), "cdr-pointer"); },
         "CD-ROM"},
        {"CD-ROM result count", [&] { return compressed(withWord(offsetCdrom + 2384, 0x00090000u), "cdr-count"); },
         "CD-ROM"},
        {"MDEC read position", [&] { return compressed(withWord(offsetMdec + 8, iopRamSize), "mdec"); }, "MDEC"},
        {"SIO indices that disagree",
         [&] {
             // Card write data with a reply end of 3: its length would wrap.
             Bytes bytes = raw;
             const u32 words[3] = {3, 0, 99};  // replyEnd, position, cardState
             // The three words land at 264, 268 and 272 of the SIO record. Each value is only
             // wrong in combination with the others and the command at 298.
             std::memcpy(bytes.data() + offsetSio + 264, words, sizeof words);
             bytes[offsetSio + 298] = 0x42;  // cardCommand
             return compressed(bytes, "sio");
         },
         "SIO"},
        {"IPU bit pointer outside its buffer",
         [&] { return compressed(withWord(offsetIpu + offsetof(ipuRegisterBlock, bitPointer), 256), "ipu-bp"); },
         "IPU"},
        {"IPU bit buffer over full",
         [&] { return compressed(withWord(offsetIpu + offsetof(ipuRegisterBlock, quadwordCount), 3), "ipu-fp"); },
         "IPU"},
    };

    // The good state was made with seed 8, so any block that a refused load did write would differ
    // from this machine.
    fillMachine(9);
    const MachineSnapshot before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        messages.texts.clear();
        EXPECT_EQ(LoadState(path.c_str()), -1);
        // Must stop on failure, because the checks below index the first message.
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find(path), std::string::npos) << messages.texts[0];
        // Searches again from just after the first hit: the path has to be named once, not
        // repeated by a nested error text.
        EXPECT_EQ(messages.texts[0].find(path, messages.texts[0].find(path) + 1), std::string::npos)
            << messages.texts[0];
        EXPECT_NE(messages.texts[0].find(c.reason), std::string::npos) << messages.texts[0];
        EXPECT_TRUE(snapshot() == before);
        EXPECT_EQ(userPage(mappedVirtual), ramPage(mappedPhysical));
        // The count is never cleared between cases, so one reset in any of them fails this and all
        // later ones.
        EXPECT_EQ(backendResets, 0);
    }
}

TEST_F(SaveStateTest, UnsetMachineIsRefused) {
    eeMemShutdown();
    EXPECT_EQ(SaveState(dir.file("x").c_str()), -1);
    EXPECT_EQ(LoadState(dir.file("x").c_str()), -1);
    EXPECT_FALSE(std::fopen(dir.file("x").c_str(), "rb"));
    // TearDown shuts the memory down again, so it has to be up when the test ends.
    ASSERT_EQ(eeMemInit(), 0);
}

// The helpers the device records use: bytes in, the same bytes out; an
// empty record keeps its size.
TEST(FreezeHelpers, RecordsRoundTripAndZeroRecordsKeepTheirPlace) {
    TempDir dir;
    const std::string path = dir.file("records.gz");
    u8 record[37];
    // Starts at 1 so that no byte of the record is zero and could be mistaken for a cleared
    // buffer.
    for (u32 i = 0; i < sizeof record; ++i) record[i] = static_cast<u8>(i + 1);
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    freezeRecord(out, freezeModeWrite, record, sizeof record);
    freezeZeroRecord(out, freezeModeWrite, 39352);
    freezeRecord(out, 2, record, sizeof record);  // other modes write nothing
    freezeRecord(out, freezeModeWrite, record, 3);
    // Closing writes out what is still buffered, so it has to succeed before the file is opened
    // for reading.
    ASSERT_EQ(gzclose(out), Z_OK);

    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    u8 back[37] = {};
    freezeRecord(in, freezeModeRead, back, sizeof back);
    EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);
    EXPECT_EQ(gztell(in), 37);
    freezeZeroRecord(in, freezeModeRead, 39352);
    // gztell counts uncompressed bytes: reading a zero record moves on by its full size, so the
    // next record is found in place.
    EXPECT_EQ(gztell(in), 37 + 39352);
    u8 tail[4] = {};
    // Asks for four bytes and gets three. The stream is thus exactly 37 + 39352 + 3 bytes long,
    // which also shows that the mode 2 call added nothing.
    EXPECT_EQ(gzread(in, tail, 4), 3);
    EXPECT_EQ(tail[2], 3);
    gzclose(in);
}

}  // namespace
