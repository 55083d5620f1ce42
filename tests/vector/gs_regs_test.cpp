// The GS privileged registers: what each write passes to the plug-in and
// keeps in the copies, what each read answers with and without the plug-in's
// own CSR copy, the interlace toggle, the interrupt callback and the
// save-state record.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "ee/branch_update.h"
#include "ee/dmac.h"
#include "ee/hw_fixture.h"
#include "services/config.h"
#include "iop/plugin_callbacks.h"
#include "services/plugins.h"
#include "support/files.h"
#include "vector/gs_regs.h"

namespace {

// What the fake plug-in saw: one line per call, with the CSR copy at the
// time of a write (so the order of plug-in call and copy update shows).
std::vector<std::string> gsCalls;

// Digits come without leading zeros and without a prefix. A 64-bit value needs at most 16 of them
// plus the terminator, so 32 characters are enough.
std::string hex(u64 value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}
// A typical line reads "GSwrite8 12001001 2 csr=3fff". The copy is read during the plug-in call,
// so an old value in the line proves that the copy had not been updated yet.
void note(const char* what, u32 address, u64 value) {
    gsCalls.push_back(std::string(what) + " " + hex(address) + " " + hex(value) + " csr=" +
                      hex(gsPrivRegs.csr));
}
void KORIM_STDCALL fakeWrite8(u32 address, u8 value) { note("GSwrite8", address, value); }
void KORIM_STDCALL fakeWrite16(u32 address, u16 value) { note("GSwrite16", address, value); }
void KORIM_STDCALL fakeWrite32(u32 address, u32 value) { note("GSwrite32", address, value); }
void KORIM_STDCALL fakeWrite64(u32 address, u64 value) { note("GSwrite64", address, value); }
// The plug-in answers 0x8000...0080 patterns: bits no copy bit overlaps.
constexpr u64 pluginAnswer = 0x8000000080008080ull;
// The four read fakes cut one 64-bit answer to their width: 0x80, 0x8080, 0x80008080 and the whole
// value. Their log lines leave out the CSR copy, as a read has no update to be ordered against.
u8 KORIM_STDCALL fakeRead8(u32 address) {
    gsCalls.push_back("GSread8 " + hex(address));
    return static_cast<u8>(pluginAnswer);
}
u16 KORIM_STDCALL fakeRead16(u32 address) {
    gsCalls.push_back("GSread16 " + hex(address));
    return static_cast<u16>(pluginAnswer);
}
u32 KORIM_STDCALL fakeRead32(u32 address) {
    gsCalls.push_back("GSread32 " + hex(address));
    return static_cast<u32>(pluginAnswer);
}
u64 KORIM_STDCALL fakeRead64(u32 address) {
    gsCalls.push_back("GSread64 " + hex(address));
    return pluginAnswer;
}
// Only the presence of this function matters: a non-null GSsetCSR tells the read path that CSR
// reads need not ask the plug-in. The tests do not expect it to be called.
void KORIM_STDCALL fakeSetCsr(u64*) {}

// Fixture that replaces the GS register functions of the plug-in table with recording fakes.
// GSsetCSR starts out null, so a CSR read combines plug-in and copy unless a test installs it. The
// table and the interlace setting are globals and are cleared again for the tests that follow.
class GsRegs : public EeHwTest {
protected:
    void SetUp() override {
        EeHwTest::SetUp();
        gsFuncs.GSwrite8 = fakeWrite8;
        gsFuncs.GSwrite16 = fakeWrite16;
        gsFuncs.GSwrite32 = fakeWrite32;
        gsFuncs.GSwrite64 = fakeWrite64;
        gsFuncs.GSread8 = fakeRead8;
        gsFuncs.GSread16 = fakeRead16;
        gsFuncs.GSread32 = fakeRead32;
        gsFuncs.GSread64 = fakeRead64;
        gsFuncs.GSsetCSR = nullptr;
        Config.InterlaceHack = 0;
        gsCalls.clear();
    }
    void TearDown() override {
        gsFuncs = {};
        Config.InterlaceHack = 0;
        EeHwTest::TearDown();
    }
};

TEST_F(GsRegs, ResetSetsTheCopiesAndKeepsTheLastCsrWrite) {
    // The fields are csrWrite, csr and imr in that order, as in the tables below. Reset sets both
    // interrupt bits in csr (0xC) and 0xFF00 in imr, and leaves csrWrite alone.
    gsPrivRegs = {0x1234, 0xFFFF, 0x5};
    eeHwReset();
    EXPECT_EQ(gsPrivRegs.csrWrite, 0x1234u);
    EXPECT_EQ(gsPrivRegs.csr, 0x0000000Cu);
    EXPECT_EQ(gsPrivRegs.imr, 0xFF00u);
}

// A byte write to CSR is merged into csrWrite, and the merged word then acts as a whole. With
// csrWrite 0x11220000, writing 8 to byte 0 gives 0x11220008, whose bit 3 clears VSINT and turns
// 0xC into 4. Bits kept from an earlier write act again: a 0 in byte 3 leaves 0x204, so RESET
// fires once more.
TEST_F(GsRegs, WritesReachThePluginFirstThenTheCopies) {
    enum Width { w8, w16, w32, w64 };
    struct Case {
        const char* name;
        Width width;
        u32 address;
        u64 value;
        GsPrivRegs before;
        // RESET wins over the interrupt bits written with it: 0x20C ends with csr at 0xC, not 0,
        // because the reset value is what remains.
        GsPrivRegs after;
        const char* call;  // the plug-in's call, with the csr copy it saw
    };
    const Case cases[] = {
        {"byte write of CSR bit 9 resets both copies", w8, 0x12001001, 0x02, {0, 0x3FFF, 0x1234}, {0x0200, 0xC, 0xFF00},
         "GSwrite8 12001001 2 csr=3fff"},
        {"byte write replaces its byte of csrWrite", w8, 0x12001000, 0x08, {0x11220000, 0xC, 0}, {0x11220008, 0x4, 0},
         "GSwrite8 12001000 8 csr=c"},
        {"byte write rebuilds from csrWrite, whose RESET acts again", w8, 0x12001003, 0x00, {0x00000204, 0x8, 0x100},
         {0x00000204, 0xC, 0xFF00}, "GSwrite8 12001003 0 csr=8"},
        {"byte write into the top byte", w8, 0x12001003, 0x80, {0x00000004, 0xC, 0x100}, {0x80000004, 0x8, 0x100},
         "GSwrite8 12001003 80 csr=c"},
        {"byte write outside CSR keeps the copies", w8, 0x12001004, 0x0C, {7, 0xC, 0}, {7, 0xC, 0},
         "GSwrite8 12001004 c csr=c"},
        {"16-bit writes change no copy", w16, 0x12001000, 0x020C, {7, 0xC, 0}, {7, 0xC, 0},
         "GSwrite16 12001000 20c csr=c"},
        {"32-bit VSINT clears VSINT only", w32, 0x12001000, 0x08, {0, 0xFFFF, 0}, {8, 0xFFF7, 0},
         "GSwrite32 12001000 8 csr=ffff"},
        {"32-bit HSINT clears HSINT only", w32, 0x12001000, 0x04, {0, 0xC, 0}, {4, 0x8, 0},
         "GSwrite32 12001000 4 csr=c"},
        {"32-bit 0 changes nothing but csrWrite", w32, 0x12001000, 0, {0x1234, 0xC, 0}, {0, 0xC, 0},
         "GSwrite32 12001000 0 csr=c"},
        {"32-bit RESET with the interrupt bits", w32, 0x12001000, 0x20C, {0, 0x2000, 0}, {0x20C, 0xC, 0xFF00},
         "GSwrite32 12001000 20c csr=2000"},
        {"IMR stores the value", w32, 0x12001010, 0x7F00, {0, 0xC, 0xFF00}, {0, 0xC, 0x7F00},
         "GSwrite32 12001010 7f00 csr=c"},
        {"IMR with bit 15 stores 0", w32, 0x12001010, 0xFF00, {0, 0xC, 0x100}, {0, 0xC, 0},
         "GSwrite32 12001010 ff00 csr=c"},
        {"IMR with bit 15 alone stores 0", w32, 0x12001010, 0x8000, {0, 0xC, 0x100}, {0, 0xC, 0},
         "GSwrite32 12001010 8000 csr=c"},
        {"another register keeps the copies", w32, 0x12000000, 0x8, {0, 0xC, 0}, {0, 0xC, 0},
         "GSwrite32 12000000 8 csr=c"},
        {"64-bit CSR takes the low word", w64, 0x12001000, 0x0000020000000008ull, {0, 0xC, 0}, {8, 0x4, 0},
         "GSwrite64 12001000 20000000008 csr=c"},
        {"64-bit IMR takes the low word", w64, 0x12001010, 0x0000800000000700ull, {0, 0xC, 0}, {0, 0xC, 0x700},
         "GSwrite64 12001010 800000000700 csr=c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads its own starting copies, since the result depends on the old csrWrite
        // and csr as much as on the value written.
        gsPrivRegs = c.before;
        gsCalls.clear();
        switch (c.width) {
            case w8: gsRegWrite8(c.address, static_cast<u8>(c.value)); break;
            case w16: gsRegWrite16(c.address, static_cast<u16>(c.value)); break;
            case w32: gsRegWrite32(c.address, static_cast<u32>(c.value)); break;
            case w64: gsRegWrite64(c.address, c.value); break;
        }
        EXPECT_EQ(gsPrivRegs.csrWrite, c.after.csrWrite);
        EXPECT_EQ(gsPrivRegs.csr, c.after.csr);
        EXPECT_EQ(gsPrivRegs.imr, c.after.imr);
        // The list must hold exactly one entry, so a write that reached the plug-in twice, or at
        // another width, would fail. The csr part of the entry equals the copy from before the
        // write.
        EXPECT_EQ(gsCalls, std::vector<std::string>{c.call});
    }
}

// Each width has its own line format behind the common prefix of PC and cycle, both as eight hex
// digits. A 64-bit value is printed as two halves joined by an underscore.
TEST_F(GsRegs, WritesAreTracedWithThePrefix) {
    varLog = (1u << eeHwTraceBit) | varLogToConsole;
    eeRegisters.pc = 0x00123450;
    eeRegisters.cycle = 0x99;
    gsRegWrite8(0x12001002, 0xAB);
    gsRegWrite16(0x12000010, 0xBEEF);
    gsRegWrite32(0x12001010, 0x7F00);
    gsRegWrite64(0x12000020, 0x0123456789ABCDEFull);
    EXPECT_EQ(logChannel, 6);
    EXPECT_EQ(logCpu, 'E');
    EXPECT_EQ(console.output,
              "00123450 00000099: GS write 8 at 12001002 with data 000000ab\n"
              "00123450 00000099: GS write 16 at 12000010 with data 0000beef\n"
              "00123450 00000099: GS write 32 at 12001010 with data 00007f00\n"
              "00123450 00000099: GS write 64 at 12000020 with data 01234567_89abcdef\n");
    // With the trace switched off the same kind of write must leave the console empty.
    varLog = 0;
    console.output.clear();
    gsRegWrite32(0x12001000, 0);
    EXPECT_EQ(console.output, "");
}

// A narrow CSR read takes its own part of the copy: byte 1 of 0x1122334455667788 is 0x77, the
// upper half of the low word 0x5566. Without GSsetCSR the plug-in's answer is ORed in, giving 0x80
// | 0x77 = 0xF7 for byte 1; with it the result is 0x77 and the plug-in is not called.
TEST_F(GsRegs, ReadsCombineThePluginWithTheCsrCopy) {
    enum Width { w8, w16, w32, w64 };
    struct Case {
        Width width;
        u32 address;
        u64 pluginPart;  // ORed in unless GSsetCSR is exported
        u64 copyPart;    // from csr = 0x1122334455667788 (ignoring bits the plug-in answers)
        const char* call;
    };
    constexpr u64 csr = 0x1122334455667788ull;
    const Case cases[] = {
        {w8, 0x12001000, 0x80, 0x88, "GSread8 12001000"},
        {w8, 0x12001001, 0x80, 0x77, "GSread8 12001001"},
        {w8, 0x12001002, 0x80, 0x66, "GSread8 12001002"},
        {w8, 0x12001003, 0x80, 0x55, "GSread8 12001003"},
        {w16, 0x12001000, 0x8080, 0x7788, "GSread16 12001000"},
        {w16, 0x12001002, 0x8080, 0x5566, "GSread16 12001002"},
        {w32, 0x12001000, 0x80008080, 0x55667788, "GSread32 12001000"},
        {w64, 0x12001000, pluginAnswer, csr, "GSread64 12001000"},
    };
    for (bool pluginKeepsCsr : {false, true}) {
        // The pointer is switched inside the loop, so the same table serves both kinds of plug-in.
        gsFuncs.GSsetCSR = pluginKeepsCsr ? fakeSetCsr : nullptr;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.call << (pluginKeepsCsr ? " with GSsetCSR" : ""));
            gsPrivRegs.csr = csr;
            gsCalls.clear();
            u64 got = 0;
            switch (c.width) {
                case w8: got = gsRegRead8(c.address); break;
                case w16: got = gsRegRead16(c.address); break;
                case w32: got = gsRegRead32(c.address); break;
                case w64: got = gsRegRead64(c.address); break;
            }
            EXPECT_EQ(got, pluginKeepsCsr ? c.copyPart : (c.pluginPart | c.copyPart));
            EXPECT_EQ(gsCalls, pluginKeepsCsr ? std::vector<std::string>{} : std::vector<std::string>{c.call});
            EXPECT_EQ(gsPrivRegs.csr, csr);  // no toggle without the hack
        }
    }
}

// The CSR copy is all ones, so a single bit of it leaking into another register would show. Even
// with GSsetCSR present the plug-in is asked for these addresses, and a 16-bit read at the odd
// address 0x12001001 counts as one of them.
TEST_F(GsRegs, OtherRegistersAreThePluginsAlone) {
    gsFuncs.GSsetCSR = fakeSetCsr;
    gsPrivRegs.csr = 0xFFFFFFFFFFFFFFFFull;
    gsPrivRegs.imr = 0x1234;
    EXPECT_EQ(gsRegRead8(0x12001004), 0x80u);
    EXPECT_EQ(gsRegRead16(0x12001001), 0x8080u);  // not a CSR half
    EXPECT_EQ(gsRegRead32(0x12001010), 0x80008080u);  // IMR: the plug-in answers
    EXPECT_EQ(gsRegRead64(0x12000000), pluginAnswer);
    EXPECT_EQ(gsCalls, (std::vector<std::string>{"GSread8 12001004", "GSread16 12001001", "GSread32 12001010",
                                                 "GSread64 12000000"}));
}

// With a table of null pointers, reads and writes must not call through it. CSR still answers from
// the copy, but IMR reads 0 although its copy holds 0xFF00. The write of 8 clears VSINT and leaves
// 4.
TEST_F(GsRegs, WithoutAPluginReadsAreTheCopyAndWritesStillUpdateIt) {
    gsFuncs = {};
    gsPrivRegs = {0, 0x0C, 0xFF00};
    EXPECT_EQ(gsRegRead32(GS_CSR), 0x0Cu);
    EXPECT_EQ(gsRegRead32(GS_IMR), 0u);
    gsRegWrite32(GS_CSR, 0x8);
    gsRegWrite8(0x12001010, 0);
    EXPECT_EQ(gsPrivRegs.csr, 0x4u);
}

// Each whole read returns the current value and then flips FIELD: the three reads give 0x0C,
// 0x200C and 0x0C. After an odd number of flips the copy is left at 0x200C. Code that waits for
// the field to change would see it change on the next read.
TEST_F(GsRegs, InterlaceHackTogglesFieldAfterWholeCsrReads) {
    Config.InterlaceHack = 1;
    gsFuncs.GSsetCSR = fakeSetCsr;
    gsPrivRegs.csr = 0x0C;
    const u32 first = gsRegRead32(GS_CSR);
    const u32 second = gsRegRead32(GS_CSR);
    EXPECT_EQ(first, 0x0Cu);  // the value is taken before the toggle
    EXPECT_EQ(first ^ second, static_cast<u32>(gsCsrField));
    EXPECT_EQ(gsRegRead64(GS_CSR), 0x0Cu);
    EXPECT_EQ(gsPrivRegs.csr, 0x200Cu);
    // Narrow reads and other registers leave FIELD alone.
    gsRegRead8(GS_CSR + 1);
    gsRegRead16(GS_CSR);
    gsRegRead32(GS_IMR);
    EXPECT_EQ(gsPrivRegs.csr, 0x200Cu);
}

// The line is unmasked and interrupts are enabled first, because the callback must do more than
// set the INTC_STAT bit: it also has to queue the interrupt event.
TEST_F(GsRegs, TheInterruptCallbackRaisesIntcLineZero) {
    enableInterrupts();
    eeHwSetReg32(INTC_MASK, 1u << intcLineGs);
    gsIrqRequest();
    EXPECT_EQ(eeHwReg32(INTC_STAT), 1u << intcLineGs);
    EXPECT_TRUE(eeRegisters.eventMask & (1u << eeEventIntc));
}

// Mode 1 saves and mode 0 loads. The record is csrWrite in 4 bytes, csr in 8 and imr in 4, low
// byte first and without padding, so its layout does not depend on that of the struct.
TEST_F(GsRegs, FreezeWritesSixteenBytesAndReadsThemBack) {
    TempDir dir;
    const std::string path = dir.file("gs.gz");
    gsPrivRegs = {0x11223344, 0x5566778899AABBCCull, 0xDDEEFF00};
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(gsRegsFreeze(out, 1), 0);
    gzclose(out);

    // The buffer is twice the record's size, so a record that had grown would make gzread return
    // more than 16.
    u8 bytes[32];
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_EQ(gzread(in, bytes, sizeof bytes), 16);
    gzclose(in);
    const u8 expected[16] = {0x44, 0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA, 0x99,
                             0x88, 0x77, 0x66, 0x55, 0x00, 0xFF, 0xEE, 0xDD};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);

    // Clearing the copies ensures that the values checked below come from the file and are not
    // left over from the save.
    gsPrivRegs = {0, 0, 0};
    in = gzopen(path.c_str(), "rb");
    EXPECT_EQ(gsRegsFreeze(in, 0), 0);
    gzclose(in);
    EXPECT_EQ(gsPrivRegs.csrWrite, 0x11223344u);
    EXPECT_EQ(gsPrivRegs.csr, 0x5566778899AABBCCull);
    EXPECT_EQ(gsPrivRegs.imr, 0xDDEEFF00u);
    EXPECT_EQ(console.output, "");
}

// Six bytes fill csrWrite with 1 and reach only the low two bytes of csr, which become 0x3020
// under the old upper ones. The imr copy is untouched. The load still returns 0 and reports the
// shortage on the console, so a truncated record does not count as a failure.
TEST_F(GsRegs, AShortStateLoadsWhatItHolds) {
    TempDir dir;
    const std::string path = dir.file("short.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    const u8 part[6] = {1, 0, 0, 0, 0x20, 0x30};
    gzwrite(out, part, sizeof part);
    gzclose(out);
    gsPrivRegs = {0xAAAAAAAA, 0xBBBBBBBBBBBBBBBBull, 0xCCCCCCCC};
    gzFile in = gzopen(path.c_str(), "rb");
    EXPECT_EQ(gsRegsFreeze(in, 0), 0);
    gzclose(in);
    EXPECT_EQ(gsPrivRegs.csrWrite, 1u);
    EXPECT_EQ(gsPrivRegs.csr, 0xBBBBBBBBBBBB3020ull);
    EXPECT_EQ(gsPrivRegs.imr, 0xCCCCCCCCu);
    EXPECT_EQ(console.output, "*KORIM*: GS registers: the state holds 6 of 16 bytes\n");
}

}  // namespace
