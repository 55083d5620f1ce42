/*
 * Exercises iniReadString and iniWriteString against real files in a temporary folder. A test
 * usually puts exact bytes on disk, calls the reader or writer, and then compares either the value
 * read back or the whole file text, so a changed blank, line end or neighbouring line shows up.
 * Reads go through the fixture's read(), which also checks the returned length on each call.
 * Writes report 0 for success and -1 for refusal or failure.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "support/files.h"

namespace {

class IniFile : public ::testing::Test {
protected:
    // The size is what iniReadString is told, not the real room, so a test can ask for a cut; it
    // must stay within the 512 bytes of the local buffer.
    std::string read(const char* section, const char* key, const char* defaultValue = "<default>",
                     std::size_t size = 256) {
        char buffer[512];
        std::size_t length = iniReadString(path, section, key, defaultValue, buffer, size);
        // The length returned is that of the text stored after any cut, not of the value in the
        // file.
        EXPECT_EQ(length, std::string(buffer).size());
        return buffer;
    }
    std::string text() { return readFileText(path); }

    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = dir.file("test.ini");
};

// Holds the awkward cases together: a commented key, blanks around name and value, an empty value,
// a line without an equals sign, and a section repeated in other case.
const char* const handEdited =
    "; written by hand\r\n"
    "[interface]\r\n"
    "; Bios=commented.bin\r\n"
    "  BIOS =  scph10000.bin  \r\n"
    "Lang=\r\n"
    "stray line without equals\r\n"
    "\r\n"
    "[Cpu Options]\r\n"
    "cpu=1\r\n"
    "[INTERFACE]\r\n"
    "Bios=second.bin\r\n";

}  // namespace

TEST_F(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
    // Nothing has been written yet, so this read meets a missing file.
    EXPECT_EQ(read("Interface", "Bios"), "<default>");
    writeFileText(path, handEdited);
    EXPECT_EQ(read("Plugins", "GS"), "<default>");
    EXPECT_EQ(read("Interface", "GS"), "<default>");
    EXPECT_EQ(read("Interface", "Bios", nullptr), "scph10000.bin");
    // A null default is allowed and reads as an empty string when the key is missing.
    EXPECT_EQ(read("Plugins", "GS", nullptr), "");
}

TEST_F(IniFile, ReadMatchesNamesWithoutCaseAndTrimsBlanks) {
    writeFileText(path, handEdited);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Interface", "Bios", "scph10000.bin"},  // the first of two sections with the same name
        {"INTERFACE", "bios", "scph10000.bin"},
        {"Interface", "Lang", ""},  // a blank value is a value, not the default
        {"cpu options", "CPU", "1"},
        {"Interface", "stray line without equals", "<default>"},
        {"Interface", "; Bios", "<default>"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFile, LongValueIsCutAtTheBuffer) {
    std::string value(300, 'v');
    writeFileText(path, "[S]\nk=" + value + "\n");
    // A size of 256 leaves 255 characters and the terminator; a size of 1 leaves only the
    // terminator. The default text is cut by the same rule, so size 4 gives "def".
    EXPECT_EQ(read("S", "k", "", 256), value.substr(0, 255));
    EXPECT_EQ(read("S", "k", "", 1), "");
    EXPECT_EQ(read("S", "missing", "default text", 4), "def");
}

TEST_F(IniFile, WriteCreatesFileAndSections) {
    ASSERT_EQ(iniWriteString(path, "Interface", "Bios", "a.bin"), 0);
    ASSERT_EQ(iniWriteString(path, "Interface", "Lang", "de_DE"), 0);
    ASSERT_EQ(iniWriteString(path, "Cpu Options", "Cpu", "0"), 0);
    // A new file gets plain LF line ends, and a new section follows directly without a blank line.
    EXPECT_EQ(text(), "[Interface]\nBios=a.bin\nLang=de_DE\n[Cpu Options]\nCpu=0\n");
    EXPECT_EQ(read("cpu options", "cpu"), "0");
}

TEST_F(IniFile, WriteKeepsEveryOtherLine) {
    writeFileText(path, handEdited);
    // The whole line is rewritten with the caller's spelling and no blanks, so "  BIOS =
    // scph10000.bin  " becomes "Bios=new.bin". The commented line and the later [INTERFACE]
    // section stay.
    ASSERT_EQ(iniWriteString(path, "Interface", "Bios", "new.bin"), 0);  // replaced where it stands
    ASSERT_EQ(iniWriteString(path, "Interface", "Ps2Out", "1"), 0);      // behind the last line, before the blank
    ASSERT_EQ(iniWriteString(path, "Misc", "Patch", "1"), 0);            // a new section at the end, in CRLF
    EXPECT_EQ(text(),
              "; written by hand\r\n"
              "[interface]\r\n"
              "; Bios=commented.bin\r\n"
              "Bios=new.bin\r\n"
              "Lang=\r\n"
              "stray line without equals\r\n"
              "Ps2Out=1\r\n"
              "\r\n"
              "[Cpu Options]\r\n"
              "cpu=1\r\n"
              "[INTERFACE]\r\n"
              "Bios=second.bin\r\n"
              "[Misc]\r\n"
              "Patch=1\r\n");
}

TEST_F(IniFile, WriteToFileWithoutFinalLineEnd) {
    writeFileText(path, "[A]\nx=1");
    ASSERT_EQ(iniWriteString(path, "A", "y", "2"), 0);
    ASSERT_EQ(iniWriteString(path, "B", "z", "3"), 0);
    // The line x=1 is closed first; otherwise the new key would be glued to it as "x=1y=2".
    EXPECT_EQ(text(), "[A]\nx=1\ny=2\n[B]\nz=3\n");
}

// A value with a line break would add lines of its own, or (cut at the
// break) not read back as written: it is refused and the file stays.
TEST_F(IniFile, ValueWithALineBreakIsRefused) {
    writeFileText(path, "[A]\nx=old\n");
    for (const char* value : {"x\r", "one\r\n[B]\ny=2", "a\nb", "\r"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(iniWriteString(path, "A", "x", value), -1);
        // Section C does not exist, so this covers the path that would append a new section.
        EXPECT_EQ(iniWriteString(path, "C", "x", value), -1);
        EXPECT_EQ(text(), "[A]\nx=old\n");
    }
    EXPECT_EQ(iniWriteString(dir.file("new.ini"), "A", "x", "x\r"), -1);
    // A refused value must not leave an empty file behind either.
    EXPECT_FALSE(std::ifstream(dir.file("new.ini")).good());
}

// A lone CR ends a line for reading and for writing alike.
TEST_F(IniFile, LoneCarriageReturnEndsALine) {
    writeFileText(path, "[Interface]\r\nBios=a\r\nLang=en\r");
    ASSERT_EQ(iniWriteString(path, "Misc", "Patch", "1"), 0);
    EXPECT_EQ(read("Interface", "Bios"), "a");
    EXPECT_EQ(read("Interface", "Lang"), "en");
    EXPECT_EQ(read("Misc", "Patch"), "1");
    // Had the last CR not counted as a line end, [Misc] would have joined the Lang line and Patch
    // would have landed in Interface.
    EXPECT_EQ(read("Interface", "Patch"), "<default>");

    writeFileText(path, "[A]\rx=1\ry=2\r\r[B]\rz=3");
    EXPECT_EQ(read("A", "x"), "1");
    EXPECT_EQ(read("A", "y"), "2");
    EXPECT_EQ(read("B", "z"), "3");
    ASSERT_EQ(iniWriteString(path, "A", "y", "5"), 0);
    ASSERT_EQ(iniWriteString(path, "A", "w", "6"), 0);
    ASSERT_EQ(iniWriteString(path, "B", "v", "7"), 0);
    // Added lines take the file's own CR ending. The key w goes before the blank line that closes
    // section A, and z=3 gets the line end it lacked before v is added.
    EXPECT_EQ(text(), "[A]\rx=1\ry=5\rw=6\r\r[B]\rz=3\rv=7\r");
}

TEST_F(IniFile, WriteIntoMissingFolderFails) {
    std::string missing = dir.file("nowhere/test.ini");
    EXPECT_EQ(iniWriteString(missing, "A", "x", "1"), -1);
    char buffer[8];
    // The return value is not needed here; the missing folder gives the default, as a missing file
    // does.
    iniReadString(missing, "A", "x", "none", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "none");
}

TEST_F(IniFile, ByteOrderMarkIsNoPartOfTheFirstSection) {
    writeFileText(path, "\xEF\xBB\xBF[Interface]\nBios=a.bin\n");
    EXPECT_EQ(read("Interface", "Bios"), "a.bin");
    ASSERT_EQ(iniWriteString(path, "Interface", "Bios", "b.bin"), 0);
    // The mark stays at the front, and the section is found behind it, so no second [Interface] is
    // appended.
    EXPECT_EQ(text(), "\xEF\xBB\xBF[Interface]\nBios=b.bin\n");
}
