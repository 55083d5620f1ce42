/*
 * Drives loadElfFile with one small program, intact, altered or cut short, and checks what it
 * leaves in emulated memory, registers, symbols and shown messages. Each fixture test starts from
 * RAM filled with a single byte value, so both the bytes a load wrote and those it left alone can
 * be told apart. The results live in globals such as eeRam, eeRegisters and elfCrc, so a test that
 * compares two loads must copy the first result and refill memory before the second. Later tests
 * read the same program through a disc image and run it under the interpreter.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/symbols.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "services/elf.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// Not zero, so that zeroes written by the loader, such as the padding behind the arguments, differ
// from bytes it never touched.
constexpr u8 fill = 0xA5;

// The address is a plain offset into eeRam and may be unaligned, hence memcpy. Nothing checks it,
// so it must stay at least 4 bytes below the end of memory.
u32 ramWord(u32 address) {
    u32 value;
    std::memcpy(&value, eeRam + address, 4);
    return value;
}

// Reads up to the first zero byte. In filled memory a string without its terminator runs on into
// fill bytes, so a comparison also catches a missing terminator.
std::string ramText(u32 address) { return reinterpret_cast<const char*>(eeRam + address); }

// Overwrites bytes in place and never grows the vector: offset + 4 must not pass the end of the
// file.
void putWord(std::vector<u8>& file, u32 offset, u32 value) { std::memcpy(file.data() + offset, &value, 4); }
void putHalf(std::vector<u8>& file, u32 offset, u16 value) { std::memcpy(file.data() + offset, &value, 2); }
u32 getWord(const std::vector<u8>& file, u32 offset) {
    u32 value;
    std::memcpy(&value, file.data() + offset, 4);
    return value;
}

// EE memory set up and filled with a pattern, so that any write the loader makes shows.
class ElfLoader : public ::testing::Test {
protected:
    // Memory has to exist before it can be filled. If eeMemInit fails, the ASSERT ends SetUp and
    // the test body is skipped, but TearDown still runs.
    void SetUp() override {
        Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
        ASSERT_EQ(eeMemInit(), 0);
        std::memset(eeRam, fill, eeRamSize);
        // With all registers at zero, a non-zero value after a load is the loader's work, and 0 in
        // GPR[4] can stand for no argument block.
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        original = readFileBytes(guestProgram("services/program.elf"));
    }
    // The symbol table is global and would outlive the fixture, so names found by a later test
    // could come from an earlier load.
    void TearDown() override {
        eeMemShutdown();
        disasmClearSymbols();
    }
    // Writes a variant of the program to a file and loads it.
    int loadVariant(const std::vector<u8>& bytes, const std::string& name = "variant.elf") {
        // The name matters to argument tests, because the loader passes the last part of the path
        // to the program as argv[0].
        std::string path = dir.file(name);
        writeFileBytes(path, bytes);
        return loadElfFile(path.c_str());
    }
    // The regions a load of the program writes are untouched.
    bool memoryUntouched() {
        // The first window holds the argument block and the start of .text, the second the data at
        // 0x120000. A stray write outside both goes unnoticed here.
        for (u32 a = 0xFFE00; a < 0x100100; ++a)
            if (eeRam[a] != fill) return false;
        for (u32 a = 0x120000; a < 0x120100; ++a)
            if (eeRam[a] != fill) return false;
        return true;
    }

    TempDir dir;
    // Kept intact: tests alter a copy, so each variant carries its own damage and no other.
    std::vector<u8> original;
    RecordingMessages messages;
};

TEST_F(ElfLoader, LoadsSegmentsSymbolsAndRegisters) {
    std::string path = dir.file("program.elf");
    writeFileBytes(path, original);
    ASSERT_EQ(loadElfFile(path.c_str()), 0);

    EXPECT_EQ(eeRegisters.pc, 0x00100000u);
    // First instruction: lui $2, %hi(value) with value at 0x120000.
    EXPECT_EQ(ramWord(0x100000), 0x3C020012u);
    EXPECT_EQ(ramWord(0x120000), 0x11223344u);
    // .bss is not cleared: the loader copies file bytes only.
    EXPECT_EQ(eeRam[0x120010 + 0x20], fill);

    // By MIPS convention register 29 is the stack pointer and 28 the global pointer.
    EXPECT_EQ(eeRegisters.GPR[29].UL[0], 0x81F00000u);
    EXPECT_EQ(eeRegisters.GPR[28].UL[0], 0x81F80000u);

    const char* start = disasmFindSymbol(0x100000);
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start, "_start");
    EXPECT_NE(disasmFindSymbol(0x100018), nullptr);  // helper
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(ElfLoader, ChecksumMatchesAnOutsideComputation) {
    std::string path = dir.file("program.elf");
    writeFileBytes(path, original);
    ASSERT_EQ(loadElfFile(path.c_str()), 0);
    std::string out;
    // The script XORs the file's whole little-endian 32-bit words and drops up to three bytes left
    // over at the end, giving a result that owes nothing to the loader's own code.
    ASSERT_EQ(runCommand("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                         "n=len(d)//4; x=0\nfor w in struct.unpack('<%dI'%n, d[:4*n]): x^=w\nprint(x)\" " + path,
                         &out), 0);
    EXPECT_EQ(elfCrc, static_cast<u32>(std::stoul(out)));

    const u8 three[3] = {1, 2, 3};
    // Three bytes hold no whole word, so the XOR stays at its starting value 0.
    EXPECT_EQ(elfComputeCrc(three, 3), 0u);
    const u8 seven[7] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    // The first four bytes form the word 1. The three 0xFF bytes are an incomplete word and must
    // not count.
    EXPECT_EQ(elfComputeCrc(seven, 7), 1u);
}

TEST_F(ElfLoader, ArgumentsAreLaidOutBelowTheProgram) {
    // The loader reads this global during the load, so it has to be set beforehand.
    std::strcpy(programArguments, "ez.m2v");
    ASSERT_EQ(loadVariant(original, "ABC.ELF"), 0);
    // Lowest allocated section at 0x100000: the region starts 256 + 8 bytes below it.
    EXPECT_EQ(eeRegisters.GPR[4].UL[0], 0xFFEE8u);
    EXPECT_EQ(ramWord(0xFFEE8), 1u);  // flag
    EXPECT_EQ(ramWord(0xFFEEC), 2u);  // argc
    EXPECT_EQ(ramWord(0xFFEF0), 0xFFEF8u);
    EXPECT_EQ(ramText(0xFFEF8), "ABC.ELF");
    EXPECT_EQ(ramWord(0xFFEF4), 0xFFF00u);
    EXPECT_EQ(ramText(0xFFF00), "ez.m2v");
    // Starts at the terminator of the six-character "ez.m2v". The rest up to the program must have
    // been zeroed, not left at the fill value.
    for (u32 a = 0xFFF00 + 6; a < 0x100000; ++a) ASSERT_EQ(eeRam[a], 0) << a;
}

TEST_F(ElfLoader, SeveralArgumentsEachGetTheirSlot) {
    // The double blank must not yield an empty argument: argc is 4, the file name plus three
    // words.
    std::strcpy(programArguments, "one two  three");
    ASSERT_EQ(loadVariant(original, "P"), 0);
    u32 block = eeRegisters.GPR[4].UL[0];
    ASSERT_NE(block, 0u);
    ASSERT_EQ(ramWord(block + 4), 4u);
    const char* expected[] = {"P", "one", "two", "three"};
    // Follows the pointers from block + 8 rather than fixed addresses, so the test does not depend
    // on how far apart the strings lie.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(ramText(ramWord(block + 8 + 4 * i)), expected[i]);
}

TEST_F(ElfLoader, NoAllocatedSectionMeansNoArguments) {
    std::vector<u8> bytes = original;
    u32 shoff = getWord(bytes, 32);
    u16 shnum;
    std::memcpy(&shnum, bytes.data() + 48, 2);
    // Section headers are 40 bytes with the flags at offset 8, so zero removes the allocated flag
    // from each. The program headers are unchanged, which is why the load itself still succeeds.
    for (u32 i = 0; i < shnum; ++i) putWord(bytes, shoff + 40 * i + 8, 0);
    ASSERT_EQ(loadVariant(bytes), 0);
    EXPECT_EQ(eeRegisters.GPR[4].UL[0], 0u);
}

TEST_F(ElfLoader, RedirectsTheBootPath) {
    // What the BIOS leaves in low memory; the scan covers the first megabyte only.
    std::strcpy(reinterpret_cast<char*>(eeRam + 0x50000), "rom0:OSDSYS");
    // Six bytes, "rom0:O", fit before 0x61000 and the rest lies in the next 4 KB page, so a scan
    // that handles pages one by one would miss it.
    std::strcpy(reinterpret_cast<char*>(eeRam + 0x60FFA), "rom0:OSDSYS");  // across a page boundary
    std::string path = dir.file("boot.elf");
    writeFileBytes(path, original);
    ASSERT_EQ(loadElfFile(path.c_str()), 0);
    EXPECT_EQ(ramText(0x50000), path);
    EXPECT_EQ(ramText(0x60FFA), path);
    // The program's own copy of the string lies above the first megabyte and has to survive.
    EXPECT_EQ(ramText(0x120004), "rom0:OSDSYS");
}

TEST_F(ElfLoader, RefusesASegmentOutsideMemory) {
    std::vector<u8> bytes = original;
    u32 phoff = getWord(bytes, 28);
    u32 text = phoff;
    while (getWord(bytes, text) != 1) text += 32;  // the first loadable segment: .text, 0x20 bytes
    // Offset 12 of a program header is the physical address. 0x01FFFFF0 + 0x20 ends at 0x02000010,
    // 16 bytes past the 32 MB of EE memory.
    putWord(bytes, text + 12, 0x01FFFFF0);
    EXPECT_EQ(loadVariant(bytes), -1);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("segment"), std::string::npos);
    EXPECT_TRUE(memoryUntouched());
    // Even the 16 bytes that would fit stay unwritten: the range is checked before copying, not
    // cut short.
    for (u32 a = 0x1FFFFF0; a < eeRamSize; ++a) ASSERT_EQ(eeRam[a], fill);
}

TEST_F(ElfLoader, RefusesArgumentsBelowAddressZero) {
    std::vector<u8> bytes = original;
    u32 shoff = getWord(bytes, 32);
    // Entry 0 of a section table is the null section, so .text is entry 1. Its program header
    // still points to 0x100000, so untouched memory afterwards shows that the arguments are
    // checked before segments are copied.
    putWord(bytes, shoff + 40 * 1 + 12, 0x110);  // .text claims 0x110: 256 + 8 fit, a long name does not
    EXPECT_EQ(loadVariant(bytes, std::string(40, 'n') + ".elf"), -1);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("arguments"), std::string::npos);
    EXPECT_TRUE(memoryUntouched());
}

TEST_F(ElfLoader, ShortFilesAndMissingFiles) {
    EXPECT_EQ(loadElfFile(dir.file("missing.elf").c_str()), -1);
    // A 32-bit ELF header is 52 bytes, so this is one byte short of a whole one.
    EXPECT_EQ(loadVariant(std::vector<u8>(original.begin(), original.begin() + 51)), -1);
    EXPECT_EQ(loadVariant({}), -1);
    EXPECT_TRUE(memoryUntouched());
}

// Damaged variants of a good program: every one ends in -1 or a load, and a
// refused one leaves memory as it was.
TEST_F(ElfLoader, DamagedFilesNeverCrash) {
    struct Field {
        u32 offset;
        u32 width;
    };
    // The header fields behind the 16 identification bytes, as offset and width. The loops below
    // add the 8 words of three program headers and the 10 words of each section header.
    std::vector<Field> fields = {{16, 2}, {18, 2}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {36, 4},
                                 {40, 2}, {42, 2}, {44, 2}, {46, 2}, {48, 2}, {50, 2}};
    u32 phoff = getWord(original, 28);
    for (u32 i = 0; i < 3; ++i)
        for (u32 f = 0; f < 8; ++f) fields.push_back({phoff + 32 * i + 4 * f, 4});
    u32 shoff = getWord(original, 32);
    u16 shnum;
    std::memcpy(&shnum, original.data() + 48, 2);
    for (u32 i = 0; i < shnum; ++i)
        for (u32 f = 0; f < 10; ++f) fields.push_back({shoff + 40 * i + 4 * f, 4});

    // Small counts, signed and unsigned limits, and values near the top where an offset plus a
    // size wraps: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits.
    const u32 extremes[] = {0, 1, 0x7F, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};
    int refused = 0;
    for (const Field& field : fields) {
        for (u32 value : extremes) {
            std::vector<u8> bytes = original;
            // A 16-bit field keeps only the low half, so 0x80000000 is stored as 0 and 0xFFFFFFF0
            // as 0xFFF0.
            if (field.width == 2)
                putHalf(bytes, field.offset, static_cast<u16>(value));
            else
                putWord(bytes, field.offset, value);
            // A variant that loaded may have written here. Exactly the two windows that
            // memoryUntouched reads are refilled.
            std::memset(eeRam + 0xFFE00, fill, 0x300);
            std::memset(eeRam + 0x120000, fill, 0x100);
            int result = loadVariant(bytes);
            ASSERT_TRUE(result == 0 || result == -1);
            if (result == -1) {
                ++refused;
                ASSERT_TRUE(memoryUntouched()) << "field at " << field.offset << " = " << value;
            }
            disasmClearSymbols();
        }
    }
    // Guards the loop itself: a loader that accepted every variant would otherwise pass without
    // one refusal being checked.
    EXPECT_GT(refused, 0);

    // Truncated at every length of the headers and tables.
    for (std::size_t length = 0; length < original.size(); length += 7) {
        // Steps of 7 bytes make cuts fall inside fields as well as between them, beginning with an
        // empty file.
        int result = loadVariant(std::vector<u8>(original.begin(), original.begin() + static_cast<long>(length)));
        ASSERT_TRUE(result == 0 || result == -1) << length;
        disasmClearSymbols();
    }
}

}  // namespace

#include "support/ee_guest.h"

TEST(ElfProgram, StartsAtItsEntryUnderTheInterpreter) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    TempDir dir;
    std::string path = dir.file("program.elf");
    writeFileBytes(path, readFileBytes(guestProgram("services/program.elf")));
    ASSERT_EQ(loadElfFile(path.c_str()), 0);
    // _start loads value, calls helper (which adds 1 in its delay slot) and stops at done.
    constexpr u32 done = 0x00100010;
    ASSERT_TRUE(guest.runTo(done, 100));
    // Register 3 holds the loaded value, 5 the value after helper's delay slot has run, and 31 the
    // return address, which on MIPS lies 8 bytes after the call.
    EXPECT_EQ(EeGuest::gpr(3), 0x11223344u);
    EXPECT_EQ(EeGuest::gpr(5), 0x11223345u);
    EXPECT_EQ(EeGuest::gpr(31), done);
    disasmClearSymbols();
}

#include "support/disc_images.h"

// The program read from a disc image through the ISO9660 reader and the CDVD
// plug-in gives the same machine state as the host file.
TEST_F(ElfLoader, LoadsAProgramFromTheDisc) {
    std::string hostCopy = dir.file("ABC.ELF");
    writeFileBytes(hostCopy, original);
    ASSERT_EQ(loadElfFile(hostCopy.c_str()), 0);
    // The second load overwrites the globals and the memory, so the results of the host load are
    // copied first.
    const u32 hostCrc = elfCrc;
    const std::vector<u8> hostText(eeRam + 0x100000, eeRam + 0x100020);
    const u32 hostValue = ramWord(0x120000);
    disasmClearSymbols();
    // Without this refill the checks below could pass on what the host load left behind.
    std::memset(eeRam, fill, eeRamSize);
    std::memset(&eeRegisters, 0, sizeof eeRegisters);

    DiscImage disc;
    disc.addFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABC.ELF;1\n");
    // 5000 bytes take three 2048-byte sectors, so a reader that ignored the file's start sector
    // would get the wrong data.
    disc.addFile("PAD.BIN", std::vector<u8>(5000, 0x77));  // the program does not start the disc's data
    disc.addFile("ABC.ELF", original);
    disc.build();
    std::strcpy(programArguments, "ez.m2v");
    std::strcpy(reinterpret_cast<char*>(eeRam + 0x50000), "rom0:OSDSYS");
    ASSERT_EQ(loadElfFile("cdrom0:\\ABC.ELF"), 0);

    EXPECT_EQ(elfCrc, hostCrc);
    EXPECT_EQ(eeRegisters.pc, 0x00100000u);
    EXPECT_EQ(std::vector<u8>(eeRam + 0x100000, eeRam + 0x100020), hostText);
    EXPECT_EQ(ramWord(0x120000), hostValue);
    EXPECT_STREQ(disasmFindSymbol(0x100000), "_start");
    // The argument block of the disc path: argv[0] is the name after the last backslash.
    EXPECT_EQ(eeRegisters.GPR[4].UL[0], 0xFFEE8u);
    EXPECT_EQ(ramWord(0xFFEEC), 2u);
    EXPECT_EQ(ramText(ramWord(0xFFEF0)), "ABC.ELF");
    EXPECT_EQ(ramText(ramWord(0xFFEF4)), "ez.m2v");
    EXPECT_EQ(ramText(0x50000), "cdrom0:\\ABC.ELF");
}

TEST_F(ElfLoader, DiscPathsFindFilesInFolders) {
    DiscImage disc;
    disc.addFile("GAME/BIN/MAIN.ELF", original);
    disc.build();
    // Accepted spellings: either case for the device and the file name, drive 0 or 1, slashes of
    // both kinds, and with or without the version suffix.
    for (const char* path : {"CDROM1:\\GAME\\BIN\\MAIN.ELF;1", "cdrom0:\\GAME\\BIN\\main.elf;1",
                             "cdrom0:/GAME/BIN/MAIN.ELF"}) {
        SCOPED_TRACE(path);
        // Clears the code of the pass before, so each path has to prove its own load.
        std::memset(eeRam + 0x100000, fill, 0x20);
        ASSERT_EQ(loadElfFile(path), 0);
        EXPECT_EQ(ramWord(0x100000), 0x3C020012u);
        disasmClearSymbols();
    }
    // Refused: a file that is not there, a folder in the wrong case, although file names may
    // differ in case, and a device without a name.
    for (const char* path : {"cdrom0:\\GAME\\BIN\\OTHER.ELF;1", "cdrom0:\\game\\BIN\\MAIN.ELF;1", "cdrom0:"}) {
        SCOPED_TRACE(path);
        std::memset(eeRam, fill, eeRamSize);
        EXPECT_EQ(loadElfFile(path), -1);
        EXPECT_TRUE(memoryUntouched());
    }
}
