/*
 * Checks the functions that keep the drive's EEPROM image and mechanism version in two files
 * beside the BIOS image. The fixture points the global Config at a temporary folder before each
 * test. A test then writes a file or leaves it absent, makes the call, and compares the return
 * code, the caller's buffer and the bytes on disk. A return of 0 means success and 1 a refused or
 * short access, while a file that cannot be created ends the process.
 */
#include "iop/cdvd_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ee/memory.h"
#include "services/config.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// A BIOS folder of its own with the image name rom.bin.
class CdvdFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is stored with its trailing slash because the expected paths are folder and
        // file name joined directly.
        std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "%s/", dir.path().c_str());
        std::strcpy(Config.Bios, "rom.bin");
        biosVersion = 0x0200;
        Config.Ps2Out = 1;
    }
    std::string nvm() const { return dir.file("rom.NVM"); }
    std::string mec() const { return dir.file("rom.MEC"); }
    // An EEPROM whose byte i is (i * 7 + i / 256) & 0xFF, so every offset is recognisable.
    std::vector<u8> writePatternNvm() const {
        std::vector<u8> bytes(cdvdNvmSize);
        // Without the i / 256 term the pattern would repeat every 256 bytes, as 7 * 256 is a
        // multiple of 256. With it, offset 0x003 holds 0x15 and offset 0x103 holds 0x16.
        for (unsigned i = 0; i < bytes.size(); i++) bytes[i] = static_cast<u8>(i * 7 + i / 256);
        writeFileBytes(nvm(), bytes);
        return bytes;
    }
    TempDir dir;
    RecordingConsole console;
    RecordingMessages messages;
};

TEST_F(CdvdFilesTest, NamesReplaceTheImageExtension) {
    EXPECT_EQ(cdvdNvmPath(), dir.file("rom.NVM"));
    EXPECT_EQ(cdvdMechaVerPath(), dir.file("rom.MEC"));
    // Only the part after the last dot is the extension, so the inner dot of the name survives.
    std::strcpy(Config.Bios, "scph.10000.bin");
    EXPECT_EQ(cdvdNvmPath(), dir.file("scph.10000.NVM"));
    // A name with no dot gets the extension appended instead of replaced.
    std::strcpy(Config.Bios, "rom");
    EXPECT_EQ(cdvdNvmPath(), dir.file("rom.NVM"));
    // A backslash at the end of the folder comes back as a forward slash.
    std::strcpy(Config.BiosDir, "bios\\");
    std::strcpy(Config.Bios, "rom.bin");
    EXPECT_EQ(cdvdMechaVerPath(), "bios/rom.MEC");
}

TEST_F(CdvdFilesTest, FirstMechaVersionQueryCreatesTheBlankFile) {
    // The 0xAA filler differs from every expected byte, so a byte the call leaves alone shows up
    // in the comparison.
    u8 version[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(cdvdReadMechaVersion(version), 0);
    EXPECT_EQ(std::vector<u8>(version, version + 4), (std::vector<u8>{0x03, 0x06, 0x02, 0x00}));
    EXPECT_EQ(readFileBytes(mec()), (std::vector<u8>{0x03, 0x06, 0x02, 0x00}));
    EXPECT_EQ(console.output, "");
}

TEST_F(CdvdFilesTest, ExistingMechaVersionIsRead) {
    writeFileBytes(mec(), {0x11, 0x22, 0x33, 0x44});
    u8 version[4] = {};
    EXPECT_EQ(cdvdReadMechaVersion(version), 0);
    EXPECT_EQ(std::vector<u8>(version, version + 4), (std::vector<u8>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(CdvdFilesTest, ShortMechaVersionFileReadsZerosAndFails) {
    // Two of the four bytes exist. They are still handed over, the other two are zeroed over the
    // 0xAA filler, and the result is 1.
    writeFileBytes(mec(), {0x11, 0x22});
    u8 version[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(cdvdReadMechaVersion(version), 1);
    EXPECT_EQ(std::vector<u8>(version, version + 4), (std::vector<u8>{0x11, 0x22, 0x00, 0x00}));
}

TEST_F(CdvdFilesTest, MissingNvmIsCreatedBlankWithANote) {
    u8 data[8];
    std::memset(data, 0xAA, sizeof data);
    // The range ends exactly at the image's end, 0x3F8 + 8 = 0x400, so it is accepted. Creating
    // the file counts as success, and the whole image is written, not just the eight bytes asked
    // for.
    EXPECT_EQ(cdvdNvmFileRead(data, 0x3F8, 8), 0);
    EXPECT_EQ(std::vector<u8>(data, data + 8), std::vector<u8>(8, 0));
    EXPECT_EQ(readFileBytes(nvm()), std::vector<u8>(cdvdNvmSize, 0));
    EXPECT_EQ(console.output, "NVM File Not Found , Creating Blank File\n");
}

TEST_F(CdvdFilesTest, NvmWritesReachTheFileAtOnce) {
    writePatternNvm();
    const u8 bytes[3] = {0xDE, 0xAD, 0x42};
    EXPECT_EQ(cdvdNvmFileWrite(bytes, 0x100, 3), 0);
    std::vector<u8> file = readFileBytes(nvm());
    ASSERT_EQ(file.size(), cdvdNvmSize);
    // The bytes on both sides of the three written ones must keep the pattern: 0xF9 before them
    // and 0x16 after.
    EXPECT_EQ(file[0xFF], static_cast<u8>(0xFF * 7));
    EXPECT_EQ(file[0x100], 0xDE);
    EXPECT_EQ(file[0x102], 0x42);
    EXPECT_EQ(file[0x103], static_cast<u8>(0x103 * 7 + 1));
}

TEST_F(CdvdFilesTest, AccessesOutsideTheImageAreRefused) {
    writePatternNvm();
    u8 data[16];
    std::memset(data, 0xAA, sizeof data);
    // This range would end at 0x408. It is refused as a whole, and the buffer is zeroed even
    // though its first eight bytes exist in the file.
    EXPECT_EQ(cdvdNvmFileRead(data, 0x3F8, 16), 1);
    EXPECT_EQ(std::vector<u8>(data, data + 16), std::vector<u8>(16, 0));
    // In 32 bits 0xFFFFFFF8 + 16 wraps to 8, so a bounds check on the sum alone would let this
    // through.
    EXPECT_EQ(cdvdNvmFileWrite(data, 0xFFFFFFF8u, 16), 1);
    // The part offset is added to the field's own offset, and 0x1B0 + 0xFFFFFFF0 wraps to 0x1A0,
    // which lies inside the image. The part offset must therefore be checked before the sum is
    // trusted.
    EXPECT_EQ(cdvdGetNvmModelNumber(data, 0xFFFFFFF0u), 1);
    EXPECT_EQ(readFileBytes(nvm()).size(), cdvdNvmSize);
}

TEST_F(CdvdFilesTest, ShortNvmFileReadsZerosBeyondItsEnd) {
    // With this BIOS version the i.LINK ID starts at 0x1C0, so a file of 0x1C4 bytes holds exactly
    // its first four bytes.
    writeFileBytes(nvm(), std::vector<u8>(0x1C4, 0x5A));
    u8 id[8];
    std::memset(id, 0xAA, sizeof id);
    biosVersion = 0x0120;
    EXPECT_EQ(cdvdGetNvmILinkId(id), 1);
    EXPECT_EQ(std::vector<u8>(id, id + 8), (std::vector<u8>{0x5A, 0x5A, 0x5A, 0x5A, 0, 0, 0, 0}));
}

// The offsets at which one BIOS version is expected to keep its fields. The last is block 2 of
// area 1, which lies 32 bytes after the start of that area.
struct FieldCase {
    u32 version;
    u32 consoleId, ilinkId, modelNumber, configArea1Block2;
};

class CdvdNvmLayoutTest : public CdvdFilesTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(CdvdNvmLayoutTest, FieldsFollowTheBiosVersion) {
    const FieldCase& c = GetParam();
    std::vector<u8> pattern = writePatternNvm();
    biosVersion = c.version;
    auto at = [&](u32 offset, u32 size) { return std::vector<u8>(pattern.begin() + offset, pattern.begin() + offset + size); };
    u8 data[16];
    ASSERT_EQ(cdvdGetNvmConsoleId(data), 0);
    EXPECT_EQ(std::vector<u8>(data, data + 8), at(c.consoleId, 8));
    ASSERT_EQ(cdvdGetNvmILinkId(data), 0);
    EXPECT_EQ(std::vector<u8>(data, data + 8), at(c.ilinkId, 8));
    ASSERT_EQ(cdvdGetNvmModelNumber(data, 8), 0);
    EXPECT_EQ(std::vector<u8>(data, data + 16), at(c.modelNumber + 8, 16));
    // The state holds the next block, the area, the mode (0 reads, 1 writes) and the number of
    // blocks announced. Here block 2 of three is due, so one read brings the count to 3.
    CdvdNvmConfigState state{2, 1, 0, 3};
    ASSERT_EQ(cdvdGetNvmConfig(data, state), 0);
    EXPECT_EQ(std::vector<u8>(data, data + 16), at(c.configArea1Block2, 16));
    EXPECT_EQ(state.configCount, 3);
}

// 0x015F and 0x0160 sit on either side of the change of layout. The console ID stays at 0x1C8 in
// both layouts while the other fields move.
INSTANTIATE_TEST_SUITE_P(Versions, CdvdNvmLayoutTest,
                         ::testing::Values(FieldCase{0x0120, 0x1C8, 0x1C0, 0x1A0, 0x320},
                                           FieldCase{0x015F, 0x1C8, 0x1C0, 0x1A0, 0x320},
                                           FieldCase{0x0160, 0x1C8, 0x1E0, 0x1B0, 0x2D0},
                                           FieldCase{0x0200, 0x1C8, 0x1E0, 0x1B0, 0x2D0}));

TEST_F(CdvdFilesTest, SettersWriteTheFields) {
    writePatternNvm();
    biosVersion = 0x0120;
    const u8 id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const u8 model[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(cdvdSetNvmConsoleId(id), 0);
    EXPECT_EQ(cdvdSetNvmILinkId(id), 0);
    // The offset 2 moves the 16 bytes from 0x1A0 to 0x1A2.
    EXPECT_EQ(cdvdSetNvmModelNumber(model, 2), 0);
    std::vector<u8> file = readFileBytes(nvm());
    EXPECT_EQ(std::vector<u8>(file.begin() + 0x1C8, file.begin() + 0x1D0), std::vector<u8>(id, id + 8));
    EXPECT_EQ(std::vector<u8>(file.begin() + 0x1C0, file.begin() + 0x1C8), std::vector<u8>(id, id + 8));
    EXPECT_EQ(std::vector<u8>(file.begin() + 0x1A2, file.begin() + 0x1B2), std::vector<u8>(model, model + 16));
}

TEST_F(CdvdFilesTest, ConfigReadWhileOpenedForWritingGivesTheMarker) {
    u8 data[16];
    std::memset(data, 0xAA, sizeof data);
    CdvdNvmConfigState state{0, 0, 1, 2};
    // Mode 1 means opened for writing: the read fails, fills the block with the marker and leaves
    // the block count alone.
    EXPECT_EQ(cdvdGetNvmConfig(data, state), 1);
    std::vector<u8> expected(16, 0);
    expected[0] = 0x80;
    EXPECT_EQ(std::vector<u8>(data, data + 16), expected);
    EXPECT_EQ(state.configCount, 0);
}

TEST_F(CdvdFilesTest, ConfigReadsStopAtTheAnnouncedBlocks) {
    std::vector<u8> pattern = writePatternNvm();
    biosVersion = 0x0200;
    CdvdNvmConfigState state{0, 0, 0, 2};
    u8 data[16];
    for (u32 block = 0; block < 2; block++) {
        ASSERT_EQ(cdvdGetNvmConfig(data, state), 0);
        EXPECT_EQ(std::vector<u8>(data, data + 16),
                  std::vector<u8>(pattern.begin() + 0x270 + 16 * block, pattern.begin() + 0x280 + 16 * block));
    }
    std::memset(data, 0xAA, sizeof data);
    EXPECT_EQ(cdvdGetNvmConfig(data, state), 1);
    // Past the announced count the buffer is not touched at all, unlike the marker case, which
    // fills it.
    EXPECT_EQ(std::vector<u8>(data, data + 16), std::vector<u8>(16, 0xAA));
    EXPECT_EQ(state.configCount, 2);
}

TEST_F(CdvdFilesTest, ConfigReadsPastTheFourthBlockReadNothing) {
    writePatternNvm();
    // Six blocks are announced, but an area has four, so block number 4 is refused on its own
    // account.
    CdvdNvmConfigState state{4, 1, 0, 6};
    u8 data[16];
    std::memset(data, 0xAA, sizeof data);
    EXPECT_EQ(cdvdGetNvmConfig(data, state), 1);
    EXPECT_EQ(std::vector<u8>(data, data + 16), std::vector<u8>(16, 0xAA));
}

TEST_F(CdvdFilesTest, ConfigWrites) {
    std::vector<u8> pattern = writePatternNvm();
    biosVersion = 0x0120;
    const std::vector<u8> block(16, 0xC3);
    CdvdNvmConfigState reading{0, 1, 0, 4};
    EXPECT_EQ(cdvdSetNvmConfig(block.data(), reading), 1);
    CdvdNvmConfigState writing{1, 1, 1, 2};
    // Block 1 of area 1 lands at 0x310, since this version's area 1 starts at 0x300. The count
    // then reaches the announced 2, so the next write is refused.
    EXPECT_EQ(cdvdSetNvmConfig(block.data(), writing), 0);
    EXPECT_EQ(writing.configCount, 2);
    EXPECT_EQ(cdvdSetNvmConfig(block.data(), writing), 1);
    CdvdNvmConfigState beyond{4, 1, 1, 6};
    // A write past the fourth block reports 0 but stores nothing and does not advance, whereas the
    // matching read reports 1.
    EXPECT_EQ(cdvdSetNvmConfig(block.data(), beyond), 0);
    EXPECT_EQ(beyond.configCount, 4);
    std::vector<u8> expected = pattern;
    std::fill(expected.begin() + 0x310, expected.begin() + 0x320, 0xC3);
    // Comparing the whole image proves that the accepted write changed its own 16 bytes and
    // nothing else.
    EXPECT_EQ(readFileBytes(nvm()), expected);
}

// The program ends when the file can be neither opened nor created; the
// child's message box goes to its standard error so the parent can see it.
class StderrMessages final : public MessageSink {
public:
    // Built inside the death-test statement, so the sink is installed in the child process that is
    // about to exit.
    StderrMessages() { setMessageSink(this); }
    void show(const char*, const char* text) override { std::fprintf(stderr, "[%s]\n", text); }
};

TEST_F(CdvdFilesTest, UncreatableFilesEndTheProgram) {
    // In this style the child runs the test binary again from the start, so the patterns below
    // accept whatever folder precedes the file name.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "%s/missing/", dir.path().c_str());
    u8 data[4];
    EXPECT_EXIT(
        {
            StderrMessages sink;
            cdvdReadMechaVersion(data);
        },
        ::testing::ExitedWithCode(1), "\\[_cdvdOpenMechaVer: Error creating .*/missing/rom\\.MEC\\]");
    EXPECT_EXIT(
        {
            StderrMessages sink;
            cdvdNvmFileRead(data, 0, 4);
        },
        ::testing::ExitedWithCode(1), "\\[_cdvdOpenNVM: Error creating .*/missing/rom\\.NVM\\]");
}

TEST_F(CdvdFilesTest, AnUnopenableFileIsNeverReplaced) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A directory under the file's name exists but cannot be opened as a file, which is a
    // different case from a missing file.
    ASSERT_EQ(mkdir(nvm().c_str(), 0755), 0);
    u8 data[4];
    EXPECT_EXIT(
        {
            StderrMessages sink;
            cdvdNvmFileRead(data, 0, 4);
        },
        ::testing::ExitedWithCode(1), "\\[_cdvdOpenNVM: Error creating .*rom\\.NVM\\]");
    struct stat info;
    ASSERT_EQ(stat(nvm().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
