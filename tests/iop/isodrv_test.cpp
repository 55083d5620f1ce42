#include "iop/isodrv.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/config.h"
#include "services/log.h"
#include "support/disc_images.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

const std::string systemCnf = "BOOT2 = cdrom0:\\SLUS_200.62;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
constexpr std::size_t bigSize = 3 * 2048 + 100;

// The disc most tests read: files in the root, two folder levels, a lower-case
// folder (which plain ISO9660 turns upper-case, Joliet keeps) and a file of
// several sectors.
void addStandardTree(DiscImage& disc) {
    disc.addFile("SYSTEM.CNF", systemCnf);
    disc.addFile("DATA/SUB/FOO.BIN", "hello");
    disc.addFile("DATA/README.TXT", "read me");
    disc.addFile("data2/lower.txt", "lower");
    disc.addFile("BIG.BIN", discPattern(bigSize));
}

// A listed path ("/DATA/SUB/FOO.BIN;1") in the reader's form ("\DATA\SUB\FOO.BIN;1").
std::string readerPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class IsoReader : public ::testing::Test {
protected:
    void SetUp() override { isodrvInit(); }
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
    }
    // Every trace line of the reader goes to the recording console.
    void traceToConsole() {
        Config.Ps2Out = 1;
        varLog = (1u << 16) | varLogToConsole;
    }
    int find(const std::string& path) { return isodrvFindFile(path.c_str(), &entry); }
    // The whole contents of a disc file through open, read and close.
    std::vector<u8> readWhole(const std::string& path, u32 size) {
        int fd = isodrvOpen(path.c_str(), isodrvModeRead);
        EXPECT_GE(fd, 0) << path;
        if (fd < 0) return {};
        std::vector<u8> bytes(size + 16);
        int got = isodrvRead(fd, bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(isodrvClose(fd), 0);
        bytes.resize(got < 0 ? 0 : got);
        return bytes;
    }

    DiscImage disc;
    TocEntry entry{};
};

std::vector<u8> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(IsodrvSplitPath, SplitsAtTheLastSlashOrElseBackslash) {
    struct Case {
        std::string path, directory, name;
    };
    const Case cases[] = {
        {"\\DATA/FOO.BIN", "\\DATA", "FOO.BIN"},
        {"\\SYSTEM.CNF;1", "", "SYSTEM.CNF;1"},
        {"SYSTEM.CNF;1", "", "SYSTEM.CNF;1"},
        {"\\A\\B\\C.TXT", "\\A\\B", "C.TXT"},
        {"A/B\\C", "A", "B\\C"},  // a '/' wins over a later '\'
        {"\\DATA\\", "\\DATA", ""},
        {"", "", ""},
        {std::string(300, 'D') + "\\F", std::string(255, 'D'), "F"},
        {"\\" + std::string(200, 'N'), "", std::string(128, 'N')},
    };
    for (const Case& c : cases) {
        char directory[isodrvMaxDirectoryPath + 1];
        char name[isodrvMaxFileName + 1];
        std::memset(directory, 'x', sizeof directory);
        std::memset(name, 'x', sizeof name);
        isodrvSplitPath(c.path.c_str(), directory, name);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

// Every file and folder that isoinfo lists is found where isoinfo says it is.
TEST_F(IsoReader, FindsEveryListedEntryOfAPlainImage) {
    addStandardTree(disc);
    disc.build();
    auto listed = DiscImage::listing(disc.image());
    ASSERT_GE(listed.size(), 8u);
    for (const auto& item : listed) {
        SCOPED_TRACE(item.path);
        ASSERT_EQ(find(readerPath(item.path)), 1);
        EXPECT_EQ(entry.fileLBA, item.extent);
        EXPECT_EQ(entry.fileSize, item.size);
        EXPECT_EQ((entry.fileProperties & isodrvFlagDirectory) != 0, item.directory);
        EXPECT_EQ(entry.filename, baseName(item.path));
    }
    // Sectors come one at a time, always in read mode 3.
    for (s32 mode : disc.readModes()) EXPECT_EQ(mode, isodrvReadMode);
}

TEST_F(IsoReader, FindsEveryListedEntryOfAJolietImage) {
    addStandardTree(disc);
    disc.build("-J");
    auto listed = DiscImage::listing(disc.image(), "-J");
    ASSERT_GE(listed.size(), 8u);
    bool lowerCase = false;
    for (const auto& item : listed) {
        SCOPED_TRACE(item.path);
        ASSERT_EQ(find(readerPath(item.path)), 1);
        EXPECT_EQ(entry.fileLBA, item.extent);
        EXPECT_EQ(entry.fileSize, item.size);
        EXPECT_EQ(entry.filename, baseName(item.path));
        lowerCase |= item.path == "/data2/lower.txt";
    }
    EXPECT_TRUE(lowerCase) << "the Joliet names keep their case";
    // Joliet names carry no version; the versioned name still finds them.
    ASSERT_EQ(find("SYSTEM.CNF;1"), 1);
    EXPECT_STREQ(entry.filename, "SYSTEM.CNF");
    EXPECT_EQ(find("\\data2\\LOWER.TXT;1"), 1);
    EXPECT_EQ(find("\\DATA2\\lower.txt"), -1) << "folders compare with case";
}

TEST_F(IsoReader, NamesAndFoldersFollowTheirMatchingRules) {
    addStandardTree(disc);
    disc.addFile("GAME.ELF", "elf");
    disc.addFile("FOOBAR.ELF", "foobar");
    disc.addFile("README", "no extension");  // recorded as README.;1
    disc.build();
    struct Case {
        const char* path;
        int result;
        const char* found;
    };
    const Case cases[] = {
        {"SYSTEM.CNF;1", 1, "SYSTEM.CNF;1"},
        {"\\SYSTEM.CNF;1", 1, "SYSTEM.CNF;1"},
        {"system.cnf;1", 1, "SYSTEM.CNF;1"},      // file names ignore case
        {"\\GAME.ELF;2", 1, "GAME.ELF;1"},        // any version finds the file
        {"\\GAME.ELF", 1, "GAME.ELF;1"},          // or none
        {"\\GAME.ELF;", 1, "GAME.ELF;1"},         // an empty version is none
        {"\\GAME.ELX;1", 0, nullptr},
        {"\\GAME.EL", 0, nullptr},                // whole names only: no prefix finds a file
        {"\\FOO", 0, nullptr},
        {"\\F", 0, nullptr},
        {"\\FOOBAR", 0, nullptr},
        {"\\FOOBAR.ELF;1", 1, "FOOBAR.ELF;1"},
        {"\\GAME.ELF.BAK;1", 0, nullptr},         // nor a longer name
        {"\\README", 1, "README.;1"},              // an empty extension is no extension
        {"\\readme;1", 1, "README.;1"},
        {"\\README.", 1, "README.;1"},
        {"\\READ", 0, nullptr},
        {"\\NOPE.BIN;1", 0, nullptr},
        {"\\DATA\\SUB\\FOO.BIN;1", 1, "FOO.BIN;1"},
        {"/DATA/SUB/foo.bin;1", 1, "FOO.BIN;1"},
        {"\\\\DATA\\\\SUB\\FOO.BIN;1", 1, "FOO.BIN;1"},  // empty components are skipped
        {"\\DATA//SUB/FOO.BIN;1", 1, "FOO.BIN;1"},
        {"\\DATA/SUB\\FOO.BIN;1", 0, nullptr},  // split at the '/': the name SUB\FOO.BIN;1 in DATA
        {"DATA\\README.TXT;1", 1, "README.TXT;1"},
        {"\\DATA/README.TXT;1", 1, "README.TXT;1"},
        {"\\data\\README.TXT;1", -1, nullptr},    // folders compare exactly, with case
        {"\\DATA\\SU\\FOO.BIN;1", -1, nullptr},
        {"\\NOPE\\FOO.BIN;1", -1, nullptr},
        {"\\SYSTEM.CNF;1\\FOO.BIN;1", -1, nullptr},  // a file is no folder
        {"\\DATA\\SUB\\README.TXT;1", 0, nullptr},   // only the final folder is searched
        {"\\DATA\\SUB", 1, "SUB"},                    // the final name may be a folder
        {"\\DATA\\SU", 0, nullptr},
        {"\\DATA\\", 0, nullptr},                     // no name: nothing is found
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::memset(&entry, 0x55, sizeof entry);
        EXPECT_EQ(find(c.path), c.result);
        if (c.found) EXPECT_STREQ(entry.filename, c.found);
        else EXPECT_EQ(entry.fileLBA, 0x55555555u) << "the entry is left alone";
    }
}

// A folder of 80 files spans two sectors; the files of the second are found too.
TEST_F(IsoReader, WalksDirectoriesOfSeveralSectors) {
    for (int i = 0; i < 80; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "MANY/FILE%04d.BIN", i);
        disc.addFile(name, std::to_string(i));
    }
    disc.build();
    auto listed = DiscImage::listing(disc.image());
    for (const auto& item : listed) {
        if (item.path == "/MANY") {
            ASSERT_GT(item.size, 2048u);
        }
    }
    for (const auto& item : listed) {
        if (item.directory) continue;
        SCOPED_TRACE(item.path);
        ASSERT_EQ(find(readerPath(item.path)), 1);
        EXPECT_EQ(entry.fileLBA, item.extent);
    }
    EXPECT_EQ(find("\\MANY\\FILE0080.BIN;1"), 0);
}

TEST_F(IsoReader, TocEntryKeepsTheRecordingDate) {
    disc.addFile("DATED.BIN", "x");
    ASSERT_EQ(runCommand("touch -d '2003-02-27 13:45:56 UTC' '" + disc.file("tree/DATED.BIN") + "'"), 0);
    setenv("TZ", "UTC", 1);  // genisoimage writes local time with its offset
    disc.build();
    unsetenv("TZ");
    ASSERT_EQ(find("DATED.BIN;1"), 1);
    // Years since 1900, month, day, hour, minute, second, offset from GMT in 15-minute steps.
    const u8 expected[7] = {103, 2, 27, 13, 45, 56, 0};
    EXPECT_EQ(std::vector<u8>(entry.date, entry.date + 7), std::vector<u8>(expected, expected + 7));
}

TEST_F(IsoReader, ReadsFilesWholeAndInParts) {
    addStandardTree(disc);
    disc.build();
    const std::vector<u8> big = discPattern(bigSize);
    EXPECT_EQ(readWhole("\\BIG.BIN;1", bigSize), big);
    EXPECT_EQ(readWhole("SYSTEM.CNF;1", systemCnf.size()), bytesOf(systemCnf));
    EXPECT_EQ(readWhole("\\DATA\\SUB\\FOO.BIN;1", 5), bytesOf("hello"));

    ASSERT_EQ(find("\\BIG.BIN;1"), 1);
    const u32 first = entry.fileLBA;
    int fd = isodrvOpen("\\BIG.BIN;1", 1);
    ASSERT_GE(fd, 0);
    struct Case {
        int position, size, got;
        std::vector<u32> sectors;  // relative to the file's first sector
    };
    const Case cases[] = {
        {2040, 10, 10, {0, 1}},          // 8 bytes from one sector, 2 from the next
        {0, 2048, 2048, {0}},            // one whole sector, read straight in
        {0, 4096, 4096, {0, 1}},
        {100, 4096, 4096, {0, 1, 2}},    // a head, a whole sector, a tail
        {2048, 1, 1, {1}},
        {6140, 100, 100, {2, 3}},
        {6200, 100, 44, {3}},            // cut at the end of the file
        {static_cast<int>(bigSize), 10, 0, {}},
        {0, 0, 0, {}},
        {0, -5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " + " << c.size);
        ASSERT_EQ(isodrvLseek(fd, c.position, 0), c.position);
        disc.clearReads();
        std::vector<u8> bytes(8192, 0xEE);
        EXPECT_EQ(isodrvRead(fd, bytes.data(), c.size), c.got);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + c.got, big.begin() + c.position));
        EXPECT_EQ(bytes[c.got], 0xEE) << "nothing past the bytes delivered";
        EXPECT_EQ(isodrvLseek(fd, 0, 1), c.position + c.got);
        std::vector<u32> expected;
        for (u32 s : c.sectors) expected.push_back(first + s);
        EXPECT_EQ(disc.sectorsRead(), expected);
    }
    EXPECT_EQ(isodrvClose(fd), 0);
}

TEST_F(IsoReader, SeeksStayInsideTheFile) {
    addStandardTree(disc);
    disc.build();
    int fd = isodrvOpen("\\BIG.BIN;1", 1);
    ASSERT_GE(fd, 0);
    const int size = static_cast<int>(bigSize);
    struct Case {
        int offset, whence, position;
    };
    const Case cases[] = {
        {100, 0, 100}, {50, 1, 150}, {-20, 1, 130}, {-5, 0, 0},      {-10, 2, size - 10},
        {0, 2, size},  {5, 2, size}, {size + 1, 0, size}, {-1000, 1, size - 1000},
        {0x7FFFFFFF, 1, size}, {static_cast<int>(0x80000000), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        EXPECT_EQ(isodrvLseek(fd, c.offset, c.whence), c.position);
    }
    ASSERT_EQ(isodrvLseek(fd, 77, 0), 77);
    EXPECT_EQ(isodrvLseek(fd, 5, 3), -1);
    EXPECT_EQ(isodrvLseek(fd, 0, 1), 77) << "an unknown whence leaves the position";
    isodrvClose(fd);
}

TEST_F(IsoReader, OpensUpToSixteenFiles) {
    addStandardTree(disc);
    disc.build();
    EXPECT_EQ(isodrvOpen("\\NOPE;1", 1), -1);
    EXPECT_EQ(isodrvOpen("\\NOPE\\X;1", 1), -1);
    EXPECT_EQ(isodrvOpen("SYSTEM.CNF;1", 2), -2);
    EXPECT_EQ(isodrvOpen("SYSTEM.CNF;1", 0), -2);
    for (int i = 0; i < isodrvMaxFiles; ++i) EXPECT_EQ(isodrvOpen("SYSTEM.CNF;1", 1), i);
    EXPECT_EQ(isodrvOpen("SYSTEM.CNF;1", 1), -3);
    // The lowest free descriptor is taken again, each with its own position.
    EXPECT_EQ(isodrvClose(5), 0);
    EXPECT_EQ(isodrvClose(3), 0);
    EXPECT_EQ(isodrvOpen("\\DATA\\SUB\\FOO.BIN;1", 1), 3);
    EXPECT_EQ(isodrvOpen("\\BIG.BIN;1", 1), 5);
    u8 bytes[8] = {};
    EXPECT_EQ(isodrvRead(3, bytes, 8), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "hello");
    EXPECT_EQ(isodrvLseek(4, 0, 2), static_cast<int>(systemCnf.size()));
    EXPECT_EQ(isodrvLseek(5, 0, 2), static_cast<int>(bigSize));
    EXPECT_EQ(isodrvLseek(3, 0, 1), 5);
}

TEST_F(IsoReader, DescriptorsNotOpenAreRefusedWithATrace) {
    addStandardTree(disc);
    disc.build();
    RecordingConsole console;
    traceToConsole();
    u8 bytes[4];
    for (int fd : {-1, 0, 15, 16, 1000}) {
        SCOPED_TRACE(fd);
        console.output.clear();
        EXPECT_EQ(isodrvLseek(fd, 0, 0), -1);
        EXPECT_EQ(isodrvRead(fd, bytes, 4), -1);
        EXPECT_EQ(isodrvClose(fd), -1);
        EXPECT_EQ(console.output,
                  "[CDVDisodrv:lseek] ERROR: File does not appear to be open!\n"
                  "[CDVDisodrv:read] ERROR: File does not appear to be open!\n"
                  "[CDVDisodrv:close] ERROR: File does not appear to be open!\n");
    }
    int fd = isodrvOpen("SYSTEM.CNF;1", 1);
    EXPECT_EQ(isodrvClose(fd), 0);
    EXPECT_EQ(isodrvClose(fd), -1) << "a closed descriptor is no longer open";
}

TEST_F(IsoReader, TracesUnderBit16) {
    addStandardTree(disc);
    disc.build();
    RecordingConsole console;
    traceToConsole();
    int fd = isodrvOpen("\\BIG.BIN;1", 1);
    ASSERT_EQ(fd, 0);
    ASSERT_EQ(find("\\BIG.BIN;1"), 1);
    u8 bytes[16];
    isodrvLseek(fd, 2040, 0);
    isodrvRead(fd, bytes, 16);
    isodrvClose(fd);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "[CDVDisodrv:open] internal fd=0\n"
                  "[CDVDisodrv     ] tocEntry.fileSize = %d\n"
                  "[CDVDisodrv:read] read sectors 0x%08X to 0x%08X\n"
                  "[CDVDisodrv:close] internal fd 0\n",
                  static_cast<int>(bigSize), entry.fileLBA, entry.fileLBA + 1);
    EXPECT_EQ(console.output, expected);
    EXPECT_EQ(logChannel, 9);
    EXPECT_EQ(logCpu, 'E');

    console.output.clear();
    varLog = varLogToConsole;  // bit 16 off: silent
    isodrvClose(fd);
    EXPECT_EQ(console.output, "");
}

// The first call traces the greeting; later ones do nothing, open files included.
TEST(IsodrvInit, RunsOncePerProgram) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = (1u << 16) | varLogToConsole;
    isodrvInit();
    EXPECT_EQ(console.output,
              "[CDVDisodrv:init] CDVD Filesystem v1.00\n"
              "[CDVDisodrv     ] Initializing 'cdfs' file driver.\n");
    DiscImage disc;
    disc.addFile("A.BIN", "a");
    disc.build();
    int fd = isodrvOpen("A.BIN;1", 1);
    ASSERT_EQ(fd, 0);
    console.output.clear();
    isodrvInit();
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(isodrvLseek(fd, 0, 2), 1) << "the open file survives";
    varLog = 0;
    Config.Ps2Out = 0;
}

TEST(IsodrvPlugin, NoPluginMeansNoDisc) {
    isodrvInit();
    TocEntry entry;
    EXPECT_EQ(isodrvFindFile("SYSTEM.CNF;1", &entry), -1);
    EXPECT_EQ(isodrvOpen("SYSTEM.CNF;1", 1), -1);
    u8 sector[isodrvSectorSize];
    EXPECT_EQ(isodrvReadSectors(16, 1, sector), -1);
}

// A failed sector read (the plug-in's -1, or a null buffer) ends a file read
// with 0 and leaves the position.
TEST_F(IsoReader, FailedFileReadsDeliverNothing) {
    addStandardTree(disc);
    disc.build();
    ASSERT_EQ(find("\\BIG.BIN;1"), 1);
    const u32 first = entry.fileLBA;
    int fd = isodrvOpen("\\BIG.BIN;1", 1);
    ASSERT_GE(fd, 0);
    RecordingConsole console;
    traceToConsole();
    struct Case {
        int position, size;
        u32 broken;  // relative to the first sector
    };
    const Case cases[] = {{100, 10, 0}, {0, 4096, 1}, {0, 2100, 1}, {100, 4096, 2}, {2048, 2048, 1}};
    for (bool null : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.position << " + " << c.size << " null " << null);
            DiscImage::breakSector(first + c.broken, null);
            ASSERT_EQ(isodrvLseek(fd, c.position, 0), c.position);
            std::vector<u8> bytes(8192);
            console.output.clear();
            EXPECT_EQ(isodrvRead(fd, bytes.data(), c.size), 0);
            EXPECT_EQ(isodrvLseek(fd, 0, 1), c.position);
            EXPECT_NE(console.output.find("[CDVDisodrv:    ] Couldn't Read from file for some reason\n"),
                      std::string::npos);
        }
    }
    DiscImage::breakSector(-1);
    std::vector<u8> bytes(16);
    EXPECT_EQ(isodrvRead(fd, bytes.data(), 16), 16) << "the disc reads again";
}

TEST_F(IsoReader, FailedDirectoryReadsGiveMinusOne) {
    addStandardTree(disc);
    disc.build();
    auto extentOf = [&](const std::string& path) {
        EXPECT_EQ(find(path), 1) << path;
        return entry.fileLBA;
    };
    const u32 data = extentOf("\\DATA");
    const u32 sub = extentOf("\\DATA\\SUB");
    RecordingConsole console;
    traceToConsole();

    // The descriptor sectors: no descriptor at all.
    DiscImage::breakSector(16);
    console.output.clear();
    EXPECT_EQ(find("SYSTEM.CNF;1"), -1);
    EXPECT_EQ(console.output, "Could not get CD Volume Descriptor\n");

    // A folder's first sector fails: reported on the standard output.
    for (u32 sector : {data, sub}) {
        SCOPED_TRACE(sector);
        DiscImage::breakSector(sector);
        testing::internal::CaptureStdout();
        EXPECT_EQ(find("\\DATA\\SUB\\FOO.BIN;1"), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Couldn't Read from CD !\n");
    }
    DiscImage::breakSector(-1);
    EXPECT_EQ(find("\\DATA\\SUB\\FOO.BIN;1"), 1);
}

TEST_F(IsoReader, ImagesThatAreNoDiscGiveMinusOne) {
    RecordingConsole console;
    traceToConsole();
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    std::vector<u8> zeros(40 * 2048);
    std::vector<u8> wrongMagic = zeros;
    std::memcpy(wrongMagic.data() + 16 * 2048, "\x01" "CD002", 6);
    std::vector<u8> onlyTerminator = zeros;
    std::memcpy(onlyTerminator.data() + 16 * 2048, "\xFF" "CD001", 6);
    const Case cases[] = {
        {"empty", {}},
        {"too short", std::vector<u8>(16 * 2048)},
        {"zeros", zeros},
        {"wrong magic", wrongMagic},
        {"only a terminator", onlyTerminator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = disc.file(std::string("nodisc.iso"));
        writeFileBytes(path, c.bytes);
        DiscImage::serve(path);
        console.output.clear();
        EXPECT_EQ(find("SYSTEM.CNF;1"), -1);
        EXPECT_EQ(console.output, "Could not get CD Volume Descriptor\n");
    }
    DiscImage::serve(disc.file("missing.iso"));
    EXPECT_EQ(find("SYSTEM.CNF;1"), -1);
}

// The later of a primary and a supplementary descriptor counts, and the scan
// stops at the first sector without "CD001".
TEST_F(IsoReader, TheLastDescriptorBeforeTheEndCounts) {
    addStandardTree(disc);
    disc.build("-J");
    std::vector<u8> image = readFileBytes(disc.image());
    ASSERT_EQ(image[17 * 2048], isodrvJolietDescriptor);
    ASSERT_EQ(find("\\data2\\lower.txt"), 1);

    // Sector 17 made no descriptor: the scan ends there, at the primary one.
    std::vector<u8> primaryOnly = image;
    primaryOnly[17 * 2048 + 1] = 'X';
    std::string path = disc.file("primary.iso");
    writeFileBytes(path, primaryOnly);
    DiscImage::serve(path);
    EXPECT_EQ(find("\\data2\\lower.txt"), -1);
    ASSERT_EQ(find("\\DATA2\\LOWER.TXT;1"), 1);
    EXPECT_STREQ(entry.filename, "LOWER.TXT;1");
}

namespace {

// Raw access to a built image for the tests that break one.
struct RawImage {
    std::vector<u8> bytes;
    u8* sector(u32 n) { return bytes.data() + static_cast<std::size_t>(n) * 2048; }
    u32 word(std::size_t offset) const {
        return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<u32>(bytes[offset + 3]) << 24;
    }
    void setWord(std::size_t offset, u32 value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<u8>(value >> (8 * i));
    }
    u32 root() const { return word(16 * 2048 + 158); }
    // The byte offset of the record named name in the directory sector n.
    std::size_t record(u32 n, const std::string& name) {
        for (u32 offset = 0; offset < 2048 && sector(n)[offset];) {
            const u8* r = sector(n) + offset;
            if (std::string(reinterpret_cast<const char*>(r + 33), r[32]) == name)
                return static_cast<std::size_t>(n) * 2048 + offset;
            offset += r[0];
        }
        ADD_FAILURE() << name << " not in sector " << n;
        return 0;
    }
};

}  // namespace

// Broken records, lengths and sector numbers end a lookup or a read with a
// clear result; none reads outside a buffer (the sanitizer build watches).
TEST_F(IsoReader, BrokenRecordsGiveClearResults) {
    addStandardTree(disc);
    disc.addFile("GAME.ELF", "elf!");
    disc.build();
    const RawImage original{readFileBytes(disc.image())};
    const u32 root = original.root();
    struct Case {
        const char* what;
        void (*breakIt)(RawImage&, u32 root);
        const char* path;
        int result;
    };
    const Case cases[] = {
        {"root extent beyond the disc", [](RawImage& r, u32) { r.setWord(16 * 2048 + 158, 0xFFFFFFF0); },
         "SYSTEM.CNF;1", -1},
        {"root extent at the last sector number", [](RawImage& r, u32) { r.setWord(16 * 2048 + 158, 0xFFFFFFFF); },
         "SYSTEM.CNF;1", -1},
        {"no \".\" record", [](RawImage& r, u32 root) { r.sector(root)[0] = 0; }, "SYSTEM.CNF;1", -1},
        {"\".\" record too short", [](RawImage& r, u32 root) { r.sector(root)[0] = 20; }, "SYSTEM.CNF;1", -1},
        {"\".\" name longer than its record",
         [](RawImage& r, u32 root) { r.sector(root)[32] = 200; }, "SYSTEM.CNF;1", -1},
        {"a directory of 4 GB runs off the disc",
         [](RawImage& r, u32 root) { r.setWord(root * 2048 + 10, 0xFFFFFFFF); }, "NOPE;1", -1},
        {"a directory of 4 GB still finds what is there",
         [](RawImage& r, u32 root) { r.setWord(root * 2048 + 10, 0xFFFFFFFF); }, "SYSTEM.CNF;1", 1},
        {"a record shorter than its fixed part",
         [](RawImage& r, u32 root) { r.bytes[r.record(root, "GAME.ELF;1")] = 20; }, "SYSTEM.CNF;1", 0},
        {"a name longer than its record",
         [](RawImage& r, u32 root) { r.bytes[r.record(root, "GAME.ELF;1") + 32] = 120; }, "SYSTEM.CNF;1", 0},
        {"a folder whose extent is beyond the disc",
         [](RawImage& r, u32 root) { r.setWord(r.record(root, "DATA") + 2, 0x7FFFFFFF); }, "\\DATA\\SUB\\FOO.BIN;1",
         -1},
        {"a folder whose extent is the last sector number",
         [](RawImage& r, u32 root) { r.setWord(r.record(root, "DATA") + 2, 0xFFFFFFFF); }, "\\DATA\\SUB\\FOO.BIN;1",
         -1},
        {"a folder without its directory flag",
         [](RawImage& r, u32 root) { r.bytes[r.record(root, "DATA") + 25] = 0; }, "\\DATA\\SUB\\FOO.BIN;1", -1},
        {"an empty name", [](RawImage& r, u32 root) { r.bytes[r.record(root, "GAME.ELF;1") + 32] = 0; }, "GAME.ELF;1",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawImage broken = original;
        c.breakIt(broken, root);
        std::string path = disc.file("broken.iso");
        writeFileBytes(path, broken.bytes);
        DiscImage::serve(path);
        testing::internal::CaptureStdout();
        std::memset(&entry, 0, sizeof entry);
        EXPECT_EQ(find(c.path), c.result);
        testing::internal::GetCapturedStdout();
    }
}

// The record length at the end of a full sector: set past the sector's end it
// hides the rest of that sector, and the walk goes on in the next one.
TEST_F(IsoReader, ARecordPastItsSectorEndsThatSectorOnly) {
    for (int i = 0; i < 80; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "MANY/FILE%04d.BIN", i);
        disc.addFile(name, std::to_string(i));
    }
    disc.build();
    ASSERT_EQ(find("\\MANY"), 1);
    const u32 many = entry.fileLBA;
    RawImage image{readFileBytes(disc.image())};
    // The last record of the folder's first sector.
    u32 offset = 0, last = 0;
    while (offset < 2048 && image.sector(many)[offset]) {
        last = offset;
        offset += image.sector(many)[offset];
    }
    u8* record = image.sector(many) + last;
    std::string lastName(reinterpret_cast<char*>(record + 33), record[32]);
    ASSERT_GT(last + 255, 2048u);
    record[0] = 255;
    std::string path = disc.file("broken.iso");
    writeFileBytes(path, image.bytes);
    DiscImage::serve(path);
    EXPECT_EQ(find("\\MANY\\" + lastName), 0);
    EXPECT_EQ(find("\\MANY\\FILE0079.BIN;1"), 1);
}

// File extents and sizes from the disc: a size beyond the signed range is held
// at its top, and sectors beyond the disc read as failures.
TEST_F(IsoReader, BrokenFileExtentsAndSizesReadSafely) {
    addStandardTree(disc);
    disc.build();
    RawImage image{readFileBytes(disc.image())};
    const std::size_t big = image.record(image.root(), "BIG.BIN;1");
    const std::size_t cnf = image.record(image.root(), "SYSTEM.CNF;1");
    image.setWord(big + 10, 0xFFFFFFFF);
    image.setWord(cnf + 2, 0x00FFFFF0);
    std::string path = disc.file("broken.iso");
    writeFileBytes(path, image.bytes);
    DiscImage::serve(path);

    int fd = isodrvOpen("\\BIG.BIN;1", 1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(isodrvLseek(fd, 0, 2), 0x7FFFFFFF);
    std::vector<u8> bytes(4096);
    EXPECT_EQ(isodrvLseek(fd, 0, 0), 0);
    EXPECT_EQ(isodrvRead(fd, bytes.data(), 100), 100);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 100, discPattern(100).begin()));
    EXPECT_EQ(isodrvLseek(fd, 0x7FFFFF00, 0), 0x7FFFFF00);
    EXPECT_EQ(isodrvRead(fd, bytes.data(), 4096), 0) << "beyond the disc";
    EXPECT_EQ(isodrvLseek(fd, 0, 1), 0x7FFFFF00);
    isodrvClose(fd);

    fd = isodrvOpen("SYSTEM.CNF;1", 1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(isodrvRead(fd, bytes.data(), 10), 0);
    isodrvClose(fd);

    // A file whose last sectors would pass sector number 0xFFFFFFFF.
    image.setWord(cnf + 2, 0xFFFFFFFF);
    image.setWord(cnf + 10, 0x10000);
    writeFileBytes(path, image.bytes);
    disc.clearReads();
    fd = isodrvOpen("SYSTEM.CNF;1", 1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(isodrvRead(fd, bytes.data(), 4096), 0);
    for (u32 sector : disc.sectorsRead()) {
        EXPECT_LT(sector, 0xFFFFFFFFu);
        EXPECT_NE(sector, 0u) << "no sector number wraps to 0";
    }
    isodrvClose(fd);
}

// Random damage to the descriptors and directories of a real image: every
// lookup and read ends with one of its clear results (the sanitizer build
// watches the buffers).
TEST_F(IsoReader, RandomDamageGivesClearResults) {
    addStandardTree(disc);
    disc.build("-J");
    const std::vector<u8> original = readFileBytes(disc.image());
    ASSERT_EQ(find("\\data2\\lower.txt"), 1);
    const u32 lastDirectorySector = entry.fileLBA;  // file data follows the directories
    const std::string path = disc.file("damaged.iso");
    const char* paths[] = {"SYSTEM.CNF;1", "\\DATA\\SUB\\FOO.BIN;1", "\\data2\\lower.txt", "\\BIG.BIN;1"};
    u32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    for (int round = 0; round < 150; ++round) {
        std::vector<u8> damaged = original;
        for (int i = 0; i < 6; ++i) {
            std::size_t at = 16 * 2048 + next() % ((lastDirectorySector - 16) * 2048);
            damaged[at] = static_cast<u8>(next());
        }
        writeFileBytes(path, damaged);
        DiscImage::serve(path);
        testing::internal::CaptureStdout();
        for (const char* p : paths) {
            int found = find(p);
            ASSERT_TRUE(found >= -1 && found <= 1) << round << " " << p;
            int fd = isodrvOpen(p, 1);
            if (fd < 0) continue;
            std::vector<u8> bytes(3 * 2048);
            int got = isodrvRead(fd, bytes.data(), static_cast<int>(bytes.size()));
            EXPECT_TRUE(got >= 0 && got <= static_cast<int>(bytes.size()));
            EXPECT_EQ(isodrvClose(fd), 0);
        }
        testing::internal::GetCapturedStdout();
    }
}
