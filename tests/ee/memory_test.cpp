#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ee/memory.h"
#include "ee/registers.h"
#include "frontend/config.h"
#include "iop/iop.h"
#include "recompiler/ee_rec_lut.h"
#include "services/bios.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"
#include "vector/vu.h"

namespace {

void setText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

// The map built, with a BIOS folder of our own that holds the test image.
class EeMemory : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        Config.Cpu = 1;
        setText(Config.BiosDir, sizeof Config.BiosDir, dir.path() + "/");
        setText(Config.Bios, sizeof Config.Bios, "bios.bin");
        biosImage = readFileBytes(guestProgram("ee/memory_bios.bin"));
        ASSERT_FALSE(biosImage.empty());
        writeFileBytes(dir.file("bios.bin"), biosImage);
        ASSERT_EQ(eeMemInit(), 0);
    }
    void TearDown() override {
        eeMemShutdown();
        Config.Ps2Out = 0;
        varLog = 0;
    }

    TempDir dir;
    std::vector<u8> biosImage;
    RecordingConsole console;
    RecordingMessages messages;
};

}  // namespace

TEST_F(EeMemory, BlocksAreAlignedAndTablesKernel) {
    for (u8* block : {eeRam, biosRom, eeRom1, eeRom2, eeErom, scratchpadMem}) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    }
    EXPECT_EQ(eeMemReadLUT, eeMemKernelReadLUT);
    EXPECT_EQ(eeMemWriteLUT, eeMemKernelWriteLUT);
}

TEST_F(EeMemory, BiosLoadsAtResetAndReadsThroughEveryWidthAndMirror) {
    eeMemReset();
    EXPECT_EQ(biosVersion, 0x013Cu);  // major 1, minor 60, both decimal
    EXPECT_NE(console.output.find("Bios Version 1.60\n"), std::string::npos) << console.output;
    EXPECT_TRUE(messages.texts.empty());
    for (u32 base : {0x1FC00000u, 0x9FC00000u, 0xBFC00000u}) {
        SCOPED_TRACE(base);
        u8 b = 0;
        u16 h = 0;
        u32 w = 0;
        u64 d = 0;
        u64 q[2] = {0, 0};
        ASSERT_EQ(eeMemRead8(base + 0x90, &b), 0);
        EXPECT_EQ(b, 0x80);
        ASSERT_EQ(eeMemRead16(base + 0x80, &h), 0);
        EXPECT_EQ(h, 0xCDEF);
        ASSERT_EQ(eeMemRead32(base + 0x84, &w), 0);
        EXPECT_EQ(w, 0x01234567u);
        ASSERT_EQ(eeMemRead64(base + 0x88, &d), 0);
        EXPECT_EQ(d, 0xFEDCBA9876543210ull);
        ASSERT_EQ(eeMemRead128(base + 0x80, q), 0);
        EXPECT_EQ(q[0], 0x0123456789ABCDEFull);
        EXPECT_EQ(q[1], 0xFEDCBA9876543210ull);
        ASSERT_EQ(eeMemRead32(base, &w), 0);
        u32 first;
        std::memcpy(&first, biosImage.data(), 4);
        EXPECT_EQ(w, first);
    }
}

TEST(BiosVersion, ReadFromTheRomDirectory) {
    std::vector<u8> image(0x1000, 0);
    auto entry = [&](u32 at, const char* name, u32 size) {
        std::memcpy(&image[at], name, std::strlen(name));
        std::memcpy(&image[at + 12], &size, 4);
    };
    // RESET is searched for; the directory need not start at 0.
    entry(0x200, "RESET", 0x203);  // data rounded to 0x210
    entry(0x210, "ROMDIR", 0x30);
    entry(0x220, "ROMVER", 0xE);
    std::memcpy(&image[0x240], "0209JC20040614", 14);
    EXPECT_EQ(biosVersionOfImage(image.data(), image.size()), 0x0209u);

    std::vector<u8> noRomver = image;
    std::memset(&noRomver[0x220], 0, 16);
    EXPECT_EQ(biosVersionOfImage(noRomver.data(), noRomver.size()), 0xFFFFFFFFu);
    std::vector<u8> noReset(0x1000, 0);
    EXPECT_EQ(biosVersionOfImage(noReset.data(), noReset.size()), 0xFFFFFFFFu);
    EXPECT_EQ(biosVersionOfImage(nullptr, 0), 0xFFFFFFFFu);

    // A directory whose sizes point past the image ends the walk, not the program.
    std::vector<u8> broken = image;
    u32 huge = 0xFFFFFFF0;
    std::memcpy(&broken[0x200 + 12], &huge, 4);
    EXPECT_EQ(biosVersionOfImage(broken.data(), broken.size()), 0xFFFFFFFFu);
    // A directory running to the end of the image without terminator.
    std::vector<u8> open(0x20, 'X');
    std::memcpy(&open[0x10], "RESET", 5);
    EXPECT_EQ(biosVersionOfImage(open.data(), open.size()), 0xFFFFFFFFu);
}

TEST(BiosVersion, ResetBeyond512KIsNotFound) {
    std::vector<u8> image(0x81000, 0);
    std::memcpy(&image[0x80000], "RESET", 5);
    std::memcpy(&image[0x80010], "ROMVER", 6);
    EXPECT_EQ(biosVersionOfImage(image.data(), image.size()), 0xFFFFFFFFu);
}

namespace {

// Host memory behind a guest address, as the map should give it.
struct HostCase {
    u32 address;
    const char* what;
    u8* (*host)();
};

const HostCase hostCases[] = {
    {0x00100000, "RAM", [] { return eeRam + 0x100000; }},
    {0x80100000, "RAM KSEG0", [] { return eeRam + 0x100000; }},
    {0xA0100000, "RAM KSEG1", [] { return eeRam + 0x100000; }},
    {0x01FFFFF0, "RAM end", [] { return eeRam + 0x1FFFFF0; }},
    {0x1FC00100, "BIOS", [] { return biosRom + 0x100; }},
    {0x9FC00100, "BIOS KSEG0", [] { return biosRom + 0x100; }},
    {0xBFFFFFF0, "BIOS end", [] { return biosRom + 0x3FFFF0; }},
    {0x1E000010, "ROM1", [] { return eeRom1 + 0x10; }},
    {0xBE03FFF0, "ROM1 mapped end", [] { return eeRom1 + 0x3FFF0; }},
    {0x1E040000, "EROM", [] { return eeErom; }},
    {0x9E1FFFF0, "EROM end", [] { return eeErom + 0x1BFFF0; }},
    {0x1E400000, "ROM2", [] { return eeRom2; }},
    {0x1E47FFF0, "ROM2 end", [] { return eeRom2 + 0x7FFF0; }},
    {0x70000000, "scratchpad", [] { return scratchpadMem; }},
    {0x70003FF0, "scratchpad end", [] { return scratchpadMem + 0x3FF0; }},
    {0x11000020, "VU0 micro", [] { return VU0.Micro + 0x20; }},
    {0x11001020, "VU0 micro mirror", [] { return VU0.Micro + 0x20; }},
    {0xB1003FF0, "VU0 micro last mirror", [] { return VU0.Micro + 0xFF0; }},
    {0x11004000, "VU0 data", [] { return VU0.Mem; }},
    {0x11007010, "VU0 data mirror", [] { return VU0.Mem + 0x10; }},
    {0x11008000, "VU1 micro", [] { return VU1.Micro; }},
    {0x1100BFF0, "VU1 micro end", [] { return VU1.Micro + 0x3FF0; }},
    {0x1100C000, "VU1 data", [] { return VU1.Mem; }},
    {0x1100D000, "VU1 data second page", [] { return VU1.Mem + 0x1000; }},
    {0x1C000000, "IOP RAM", [] { return iopRam; }},
    {0x1C200000, "IOP RAM mirror", [] { return iopRam; }},
    {0x1C7FFFF0, "IOP RAM last mirror", [] { return iopRam + 0x1FFFF0; }},
    {0xBC000010, "IOP RAM KSEG1", [] { return iopRam + 0x10; }},
};

}  // namespace

TEST_F(EeMemory, EveryMemoryRegionReadsAndWritesItsHostBlock) {
    const u8 pattern[16] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8,
                            0x09, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    for (const HostCase& c : hostCases) {
        SCOPED_TRACE(c.what);
        u8* host = c.host();
        std::memcpy(host, pattern, 16);
        u8 b;
        u16 h;
        u32 w;
        u64 d, q[2];
        ASSERT_EQ(eeMemRead8(c.address + 3, &b), 0);
        EXPECT_EQ(b, 0xB4);
        ASSERT_EQ(eeMemRead16(c.address + 2, &h), 0);
        EXPECT_EQ(h, 0xB4A3);
        ASSERT_EQ(eeMemRead32(c.address + 4, &w), 0);
        EXPECT_EQ(w, 0xF8E7D6C5u);
        ASSERT_EQ(eeMemRead64(c.address + 8, &d), 0);
        EXPECT_EQ(d, 0x706F5E4D3C2B1A09ull);
        ASSERT_EQ(eeMemRead128(c.address, q), 0);
        EXPECT_EQ(q[0], 0xF8E7D6C5B4A39281ull);
        EXPECT_EQ(q[1], 0x706F5E4D3C2B1A09ull);

        // Stores land in the same host bytes, ROM pages included.
        eeMemWrite8(c.address, 0x11);
        eeMemWrite16(c.address + 2, 0x3322);
        eeMemWrite32(c.address + 4, 0x77665544);
        eeMemWrite64(c.address + 8, 0xFFEEDDCCBBAA9988ull);
        const u8 stored[16] = {0x11, 0x92, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
        EXPECT_EQ(std::memcmp(host, stored, 16), 0);
        const u64 quad[2] = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
        eeMemWrite128(c.address, quad);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(host[i], i);
    }
}

TEST_F(EeMemory, UnmappedAddressesMissForEveryWidth) {
    varLog = (1u << 1) | varLogToConsole;
    for (u32 address : {0x20000000u, 0x70004000u, 0xF0000000u, 0x02000000u, 0x1E480000u,
                        0x10010000u, 0x1FBFF000u, 0xC0000000u, 0x6FFFF000u}) {
        SCOPED_TRACE(address);
        u8 b = 0x5A;
        u16 h = 0x5A5A;
        u32 w = 0x5A5A5A5A;
        u64 d = 7, q[2] = {8, 9};
        EXPECT_EQ(eeMemRead8(address, &b), -1);
        EXPECT_EQ(eeMemRead16(address, &h), -1);
        EXPECT_EQ(eeMemRead32(address, &w), -1);
        EXPECT_EQ(eeMemRead64(address, &d), -1);
        EXPECT_EQ(eeMemRead128(address, q), -1);
        for (auto read : {eeMemRead8s, eeMemRead8u, eeMemRead16s, eeMemRead16u, eeMemRead32s, eeMemRead32u})
            EXPECT_EQ(read(address, &d), -1);
        EXPECT_EQ(b, 0x5A);
        EXPECT_EQ(h, 0x5A5A);
        EXPECT_EQ(w, 0x5A5A5A5Au);
        EXPECT_EQ(d, 7u);
        EXPECT_EQ(q[0], 8u);
        EXPECT_EQ(q[1], 9u);
    }
}

TEST_F(EeMemory, MissesAreTracedUnderBit1) {
    eeRegisters.pc = 0x00123458;
    eeRegisters.cycle = 0x42;
    eeRegisters.CP0[cop0Status] = 0x70400004;
    u8 b;
    u16 h;
    u32 w;
    u64 d, q[2];
    eeMemRead32(0x20000000, &w);
    EXPECT_EQ(console.output, "");  // bit 1 clear: no trace

    varLog = (1u << 1) | varLogToConsole;
    eeMemRead8(0x20000001, &b);
    eeMemRead16(0x20000002, &h);
    eeMemRead32(0x20000004, &w);
    eeMemRead64(0x20000008, &d);
    eeMemRead128(0x20000010, q);
    eeMemWrite8(0x20000001, 0xAB);
    eeMemWrite16(0x20000002, 0xABCD);
    eeMemWrite32(0x20000004, 0x12345678);
    eeMemWrite64(0x20000008, 0x1122334455667788ull);
    const u64 quad[2] = {0x0000000300000004ull, 0x0000000100000002ull};
    eeMemWrite128(0x20000010, quad);
    const char* expected =
        "00123458 00000042: Unknown Memory read8   from address 20000001\n"
        "00123458 00000042: Unknown Memory read16  from address 20000002\n"
        "00123458 00000042: Unknown Memory read32  from address 20000004 (Status=70400004)\n"
        "00123458 00000042: Unknown Memory read64  from address 20000008\n"
        "00123458 00000042: Unknown Memory read128 from address 20000010\n"
        "00123458 00000042: Unknown Memory write8   to  address 20000001 with data ab\n"
        "00123458 00000042: Unknown Memory write16  to  address 20000002 with data abcd\n"
        "00123458 00000042: Unknown Memory write32  to  address 20000004 with data 12345678\n"
        "00123458 00000042: Unknown Memory write64  to  address 20000008 with data 11223344_55667788\n"
        "00123458 00000042: Unknown Memory write128 to  address 20000010 with data "
        "00000001_00000002_00000003_00000004\n";
    // The TLB-miss exception may add lines of its own; ours come in this order.
    std::string traced;
    std::size_t at = 0;
    while ((at = console.output.find("00123458 00000042: ", at)) != std::string::npos) {
        std::size_t end = console.output.find('\n', at);
        traced += console.output.substr(at, end + 1 - at);
        at = end;
    }
    EXPECT_EQ(traced, expected);
}

TEST_F(EeMemory, SignAndZeroExtendingReads) {
    std::memcpy(eeRam + 0x1000, "\x80\xFF\x00\x80\xFE\xFF\xFF\xFF", 8);
    struct Case {
        int (*read)(u32, u64*);
        u32 address;
        u64 expected;
    } cases[] = {
        {eeMemRead8s, 0x1000, 0xFFFFFFFFFFFFFF80ull}, {eeMemRead8u, 0x1000, 0x80},
        {eeMemRead8s, 0x1002, 0},                     {eeMemRead16s, 0x1000, 0xFFFFFFFFFFFFFF80ull},
        {eeMemRead16u, 0x1000, 0xFF80},               {eeMemRead16s, 0x1002, 0xFFFFFFFFFFFF8000ull},
        {eeMemRead32s, 0x1004, 0xFFFFFFFFFFFFFFFEull}, {eeMemRead32u, 0x1004, 0xFFFFFFFE},
        {eeMemRead32s, 0x1000, 0xFFFFFFFF8000FF80ull}, {eeMemRead32u, 0x1000, 0x8000FF80},
    };
    for (const Case& c : cases) {
        u64 value = 0x5555555555555555ull;
        ASSERT_EQ(c.read(c.address, &value), 0);
        EXPECT_EQ(value, c.expected) << std::hex << c.address;
    }
}
