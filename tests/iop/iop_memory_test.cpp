// The IOP memory map: mirrors, plain pages, device routing, the SIF flag words
// and the cache-control register that switches RAM writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ee/memory.h"
#include "services/config.h"
#include "iop/iop.h"
#include "services/log.h"
#include "services/plugins.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

// File-level because the clear hook is a plain function pointer that can't carry a fixture
// reference. SetUp empties it, so a test sees only its own entries, in call order.
std::vector<std::pair<u32, u32>> clears;
void recordClear(u32 address, u32 words) { clears.emplace_back(address, words); }

class IopMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        // The whole table is copied and only clear is replaced, so every other operation still
        // runs the interpreter's own function.
        recording = iopIntOps;
        recording.clear = recordClear;
        iopCpuOpsActive = &recording;
        clears.clear();
        Config.Ps2Out = 1;  // trace lines and console notices reach the recording console
        varLog = 0;
    }
    void TearDown() override {
        // The cache-control state survives resets; leave RAM writes on.
        iopMemWrite32(iopCacheControlAddress, 0x1E988);
        // The active pointer must leave the recording table here, because that table is a fixture
        // member and is destroyed after the test.
        iopCpuOpsActive = &iopIntOps;
        varLog = 0;
        Config.Ps2Out = 0;
    }
    // Tests call this only once the accesses that need no trace are done; until then varLog is 0
    // and unknown accesses stay silent.
    void traceUnknown() { varLog = (1u << 21) | varLogToConsole; }

    IopGuest guest;
    RecordingConsole console;
    iopCpuOps recording{};
};

TEST_F(IopMemory, RamIsMirroredInEverySegment) {
    iopMemWrite32(0x00000000, 0x11223344);
    // RAM is 0x200000 bytes, so each of these addresses reduces to offset 0; the last one works
    // out to 0x80600000.
    for (u32 address : {0x00000000u, 0x00200000u, 0x00400000u, 0x80600000u, 0xA0000000u, 0x807E0000u - 0x1E0000u})
        EXPECT_EQ(iopMemRead32(address), 0x11223344u) << std::hex << address;
    iopMemWrite8(0xA01FFFFF, 0x5A);
    EXPECT_EQ(iopRam[iopRamSize - 1], 0x5A);
    // 0x7FFFFF is 3 * 0x200000 + 0x1FFFFF, the last byte of the fourth mirror, so it shows the
    // byte just written through another segment.
    EXPECT_EQ(iopMemRead8(0x007FFFFF), 0x5A);
    EXPECT_EQ(iopMemRead8(0x00800000), 0);  // past the fourth mirror
}

TEST_F(IopMemory, AccessesAreLittleEndianAndMayBeUnaligned) {
    // Memory from 0x1001 holds DD CC BB AA, so the halfword at 0x1002 is CC + (BB << 8) = 0xBBCC.
    iopMemWrite32(0x1001, 0xAABBCCDD);
    EXPECT_EQ(iopRam[0x1001], 0xDD);
    EXPECT_EQ(iopRam[0x1004], 0xAA);
    EXPECT_EQ(iopMemRead16(0x1002), 0xBBCCu);
    EXPECT_EQ(iopMemRead32(0x1001), 0xAABBCCDDu);
    iopMemWrite16(0x2003, 0x1234);
    EXPECT_EQ(iopMemRead8(0x2003), 0x34);
    EXPECT_EQ(iopMemRead8(0x2004), 0x12);
}

TEST_F(IopMemory, AnAccessAcrossAPageEndStaysInsideTheBlocks) {
    // The last bytes of RAM continue in the next mirror, which is RAM again.
    iopMemWrite32(0x001FFFFE, 0x44332211);
    EXPECT_EQ(iopRam[iopRamSize - 2], 0x11);
    EXPECT_EQ(iopRam[iopRamSize - 1], 0x22);
    EXPECT_EQ(iopRam[0], 0x33);
    EXPECT_EQ(iopRam[1], 0x44);
    EXPECT_EQ(iopMemRead32(0x001FFFFE), 0x44332211u);
    // RAM's fourth mirror ends at an unmapped page: the bytes beyond read 0.
    EXPECT_EQ(iopMemRead32(0x007FFFFE), 0x00002211u);
    // The last ROM bytes: the page after 0xBFFF is unmapped.
    biosRom[biosRomSize - 1] = 0x7E;
    EXPECT_EQ(iopMemRead16(0xBFFFFFFF), 0x007Eu);
}

TEST_F(IopMemory, TheHardwarePageStartsWithPlainMemory) {
    // The three bases name one physical page. XOR with the base gives a different word on each
    // pass, so a value left by the previous pass can't satisfy the read through the fixed address.
    for (u32 base : {0x1F800000u, 0x9F800000u, 0xBF800000u}) {
        iopMemWrite32(base + 0x10, base ^ 0x5555);
        EXPECT_EQ(iopMemRead32(0x1F800010), base ^ 0x5555) << std::hex << base;
        iopMemWrite8(base + 0xFFF, 0x42);
        EXPECT_EQ(iopHwRegs[0xFFF], 0x42);
        iopMemWrite16(base + 0x20, 0xBEEF);
        EXPECT_EQ(iopMemRead16(0x9F800020), 0xBEEFu);
    }
}

TEST_F(IopMemory, RomReadsButDoesNotWrite) {
    biosRom[0] = 0x3C;
    biosRom[0x10000] = 0x77;
    eeRom1[0x20000] = 0x99;
    traceUnknown();
    EXPECT_EQ(iopMemRead8(0xBFC00000), 0x3C);
    EXPECT_EQ(iopMemRead8(0x1FC10000), 0x77);
    EXPECT_EQ(iopMemRead8(0x9FC10000), 0x77);
    EXPECT_EQ(iopMemRead8(0xBE020000), 0x99);
    // Tracing is on by now, so empty output shows that each of these ROM reads found a mapped
    // page.
    EXPECT_EQ(console.output, "");
    // These two values form the prefix of the error line expected below: pc first, then cycle.
    iopRegs.pc = 0x1234;
    iopRegs.cycle = 0x99;
    iopMemWrite8(0xBFC00000, 0x11);
    EXPECT_EQ(biosRom[0], 0x3C);
    EXPECT_EQ(console.output, "00001234 00000099: err sb bfc00000 = 11\n");
    EXPECT_TRUE(clears.empty());
}

TEST_F(IopMemory, UnmappedAccessesAreLoggedUnderBit21AndDropped) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain pointer, which lets each row run its own
        // access twice.
        void (*access)();
        const char* line;
    };
    const Case cases[] = {
        {"lb", [] { EXPECT_EQ(iopMemRead8(0x12345678), 0); }, "err lb 12345678\n"},
        {"lh", [] { EXPECT_EQ(iopMemRead16(0x12345678), 0); }, "err lh 12345678\n"},
        {"lw", [] { EXPECT_EQ(iopMemRead32(0x12345678), 0u); }, "err lw 12345678\n"},
        {"sb", [] { iopMemWrite8(0x12345678, 0xAB); }, "err sb 12345678 = ab\n"},
        {"sh", [] { iopMemWrite16(0x12345678, 0xABCD); }, "err sh 12345678 = abcd\n"},
        {"sw", [] { iopMemWrite32(0x12345678, 0xDEADBEEF); }, "err sw 12345678 = deadbeef\n"},
        // The SPU2 page serves 16-bit accesses only; without a plug-in none at all.
        {"spu2 lb", [] { EXPECT_EQ(iopMemRead8(0x1F900000), 0); }, "err lb 1f900000\n"},
        // The CDVD window serves 8-bit accesses only.
        {"cdvd lh", [] { EXPECT_EQ(iopMemRead16(0x1F402005), 0); }, "err lh 1f402005\n"},
    };
    for (const Case& c : cases) {
        console.output.clear();
        // The first run has tracing off and must be silent; the second has it on and must print
        // one line. Both return 0 or drop the write, so the log bit changes only the output.
        varLog = 0;
        c.access();
        EXPECT_EQ(console.output, "") << c.name;
        traceUnknown();
        c.access();
        EXPECT_EQ(console.output, std::string("bfc00000 00000000: ") + c.line) << c.name;
    }
}

TEST_F(IopMemory, WritesThroughTheTableClearTranslations) {
    iopMemWrite32(0x80001000, 1);
    iopMemWrite16(0x00002002, 2);
    iopMemWrite8(0x1F000005, 3);  // the parallel-port page is plain memory
    EXPECT_EQ(iopPioPage[5], 3);
    // The hook gets the address as the guest gave it: the segment bits stay and 0x2002 isn't
    // rounded down to a word. The count is 1 for all three widths. The extra parentheses keep the
    // commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((clears), (std::vector<std::pair<u32, u32>>{{0x80001000, 1}, {0x00002002, 1}, {0x1F000005, 1}}));
}

TEST_F(IopMemory, CacheControlSwitchesRamWritesOffAndOn) {
    iopMemWrite32(0x80001000, 0x1111);
    iopMemWrite32(iopCacheControlAddress, 0x800);
    EXPECT_EQ(iopMemRead32(iopCacheControlAddress), 0x800u);
    EXPECT_EQ(iopRamWritable, 0u);
    clears.clear();
    traceUnknown();
    // With writes off the word is dropped, but its translation is still cleared, as the next
    // checks show.
    iopMemWrite32(0x80001000, 0x2222);
    EXPECT_EQ(iopMemRead32(0x80001000), 0x1111u);  // reads go on
    EXPECT_EQ((clears), (std::vector<std::pair<u32, u32>>{{0x80001000, 1}}));
    EXPECT_EQ(console.output, "");  // dropped without a line
    iopMemWrite32(0x12345678, 5);   // any 32-bit write, RAM or not
    EXPECT_EQ(clears.size(), 2u);
    // Unlike the word writes above, a byte write is reported while RAM is off. The output hasn't
    // been cleared since, so the single line also shows that the word write to 0x12345678 printed
    // nothing.
    iopMemWrite8(0x80001000, 0x33);
    EXPECT_EQ(console.output, "bfc00000 00000000: err sb 80001000 = 33\n");
    EXPECT_EQ(iopRam[0x1000], 0x11);

    // A reset keeps them off.
    iopCpuOpsActive = &iopIntOps;
    iopCpuReset();
    iopCpuOpsActive = &recording;
    EXPECT_EQ(iopRamWritable, 0u);
    EXPECT_EQ(iopMemRead32(iopCacheControlAddress), 0x800u);

    // The second pass writes the enabling value while writes are already on, which must leave the
    // table usable.
    for (int twice = 0; twice < 2; ++twice) {
        iopMemWrite32(iopCacheControlAddress, 0x1E988);
        EXPECT_EQ(iopRamWritable, 1u);
        iopMemWrite32(0x80001000, 0x4444);
        EXPECT_EQ(iopMemRead32(0x00001000), 0x4444u);
    }
    iopMemWrite32(iopCacheControlAddress, 0xCC4);
    // The table is indexed by address >> 16. Page 0xA07F is the last one of the fourth mirror:
    // 0x7F0000 - 0x600000 = 0x1F0000, the RAM offset expected once writes return.
    EXPECT_EQ(iopPageWriteLut[0xA07F], nullptr);
    iopMemWrite32(iopCacheControlAddress, 0x1EDD8);
    EXPECT_EQ(iopPageWriteLut[0xA07F], iopRam + 0x1F0000);
}

TEST_F(IopMemory, EveryValueThatSwitchesWritesOff) {
    for (u32 value : {0x800u, 0x804u, 0xC00u, 0xC04u, 0xC4u, 0xCC0u, 0xCC4u}) {
        iopMemWrite32(iopCacheControlAddress, value);
        EXPECT_EQ(iopRamWritable, 0u) << std::hex << value;
        // These are the first and last RAM pages in each of the three segments.
        for (u32 page : {0x0000u, 0x007Fu, 0x8000u, 0x807Fu, 0xA000u, 0xA07Fu})
            EXPECT_EQ(iopPageWriteLut[page], nullptr) << std::hex << value << " " << page;
        // Only RAM pages are taken out; the parallel-port page keeps its entry.
        EXPECT_NE(iopPageWriteLut[0x1F00], nullptr);
        // Writes go back on before the next value, otherwise the state left by the previous one
        // would pass the checks.
        iopMemWrite32(iopCacheControlAddress, 0x1E988);
        EXPECT_EQ(iopRamWritable, 1u);
    }
}

TEST_F(IopMemory, OtherCacheControlValuesAreLoggedAndKept) {
    traceUnknown();
    iopMemWrite32(iopCacheControlAddress, 0x12345678);
    EXPECT_EQ(console.output, "bfc00000 00000000: unk fffe0130 = 12345678\n");
    EXPECT_EQ(iopMemRead32(iopCacheControlAddress), 0x12345678u);
    // This relies on RAM writes being on at the start, the state TearDown leaves behind; an
    // unlisted value doesn't change it.
    EXPECT_EQ(iopRamWritable, 1u);
}

// A written 1 flips its bit unless the same side was the last to write that bit. The writer arrays
// hold that side per bit: 0 for nobody yet, 1 for the IOP, 2 for the EE.
TEST_F(IopMemory, SifFlagWordsToggleOnlyForTheOtherSide) {
    auto flag20 = [] { return iopMemRead32(0xBD000020); };
    iopMemWrite32(0xBD000021, 0x1);  // the EE (odd address)
    EXPECT_EQ(flag20(), 0x1u);
    iopMemWrite32(0xBD000021, 0x1);
    EXPECT_EQ(flag20(), 0x1u);
    iopMemWrite32(0xBD000020, 0x1);  // the IOP
    EXPECT_EQ(flag20(), 0x0u);
    iopMemWrite32(0xBD000020, 0x1);
    EXPECT_EQ(flag20(), 0x0u);
    EXPECT_EQ(iopRegs.sifFlag20Writer[0], 1u);

    // Bits are tracked one by one, and the word at 0x30 has its own record.
    iopMemWrite32(0x1D000031, 0x80000003);
    EXPECT_EQ(iopMemRead32(0x1D000030), 0x80000003u);
    // 6 covers bits 1 and 2. Bit 1 was set by the EE, so it flips to 0; bit 2 had no writer, so it
    // flips to 1. Bits 0 and 31 aren't in the value and stay, giving 0x80000005.
    iopMemWrite32(0x1D000030, 0x00000006);
    EXPECT_EQ(iopMemRead32(0x1D000030), 0x80000005u);
    EXPECT_EQ(iopRegs.sifFlag30Writer[2], 1u);
    EXPECT_EQ(iopRegs.sifFlag30Writer[31], 2u);
    EXPECT_EQ(iopRegs.sifFlag20Writer[1], 0u);
}

TEST_F(IopMemory, OtherSifWordsAreStoredPlainly) {
    iopMemWrite32(0x1D000040, 0xCAFEF00D);
    EXPECT_EQ(iopMemRead32(0xBD000040), 0xCAFEF00Du);
    // The low address bit only marks the side, so the value lands in the word at 0x10 without a
    // shift.
    iopMemWrite32(0xBD000011, 0x12345678);  // the EE side, another word
    EXPECT_EQ(iopMemRead32(0xBD000010), 0x12345678u);
    iopMemWrite16(0x1D000050, 0xABCD);
    EXPECT_EQ(iopMemRead16(0x1D000050), 0xABCDu);
    iopMemWrite8(0x1D000020, 0x7F);
    // varLog is still 0 here, so this notice doesn't depend on a trace bit.
    EXPECT_EQ(console.output, "sw8 [0x1D000020]=0x0000007F\n");
    EXPECT_EQ(iopSifPage[0x20], 0x7F);
    EXPECT_EQ(iopRegs.sifFlag20Writer[0], 0u);  // no toggle rule for bytes
    // A word at the page's end wraps inside the page.
    iopMemWrite32(0x1D00FFFE, 0x44332211);
    EXPECT_EQ(iopSifPage[0xFFFF], 0x22);
    EXPECT_EQ(iopSifPage[0x0000], 0x33);
    EXPECT_TRUE(clears.empty());  // the SIF page is not in the write table
}

// All four stubs below share this pair, so a check must follow its access before another plug-in
// call overwrites it.
u32 pluginAddress = 0;
u32 pluginValue = 0;
u16 KORIM_STDCALL spu2Read(u32 address) {
    pluginAddress = address;
    return 0x5150;
}
void KORIM_STDCALL spu2Write(u32 address, u16 value) {
    pluginAddress = address;
    pluginValue = value;
}
u32 KORIM_STDCALL dev9Read32(u32 address) {
    pluginAddress = address;
    return 0xD9D9D9D9;
}
void KORIM_STDCALL dev9Write8(u32 address, u8 value) {
    pluginAddress = address;
    pluginValue = value;
}

TEST_F(IopMemory, Spu2AndDev9PagesReachTheirPlugins) {
    SPU2read = spu2Read;
    SPU2write = spu2Write;
    DEV9read32 = dev9Read32;
    DEV9write8 = dev9Write8;
    EXPECT_EQ(iopMemRead16(0xBF900010), 0x5150u);
    // Segment bits are stripped before the call: 0xBF900010 & 0x1FFFFFFF = 0x1F900010. The DEV9
    // addresses below reduce the same way.
    EXPECT_EQ(pluginAddress, 0x1F900010u);  // the physical address
    iopMemWrite16(0x1F900020, 0x1234);
    EXPECT_EQ(pluginAddress, 0x1F900020u);
    EXPECT_EQ(pluginValue, 0x1234u);
    EXPECT_EQ(iopMemRead32(0x90000004), 0xD9D9D9D9u);
    EXPECT_EQ(pluginAddress, 0x10000004u);
    iopMemWrite8(0xB0000008, 0x42);
    EXPECT_EQ(pluginAddress, 0x10000008u);
    EXPECT_EQ(pluginValue, 0x42u);
    // Widths the plug-ins were not given stay errors.
    traceUnknown();
    iopMemWrite32(0x1F900000, 1);
    EXPECT_EQ(console.output, "bfc00000 00000000: err sw 1f900000 = 1\n");
    // The plug-in pointers are globals that outlive the fixture, so they go back to null for later
    // tests. Failed EXPECT checks don't return early, so these lines are still reached.
    SPU2read = nullptr;
    SPU2write = nullptr;
    DEV9read32 = nullptr;
    DEV9write8 = nullptr;
}

TEST_F(IopMemory, ResetClearsRamAndThePlainPages) {
    // The bytes are set directly in the arrays, so the test doesn't depend on the write table or
    // the cache-control state.
    iopRam[5] = 1;
    iopPioPage[6] = 2;
    iopSifPage[7] = 3;
    iopCpuReset();
    EXPECT_EQ(iopRam[5], 0);
    EXPECT_EQ(iopPioPage[6], 0);
    EXPECT_EQ(iopSifPage[7], 0);
}

}  // namespace
