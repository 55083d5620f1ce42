/*
 * Checks the guest memory map from both sides: bytes placed in host blocks are read through guest
 * addresses, and guest stores are looked up in the host blocks. A page table entry is either a
 * host pointer or a small device id, and the tests cover both kinds, misses, BIOS and extension
 * images, TLB pages and the clearing of recompiler block pointers. The base fixture builds the map
 * over a temporary BIOS folder; two derived ones add a block table and plug-in exports. The
 * tables, Config and varLog are globals, so the fixtures restore the device and plug-in tables
 * they let tests replace.
 */
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "platform/host.h"
#include "recompiler/ee_rec_lut.h"
#include "services/bios.h"
#include "services/log.h"
#include "services/plugins.h"
#include "support/files.h"
#include "support/sinks.h"
#include "vector/vu.h"

namespace {

// Fills a fixed-size Config field. The field is zeroed first and at most size - 1 characters are
// copied, so the text is terminated even when it is cut. The size must be at least 1, because size
// - 1 would wrap for 0.
void setText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

// The map built, with a BIOS folder of our own that holds the test image.
class EeMemory : public ::testing::Test {
protected:
    // The BIOS file and its Config entries are in place before eeMemInit. Tests that look at BIOS
    // content call eeMemReset themselves, since that is the step that loads the image.
    void SetUp() override {
        Config.Ps2Out = 1;
        // 1 selects the interpreters, under which stores leave the recompiler's block table alone;
        // EeMemoryWithRecompiler switches to 0 afterwards.
        Config.Cpu = 1;
        setText(Config.BiosDir, sizeof Config.BiosDir, dir.path() + "/");
        setText(Config.Bios, sizeof Config.Bios, "bios.bin");
        biosImage = readFileBytes(guestProgram("ee/memory_bios.bin"));
        ASSERT_FALSE(biosImage.empty());
        writeFileBytes(dir.file("bios.bin"), biosImage);
        // Saved before any test can install fakes, so that TearDown has the real handlers to put
        // back.
        std::copy(std::begin(eeMemIoDevices), std::end(eeMemIoDevices), savedDevices);
        ASSERT_EQ(eeMemInit(), 0);
    }
    // The device table is a global that outlives the map, so fakes left in it would still be there
    // for the next eeMemInit.
    void TearDown() override {
        eeMemShutdown();
        std::copy(std::begin(savedDevices), std::end(savedDevices), eeMemIoDevices);
        Config.Ps2Out = 0;
        varLog = 0;
    }

    TempDir dir;
    std::vector<u8> biosImage;
    // The last id is itself a valid index, hence one slot more than its value. The array has to be
    // as long as eeMemIoDevices, because SetUp copies that table whole.
    EeMemIoDevice savedDevices[eeMemIoIdLast + 1];
    RecordingConsole console;
    RecordingMessages messages;
};

}  // namespace

// The active pair is the kernel pair straight after eeMemInit, with no call of eeMemSetKernelMode.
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
    // One physical address seen plain, through KSEG0 and through KSEG1. The quadword at 0x80 is
    // little-endian, so the half at 0x80 is the low CDEF and the word at 0x84 is the high
    // 01234567.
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
        // The expected word is taken from the file's bytes, so the check holds whatever the test
        // image starts with.
        u32 first;
        std::memcpy(&first, biosImage.data(), 4);
        EXPECT_EQ(w, first);
    }
}

TEST(BiosVersion, ReadFromTheRomDirectory) {
    std::vector<u8> image(0x1000, 0);
    // Writes one 16-byte directory entry: the name at offset 0 and the size at offset 12. The
    // bytes between stay zero and end the name.
    auto entry = [&](u32 at, const char* name, u32 size) {
        std::memcpy(&image[at], name, std::strlen(name));
        std::memcpy(&image[at + 12], &size, 4);
    };
    // RESET is searched for; the directory need not start at 0.
    entry(0x200, "RESET", 0x203);  // data rounded to 0x210
    entry(0x210, "ROMDIR", 0x30);
    entry(0x220, "ROMVER", 0xE);
    // The data of an entry starts at the sum of the sizes before it, each rounded up to 16: 0x210
    // for RESET plus 0x30 for ROMDIR gives 0x240. The first four digits are two decimal pairs, 02
    // and 09, which become 0x0209.
    std::memcpy(&image[0x240], "0209JC20040614", 14);
    EXPECT_EQ(biosVersionOfImage(image.data(), image.size()), 0x0209u);

    // An entry of zeros ends the directory, so the walk stops before it has met ROMVER. 0xFFFFFFFF
    // is the answer for a version that is not found.
    std::vector<u8> noRomver = image;
    std::memset(&noRomver[0x220], 0, 16);
    EXPECT_EQ(biosVersionOfImage(noRomver.data(), noRomver.size()), 0xFFFFFFFFu);
    std::vector<u8> noReset(0x1000, 0);
    EXPECT_EQ(biosVersionOfImage(noReset.data(), noReset.size()), 0xFFFFFFFFu);
    EXPECT_EQ(biosVersionOfImage(nullptr, 0), 0xFFFFFFFFu);

    // A directory whose sizes point past the image ends the walk, not the program.
    std::vector<u8> broken = image;
    // Already a multiple of 16, so rounding leaves it as it is. Added to ROMDIR's 0x30 in 32 bits
    // it would wrap to 0x20, an offset inside the image, and the text there is not the version.
    u32 huge = 0xFFFFFFF0;
    std::memcpy(&broken[0x200 + 12], &huge, 4);
    EXPECT_EQ(biosVersionOfImage(broken.data(), broken.size()), 0xFFFFFFFFu);
    // A directory running to the end of the image without terminator.
    std::vector<u8> open(0x20, 'X');
    // This entry fills the last 16 bytes, so the next one would start at 0x20, the end of the
    // image. The size field is made of X characters too and reads 0x58585858, far beyond the
    // image.
    std::memcpy(&open[0x10], "RESET", 5);
    EXPECT_EQ(biosVersionOfImage(open.data(), open.size()), 0xFFFFFFFFu);
}

// The search covers 512 KB, which is 0x80000 bytes. The name sits at exactly that offset, the
// first one outside the range, although the image goes on for another 0x1000 bytes.
TEST(BiosVersion, ResetBeyond512KIsNotFound) {
    std::vector<u8> image(0x81000, 0);
    std::memcpy(&image[0x80000], "RESET", 5);
    std::memcpy(&image[0x80010], "ROMVER", 6);
    EXPECT_EQ(biosVersionOfImage(image.data(), image.size()), 0xFFFFFFFFu);
}

namespace {

// Host memory behind a guest address, as the map should give it.
struct HostCase {
    // Aligned to 16 in every row, since the test reads and writes a whole quadword there.
    u32 address;
    const char* what;
    // A function and not a pointer: the table is built before eeMemInit allocates the blocks, so a
    // pointer taken here would not be the one in use during the test.
    u8* (*host)();
};

// The rows take starts, ends and mirrors of the regions. VU0 micro memory is 4 KB and repeats up
// to 0x11003FFF, so 0x11003FF0 lands at 0xFF0. IOP RAM is 2 MB and repeats over 8 MB, so
// 0x1C7FFFF0 lands at 0x1FFFF0. VU1 memory is 16 KB and fills its window, which is why its second
// data page is at offset 0x1000 and no mirror.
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

// The pattern goes in through the host pointer and comes out through the guest address, then the
// stores go the other way. This checks the read table and the write table against the same block.
TEST_F(EeMemory, EveryMemoryRegionReadsAndWritesItsHostBlock) {
    const u8 pattern[16] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8,
                            0x09, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    for (const HostCase& c : hostCases) {
        SCOPED_TRACE(c.what);
        u8* host = c.host();
        // Sixteen different bytes, so a read at a wrong offset or in the wrong byte order gives a
        // different value: the word at offset 4 is C5 D6 E7 F8 in memory and reads as F8E7D6C5.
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
        // Byte 1 keeps 0x92 from the pattern: the 8-bit store covers byte 0 and the 16-bit store
        // bytes 2 and 3. A store wider than its name would show there.
        const u8 stored[16] = {0x11, 0x92, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
        EXPECT_EQ(std::memcmp(host, stored, 16), 0);
        // The first element is the low half, so the sixteen bytes in memory count up from 0 to 15.
        const u64 quad[2] = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
        eeMemWrite128(c.address, quad);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(host[i], i);
    }
}

TEST_F(EeMemory, UnmappedAddressesMissForEveryWidth) {
    varLog = (1u << 1) | varLogToConsole;
    // The list takes the first address past RAM (0x02000000), past the scratchpad (0x70004000) and
    // past ROM2 (0x1E480000), as well as the page just below the scratchpad (0x6FFFF000).
    for (u32 address : {0x20000000u, 0x70004000u, 0xF0000000u, 0x02000000u, 0x1E480000u,
                        0x10010000u, 0x1FBFF000u, 0xC0000000u, 0x6FFFF000u}) {
        SCOPED_TRACE(address);
        // Known values in the destinations show whether a miss writes to them; a miss has to
        // return -1 and leave them alone.
        u8 b = 0x5A;
        u16 h = 0x5A5A;
        u32 w = 0x5A5A5A5A;
        u64 d = 7, q[2] = {8, 9};
        EXPECT_EQ(eeMemRead8(address, &b), -1);
        EXPECT_EQ(eeMemRead16(address, &h), -1);
        EXPECT_EQ(eeMemRead32(address, &w), -1);
        EXPECT_EQ(eeMemRead64(address, &d), -1);
        EXPECT_EQ(eeMemRead128(address, q), -1);
        // The extending reads share d with the 64-bit read, so the check for 7 below covers these
        // six as well.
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
    // Every access starts from the same state: a miss moves pc to its vector
    // and sets EXL.
    auto atInstruction = [] {
        // These values appear in the expected lines: pc and cycle form the prefix, and the 32-bit
        // read prints Status. With EXL left set by an earlier miss, that line would show 70400006
        // instead of 70400004.
        eeRegisters.pc = 0x00123458;
        eeRegisters.cycle = 0x42;
        eeRegisters.CP0[cop0Status] = 0x70400004;
    };
    u8 b;
    u16 h;
    u32 w;
    u64 d, q[2];
    atInstruction();
    eeMemRead32(0x20000000, &w);
    EXPECT_EQ(console.output.find("Unknown Memory"), std::string::npos);  // bit 1 clear: no trace

    varLog = (1u << 1) | varLogToConsole;
    atInstruction();
    eeMemRead8(0x20000001, &b);
    atInstruction();
    eeMemRead16(0x20000002, &h);
    atInstruction();
    eeMemRead32(0x20000004, &w);
    atInstruction();
    eeMemRead64(0x20000008, &d);
    atInstruction();
    eeMemRead128(0x20000010, q);
    atInstruction();
    eeMemWrite8(0x20000001, 0xAB);
    atInstruction();
    eeMemWrite16(0x20000002, 0xABCD);
    atInstruction();
    eeMemWrite32(0x20000004, 0x12345678);
    atInstruction();
    eeMemWrite64(0x20000008, 0x1122334455667788ull);
    // The trace prints the highest word first, so the second element comes before the first and
    // the words read 1, 2, 3, 4.
    const u64 quad[2] = {0x0000000300000004ull, 0x0000000100000002ull};
    atInstruction();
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
    // Gathers the lines that start with the prefix of this instruction and joins them in the order
    // they were printed, so other console text between them does not matter.
    std::size_t at = 0;
    while ((at = console.output.find("00123458 00000042: ", at)) != std::string::npos) {
        // On a last line without a newline, end is npos: the length then wraps to a huge count,
        // substr stops at the end of the string, and the next search from npos finds nothing and
        // ends the loop.
        std::size_t end = console.output.find('\n', at);
        traced += console.output.substr(at, end + 1 - at);
        at = end;
    }
    EXPECT_EQ(traced, expected);
}

TEST_F(EeMemory, SignAndZeroExtendingReads) {
    // The length is given because the text holds a zero byte. In little-endian order the halves
    // are FF80 at 0x1000 and 8000 at 0x1002, and the words are 8000FF80 at 0x1000 and FFFFFFFE at
    // 0x1004.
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
        // The preset covers all 64 bits, so a read that filled only the low part would leave 5s
        // above it.
        u64 value = 0x5555555555555555ull;
        ASSERT_EQ(c.read(c.address, &value), 0);
        EXPECT_EQ(value, c.expected) << std::hex << c.address;
    }
}

namespace {

// One access a fake device saw.
struct DeviceCall {
    // The id is a template argument of the fake, so it tells which slot of the device table was
    // called and not which address was asked for.
    int id;
    bool write;
    unsigned bits;
    u32 address;
    // 0 for a read. A 128-bit write stores its two halves combined by XOR, as there is one field
    // for both.
    u64 value;
    // Lets EXPECT_EQ compare whole call lists, including their order and length.
    bool operator==(const DeviceCall&) const = default;
};
// The device table holds plain function pointers without a context argument, so the fakes have
// only a global to record into. The tests empty it after each access they check.
std::vector<DeviceCall> deviceCalls;

// What a fake device reads: the address in every word, so halves differ.
u64 fakeValue(u32 address) { return static_cast<u64>(address) << 32 | address; }

// One function is generated for each id and width, which is how a fake knows the slot it fills.
// The cast keeps the low bits: an 8-bit read of 0x10008010 gives 0x10.
template <int id, typename T>
int fakeRead(u32 address, T* out) {
    deviceCalls.push_back({id, false, sizeof(T) * 8, address, 0});
    *out = static_cast<T>(fakeValue(address));
    return 0;
}
// The second half is the complement of the first, so the two can be told apart in the result.
template <int id>
int fakeRead128(u32 address, u64* out) {
    deviceCalls.push_back({id, false, 128, address, 0});
    out[0] = fakeValue(address);
    out[1] = ~fakeValue(address);
    return 0;
}
template <int id, typename T>
int fakeWrite(u32 address, T value) {
    deviceCalls.push_back({id, true, sizeof(T) * 8, address, value});
    return 0;
}
template <int id>
int fakeWrite128(u32 address, const u64* value) {
    deviceCalls.push_back({id, true, 128, address, value[0] ^ value[1]});
    return 0;
}

// Puts a recording fake in every slot the id serves, keeping the address
// mask; the GS quadword handlers stay, so that they split into two 64-bit
// accesses of the fake.
template <int id>
void installFake() {
    // A null slot means that the id does not serve that width. It has to stay null, because the
    // test expects those accesses to miss.
    EeMemIoDevice& d = eeMemIoDevices[id];
    if (d.read8) d.read8 = fakeRead<id, u8>;
    if (d.read16) d.read16 = fakeRead<id, u16>;
    if (d.read32) d.read32 = fakeRead<id, u32>;
    if (d.read64) d.read64 = fakeRead<id, u64>;
    if (d.read128 && id != eeMemIoGs) d.read128 = fakeRead128<id>;
    if (d.write8) d.write8 = fakeWrite<id, u8>;
    if (d.write16) d.write16 = fakeWrite<id, u16>;
    if (d.write32) d.write32 = fakeWrite<id, u32>;
    if (d.write64) d.write64 = fakeWrite<id, u64>;
    if (d.write128 && id != eeMemIoGs) d.write128 = fakeWrite128<id>;
}

// One bit for each width, so that a set of widths can be written as an OR; wAll is 1 + 2 + 4 + 8 +
// 16 = 31.
constexpr unsigned w8 = 1, w16 = 2, w32 = 4, w64 = 8, w128 = 16, wAll = 31;

struct IoCase {
    u32 address;
    int id;
    unsigned reads;   // widths served, by the masks above
    unsigned writes;
    // The address as the handler receives it, after the id's mask: 0xB4000004 reaches id 7 as
    // 0x10000004, while 0xB8000002 reaches id 4 unchanged.
    u32 deviceAddress;
};

// Id 4 serves 16-bit reads and no writes, so a store misses at an address that can be read.
const IoCase ioCases[] = {
    {0x10003000, 1, wAll, wAll, 0x10003000},
    {0xB0008010, 1, wAll, wAll, 0x10008010},
    {0x1F801070, 2, w8 | w16 | w32, w8 | w16 | w32, 0x1F801070},
    {0xBF801450, 2, w8 | w16 | w32, w8 | w16 | w32, 0x1F801450},
    {0x9F402004, 3, w8, w8, 0x1F402004},
    {0xB8000002, 4, w16, 0, 0xB8000002},
    {0xBA000006, 5, w16, w16, 0xBA000006},
    {0x12001000, 6, wAll, wAll, 0x12001000},
    {0xB2000010, 6, wAll, wAll, 0x12000010},
    {0xB4000004, 7, w8 | w16 | w32, w8 | w16 | w32, 0x10000004},
    {0x1400F000, 7, w8 | w16 | w32, w8 | w16 | w32, 0x1000F000},
    {0x1F000100, 8, w16, w16, 0x1F000100},
    {0xBF900200, 8, w16, w16, 0x1F900200},
};

}  // namespace

// The fakes replace the handlers and not the page tables, so each access still takes the real path
// from page entry to id to slot.
TEST_F(EeMemory, EachIoIdReachesItsHandlerForTheWidthsItServes) {
    installFake<1>();
    installFake<2>();
    installFake<3>();
    installFake<4>();
    installFake<5>();
    installFake<6>();
    installFake<7>();
    installFake<8>();
    for (const IoCase& c : ioCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const u32 a = c.deviceAddress;
        // A width the id does not serve misses and leaves the destination alone.
        auto expectRead = [&](unsigned width, int result, std::vector<DeviceCall> calls) {
            // The access runs while the arguments are evaluated, so its calls are already in the
            // log at this point. The log is emptied at the end to leave each width a list of its
            // own.
            if (c.reads & width) {
                EXPECT_EQ(result, 0) << width;
                EXPECT_EQ(deviceCalls, calls) << width;
            } else {
                EXPECT_EQ(result, -1) << width;
                EXPECT_TRUE(deviceCalls.empty()) << width;
            }
            deviceCalls.clear();
        };
        u8 b = 0xEE;
        expectRead(w8, eeMemRead8(c.address, &b), {{c.id, false, 8, a, 0}});
        // The preset survives where the width is not served; elsewhere the fake's value is the
        // address itself, cut to the width.
        EXPECT_EQ(b, c.reads & w8 ? static_cast<u8>(a) : 0xEE);
        u16 h = 0xEEEE;
        expectRead(w16, eeMemRead16(c.address, &h), {{c.id, false, 16, a, 0}});
        EXPECT_EQ(h, c.reads & w16 ? static_cast<u16>(a) : 0xEEEE);
        u32 w = 0xEEEEEEEE;
        expectRead(w32, eeMemRead32(c.address, &w), {{c.id, false, 32, a, 0}});
        EXPECT_EQ(w, c.reads & w32 ? a : 0xEEEEEEEE);
        u64 d = 0xEE;
        expectRead(w64, eeMemRead64(c.address, &d), {{c.id, false, 64, a, 0}});
        EXPECT_EQ(d, c.reads & w64 ? fakeValue(a) : 0xEE);
        u64 q[2] = {0xEE, 0xEE};
        // The GS quadword handler is the real one. It makes two 64-bit accesses, the low half at
        // the address and the high half 8 bytes further on, and each half carries the value of its
        // own address.
        if (c.id == eeMemIoGs) {
            expectRead(w128, eeMemRead128(c.address, q), {{6, false, 64, a, 0}, {6, false, 64, a + 8, 0}});
            EXPECT_EQ(q[0], fakeValue(a));
            EXPECT_EQ(q[1], fakeValue(a + 8));
        } else {
            expectRead(w128, eeMemRead128(c.address, q), {{c.id, false, 128, a, 0}});
            EXPECT_EQ(q[0], c.reads & w128 ? fakeValue(a) : 0xEE);
        }
        // The extending reads hand device values on too.
        u64 extended = 0;
        // The result is the low half of the address with its sign extended: 0x10008010 gives
        // 0xFFFFFFFFFFFF8010. This read does not go through expectRead, so it has to empty the log
        // itself.
        if (c.reads & w16) {
            ASSERT_EQ(eeMemRead16s(c.address, &extended), 0);
            EXPECT_EQ(extended, static_cast<u64>(static_cast<s64>(static_cast<s16>(a))));
            deviceCalls.clear();
        }

        // A store returns nothing, so an empty log is the sign that it missed.
        auto expectWrite = [&](unsigned width, std::vector<DeviceCall> calls) {
            if (c.writes & width)
                EXPECT_EQ(deviceCalls, calls) << width;
            else
                EXPECT_TRUE(deviceCalls.empty()) << width;
            deviceCalls.clear();
        };
        eeMemWrite8(c.address, 0x12);
        expectWrite(w8, {{c.id, true, 8, a, 0x12}});
        eeMemWrite16(c.address, 0x1234);
        expectWrite(w16, {{c.id, true, 16, a, 0x1234}});
        eeMemWrite32(c.address, 0x12345678);
        expectWrite(w32, {{c.id, true, 32, a, 0x12345678}});
        eeMemWrite64(c.address, 0x1122334455667788ull);
        expectWrite(w64, {{c.id, true, 64, a, 0x1122334455667788ull}});
        // The halves differ, so the split GS store shows which half went to which address; for the
        // other ids their XOR is all ones in the low bit of each nibble, 0x1111111111111111.
        const u64 quad[2] = {0x0101010101010101ull, 0x1010101010101010ull};
        eeMemWrite128(c.address, quad);
        if (c.id == eeMemIoGs)
            expectWrite(w128, {{6, true, 64, a, quad[0]}, {6, true, 64, a + 8, quad[1]}});
        else
            expectWrite(w128, {{c.id, true, 128, a, quad[0] ^ quad[1]}});
    }
}

TEST_F(EeMemory, IdsNineToSixteenAndZeroServeNothing) {
    // Table entries in this range are taken as ids and not as host pointers: 16 in a slot gives a
    // miss and no read at host address 16. The slot used below is 0x30000 because the tables are
    // indexed by the address shifted right by 12.
    for (int id : {0, 9, 10, 11, 12, 13, 14, 15, 16}) {
        const EeMemIoDevice& d = eeMemIoDevices[id];
        EXPECT_FALSE(d.read8 || d.read16 || d.read32 || d.read64 || d.read128 || d.write8 || d.write16 ||
                     d.write32 || d.write64 || d.write128)
            << id;
        // An id entered by hand still reads as a page without memory.
        eeMemReadLUT[0x30000] = static_cast<uintptr_t>(id);
        u32 w = 1;
        EXPECT_EQ(eeMemRead32(0x30000000, &w), -1);
        EXPECT_EQ(w, 1u);
        // An id is no host address, so callers that want a direct pointer get null.
        EXPECT_EQ(eeMemHostAddress(0x30000000), nullptr);
    }
}

TEST_F(EeMemory, Region18000000ReadsZeroAt16BitsOnly) {
    varLog = (1u << 1) | varLogToConsole;
    // Starts as all ones, so the 0 below has to come from the handler; a miss would leave 0xFFFF.
    u16 h = 0xFFFF;
    EXPECT_EQ(eeMemRead16(0x18000000, &h), 0);
    EXPECT_EQ(h, 0);
    EXPECT_NE(console.output.find("b800000 Memory read16 address 18000000\n"), std::string::npos);
    u8 b = 1;
    u32 w = 1;
    EXPECT_EQ(eeMemRead8(0x18000000, &b), -1);
    EXPECT_EQ(eeMemRead32(0x18000000, &w), -1);
    // The write table leaves the region unmapped: every store misses.
    EXPECT_EQ(eeMemWriteLUT[0x18000], 0u);
    // Drops the lines of the reads, so that the match below can come only from the store.
    console.output.clear();
    eeMemWrite16(0x18000000, 0x1234);
    EXPECT_NE(console.output.find("Unknown Memory write16  to  address 18000000 with data 1234\n"),
              std::string::npos);
}

TEST_F(EeMemory, Region1A000000CountsAtBA000006) {
    varLog = (1u << 1) | varLogToConsole;
    u16 h = 0;
    // The counter lives for the whole program: find its zero first.
    for (int i = 0; i < 3 && (eeMemRead16(0xBA000006, &h), h != 0); ++i) {
    }
    // The counter takes the values 0, 1 and 2, so three reads are enough to meet a 0. The loop
    // stops right after that read, which makes 1 the next value.
    ASSERT_EQ(h, 0);
    for (u16 expected : {1, 2, 0, 1, 2, 0, 1}) {
        ASSERT_EQ(eeMemRead16(0xBA000006, &h), 0);
        EXPECT_EQ(h, expected);
    }
    // Other views and addresses read 0 and leave the counter alone.
    for (u32 address : {0x1A000006u, 0x9A000006u, 0xBA000004u}) {
        h = 7;
        ASSERT_EQ(eeMemRead16(address, &h), 0);
        EXPECT_EQ(h, 0);
    }
    // The counted reads ended on 1. Reading 2 here shows that the three reads in between did not
    // move the counter.
    ASSERT_EQ(eeMemRead16(0xBA000006, &h), 0);
    EXPECT_EQ(h, 2);
    EXPECT_NE(console.output.find("ba00000 Memory read16 address 1a000006\n"), std::string::npos);

    console.output.clear();
    // The 16-bit store is served and gets a trace line of its own kind, with no miss reported. The
    // 8-bit store after it has no handler and is traced as unknown memory.
    eeMemWrite16(0x1A000000, 0xBEEF);
    EXPECT_NE(console.output.find("ba00000 Memory write16 to  address 1a000000 with data beef\n"),
              std::string::npos);
    EXPECT_EQ(console.output.find("Unknown Memory"), std::string::npos);
    eeMemWrite8(0x1A000000, 1);
    EXPECT_NE(console.output.find("Unknown Memory write8   to  address 1a000000 with data 01\n"),
              std::string::npos);
}

// A 64-bit read of this region is not split into two 32-bit ones; it misses although 32-bit reads
// are served.
TEST_F(EeMemory, IopHardwareServesNo64BitRead) {
    u64 d = 0x77;
    EXPECT_EQ(eeMemRead64(0x1F801070, &d), -1);
    EXPECT_EQ(d, 0x77u);
}

TEST_F(EeMemory, PageCrossingAccessesStayInTheirBlock) {
    for (u32 i = 0; i < 16; ++i) {
        // Each run of 16 bytes has 8 on either side of a boundary. A word read 2 bytes before the
        // boundary takes bytes 6 to 9 of its run, which gives 19181716 in RAM.
        eeRam[0x100FF8 + i] = static_cast<u8>(0x10 + i);
        // The index is masked to 0 to 7 because only 8 bytes are left before the end of RAM.
        eeRam[0x1FFFFF8 + (i & 7)] = 0xAA;
        // The mask wraps the second half of the run to the start of the 4 KB block, where the
        // mirror continues.
        VU0.Micro[(0xFF8 + i) & 0xFFF] = static_cast<u8>(0x20 + i);
        iopRam[(0x1FFFF8 + i) & 0x1FFFFF] = static_cast<u8>(0x30 + i);
    }
    u32 w = 0;
    u64 q[2] = {0, 0};
    // Inside RAM the next page continues the block.
    ASSERT_EQ(eeMemRead32(0x00100FFE, &w), 0);
    EXPECT_EQ(w, 0x19181716u);
    ASSERT_EQ(eeMemRead128(0x80100FF8, q), 0);
    EXPECT_EQ(q[0], 0x1716151413121110ull);
    EXPECT_EQ(q[1], 0x1F1E1D1C1B1A1918ull);
    // The mirrors wrap round to the start of their block.
    ASSERT_EQ(eeMemRead32(0x11000FFE, &w), 0);
    EXPECT_EQ(w, 0x29282726u);
    ASSERT_EQ(eeMemRead32(0x1C1FFFFE, &w), 0);
    EXPECT_EQ(w, 0x39383736u);
    // The end of RAM and of the scratchpad, and VU0 micro memory running on
    // into VU0 data memory: the access would leave its block, so it misses.
    for (u32 address : {0x01FFFFFEu, 0x70003FFEu, 0x11003FFEu}) {
        w = 0x5A5A5A5A;
        EXPECT_EQ(eeMemRead32(address, &w), -1) << std::hex << address;
        EXPECT_EQ(w, 0x5A5A5A5Au);
    }
    // Stores likewise.
    eeMemWrite32(0x00101FFE, 0xA1B2C3D4);
    EXPECT_EQ(eeRam[0x101FFE], 0xD4);
    EXPECT_EQ(eeRam[0x102001], 0xA1);
    // The low byte EF goes to the last byte of the block and the high byte BE wraps to the first.
    eeMemWrite16(0x11000FFF, 0xBEEF);
    EXPECT_EQ(VU0.Micro[0xFFF], 0xEF);
    EXPECT_EQ(VU0.Micro[0], 0xBE);
    const u64 quad[2] = {~0ull, ~0ull};
    // Half of this quadword would still fit in RAM, but the store is refused as a whole: the 8
    // bytes inside keep 0xAA.
    eeMemWrite128(0x01FFFFF8, quad);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(eeRam[0x1FFFFF8 + i], 0xAA);
}

namespace {

// A recompiler block table over RAM pages 0x0010 and 0x0011 (in all three
// segments), every slot set.
class EeMemoryWithRecompiler : public EeMemory {
protected:
    // The base SetUp comes first because it sets Config.Cpu to 1 and runs eeMemInit under it. The
    // switch to 0 comes last, once the table that stores will look into is complete.
    void SetUp() override {
        EeMemory::SetUp();
        table.assign(eeRecLUTPages, nullptr);
        for (auto& stretch : stretches) stretch.assign(eeRecLUTPageWords, &marker);
        // All views of a word share its slot, as the recompiler builds the table.
        for (u32 view : {0x0000u, 0x8000u, 0xA000u}) {
            // The index is the upper 16 bits of a guest address, so page 0x0010 is entered at
            // 0x0010, 0x8010 and 0xA010.
            table[view + 0x0010] = stretches[0].data();
            table[view + 0x0011] = stretches[1].data();
        }
        eeRecLUT = table.data();
        Config.Cpu = 0;
    }
    // The global pointer refers to a vector owned by this fixture, so it is reset before that
    // vector is destroyed and before the base class shuts the map down.
    void TearDown() override {
        eeRecLUT = nullptr;
        Config.Cpu = 1;
        EeMemory::TearDown();
    }
    // Guest words whose block pointer is null.
    std::vector<u32> clearedWords() {
        // Rebuilds each address from page and slot: page 1 with slot 0 gives 0x00110000, and page
        // 0 with slot 1 gives 0x00100004. The result is in ascending order and can be compared
        // directly with the expected lists.
        std::vector<u32> words;
        for (u32 page = 0; page < 2; ++page)
            for (u32 i = 0; i < eeRecLUTPageWords; ++i)
                if (!stretches[page][i]) words.push_back((0x0010 + page) << 16 | i << 2);
        return words;
    }
    // Sets every slot again, so that the zeros found after a store come from that store alone.
    void refill() {
        for (auto& stretch : stretches) std::fill(stretch.begin(), stretch.end(), &marker);
    }

    // Only its address is used, as a block pointer that is not null.
    u8 marker = 0;
    std::vector<EeRecBlockPointer*> table;
    std::vector<EeRecBlockPointer> stretches[2];
};

}  // namespace

TEST_F(EeMemoryWithRecompiler, StoresClearTheBlockPointersOfTheWordsTheyTouch) {
    const u64 quad[2] = {1, 2};
    struct Case {
        const char* what;
        // One signature for all widths; the narrower stores ignore the pointer and write 1.
        void (*store)(u32, const u64*);
        u32 address;
        // Given as plain addresses whatever segment the store used, because the three views share
        // their slots. A byte at 0x00100007 clears the slot of the word that holds it, 0x00100004.
        std::vector<u32> cleared;
    } cases[] = {
        {"8 bits", [](u32 a, const u64*) { eeMemWrite8(a, 1); }, 0x00100007, {0x00100004}},
        {"16 bits", [](u32 a, const u64*) { eeMemWrite16(a, 1); }, 0x00100006, {0x00100004}},
        {"32 bits", [](u32 a, const u64*) { eeMemWrite32(a, 1); }, 0x80100008, {0x00100008}},
        {"64 bits", [](u32 a, const u64*) { eeMemWrite64(a, 1); }, 0xA0100010, {0x00100010, 0x00100014}},
        {"128 bits", [](u32 a, const u64* v) { eeMemWrite128(a, v); }, 0x0010FFF0,
         {0x0010FFF0, 0x0010FFF4, 0x0010FFF8, 0x0010FFFC}},
        // Each word's 64 KB page is looked up on its own.
        {"64 bits over a page", [](u32 a, const u64*) { eeMemWrite64(a, 1); }, 0x0010FFFC,
         {0x0010FFFC, 0x00110000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refill();
        c.store(c.address, quad);
        EXPECT_EQ(clearedWords(), c.cleared);
    }
}

// The clearing depends on three things, taken away one after the other: the recompiler being
// selected, the store reaching memory, and the table being there.
TEST_F(EeMemoryWithRecompiler, NothingIsClearedUnderTheInterpreterOrByMisses) {
    Config.Cpu = 1;
    eeMemWrite32(0x00100000, 1);
    const u64 quad[2] = {1, 2};
    eeMemWrite128(0x00110000, quad);
    EXPECT_TRUE(clearedWords().empty());
    Config.Cpu = 0;
    eeMemWrite32(0x20100000, 1);  // unmapped
    EXPECT_TRUE(clearedWords().empty());
    // A null table skips the clearing, but the store itself still has to reach RAM.
    eeRecLUT = nullptr;  // the recompiler has not built its table
    eeMemWrite32(0x00100000, 1);
    EXPECT_EQ(eeRam[0x100000], 1);
}

TEST_F(EeMemory, TlbPagesStayReachableThroughTheKernelTables) {
    eeRam[0x100010] = 0x66;
    // The TLB hands over physical pages as KSEG0 addresses.
    eeMemSetPageAddr(0x20000000, 0x80100000);
    eeMemSetPageAddr(0x20001000, 0x9FC00000);
    u8 b = 0;
    ASSERT_EQ(eeMemRead8(0x20000010, &b), 0);
    EXPECT_EQ(b, 0x66);
    eeMemWrite8(0x20000011, 0x77);
    EXPECT_EQ(eeRam[0x100011], 0x77);
    // Setting a page fills both the user and the kernel pair, with the entry copied from the
    // kernel table at the physical page.
    EXPECT_EQ(eeMemUserReadLUT[0x20000], eeMemKernelReadLUT[0x80100]);
    EXPECT_EQ(eeMemUserWriteLUT[0x20001], reinterpret_cast<uintptr_t>(biosRom));

    // Clearing takes the page out of the user pair only, so the read below still succeeds: the
    // active tables are the kernel pair.
    eeMemClearPageAddr(0x20000000);
    EXPECT_EQ(eeMemUserReadLUT[0x20000], 0u);
    EXPECT_EQ(eeMemUserWriteLUT[0x20000], 0u);
    b = 0;
    ASSERT_EQ(eeMemRead8(0x20000010, &b), 0);  // the kernel pair keeps it
    EXPECT_EQ(b, 0x66);

    // The physical page is taken through KSEG0 even when handed over plain:
    // RAM, never the scratchpad at 0x70000000.
    eeMemSetPageAddr(0x20002000, 0x00100000);
    EXPECT_EQ(eeMemKernelReadLUT[0x20002], reinterpret_cast<uintptr_t>(eeRam + 0x100000));
    // Through KSEG0 this address becomes 0xF0000000, which has no mapping, so the copied entry is
    // 0 and does not point at the scratchpad.
    eeMemSetPageAddr(0x20003000, 0x70000000);
    EXPECT_EQ(eeMemKernelReadLUT[0x20003], 0u);

    // An id page copies as an id; the scratchpad window is never cleared.
    eeMemSetPageAddr(0x30000000, 0xB2000000);
    EXPECT_EQ(eeMemKernelReadLUT[0x30000], static_cast<uintptr_t>(eeMemIoGs));
    // The call is expected to do nothing: both user entries still point at the second scratchpad
    // page.
    eeMemClearPageAddr(0x70001000);
    EXPECT_EQ(eeMemUserReadLUT[0x70001], reinterpret_cast<uintptr_t>(scratchpadMem + 0x1000));
    EXPECT_EQ(eeMemUserWriteLUT[0x70001], reinterpret_cast<uintptr_t>(scratchpadMem + 0x1000));
}

// The TLB keeps only the scratchpad window's own four pages: a page the TLB
// entered just beside it is cleared like any other.
TEST_F(EeMemory, ClearingStopsAtTheScratchpadWindowsEdges) {
    for (u32 page : {0x6FFFF000u, 0x70004000u}) {
        SCOPED_TRACE(page);
        // The page has to be entered first. Without that its entries would be 0 from the start and
        // the checks after the clearing would prove nothing.
        eeMemSetPageAddr(page, 0x80100000);
        ASSERT_EQ(eeMemUserReadLUT[page >> 12], reinterpret_cast<uintptr_t>(eeRam + 0x100000));
        eeMemClearPageAddr(page);
        EXPECT_EQ(eeMemUserReadLUT[page >> 12], 0u);
        EXPECT_EQ(eeMemUserWriteLUT[page >> 12], 0u);
    }
    for (u32 page : {0x70000000u, 0x70003000u}) {
        SCOPED_TRACE(page);
        // The last byte of the page is passed, so the window test has to hold for any address in
        // it: 0x70003FFF still belongs to page 0x70003, the last of the four.
        eeMemClearPageAddr(page + 0xFFF);
        EXPECT_EQ(eeMemUserReadLUT[page >> 12], reinterpret_cast<uintptr_t>(scratchpadMem + (page - 0x70000000)));
        EXPECT_EQ(eeMemUserWriteLUT[page >> 12], reinterpret_cast<uintptr_t>(scratchpadMem + (page - 0x70000000)));
    }
}

TEST_F(EeMemory, KernelModeSelectsTheFullMap) {
    eeRam[0x100000] = 0x42;
    scratchpadMem[0] = 0x24;
    // The user pair holds only the scratchpad and TLB pages. A miss enters
    // kernel mode, which brings the kernel pair back: choose the user pair
    // again before each access.
    auto userPair = [] {
        eeMemReadLUT = eeMemUserReadLUT;
        eeMemWriteLUT = eeMemUserWriteLUT;
    };
    u8 b = 0;
    // The same address misses here and is read after eeMemSetKernelMode, so the difference comes
    // from the chosen tables and not from the map's content.
    userPair();
    EXPECT_EQ(eeMemRead8(0x00100000, &b), -1);
    userPair();
    EXPECT_EQ(eeMemRead8(0xBFC00000, &b), -1);
    userPair();
    ASSERT_EQ(eeMemRead8(0x70000000, &b), 0);
    EXPECT_EQ(b, 0x24);
    eeMemSetKernelMode();
    EXPECT_EQ(eeMemReadLUT, eeMemKernelReadLUT);
    EXPECT_EQ(eeMemWriteLUT, eeMemKernelWriteLUT);
    ASSERT_EQ(eeMemRead8(0x00100000, &b), 0);
    EXPECT_EQ(b, 0x42);
    // Only the scratchpad is in the user tables; KSEG0 and KSEG1 have no view of it.
    std::size_t mapped = 0;
    // Each entry that is not 0 adds 1. The scratchpad is 16 KB, which makes 4 pages of 4 KB.
    for (u32 page = 0; page < eeMemPageCount; ++page) mapped += eeMemUserReadLUT[page] != 0;
    EXPECT_EQ(mapped, 4u);
    EXPECT_EQ(eeMemKernelReadLUT[0xF0000], 0u);
    EXPECT_EQ(eeMemKernelReadLUT[0xD0000], 0u);
}

TEST_F(EeMemory, ResetClearsRamAndScratchpadButNotRoms) {
    // The first reset loads the image. The marks are set after it, so what is left of them shows
    // what the second reset clears or loads over.
    eeMemReset();
    eeRam[0x1234] = 1;
    scratchpadMem[0x3FFF] = 2;
    eeRom1[5] = 3;
    biosRom[0x3FFFFF] = 4;
    eeMemReset();
    EXPECT_EQ(eeRam[0x1234], 0);
    EXPECT_EQ(scratchpadMem[0x3FFF], 0);
    EXPECT_EQ(eeRom1[5], 3);  // no extension image: the block keeps its content
    EXPECT_EQ(biosRom[0x3FFFFF], 4);  // past the end of the small image
    EXPECT_EQ(std::memcmp(biosRom, biosImage.data(), biosImage.size()), 0);
}

TEST_F(EeMemory, MissingBiosIsAMessageNamingItsPath) {
    eeMemReset();
    // A good load comes first, so that the BIOS block holds a known image which the failing resets
    // below must leave in place.
    EXPECT_TRUE(biosImageLoaded);
    eeRom1[0] = 0x99;
    // A mark that no load has set: it shows whether a failed load touches the version.
    biosVersion = 0x1234;
    for (const char* name : {"absent.bin", "folder", ""}) {
        SCOPED_TRACE(name);
        makeDirectory(dir.file("folder"));  // a folder is no image
        setText(Config.Bios, sizeof Config.Bios, name);
        messages.texts.clear();
        eeRam[0] = 1;
        // A reset without an image still clears RAM, and reports the failure once. The version,
        // ROM1 and the BIOS block keep what they held before.
        eeMemReset();
        EXPECT_FALSE(biosImageLoaded);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0],
                  name[0] ? "Unable to load bios: '" + dir.file(name) + "', KORIM can't run without that"
                          : "No BIOS image is chosen (the folder is '" + dir.path() +
                                "/'); KORIM can't run without one. Choose one in Config, Configure.");
        EXPECT_EQ(eeRam[0], 0);
        EXPECT_EQ(biosVersion, 0x1234u);
        EXPECT_EQ(eeRom1[0], 0x99);
        EXPECT_EQ(std::memcmp(biosRom, biosImage.data(), biosImage.size()), 0);
    }
}

TEST_F(EeMemory, WindowsStyleBiosFolderIsFound) {
    // The folder set below is a relative path, so it is looked up from the working directory.
    ScopedWorkingDir working(dir.path());
    // The backslash has to be taken as a separator. On a host where it is an ordinary character,
    // the file would otherwise be sought under a name containing it.
    setText(Config.BiosDir, sizeof Config.BiosDir, "Bios\\");
    makeDirectory(dir.file("Bios"));
    writeFileBytes(dir.file("Bios/bios.bin"), biosImage);
    eeMemReset();
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(biosVersion, 0x013Cu);
}

namespace {

std::vector<u8> filled(std::size_t size, u8 value) { return std::vector<u8>(size, value); }

}  // namespace

TEST_F(EeMemory, ExtensionImagesAreFoundUnderThreeNames) {
    struct Case {
        const char* file;
        const char* name;
        // A pointer to the block's own pointer, read when the check is made.
        u8** block;
    } cases[] = {
        {"bios.bin.rom1", "rom1", &eeRom1},
        {"bios.rom2", "rom2", &eeRom2},
        {"erom.bin", "erom", &eeErom},
    };
    // The fourth letter of each name serves as fill byte: '1', '2' and 'm'. A block loaded from
    // the wrong file would hold the wrong letter.
    for (const Case& c : cases) writeFileBytes(dir.file(c.file), filled(64, c.name[3]));
    eeMemReset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ((*c.block)[0], static_cast<u8>(c.name[3]));
        EXPECT_EQ((*c.block)[63], static_cast<u8>(c.name[3]));
        EXPECT_EQ(console.output.find(std::string(c.name) + " NOT FOUND"), std::string::npos);
    }
    // The names are tried in order: the first that exists wins.
    writeFileBytes(dir.file("bios.rom1"), filled(64, 0xB1));
    // Now three files fit ROM1: the full BIOS name plus .rom1, the BIOS name with its ending
    // replaced, and rom1.bin. Removing them one at a time shows the next in line.
    writeFileBytes(dir.file("rom1.bin"), filled(64, 0xC1));
    eeMemReset();
    EXPECT_EQ(eeRom1[0], '1');
    std::remove(dir.file("bios.bin.rom1").c_str());
    eeMemReset();
    EXPECT_EQ(eeRom1[0], 0xB1);
    std::remove(dir.file("bios.rom1").c_str());
    eeMemReset();
    EXPECT_EQ(eeRom1[0], 0xC1);
}

TEST_F(EeMemory, MissingExtensionPrintsItsNameBetweenStars) {
    // These two are supplied so that ROM1 is the one extension without an image.
    writeFileBytes(dir.file("rom2.bin"), filled(16, 2));
    writeFileBytes(dir.file("erom.bin"), filled(16, 3));
    eeMemReset();
    EXPECT_NE(console.output.find("\n\n\n**************\nrom1 NOT FOUND\n**************\n\n\n"), std::string::npos)
        << console.output;
    EXPECT_EQ(console.output.find("rom2 NOT FOUND"), std::string::npos);
}

TEST_F(EeMemory, ImagesLongerThanTheirBlockAreCut) {
    // 4 KB more than the block holds, so reading the whole file would run past the end of the
    // block.
    writeFileBytes(dir.file("rom1.bin"), filled(eeRom1Size + 4096, 0x71));
    std::vector<u8> bios = biosImage;
    // The real image stays in front and the padding follows. The last byte of the block is
    // therefore padding, while the version is still found in the front part.
    bios.resize(biosRomSize + 4096, 0xB0);
    writeFileBytes(dir.file("bios.bin"), bios);
    eeMemReset();
    EXPECT_EQ(eeRom1[eeRom1Size - 1], 0x71);
    EXPECT_EQ(biosRom[biosRomSize - 1], 0xB0);
    EXPECT_EQ(biosVersion, 0x013Cu);
}

TEST_F(EeMemory, BiosWithoutNameDotHasNoSecondCandidate) {
    std::vector<u8> bios = biosImage;
    setText(Config.Bios, sizeof Config.Bios, "image");
    writeFileBytes(dir.file("image"), bios);
    // The full name plus .rom1 works without a dot in the BIOS name; only the candidate that
    // replaces an ending falls away.
    writeFileBytes(dir.file("image.rom1"), filled(16, 0x11));
    eeMemReset();
    EXPECT_EQ(eeRom1[0], 0x11);
}

TEST(EeMemoryLifecycle, ShutdownFreesEverythingAndMayRepeat) {
    // Collects messages, so a reset without blocks that tried to load an image would be noticed by
    // its complaint.
    RecordingMessages messages;
    Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
    ASSERT_EQ(eeMemInit(), 0);
    eeMemShutdown();
    for (u8* block : {eeRam, biosRom, eeRom1, eeRom2, eeErom, scratchpadMem}) EXPECT_EQ(block, nullptr);
    EXPECT_EQ(eeMemKernelReadLUT, nullptr);
    EXPECT_EQ(eeMemUserWriteLUT, nullptr);
    EXPECT_EQ(eeMemReadLUT, nullptr);
    // The pointers are null by now, so a second shutdown has nothing left to free.
    eeMemShutdown();
    eeMemReset();  // nothing to clear or load into
    EXPECT_TRUE(messages.texts.empty());
    Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
    // The map can be built again after a shutdown. The read below finds 0 in new RAM without a
    // reset, and b starts as 1 to show that the value was read.
    ASSERT_EQ(eeMemInit(), 0);
    u8 b = 1;
    EXPECT_EQ(eeMemRead8(0x00000000, &b), 0);
    EXPECT_EQ(b, 0);
    eeMemShutdown();
}

TEST(EeMemoryAlign, AlignTo16StepsOneToSixteenBytes) {
    EXPECT_EQ(alignTo16(nullptr), nullptr);
    alignas(16) u8 buffer[64];
    for (int i = 0; i < 32; ++i) {
        // The pointer moves forward even when it is already aligned: offset 0 goes to 16, offset 1
        // moves 15 bytes, and offset 15 moves 1. From offset 31 the result is 32, still inside the
        // buffer.
        u8* aligned = alignTo16(buffer + i);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
        EXPECT_GE(aligned - (buffer + i), 1);
        EXPECT_LE(aligned - (buffer + i), 16);
    }
}

namespace {

// Plug-in exports that record what they get.
std::vector<DeviceCall> pluginCalls;
// Each read export returns a fixed value of its own, so a result shows which width was called. The
// top bit of 0xA5 is set, which the sign-extending read needs. The ids 7 and 8 in the records are
// those of ioCases.
u8 KORIM_STDCALL dev9Read8(u32 a) { pluginCalls.push_back({7, false, 8, a, 0}); return 0xA5; }
u16 KORIM_STDCALL dev9Read16(u32 a) { pluginCalls.push_back({7, false, 16, a, 0}); return 0xB00C; }
u32 KORIM_STDCALL dev9Read32(u32 a) { pluginCalls.push_back({7, false, 32, a, 0}); return 0xDEADBEEF; }
void KORIM_STDCALL dev9Write8(u32 a, u8 v) { pluginCalls.push_back({7, true, 8, a, v}); }
void KORIM_STDCALL dev9Write16(u32 a, u16 v) { pluginCalls.push_back({7, true, 16, a, v}); }
void KORIM_STDCALL dev9Write32(u32 a, u32 v) { pluginCalls.push_back({7, true, 32, a, v}); }
u16 KORIM_STDCALL spu2Read(u32 a) { pluginCalls.push_back({8, false, 16, a, 0}); return 0x5432; }
void KORIM_STDCALL spu2Write(u32 a, u16 v) { pluginCalls.push_back({8, true, 16, a, v}); }

class EeMemoryWithPlugins : public EeMemory {
protected:
    void SetUp() override {
        EeMemory::SetUp();
        // Both function tables are copied before any entry is replaced, so TearDown can put them
        // back whole.
        savedDev9 = dev9Funcs;
        savedSpu2 = spu2Funcs;
        // The real device handlers stay in place and call through these tables; installFake, by
        // contrast, replaces the handlers themselves.
        dev9Funcs.DEV9read8 = dev9Read8;
        dev9Funcs.DEV9read16 = dev9Read16;
        dev9Funcs.DEV9read32 = dev9Read32;
        dev9Funcs.DEV9write8 = dev9Write8;
        dev9Funcs.DEV9write16 = dev9Write16;
        dev9Funcs.DEV9write32 = dev9Write32;
        spu2Funcs.SPU2read = spu2Read;
        spu2Funcs.SPU2write = spu2Write;
        pluginCalls.clear();
    }
    void TearDown() override {
        dev9Funcs = savedDev9;
        spu2Funcs = savedSpu2;
        EeMemory::TearDown();
    }
    DEV9pluginFuncs savedDev9;
    SPU2pluginFuncs savedSpu2;
};

}  // namespace

TEST_F(EeMemoryWithPlugins, Dev9SeesItsFoldedAddressAndEveryAccessIsEchoed) {
    u8 b = 0;
    u16 h = 0;
    u32 w = 0;
    // Three views of the same window: 0xB4, 0x94 and 0x14 at the top of the address all become
    // 0x10 before the plug-in sees it.
    ASSERT_EQ(eeMemRead8(0xB4000004, &b), 0);
    ASSERT_EQ(eeMemRead16(0x94000006, &h), 0);
    ASSERT_EQ(eeMemRead32(0x14000008, &w), 0);
    EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(h, 0xB00C);
    EXPECT_EQ(w, 0xDEADBEEFu);
    u64 extended = 0;
    ASSERT_EQ(eeMemRead8s(0xB4000004, &extended), 0);
    EXPECT_EQ(extended, 0xFFFFFFFFFFFFFFA5ull);
    eeMemWrite8(0xB4000010, 0x12);
    eeMemWrite16(0xB4000012, 0x3456);
    eeMemWrite32(0xB4000014, 0x789ABCDE);
    // Seven calls for seven accesses: the sign-extending read makes an 8-bit call of its own, the
    // fourth entry.
    const std::vector<DeviceCall> expected = {
        {7, false, 8, 0x10000004, 0},     {7, false, 16, 0x10000006, 0},
        {7, false, 32, 0x10000008, 0},    {7, false, 8, 0x10000004, 0},
        {7, true, 8, 0x10000010, 0x12},   {7, true, 16, 0x10000012, 0x3456},
        {7, true, 32, 0x10000014, 0x789ABCDE},
    };
    EXPECT_EQ(pluginCalls, expected);
    // Compared as a whole, so an extra or missing line fails too. The test sets no varLog bit, so
    // these lines do not depend on one.
    EXPECT_EQ(console.output,
              "DEV9 read8 10000004: a5\n"
              "DEV9 read16 10000006: b00c\n"
              "DEV9 read32 10000008: deadbeef\n"
              "DEV9 read8 10000004: a5\n"
              "DEV9 write8 10000010: 12\n"
              "DEV9 write16 10000012: 3456\n"
              "DEV9 write32 10000014: 789abcde\n");
    // DEV9 serves no 64-bit access.
    u64 d = 3;
    EXPECT_EQ(eeMemRead64(0xB4000000, &d), -1);
    EXPECT_EQ(d, 3u);
}

TEST_F(EeMemoryWithPlugins, Spu2ServesSixteenBitsAtBothWindows) {
    u16 h = 0;
    // The upper segment folds away and 0xBF900100 arrives as 0x1F900100, while the store below
    // goes to the other window with its address unchanged.
    ASSERT_EQ(eeMemRead16(0xBF900100, &h), 0);
    EXPECT_EQ(h, 0x5432);
    eeMemWrite16(0x1F000200, 0x1111);
    const std::vector<DeviceCall> expected = {{8, false, 16, 0x1F900100, 0}, {8, true, 16, 0x1F000200, 0x1111}};
    EXPECT_EQ(pluginCalls, expected);
    u8 b = 9;
    u32 w = 9;
    EXPECT_EQ(eeMemRead8(0x1F900100, &b), -1);
    EXPECT_EQ(eeMemRead32(0x1F900100, &w), -1);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(w, 9u);
}

TEST_F(EeMemory, UnboundPluginExportsMakeTheAccessAMiss) {
    // Saved by hand, because the fixture used here restores only the device table.
    DEV9pluginFuncs savedDev9 = dev9Funcs;
    SPU2pluginFuncs savedSpu2 = spu2Funcs;
    // The device slots for these widths are still filled. The miss therefore has to come from the
    // handler finding no export behind it.
    dev9Funcs.DEV9read32 = nullptr;
    dev9Funcs.DEV9write32 = nullptr;
    spu2Funcs.SPU2read = nullptr;
    u32 w = 4;
    u16 h = 4;
    EXPECT_EQ(eeMemRead32(0xB4000000, &w), -1);
    EXPECT_EQ(eeMemRead16(0xBF900000, &h), -1);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 4);
    varLog = (1u << 1) | varLogToConsole;
    eeMemWrite32(0xB4000000, 1);
    // The miss is reported with the address the guest used, b4000000, and not with the folded one.
    EXPECT_NE(console.output.find("Unknown Memory write32  to  address b4000000 with data 00000001\n"),
              std::string::npos);
    // The checks above are EXPECTs, which go on after a failure, so this point is reached and
    // later tests find the exports restored.
    dev9Funcs = savedDev9;
    spu2Funcs = savedSpu2;
}
