/*
 * Writes small patch files, loads them and checks the parsed table, the console lines and the
 * memory that applying them changes. Loading fills patchTable and patchCount, and applyPatches
 * then carries out the entries whose place equals its argument. The loader looks for a path
 * relative to the working folder, so the fixture steps into its temporary folder for each load.
 * Only the test that applies entries needs emulated memory, and it sets that up itself.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ee/memory.h"
#include "services/config.h"
#include "services/log.h"
#include "services/patches.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// A patch file in a private working folder, with the console on so its lines can be read.
class Patches : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(makeDir(dir.file("patches")), 0);
        Config.Ps2Out = 1;
    }
    void TearDown() override { Config.Ps2Out = 0; }
    static int makeDir(const std::string& path) { return runCommand("mkdir -p '" + path + "'"); }
    // Rewrites the same file each time. The working folder is changed only until the function
    // returns.
    void load(const std::string& text) {
        writeFileText(dir.file("patches/0badf00d.pnach"), text);
        ScopedWorkingDir here(dir.path());
        loadPatchFile("0badf00d");
    }

    TempDir dir;
    RecordingConsole console;
};

TEST_F(Patches, ParsesEntries) {
    load("patch=1,EE,00100000,word,0\n"
         "patch=0,IOP,0001000,byte,1FF\n"
         "   patch = 010 , EE , 0x2000 , word , 0xdeadbeef \r\n"
         "patch=0x1,EE,a,byte,b\n");
    // Tests expect exact counts after a single load, so loading has to start the table afresh
    // rather than add to it.
    ASSERT_EQ(patchCount, 4);
    // In order: type (byte 1, word 2), processor (EE 1, IOP 2), place, address, data. The place
    // follows C prefixes, so 010 is 8, while address and data are hexadecimal with or without 0x.
    // A byte entry keeps all of 0x1FF.
    const PatchEntry expected[] = {
        {2, 1, 1, 0x00100000, 0},
        {1, 2, 0, 0x1000, 0x1FF},
        {2, 1, 8, 0x2000, 0xDEADBEEF},
        {1, 1, 1, 0xA, 0xB},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(patchTable[i].type, expected[i].type) << i;
        EXPECT_EQ(patchTable[i].cpu, expected[i].cpu) << i;
        EXPECT_EQ(patchTable[i].place, expected[i].place) << i;
        EXPECT_EQ(patchTable[i].address, expected[i].address) << i;
        EXPECT_EQ(patchTable[i].data, expected[i].data) << i;
    }
}

TEST_F(Patches, RejectsAndSkipsLines) {
    load("   // patch=1,EE,0,word,0\n"
         "\n"
         "no equals sign here\n"
         "patch=1,ee,00100000,word,0\n"
         "patch=1,EE,00100000,dword,0\n"
         "patch=1,EE,00100000\n"
         "unknownkey=5\n"
         "comment=hello there\n"
         "gametitle=A Game\n");
    EXPECT_EQ(patchCount, 0);
    EXPECT_NE(console.output.find("Ini file ERROR: unknow line: no equals sign here \n"), std::string::npos);
    // Processor names are matched with their case, so "ee" is not EE.
    EXPECT_NE(console.output.find("Unrecognized patch 'ee'\n"), std::string::npos);
    EXPECT_NE(console.output.find("Unrecognized patch 'dword'\n"), std::string::npos);
    // With too few fields the whole value is reported, since no single field can be blamed.
    EXPECT_NE(console.output.find("Unrecognized patch '1,EE,00100000'\n"), std::string::npos);
    EXPECT_NE(console.output.find("comment: hello there \n"), std::string::npos);
    EXPECT_NE(console.output.find("gametitle: A Game \n"), std::string::npos);
    // An unknown key is passed over without a word, unlike a line with no equals sign.
    EXPECT_EQ(console.output.find("unknownkey"), std::string::npos);
}

// A downloaded patch file must not reach the terminal's escape sequences:
// control characters (and the C1 controls written in UTF-8) are dropped from
// what is printed and from the console title, tabs become blanks.
TEST_F(Patches, TitlesAndCommentsReachTheConsoleWithoutControlCharacters) {
    // Set for the load alone and put back to null before the checks, so no later test sees it.
    consoleOutput = stdout;
    // The literals are split because a hex escape takes in every hex digit that follows: "\x07b"
    // would be one character. The bytes C2 9B are the UTF-8 form of a C1 control.
    load("comment=a\x1b]0;owned\x07" "b\tc\x7f\x01\n"
         "gametitle=G\x1b[2J\xc2\x9b" "31mame \xc3\xa9t\xc3\xa9\n");
    consoleOutput = nullptr;
    EXPECT_NE(console.output.find("comment: a]0;ownedb c \n"), std::string::npos) << console.output;
    EXPECT_NE(console.output.find("gametitle: G[2J31mame \xc3\xa9t\xc3\xa9 \n"), std::string::npos) << console.output;
    EXPECT_EQ(console.title, "Running Game       G[2J31mame \xc3\xa9t\xc3\xa9");
    for (const std::string* text : {&console.output, &console.title}) {
        // Read as unsigned, since the UTF-8 bytes of an accented letter would be negative in a
        // signed char and fail the comparison.
        for (unsigned char c : *text) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
        EXPECT_EQ(text->find("\xc2\x9b"), std::string::npos);
    }
}

TEST_F(Patches, TableHoldsAtMost1024) {
    std::string text;
    for (int i = 0; i < 1025; ++i) text += "patch=1,EE," + std::to_string(i) + ",word,0\n";
    load(text);
    EXPECT_EQ(patchCount, 1024);
    // The loop writes decimal digits but addresses are read as hexadecimal, so entry 1023 lands at
    // 0x1023. Entry 1024 is one too many and is dropped with a message.
    EXPECT_EQ(patchTable[1023].address, 0x1023u);
    EXPECT_NE(console.output.find("Patch ERROR: Maximum number of patches reached: patch=1,EE,1024,word,0\n"),
              std::string::npos);
}

TEST_F(Patches, MissingFileAndEmptyFile) {
    {
        // The inner block restores the working folder before load changes it again.
        ScopedWorkingDir here(dir.path());
        loadPatchFile("00000000");
    }
    EXPECT_NE(console.output.find("patch file for this game not found. Can't apply any patches\n"),
              std::string::npos);
    load("");
    EXPECT_EQ(patchCount, 0);
    console.output.clear();
    applyPatches(0);
    EXPECT_EQ(console.output, " patchnumber: 0\n");
}

TEST_F(Patches, AppliesOnlyTheirPlace) {
    Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
    ASSERT_EQ(eeMemInit(), 0);
    // The checks below expect 0 wherever no patch was applied, so memory has to start out cleared.
    eeMemReset();
    load("patch=0,EE,00100000,word,11223344\n"
         "patch=1,EE,00100004,byte,1FF\n"
         "patch=010,EE,00100008,word,55\n");
    applyPatches(0);
    u32 word;
    std::memcpy(&word, eeRam + 0x100000, 4);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(eeRam[0x100004], 0);
    applyPatches(1);
    // A byte entry writes only the low 8 bits of 0x1FF, and the neighbouring byte keeps its 0.
    EXPECT_EQ(eeRam[0x100004], 0xFF);
    EXPECT_EQ(eeRam[0x100005], 0);
    std::memcpy(&word, eeRam + 0x100008, 4);
    EXPECT_EQ(word, 0u);  // octal place 8 is kept but belongs to neither the load nor the vertical blank
    EXPECT_EQ(patchTable[2].place, 8u);
    eeMemShutdown();
}

TEST(PatchTrim, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"  \tabc \r\n", "abc"}, {"   // comment", ""}, {"x", "x"}, {"", ""}, {"a b\t", "a b"}, {"/x", "/x"},
    };
    for (const auto& [in, out] : cases) {
        // patchTrim changes the text in place and cannot be given a literal. The buffer must hold
        // the longest case.
        char text[64];
        std::strcpy(text, in);
        patchTrim(text);
        EXPECT_STREQ(text, out) << in;
    }
}

}  // namespace
