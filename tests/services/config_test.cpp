/*
 * Checks that loadConfig and saveConfig carry the global Config and varLog to and from
 * inis/korim.ini. The fixture points the configuration folder at a temporary one and clears both
 * globals; tests then write a file by hand or save a filled record, load it and compare fields,
 * file text or log lines. Loading creates a missing "inis" folder but saving does not, so a test
 * that saves first has to make the folder itself.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "services/config.h"
#include "platform/host.h"
#include "services/log.h"
#include "support/files.h"

namespace {

// The configuration lives in a temporary folder that stands in for the executable's.
class ConfigFile : public ::testing::Test {
protected:
    // Clearing the whole record, unused bytes after the texts included, is what allows
    // RoundTripGivesTheSameRecord to compare it with memcmp.
    void SetUp() override {
        configSetFolder(dir.path().c_str());
        std::memset(&Config, 0, sizeof Config);
        varLog = 0;
    }
    void TearDown() override {
        // A null folder goes back to the executable's own, so later tests do not look into a
        // deleted folder.
        configSetFolder(nullptr);
        closeEmuLog();
    }
    std::string iniPath() { return dir.file("inis/korim.ini"); }
    // Replaces the whole file, so keys not in the text are missing at the next load, not left over
    // from an earlier case.
    void writeIni(const std::string& text) {
        std::filesystem::create_directories(dir.file("inis"));
        writeFileText(iniPath(), text);
    }
    // Trace lines go to a log file of the test's own.
    void openLog() {
        // Opening with "w" empties the log, so each case of a loop sees only its own lines.
        // Without buffering a line is in the file as soon as it is written.
        emuLogFile = std::fopen(dir.file("emuLog.txt").c_str(), "w");
        std::setvbuf(emuLogFile, nullptr, _IONBF, 0);
    }
    std::string logText() { return readFileText(dir.file("emuLog.txt")); }

    // A record in which every keyed field holds something different.
    static void fillDistinct() {
        // The position in this list becomes the number in the text: SPU2 is "value 4.so", BiosDir
        // "value 12.so". The tests of the written file spell these out, so a change of order here
        // must be made there too.
        char* texts[] = {Config.Bios, Config.GS, Config.PAD1, Config.PAD2, Config.SPU2,
                         Config.CDVD, Config.DEV9, Config.USB, Config.FW, Config.Mcd1,
                         Config.Mcd2, Config.PluginsDir, Config.BiosDir, Config.Lang};
        int i = 0;
        for (char* text : texts) std::snprintf(text, 256, "value %d.so", i++);
        std::memset(Config.Bios, 'b', 255);  // the longest text a field holds
        Config.Bios[255] = '\0';
        // strncpy pads with zeros, so the record compares whole after a round trip.
        std::strncpy(Config.PluginsDir, "Plugins\\", 256);
        std::strncpy(Config.Lang, "de_DE", 256);
        Config.Ps2Out = 1;
        Config.Cpu = 1;
        Config.Patch = 1;
        Config.Regcache = 7;
        Config.Vurec = 1;
        Config.PadHack = 3;
        // A negative number and values with the high bit set show whether the full 32 bits
        // survive: -2 is written as 4294967294 and read back as -2.
        Config.ThPriority = -2;
        Config.PsxClk = 86864000;
        Config.SafeCnts = 1;
        Config.InterlaceHack = 2;
        Config.FastDVD = 4294967295u;
        varLog = 0x80000001;
    }

    TempDir dir;
};

}  // namespace

// The return value -1 tells the caller that there was no file. The folder made on the way is what
// a later saveConfig needs.
TEST_F(ConfigFile, MissingFileIsTheFirstRun) {
    Config.Cpu = 5;
    EXPECT_EQ(loadConfig(), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("inis")));
    EXPECT_FALSE(std::filesystem::exists(iniPath()));
    EXPECT_EQ(Config.Cpu, 5u);  // nothing in the record changes
    EXPECT_EQ(loadConfig(), -1);  // an existing "inis" is no error
}

TEST_F(ConfigFile, PathLiesBesideTheExecutable) {
    configSetFolder(nullptr);
    // executableDir() must already end in '/', since "inis" is joined to it directly.
    EXPECT_EQ(configFilePath(), executableDir() + "inis/korim.ini");
    configSetFolder(dir.path().c_str());  // with or without the final '/'
    EXPECT_EQ(configFilePath(), dir.path() + "/inis/korim.ini");
}

TEST_F(ConfigFile, RoundTripGivesTheSameRecord) {
    fillDistinct();
    std::filesystem::create_directories(dir.file("inis"));
    saveConfig();
    ConfigRecord saved = Config;

    // Without this the comparison would pass even if loading did nothing.
    std::memset(&Config, 0, sizeof Config);
    varLog = 0;
    TempDir elsewhere;
    ScopedWorkingDir cwd(elsewhere.path());  // the working directory plays no part
    ASSERT_EQ(loadConfig(), 0);
    EXPECT_EQ(std::memcmp(&Config, &saved, sizeof Config), 0);
    EXPECT_EQ(varLog, 0x80000001u);
    // Loading reaches beyond the record: Lang is also put into the LANGUAGE environment variable.
    EXPECT_STREQ(std::getenv("LANGUAGE"), "de_DE");
}

TEST_F(ConfigFile, SaveWritesSectionsAndKeysInOrder) {
    fillDistinct();
    // The 255 b's would only clutter the expected text. The b's left after the new terminator must
    // not reach the file.
    std::snprintf(Config.Bios, 256, "scph10000.bin");
    std::filesystem::create_directories(dir.file("inis"));
    saveConfig();
    // Numbers are written as unsigned decimals, so ThPriority -2 appears as 4294967294; varLog
    // alone is hexadecimal, without a 0x prefix.
    EXPECT_EQ(readFileText(iniPath()),
              "[Interface]\n"
              "Bios=scph10000.bin\n"
              "Lang=de_DE\n"
              "PluginsDir=Plugins\\\n"
              "BiosDir=value 12.so\n"
              "Ps2Out=1\n"
              "ThPriority=4294967294\n"
              "Mcd1=value 9.so\n"
              "Mcd2=value 10.so\n"
              "[Plugins]\n"
              "GS=value 1.so\n"
              "SPU2=value 4.so\n"
              "CDVD=value 5.so\n"
              "PAD1=value 2.so\n"
              "PAD2=value 3.so\n"
              "DEV9=value 6.so\n"
              "USB=value 7.so\n"
              "FW=value 8.so\n"
              "[Cpu Options]\n"
              "Cpu=1\n"
              "Vurec=1\n"
              "Regcache=7\n"
              "PsxClk=86864000\n"
              "SafeCnts=1\n"
              "InterlaceHack=2\n"
              "FastDVD=4294967295\n"
              "[Misc]\n"
              "Patch=1\n"
              "PadHack=3\n"
              "varLog=80000001\n");
}

TEST_F(ConfigFile, OutsideReaderUnderstandsTheFile) {
    fillDistinct();
    std::filesystem::create_directories(dir.file("inis"));
    saveConfig();
    // Python's configparser would normally lower-case the keys and treat '%' specially;
    // optionxform and interpolation turn both off, so it sees the file as written. The script
    // takes 2**32 from ThPriority to get -2 back and reads varLog in base 16.
    std::string script =
        "import configparser, sys\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1])\n"
        "print(','.join(c.sections()))\n"
        "print(c['Plugins']['SPU2'], c['Interface']['PluginsDir'], len(c['Interface']['Bios']))\n"
        "print(int(c['Interface']['ThPriority']) - 2**32, c['Cpu Options']['PsxClk'], "
        "int(c['Misc']['varLog'], 16))\n";
    writeFileText(dir.file("read.py"), script);
    std::string output;
    ASSERT_EQ(runCommand("python3 " + dir.file("read.py") + " " + iniPath(), &output), 0) << output;
    EXPECT_EQ(output,
              "Interface,Plugins,Cpu Options,Misc\n"
              "value 4.so Plugins\\ 255\n"
              "-2 86864000 2147483649\n");
}

TEST_F(ConfigFile, EachKeyHasItsNumberBase) {
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        std::function<u32()> field;
        u32 expected;
    } cases[] = {
        {"Interface", "ThPriority", "4294967294", [] { return u32(Config.ThPriority); }, u32(-2)},
        {"Interface", "ThPriority", "-2", [] { return u32(Config.ThPriority); }, u32(-2)},
        {"Interface", "Ps2Out", "99999999999", [] { return Config.Ps2Out; }, 4294967295u},
        {"Interface", "Ps2Out", "  +12abc", [] { return Config.Ps2Out; }, 12},
        {"Cpu Options", "Cpu", "0x1", [] { return Config.Cpu; }, 0},
        {"Cpu Options", "Vurec", "010", [] { return Config.Vurec; }, 10},
        {"Cpu Options", "Regcache", "-1", [] { return Config.Regcache; }, 4294967295u},
        {"Cpu Options", "PsxClk", "0x52D7080", [] { return Config.PsxClk; }, 86864000},
        {"Cpu Options", "PsxClk", "0177", [] { return Config.PsxClk; }, 127},
        {"Cpu Options", "SafeCnts", "010", [] { return Config.SafeCnts; }, 8},
        {"Cpu Options", "SafeCnts", "09", [] { return Config.SafeCnts; }, 0},
        {"Cpu Options", "InterlaceHack", "0X1f", [] { return Config.InterlaceHack; }, 31},
        {"Cpu Options", "FastDVD", "0x", [] { return Config.FastDVD; }, 0},
        {"Misc", "Patch", "", [] { return Config.Patch; }, 0},
        {"Misc", "PadHack", "-4294967297", [] { return Config.PadHack; }, 4294967295u},
        {"Misc", "varLog", "80000001", [] { return varLog; }, 0x80000001u},
        {"Misc", "varLog", "0x10", [] { return varLog; }, 0x10},
        {"Misc", "varLog", "fffffffff", [] { return varLog; }, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        writeIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.text + "\n");
        ASSERT_EQ(loadConfig(), 0);
        EXPECT_EQ(c.field(), c.expected) << c.key << "=" << c.text;
    }
}

TEST_F(ConfigFile, HandEditedFileStillReads) {
    // Section and key names match in any case, spaces around '=' and at the line's end are
    // dropped, and a comment or a line without '=' is passed over.
    writeIni(
        "; my settings\r\n"
        "[plugins]\r\n"
        "gs = gsnull.so \r\n"
        "Pad1=\r\n"
        "not a key\r\n"
        "\r\n"
        "[CPU OPTIONS]\r\n"
        "CPU=1\r\n"
        "psxclk=\r\n"
        "[interface]\r\n"
        "bios=\r\n"
        "BIOSDIR=Bios\\\r\n");
    // An old value shows that a blank key clears the field and does not merely leave it alone.
    std::snprintf(Config.PAD1, 256, "old");
    ASSERT_EQ(loadConfig(), 0);
    EXPECT_STREQ(Config.GS, "gsnull.so");
    EXPECT_STREQ(Config.PAD1, "");  // blank and missing keys read as the empty text
    EXPECT_STREQ(Config.SPU2, "");
    EXPECT_STREQ(Config.BiosDir, "Bios\\");
    EXPECT_EQ(Config.Cpu, 1u);
    EXPECT_EQ(Config.PsxClk, configDefaultPsxClk);
}

TEST_F(ConfigFile, PsxClkOutsideItsRangeReadsAsTheDefault) {
    struct Case {
        const char* text;
        u32 expected;
        bool replaced;
    } cases[] = {
        {"0", configDefaultPsxClk, true},
        {"", configDefaultPsxClk, true},
        {"fast", configDefaultPsxClk, true},
        {"-5", configDefaultPsxClk, true},
        {"294912001", configDefaultPsxClk, true},
        {"0xFFFFFFFFFF", configDefaultPsxClk, true},
        {"1", 1, false},
        {"294912000", 294912000, false},
        {"86864000", 86864000, false},
    };
    for (const Case& c : cases) {
        openLog();
        writeIni(std::string("[Cpu Options]\nPsxClk=") + c.text + "\n");
        ASSERT_EQ(loadConfig(), 0);
        closeEmuLog();
        EXPECT_EQ(Config.PsxClk, c.expected) << c.text;
        // The message quotes the text as it stands in the file, not the number read from it, so
        // "0xFFFFFFFFFF" and the empty text appear unchanged.
        std::string expectedLog = c.replaced ? std::string("Config: PsxClk \"") + c.text +
                                                   "\" is not between 1 and 294912000, using 36864000\n"
                                             : "";
        EXPECT_EQ(logText(), expectedLog) << c.text;
    }
}

TEST_F(ConfigFile, LongTextIsCutAtItsField) {
    // A field has 256 bytes, so 255 of the 400 characters fit beside the terminator.
    std::string longName(400, 'g');
    writeIni("[Plugins]\nGS=" + longName + "\nPAD1=pad.so\n");
    ASSERT_EQ(loadConfig(), 0);
    EXPECT_EQ(std::string(Config.GS), longName.substr(0, 255));
    EXPECT_STREQ(Config.PAD1, "pad.so");  // the next field is untouched by the cut

    // A field that lost its terminator is written cut at 255 characters, not read past its end.
    std::memset(Config.GS, 'h', sizeof Config.GS);
    saveConfig();
    std::memset(&Config, 0, sizeof Config);
    ASSERT_EQ(loadConfig(), 0);
    EXPECT_EQ(std::string(Config.GS), std::string(255, 'h'));
}

TEST_F(ConfigFile, SaveWithoutFolderWritesNothing) {
    fillDistinct();
    saveConfig();  // "inis" missing: every write fails and is skipped
    EXPECT_FALSE(std::filesystem::exists(iniPath()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("inis")));
}
