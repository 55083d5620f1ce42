/*
 * Checks how a BIOS file is described and how a disc's boot program is found, using small images
 * built on the spot in temporary folders. BiosImage lays out a ROM directory with its data,
 * BiosFiles writes the bytes to disk and passes the file name to DescribeBiosFile, and the tests
 * compare the one-line text. BootName does the same for GetBootElfName: a SYSTEM.CNF goes into a
 * disc image, and the return code, the name and the console text are compared. Both fixtures work
 * through the global Config, and the symbol table that a System.map fills is global too, so SetUp
 * and TearDown must set and clear them around each test.
 */
#include "services/bios.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/symbols.h"
#include "services/config.h"
#include "support/disc_images.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

struct RomEntry {
    std::string name;
    u32 size;
};

// A BIOS image: the entries' data one after another from offset 0, each on a
// 16-byte boundary, ROMVER's data holding romver, and the directory table at
// tableOffset (inside RESET's data, as on a real image), ended by an empty entry.
struct BiosImage {
    std::vector<RomEntry> entries;
    std::string romver = "0170EC20030227";
    u32 tableOffset = 0x100;
    u32 terminatorSize = 0;

    // Rounds each size up to 16 before adding, so 0x123 counts as 0x130 and 0x4001 as 0x4010; the
    // standard image comes to 0x61B0. The sum is kept in 64 bits because some tests use sizes near
    // 4 GB, which would wrap in 32.
    u64 dataSize() const {
        u64 total = 0;
        for (const RomEntry& e : entries) total += (u64{e.size} + 15) & ~u64{15};
        return total;
    }
    // Sizes that reach beyond any real file keep the image at its table's end.
    std::vector<u8> bytes() const {
        // One record more than there are entries, for the terminator. With five entries at 0x100
        // the table ends at 0x160, well inside RESET's 0x2000 bytes, so it overwrites no other
        // entry's data.
        u64 tableEnd = tableOffset + (entries.size() + 1) * 16;
        std::vector<u8> image(dataSize() < 0x1000000 ? std::max(dataSize(), tableEnd) : tableEnd);
        u64 data = 0;
        // A record is 16 bytes: up to 10 of name, two left zero, and the size at offset 12. The
        // running data offset is not stored in the table; a reader has to add up the rounded sizes
        // before an entry, which puts the standard ROMVER at 0x2000 + 0x60 + 0x130 = 0x2190.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            u8* record = image.data() + tableOffset + i * 16;
            std::memcpy(record, entries[i].name.data(), std::min<std::size_t>(entries[i].name.size(), 10));
            std::memcpy(record + 12, &entries[i].size, 4);
            // The bound matters for images kept at their table's end: there ROMVER's offset can
            // lie gigabytes past the buffer, and the copy is skipped.
            if (entries[i].name == "ROMVER" && data + romver.size() <= image.size())
                std::memcpy(image.data() + data, romver.data(), romver.size());
            data += (u64{entries[i].size} + 15) & ~u64{15};
        }
        // Only the size is written. The name stays zero from the vector's initialization, and that
        // empty name is what marks the end even when terminatorSize is not 0.
        std::memcpy(image.data() + tableOffset + entries.size() * 16 + 12, &terminatorSize, 4);
        return image;
    }
};

// Tests change entries by index (0 RESET, 1 ROMDIR, 2 EXTINFO, 3 ROMVER), so the order here must
// stay. EXTINFO and OSDSYS have sizes that are no multiple of 16, which makes the rounding count.
BiosImage standardBios() {
    BiosImage bios;
    bios.entries = {{"RESET", 0x2000}, {"ROMDIR", 0x60}, {"EXTINFO", 0x123}, {"ROMVER", 14}, {"OSDSYS", 0x4001}};
    return bios;
}

// Files in a BIOS folder that Config.BiosDir points at.
class BiosFiles : public ::testing::Test {
protected:
    // The final '/' is needed because the file name is appended to BiosDir as it stands.
    void SetUp() override { std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "%s/", dir.path().c_str()); }
    void TearDown() override { Config.BiosDir[0] = 0; }
    // Writes the file and describes it by its bare name. The buffer is filled with 'x' first, so a
    // text without its own terminator, or one left from an earlier case, cannot pass the
    // comparison.
    int describe(const std::vector<u8>& bytes, const std::string& name = "scph.bin") {
        writeFileBytes(dir.file(name), bytes);
        std::memset(text, 'x', sizeof text);
        return DescribeBiosFile(name.c_str(), text);
    }
    TempDir dir;
    char text[biosDescriptionSize];
};

}  // namespace

// The 14 characters of ROMVER split into version, region, kind and date: 0170 gives v01.70, E
// Europe, C Console, and 20030227 is turned round to 27/02/2003.
TEST_F(BiosFiles, DescribesAConsoleImage) {
    ASSERT_EQ(describe(standardBios().bytes()), 1);
    EXPECT_STREQ(text, "Europe v01.70(27/02/2003) Console");
}

TEST_F(BiosFiles, RegionAndKindLettersNameTheirTexts) {
    struct Case {
        std::string romver;
        const char* text;
    };
    // The region takes a column of seven characters, so shorter names are padded. An unknown
    // region letter is shown as itself, while an unknown kind such as Z leaves nothing after the
    // space. The last romver is split into several literals because "\x010" would be read as one
    // escape, and its length is given because it holds a 0 byte.
    const Case cases[] = {
        {"0160AC20001027", "USA    v01.60(27/10/2000) Console"},
        {"0200CD20040614", "China  v02.00(14/06/2004) Devel"},
        {"0190HC20030623", "HK     v01.90(23/06/2003) Console"},
        {"0100JC20000117", "Japan  v01.00(17/01/2000) Console"},
        {"0220PC20060210", "Free   v02.20(10/02/2006) Console"},
        {"0210TD20050101", "T10K   v02.10(01/01/2005) Devel"},
        {"0150XZ20011231", "Test   v01.50(31/12/2001) "},
        {"0209QC20040520", "Q      v02.09(20/05/2004) Console"},
        {"0209eC20040520", "e      v02.09(20/05/2004) Console"},  // letters compare with case
        // A character that cannot be shown is a '?': a 0 byte would end the text.
        {std::string("01\x01" "0" "\0" "C2003022\x7f", 14), "?      v01.?0(2?/02/2003) Console"},
    };
    for (const Case& c : cases) {
        BiosImage bios = standardBios();
        bios.romver = c.romver;
        SCOPED_TRACE(c.text);
        ASSERT_EQ(describe(bios.bytes()), 1);
        EXPECT_STREQ(text, c.text);
    }
}

// The expected size is the sum of the entries' rounded sizes, less 16, plus
// the low 4 bits of the terminating entry's size; a shorter file shows its share.
TEST_F(BiosFiles, AShortImageShowsItsShareOfTheExpectedSize) {
    const BiosImage bios = standardBios();
    const std::vector<u8> whole = bios.bytes();
    const u32 expected = static_cast<u32>(bios.dataSize()) - 16;
    // Makes sure the table did not stretch the image beyond its data; otherwise the sizes below
    // would not be measured against the full 0x61B0 bytes.
    ASSERT_EQ(whole.size(), bios.dataSize());
    struct Case {
        u32 size;
        u32 terminatorSize;
        std::string suffix;
    };
    // Here expected is 0x61B0 - 16 = 24992. One byte less gives 2499100 / 24992, cut to 99%, and
    // half of it gives 50%. A terminator size of 0x1F adds its low 4 bits, 15, so 24992 bytes are
    // then 99% of 25007, and 25007 bytes are complete.
    const Case cases[] = {
        {expected + 16, 0, ""},
        {expected, 0, ""},  // 16 bytes short counts as complete
        {expected - 1, 0, " " + std::to_string(u64{expected - 1} * 100 / expected) + "%"},
        {expected / 2, 0, " " + std::to_string(u64{expected / 2} * 100 / expected) + "%"},
        {0x3100, 0, " " + std::to_string(u64{0x3100} * 100 / expected) + "%"},
        {expected, 0x1F, " " + std::to_string(u64{expected} * 100 / (expected + 15)) + "%"},
        {expected + 15, 0x1F, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " terminator " << c.terminatorSize);
        BiosImage variant = bios;
        variant.terminatorSize = c.terminatorSize;
        std::vector<u8> bytes = variant.bytes();
        // Cuts the tail only. Even the smallest size, 0x30D0, lies past the end of ROMVER's data
        // at 0x219E, so the directory and version stay readable and only the share changes.
        bytes.resize(c.size);
        ASSERT_EQ(describe(bytes), 1);
        EXPECT_EQ(std::string(text), "Europe v01.70(27/02/2003) Console" + c.suffix);
    }
}

TEST_F(BiosFiles, TheDirectoryIsLookedForInTheFirst512KB) {
    BiosImage bios = standardBios();
    // RESET grows to 0x90000 so that each table offset below still falls inside its data.
    bios.entries[0].size = 0x90000;
    struct Case {
        u32 tableOffset;
        int result;
    };
    // 0x7FFF0 is the last 16-byte boundary below 512 KB, and the table is found although the
    // records after RESET lie beyond that limit. 0x80000 is just too far, and 0x104 is within
    // reach but not on a 16-byte boundary.
    for (const Case& c : {Case{0x7FFF0, 1}, Case{0x80000, 0}, Case{0x104, 0}, Case{0, 1}}) {
        SCOPED_TRACE(c.tableOffset);
        bios.tableOffset = c.tableOffset;
        EXPECT_EQ(describe(bios.bytes()), c.result);
    }
}

TEST_F(BiosFiles, OtherFilesAreNoImage) {
    BiosImage noRomver = standardBios();
    noRomver.entries[3].name = "ROMVEX";
    BiosImage emptyReset = standardBios();
    emptyReset.entries[0].size = 0;
    // EXTINFO's size moves ROMVER's data to 0x102060, past the 0x100000 bytes the file is cut to
    // below, while the directory itself stays whole.
    BiosImage romverPastEnd = standardBios();
    romverPastEnd.entries[2].size = 0x100000;
    // Two sizes of 0xFFFFFFF0 put ROMVER at 0x200001FE0. Added up in 32 bits that would wrap to
    // 0x1FE0, an offset that looks ordinary.
    BiosImage romverBeyondReach = standardBios();
    romverBeyondReach.entries[1].size = 0xFFFFFFF0;
    romverBeyondReach.entries[2].size = 0xFFFFFFF0;
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"no ROMVER", noRomver.bytes()},
        {"RESET of size 0", emptyReset.bytes()},
        {"ROMVER's data beyond the file", [&] {
             std::vector<u8> bytes = romverPastEnd.bytes();
             bytes.resize(0x100000);
             return bytes;
         }()},
        {"ROMVER's data beyond any offset", romverBeyondReach.bytes()},
        {"a directory cut before ROMVER", [] {
             std::vector<u8> bytes = standardBios().bytes();
             bytes.resize(0x100 + 3 * 16 + 8);
             return bytes;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(c.bytes), 0);
    }
    EXPECT_EQ(DescribeBiosFile("missing.bin", text), 0);
    // A folder exists under its path but has no image to read, so it must give 0 just like the
    // missing file.
    ASSERT_EQ(runCommand("mkdir '" + dir.file("folder") + "'"), 0);
    EXPECT_EQ(DescribeBiosFile("folder", text), 0);
}

// BiosDir is a plain prefix: ".../bi" and "os.bin" meet in the existing bios.bin, while "bios.bin"
// would give ".../bibios.bin".
TEST_F(BiosFiles, TheFileNameJoinsBiosDirDirectly) {
    writeFileBytes(dir.file("bios.bin"), standardBios().bytes());
    std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "%s/bi", dir.path().c_str());
    EXPECT_EQ(DescribeBiosFile("os.bin", text), 1);
    EXPECT_EQ(DescribeBiosFile("bios.bin", text), 0);
}

namespace {

// A disc in the fixture CDVD plug-in, a console that records, and a working
// folder that may hold a "System.map".
class BootName : public ::testing::Test {
protected:
    // The 'x' fill lets a test see whether the name was written at all; results other than 2 must
    // leave it.
    void SetUp() override {
        Config.Ps2Out = 1;
        std::memset(name, 'x', sizeof name);
    }
    void TearDown() override {
        Config.Ps2Out = 0;
        // Symbols add up from one read to the next, so without this the counts of one test would
        // carry into the following one.
        disasmClearSymbols();
    }
    // Builds the disc and clears the console just before the call, so that the output holds the
    // text of that one GetBootElfName.
    int boot(const std::string& systemCnf, const std::string& options = "") {
        disc.addFile("SYSTEM.CNF", systemCnf);
        disc.build(options);
        console.output.clear();
        return GetBootElfName(name);
    }
    static std::string banner(const std::string& text) {
        return "---------------------SYSTEM.CNF---------------------\n" + text +
               "----------------------------------------------------\n";
    }

    DiscImage disc;
    // Must be declared before inWork, whose initializer uses its path.
    TempDir work;
    ScopedWorkingDir inWork{work.path()};
    RecordingConsole console;
    char name[bootElfNameSize];
};

}  // namespace

TEST_F(BootName, Boot2NamesTheProgram) {
    const std::string cnf = "BOOT2 = cdrom0:\\SLUS_200.62;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
    ASSERT_EQ(boot(cnf), 2);
    EXPECT_STREQ(name, "cdrom0:\\SLUS_200.62;1");
    EXPECT_EQ(console.output, banner(cnf) + "ELF name: 'cdrom0:\\SLUS_200.62;1'\n");
}

TEST_F(BootName, BootLinesTellTheDiscsApart) {
    struct Case {
        std::string cnf;
        int result;
        std::string name;   // for 2
        std::string after;  // console text after the banner
    };
    // The name runs from the first letter after BOOT2 to the next white space, so ':' and '=' are
    // skipped alike. BOOT2 wins even when a BOOT line comes first. In the long case "BOOT2 =
    // cdrom0:\" takes 16 of the 255 characters read, which leaves 239 of the 300 L's.
    const Case cases[] = {
        {"BOOT = cdrom:\\SLPS_000.01;1\r\n", 1, "", ""},
        {"VER = 1.00\n", 0, "", "This is not a PS2 game!\n"},
        {"", 0, "", "This is not a PS2 game!\n"},
        {"BOOT2=cdrom0:\\A.ELF;1", 2, "cdrom0:\\A.ELF;1", "ELF name: 'cdrom0:\\A.ELF;1'\n"},
        {"BOOT2 :\t= cdrom0:\\B.ELF;1 trailing\n", 2, "cdrom0:\\B.ELF;1", "ELF name: 'cdrom0:\\B.ELF;1'\n"},
        {"BOOT2 = \t1234 \n", 0, "", ""},  // no letter after BOOT2
        {"BOOT = cdrom:\\X;1\nBOOT2 = cdrom0:\\Y;1\n", 2, "cdrom0:\\Y;1", "ELF name: 'cdrom0:\\Y;1'\n"},
        {"BOOT2 = cdrom0:\\" + std::string(300, 'L'), 2, "cdrom0:\\" + std::string(239, 'L'),
         "ELF name: 'cdrom0:\\" + std::string(239, 'L') + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cnf);
        DiscImage image;
        image.addFile("SYSTEM.CNF", c.cnf);
        image.build();
        console.output.clear();
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(GetBootElfName(name), c.result);
        std::string shown = c.cnf.substr(0, 255);
        EXPECT_EQ(console.output, banner(shown) + c.after);
        if (c.result == 2) EXPECT_EQ(std::string(name), c.name);
        else EXPECT_EQ(name[0], 'x') << "the name is left alone";
    }
}

// Only the first 255 characters are read: a BOOT2 line beyond them is not seen.
TEST_F(BootName, OnlyTheFirst255CharactersCount) {
    // 250 '#' and the line end make 251 characters, so the 255th is the T of BOOT2 and the 2 is
    // lost. What remains reads as a BOOT line, hence the result 1.
    const std::string comments(250, '#');
    EXPECT_EQ(boot(comments + "\nBOOT2 = cdrom0:\\LATE.ELF;1\n"), 1) << "BOOT is still within reach";
    EXPECT_EQ(console.output, banner(comments + "\nBOOT"));
}

TEST_F(BootName, JolietDiscsBootToo) {
    ASSERT_EQ(boot("BOOT2 = cdrom0:\\GAME.ELF;1\n", "-J"), 2);
    EXPECT_STREQ(name, "cdrom0:\\GAME.ELF;1");
}

TEST_F(BootName, WithoutSystemCnfNothingBoots) {
    disc.addFile("OTHER.TXT", "BOOT2 = cdrom0:\\X;1\n");
    disc.build();
    EXPECT_EQ(GetBootElfName(name), 0);
    EXPECT_EQ(console.output, "SYSTEM.CNF not found\n");

    console.output.clear();
    // A disc image that does not exist must end in the same result and message as a disc without
    // the file.
    DiscImage::serve(disc.file("no-such.iso"));
    EXPECT_EQ(GetBootElfName(name), 0);
    EXPECT_EQ(console.output, "SYSTEM.CNF not found\n");
}

// A SYSTEM.CNF whose sector cannot be read reads as empty text.
TEST_F(BootName, AnUnreadableSystemCnfIsNoGame) {
    disc.addFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\X;1\n");
    disc.build();
    // The sector's position is known only once the image is built, so it is looked up in the
    // listing. The directory entry stays intact, which is why the banner appears rather than
    // "SYSTEM.CNF not found".
    for (const auto& item : DiscImage::listing(disc.image()))
        if (item.path == "/SYSTEM.CNF;1") DiscImage::breakSector(item.extent);
    EXPECT_EQ(GetBootElfName(name), 0);
    EXPECT_EQ(console.output, banner("") + "This is not a PS2 game!\n");
}

TEST_F(BootName, Boot2LoadsSystemMapSymbols) {
    // Seven lines give five symbols, as "short" and the blank line are skipped. Of a 16-digit
    // address the low 32 bits count, so ffffffff80001000 becomes 0x80001000. The '\r' does not
    // join the name, 40 n's are cut to 32, and the last line needs no line end.
    std::string map =
        "ffffffff80001000 T start\n"
        "0000000000100008 t helper_function\r\n"
        "short\n"
        "\n"
        "0000000000ABCDEF D " + std::string(40, 'n') + "\n"
        "00000000001000zz T partly\n"
        "0000000000200000 T last";
    writeFileText(work.file("System.map"), map);
    ASSERT_EQ(boot("BOOT2 = cdrom0:\\SLUS_200.62;1\n"), 2);
    EXPECT_NE(console.output.find("ELF name: 'cdrom0:\\SLUS_200.62;1'\nLoading System.map\n"), std::string::npos);
    ASSERT_EQ(disasmSymbolCount, 5);
    EXPECT_STREQ(disasmFindSymbol(0x80001000), "start");
    EXPECT_STREQ(disasmFindSymbol(0x00100008), "helper_function");
    EXPECT_STREQ(disasmFindSymbol(0x00ABCDEF), std::string(32, 'n').c_str());
    EXPECT_STREQ(disasmFindSymbol(0x00001000), "partly") << "the address ends at the first non-digit";
    EXPECT_STREQ(disasmFindSymbol(0x00200000), "last");

    // Every read adds the symbols again.
    EXPECT_EQ(GetBootElfName(name), 2);
    EXPECT_EQ(disasmSymbolCount, 10);
}

TEST_F(BootName, AZeroByteInANameEndsTheMap) {
    // The length, 23 + 24 + 25 = 72, must be given, or the string would end at its inner 0 byte.
    // The line holding that byte yields no symbol either, so only "one" remains.
    std::string map = std::string("0000000000001000 T one\n0000000000002000 T tw\0o\n0000000000003000 T three\n", 72);
    writeFileText(work.file("System.map"), map);
    ASSERT_EQ(boot("BOOT2 = cdrom0:\\X;1\n"), 2);
    ASSERT_EQ(disasmSymbolCount, 1);
    EXPECT_STREQ(disasmFindSymbol(0x1000), "one");
}

TEST_F(BootName, OnlyBoot2ReadsTheMap) {
    writeFileText(work.file("System.map"), "0000000000001000 T one\n");
    EXPECT_EQ(boot("BOOT = cdrom:\\X;1\n"), 1);
    EXPECT_EQ(disasmSymbolCount, 0);
    EXPECT_EQ(console.output.find("Loading System.map"), std::string::npos);

    // Without a map a BOOT2 disc is silent about it.
    std::remove(work.file("System.map").c_str());
    DiscImage other;
    other.addFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\X;1\n");
    other.build();
    console.output.clear();
    EXPECT_EQ(GetBootElfName(name), 2);
    EXPECT_EQ(console.output.find("Loading System.map"), std::string::npos);
}
