// The local debugger's machine side: breakpoints, the lines of its views and
// its dump files, over a small hand-made EE page table.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/debugger.h"
#include "debug/disasm.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "iop/iop_memory.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

constexpr u32 codeBase = 0x00100000;
constexpr u32 ioPage = 0x00102000;       // an I/O page of the EE
constexpr u32 unmappedPage = 0x00103000;
constexpr u32 topPage = 0xFFFFF000;      // the last page of the address space

int ioReads = 0;
int countRead8(u32, u8*) { return ++ioReads, 0; }
int countRead16(u32, u16*) { return ++ioReads, 0; }
int countRead32(u32, u32*) { return ++ioReads, 0; }
int countRead64(u32, u64*) { return ++ioReads, 0; }
int countRead128(u32, u64*) { return ++ioReads, 0; }

class Debugger : public ::testing::Test {
protected:
    void SetUp() override {
        savedLut = eeMemReadLUT;
        lut.assign(eeMemPageCount, 0);
        ram.assign(0x2000, 0);
        top.assign(0x1000, 0);
        lut[codeBase >> 12] = reinterpret_cast<uintptr_t>(ram.data());
        lut[(codeBase >> 12) + 1] = reinterpret_cast<uintptr_t>(ram.data() + 0x1000);
        lut[ioPage >> 12] = eeMemIoHw;
        lut[topPage >> 12] = reinterpret_cast<uintptr_t>(top.data());
        eeMemReadLUT = lut.data();
        savedDevice = eeMemIoDevices[eeMemIoHw];
        eeMemIoDevices[eeMemIoHw] = {0xFFFFFFFF, countRead8, countRead16, countRead32, countRead64, countRead128};
        ioReads = 0;
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        debuggerClearBreakpoints();
    }
    void TearDown() override {
        eeMemReadLUT = savedLut;
        eeMemIoDevices[eeMemIoHw] = savedDevice;
        debuggerClearBreakpoints();
    }
    void put(u32 address, u32 word) {
        u8* at = address >= topPage ? top.data() + (address - topPage) : ram.data() + (address - codeBase);
        std::memcpy(at, &word, 4);
    }

    std::vector<uintptr_t> lut;
    std::vector<u8> ram, top;
    uintptr_t* savedLut = nullptr;
    EeMemIoDevice savedDevice;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The plain disassembler's text of a word, without its "%08X:\t".
std::string plainText(u32 word, u32 address) { return std::string(disasmR5900Text(word, address)).substr(10); }

}  // namespace

TEST_F(Debugger, BreakpointSlotsMatchAddressesAndCycleWindows) {
    struct Case {
        int slot;
        u32 type, value, pc, cycle;
        int hit;
    };
    const Case cases[] = {
        {0, debuggerBreakExecution, codeBase, codeBase, 0, 1},
        {0, debuggerBreakExecution, codeBase + 4, codeBase, 0, 0},
        {1, debuggerBreakCount, 1000, 0, 989, 0},
        {1, debuggerBreakCount, 1000, 0, 990, 1},
        {1, debuggerBreakCount, 1000, 0, 1000, 1},
        {1, debuggerBreakCount, 1000, 0, 1010, 1},
        {1, debuggerBreakCount, 1000, 0, 1011, 0},
        // The window's sums wrap: within 10 cycles of 0 or of 2^32 one bound
        // passes the other, and nothing matches there.
        {1, debuggerBreakCount, 5, 0, 3, 0},
        {1, debuggerBreakCount, 0xFFFFFFFE, 0, 3, 0},
        {1, debuggerBreakCount, 0xFFFFFFF5, 0, 0xFFFFFFFF, 0},
        {1, debuggerBreakCount, 0xFFFFFFF0, 0, 0xFFFFFFF0, 1},
        {7, debuggerBreakExecution, codeBase, codeBase, 0, 1},  // every slot is tested
        {3, debuggerBreakEmpty, codeBase, codeBase, 0, 0},
        {2, 9, codeBase, codeBase, 0, 0},  // an unknown type matches nothing
    };
    for (const Case& c : cases) {
        debuggerClearBreakpoints();
        breakpointTable[c.slot] = {c.type, c.value};
        eeRegisters.pc = c.pc;
        eeRegisters.cycle = c.cycle;
        EXPECT_EQ(debuggerBreakpointHit(), c.hit) << c.slot << " " << c.type << " " << c.value << " " << c.cycle;
    }
}

TEST_F(Debugger, ListLinesShowMappedWordsAndNullMemory) {
    put(codeBase, 0x24420008);        // addiu v0, v0, 8
    put(codeBase + 0x1FFC, 0x03E00008);  // jr ra, the last word of the mapped pages
    EXPECT_EQ(debuggerEeListLine(codeBase), disasmR5900Text(0x24420008, codeBase));
    EXPECT_EQ(debuggerEeListLine(codeBase + 0x1FFC), disasmR5900Text(0x03E00008, codeBase + 0x1FFC));
    for (const u32 address : {ioPage, unmappedPage + 0x10, codeBase + 0x1FFE, 0x80000000u}) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%08x 00000000: NULL MEMORY", address);
        EXPECT_EQ(debuggerEeListLine(address), expected) << std::hex << address;
    }
    EXPECT_EQ(ioReads, 0);
}

TEST_F(Debugger, IopListLinesReadTheIopPageTable) {
    ASSERT_EQ(iopMemInit(), 0);
    std::memset(iopRam, 0, 0x20000);
    const u32 word = 0x27BDFFE0;  // addiu sp, sp, -32
    std::memcpy(iopRam + 0xFFFC, &word, 4);
    EXPECT_EQ(debuggerIopListLine(0xFFFC), disasmR3000Text(word, 0xFFFC));
    u8* const saved = iopPageReadLut[1];
    iopPageReadLut[1] = nullptr;
    // A word whose last bytes lie on a page without memory is not read at all.
    EXPECT_EQ(debuggerIopListLine(0xFFFE), "0000fffe 00000000: NULL MEMORY");
    iopPageReadLut[1] = saved;
}

TEST_F(Debugger, MemoryViewLines) {
    const u8 bytes[16] = {0x41, 0x42, 0x00, 0xFF, 0x20, 0x7E, 0x7F, 0x80, 0x30, 0x31, 0x0A, 0x09, 0, 0, 0, 0x5A};
    std::memcpy(ram.data() + 0x10, bytes, 16);
    EXPECT_EQ(memoryViewLine(codeBase + 0x10),
              "00100010:  41 42 00 FF 20 7E 7F 80  30 31 0A 09 00 00 00 5A  AB   ~\x7F 01     Z");
    // Into an I/O page: its bytes show as unmapped, and no handler runs.
    ram[0x1FF8] = 0x61;
    EXPECT_EQ(memoryViewLine(codeBase + 0x1FF8),
              "00101FF8:  61 00 00 00 00 00 00 00  ?? ?? ?? ?? ?? ?? ?? ??  a" + std::string(15, ' '));
    EXPECT_EQ(memoryViewLine(unmappedPage),
              "00103000:  ?? ?? ?? ?? ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??  " + std::string(16, ' '));
    EXPECT_EQ(ioReads, 0);
}

// Looking at an unmapped page and at an I/O page changes nothing: no handler
// runs, no exception is raised, the registers stay as they were.
TEST_F(Debugger, LookingAtMemoryChangesNothing) {
    eeRegisters.pc = codeBase;
    eeRegisters.CP0[cop0Status] = 0x70400004;
    eeRegisters.CP0[14] = 0x80001234;
    EeRegisterFile before;
    std::memcpy(&before, &eeRegisters, sizeof before);
    TempDir dir;
    for (const u32 address : {ioPage, unmappedPage}) {
        debuggerEeListLine(address);
        memoryViewLine(address);
        EXPECT_EQ(debuggerReadByte(address), debuggerUnmapped);
        u32 word;
        EXPECT_FALSE(debuggerReadWord(address, &word));
        EXPECT_EQ(debuggerDumpMemory(address, address + 0x20, dir.file("dump.raw").c_str()), 0);
        EXPECT_EQ(debuggerDumpCode(address, address + 0x20, dir.file("disasm.txt").c_str()), 0);
    }
    EXPECT_EQ(ioReads, 0);
    EXPECT_EQ(std::memcmp(&before, &eeRegisters, sizeof before), 0);
}

TEST_F(Debugger, MemoryDumpWritesTheRawBytes) {
    TempDir dir;
    for (int i = 0; i < 0x2000; ++i) ram[i] = static_cast<u8>(i * 3);
    const std::string path = dir.file("dump.raw");
    struct Case {
        u32 start, end;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {codeBase + 0x10, codeBase + 0x18, std::vector<u8>(ram.begin() + 0x10, ram.begin() + 0x18)},
        {codeBase + 0xFF8, codeBase + 0x1008, std::vector<u8>(ram.begin() + 0xFF8, ram.begin() + 0x1008)},
        {codeBase + 0x1FFC, ioPage + 4, {ram[0x1FFC], ram[0x1FFD], ram[0x1FFE], ram[0x1FFF], 0, 0, 0, 0}},
        {codeBase, codeBase, {}},      // start at the end: an empty file
        {codeBase + 8, codeBase, {}},  // start above the end
    };
    for (const Case& c : cases) {
        ASSERT_EQ(debuggerDumpMemory(c.start, c.end, path.c_str()), 0);
        EXPECT_EQ(readFileBytes(path), c.bytes) << std::hex << c.start << "-" << c.end;
    }
    top[0xFFC] = 0xAB;
    ASSERT_EQ(debuggerDumpMemory(0xFFFFFFFC, 0xFFFFFFFF, path.c_str()), 0);
    EXPECT_EQ(readFileBytes(path), (std::vector<u8>{0xAB, 0, 0}));
}

TEST_F(Debugger, CodeDumpWritesTheHeaderAndOneLinePerWord) {
    TempDir dir;
    const std::string path = dir.file("disasm.txt");
    const u32 words[3] = {0x3C020010, 0x24420008, 0x0C040000};
    for (u32 i = 0; i < 3; ++i) put(codeBase + 4 * i, words[i]);
    breakpointTable[0] = {debuggerBreakExecution, codeBase + 4};
    ASSERT_EQ(debuggerDumpCode(codeBase, codeBase + 8, path.c_str()), 0);
    const std::string text = readFileText(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_EQ(text.back(), '\n');
    const std::vector<std::string> expected = {
        "----------------------------------",
        "DISASM TEXT DOCUMENT BY KORIM     ",
        "----------------------------------",
        "00100000 3C020010: " + plainText(words[0], codeBase),
        "*00100004 24420008: " + plainText(words[1], codeBase + 4),
        "00100008 0C040000: " + plainText(words[2], codeBase + 8),
    };
    EXPECT_EQ(lines(text), expected);

    // Words without memory, and the end of the address space, where the walk still ends.
    ASSERT_EQ(debuggerDumpCode(codeBase + 0x1FFC, ioPage, path.c_str()), 0);
    std::vector<std::string> got = lines(readFileText(path));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], "00102000 ????????: NULL MEMORY");
    ASSERT_EQ(debuggerDumpCode(0xFFFFFFF8, 0xFFFFFFFC, path.c_str()), 0);
    got = lines(readFileText(path));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4].substr(0, 18), "FFFFFFFC 00000000:");
    ASSERT_EQ(debuggerDumpCode(codeBase + 4, codeBase, path.c_str()), 0);
    EXPECT_EQ(lines(readFileText(path)).size(), 3u);  // the header alone
}

// A dump is written whole or not at all, and a failure is told.
TEST_F(Debugger, DumpsThatCannotBeWrittenLeaveNoFileAndSaySo) {
    RecordingMessages messages;
    TempDir dir;
    const std::string missing = dir.file("no/such/folder/dump.raw");
    EXPECT_EQ(debuggerDumpMemory(codeBase, codeBase + 4, missing.c_str()), -1);
    EXPECT_EQ(debuggerDumpCode(codeBase, codeBase + 4, missing.c_str()), -1);
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[0], "Can't open file '" + missing + "' for writing!\n");
    EXPECT_EQ(messages.texts[1], messages.texts[0]);

    // A name that a folder holds: the new file is made, but it cannot take the name.
    const std::string folder = dir.file("taken");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    EXPECT_EQ(debuggerDumpCode(codeBase, codeBase + 4, folder.c_str()), -1);
    ASSERT_EQ(messages.texts.size(), 3u);
    EXPECT_NE(messages.texts[2].find(folder), std::string::npos);
    struct stat info;
    EXPECT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_NE(stat((folder + ".tmp").c_str(), &info), 0);
}
