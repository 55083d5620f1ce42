/*
 * Tests start-up and shutdown at two levels. Inside the test process it calls initEmulator,
 * resetEmulator and shutdownEmulator and the language functions directly. From outside it runs the
 * built program, or WinMain in a forked child, and judges it by its exit code, its output, the
 * folders it leaves and the calls the fixture plug-ins have logged. The child keeps an exit, a
 * changed working folder or a changed Config away from the other tests. Config, the language and
 * the message sink belong to the whole process, so the fixture clears Config first and shuts the
 * emulator down afterwards.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/config.h"
#include "frontend/main_window.h"
#include "frontend/startup.h"
#include "platform/i18n.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_model.h"
#include "services/log.h"
#include "support/files.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"

namespace fs = std::filesystem;

namespace {

// Has to match the command number of the Exit item in the main window's menu, since the test looks
// the item up by it.
constexpr int menuExit = 40003;
// Kept without a final '/': binding the catalogues needs one and adds it, while the symbolic link
// is made to the plain path.
const std::string builtCatalogues = std::string(KORIM_BINARY_DIR) + "/Langs";
const std::string korimExecutable = std::string(KORIM_BINARY_DIR) + "/korim";

// Uses the overload with an error code, so that a path which cannot be examined counts as absent
// instead of throwing.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Copies the rows into strings, so that the tests compare text and can sort it without touching
// the program's own list.
std::vector<std::string> listRows() {
    std::vector<std::string> rows;
    for (const LanguageRow& row : languageList) rows.emplace_back(row.data());
    return rows;
}

// Lines of the fixture call log that name one export, e.g. "init" matches GSinit and PAD1init.
std::vector<std::string> callsEndingExport(const FixturePlugins& plugins, const char* suffix) {
    std::vector<std::string> lines;
    for (const std::string& line : plugins.calls()) {
        // A line such as "GS GSkeyEvent 41 1" gives the tag GS and the name GSkeyEvent; its
        // arguments are dropped.
        std::istringstream words(line);
        std::string tag, name;
        words >> tag >> name;
        if (name.size() >= std::strlen(suffix) && name.ends_with(suffix)) lines.push_back(tag + " " + name);
    }
    return lines;
}

// A program that never comes back is killed after this many seconds, so that a
// fault shows as a failure instead of a test that waits for ever.
constexpr int childLimitSeconds = 60;

// Runs work in a forked child of the test and gives its exit code (-1 when it did not exit).
int runInChild(const std::function<int()>& work) {
    // Text still in the buffers would be copied into the child and might then be written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // If the time runs out, the signal kills the child and the function returns -1.
        alarm(childLimitSeconds);
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // test program.
        _exit(work());
    }
    int status = 0;
    // A failed fork ends here too and is reported like a child that did not exit.
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    // An exit code lies between 0 and 255, so -1 cannot be confused with one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's translatable texts, as a template made from every source file.
std::string extractTexts(const TempDir& dir) {
    // The names go into a file for xgettext to read, because a whole source tree could exceed the
    // length allowed for a command line.
    std::string list;
    for (const auto& entry : fs::recursive_directory_iterator(std::string(KORIM_SOURCE_DIR) + "/src")) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
            list += entry.path().string() + "\n";
    }
    writeFileText(dir.file("sources.txt"), list);
    const std::string pot = dir.file("korim.pot");
    std::string output;
    int status = runCommand("xgettext -C --from-code=UTF-8 --keyword=_ --keyword=N_ --no-location -f '" +
                                dir.file("sources.txt") + "' -o '" + pot + "'",
                            &output);
    EXPECT_EQ(status, 0) << output;
    // The path is returned even when xgettext failed, so the caller checks that the file exists.
    return pot;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiUseHeadless();
        // Zeroing the whole structure also empties its strings, so a test starts with no plug-ins,
        // no BIOS and no language chosen.
        std::memset(&Config, 0, sizeof Config);
        Config.Cpu = 1;
    }
    void TearDown() override {
        // Does nothing if the test never initialised the emulator. It comes before the log is
        // closed, so that shutting down can still write to it.
        shutdownEmulator();
        closeEmuLog();
        // Undoes a folder that a test may have set, which would otherwise point into a deleted
        // temporary folder.
        configSetFolder(nullptr);
    }
};

// ---- In-process: the three operations, the language list and names ----

TEST_F(StartupTest, ResetAndShutdownBeforeInitialisationDoNothing) {
    FixturePlugins plugins;
    RecordingMessages messages;
    resetEmulator();
    shutdownEmulator();
    EXPECT_EQ(emulatorInitialised, 0);
    EXPECT_TRUE(plugins.calls().empty());
    EXPECT_TRUE(messages.texts.empty());  // no reset ran: it would miss the BIOS
}

TEST_F(StartupTest, InitEmulatorCreatesFoldersAndLogThenLoadsPlugins) {
    TempDir work;
    // The folders are created relative to the working folder. This object is declared after work,
    // so it is destroyed first and the test leaves the folder before it is deleted.
    ScopedWorkingDir inWork(work.path());
    FixturePlugins plugins;
    ASSERT_EQ(initEmulator(), 0);
    EXPECT_EQ(emulatorInitialised, 1);
    for (const char* folder : {"memcards", "sstates", "logs"}) EXPECT_TRUE(fs::is_directory(work.file(folder))) << folder;
    ASSERT_NE(emuLogFile, nullptr);
    EXPECT_TRUE(exists(work.file("logs/emuLog.txt")));
    // The whole list is compared, so the order of the slots counts as well as their number.
    std::vector<std::string> inits = callsEndingExport(plugins, "init");
    EXPECT_EQ(inits, (std::vector<std::string>{"GS GSinit", "PAD1 PADinit", "PAD2 PADinit", "SPU2 SPU2init",
                                               "CDVD CDVDinit", "DEV9 DEV9init", "USB USBinit", "FW FWinit"}));
    EXPECT_TRUE(callsEndingExport(plugins, "shutdown").empty());

    shutdownEmulator();
    EXPECT_EQ(emulatorInitialised, 0);
    std::vector<std::string> shutdowns = callsEndingExport(plugins, "shutdown");
    // One for each of the eight plug-ins that were initialised.
    EXPECT_EQ(shutdowns.size(), 8u);
    // A second shutdown finds nothing to release.
    plugins.clearLog();
    shutdownEmulator();
    EXPECT_TRUE(plugins.calls().empty());
}

TEST_F(StartupTest, InitEmulatorEmptiesAnExistingLog) {
    TempDir work;
    ScopedWorkingDir inWork(work.path());
    FixturePlugins plugins;
    fs::create_directory(work.file("logs"));
    // The old text must be gone afterwards: the log is begun anew for each run and not appended
    // to.
    writeFileText(work.file("logs/emuLog.txt"), "the previous run's lines\n");
    ASSERT_EQ(initEmulator(), 0);
    EXPECT_EQ(readFileText(work.file("logs/emuLog.txt")), "");
}

TEST_F(StartupTest, InitEmulatorWithoutALogFolderRunsOnAndSaysSo) {
    TempDir work;
    ScopedWorkingDir inWork(work.path());
    FixturePlugins plugins;
    // A plain file with this name keeps the folder from being created, and so the log inside it
    // cannot be opened.
    writeFileText(work.file("logs"), "a file where the folder should be");
    RecordingMessages messages;
    ASSERT_EQ(initEmulator(), 0);
    EXPECT_EQ(emuLogFile, nullptr);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("logs/emuLog.txt"), std::string::npos) << messages.texts[0];
    // With no log file this call must simply return; the test passes by not crashing.
    logPrintf("a trace line with nowhere to go\n");
}

// The status bar's text at the moment each message box comes up.
class StatusAtMessages final : public MessageSink {
public:
    // Registers itself for the whole process and signs off in the destructor, so two of these must
    // not be alive at once.
    StatusAtMessages() { setMessageSink(this); }
    ~StatusAtMessages() override { setMessageSink(nullptr); }
    void show(const char*, const char* text) override {
        texts.push_back(text);
        // The text has to be read during the call, since it may have changed by the time the reset
        // returns. The two vectors grow together, so equal positions belong to the same message.
        statusTexts.push_back(uiIsWindow(statusBar) ? statusBar->title : "(none)");
    }
    std::vector<std::string> texts;
    std::vector<std::string> statusTexts;
};

// "Ready" only when the machine can run: without its BIOS image the reset
// says why (while "Resetting..." shows) and reports -1.
TEST_F(StartupTest, ResetShowsResettingThenReadyWhenTheBiosLoaded) {
    TempDir work;
    ScopedWorkingDir inWork(work.path());
    FixturePlugins plugins;
    ASSERT_EQ(initEmulator(), 0);
    // The folder is stored with its final '/'.
    std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "%s/", work.path().c_str());
    std::snprintf(Config.Bios, sizeof Config.Bios, "image.bin");
    UiWindow window = uiCreateWindow("main", 20, 20, 320, 240, nullptr);
    statusBar = uiCreateStatusBar(window);
    // The pass without an image must come first, because the image file created in the second pass
    // stays in the folder.
    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "with an image" : "without one");
        // The content does not matter here: 4096 zero bytes are enough for the reset to report
        // success.
        if (image) writeFileBytes(work.file("image.bin"), std::vector<u8>(0x1000, 0));
        StatusAtMessages messages;
        EXPECT_EQ(resetEmulator(), image ? 0 : -1);
        // A message appears exactly when the image is missing. This is an ASSERT because the next
        // lines read the first message.
        ASSERT_EQ(messages.texts.empty(), image);
        if (!image) {
            EXPECT_NE(messages.texts[0].find("Unable to load bios"), std::string::npos) << messages.texts[0];
            EXPECT_EQ(messages.statusTexts[0], "Resetting...");
        }
        EXPECT_EQ(uiIsWindow(statusBar) ? statusBar->title : "", image ? "Ready" : "Resetting...");
    }
    uiDestroyWindow(window);
    statusBar = nullptr;
}

TEST_F(StartupTest, ResetWithoutAStatusBarStillResets) {
    TempDir work;
    ScopedWorkingDir inWork(work.path());
    FixturePlugins plugins;
    ASSERT_EQ(initEmulator(), 0);
    statusBar = nullptr;
    StatusAtMessages messages;
    resetEmulator();
    // The missing BIOS serves as evidence: its message can appear only if the reset really ran.
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.statusTexts[0], "(none)");
}

// Folder entries made for a case: a trailing '/' makes a folder, else a file.
struct LanguageFolderCase {
    const char* name;
    // When this is false, entries has to be empty, because nothing can be created in a missing
    // folder.
    bool folderExists;
    std::vector<std::string> entries;
};

class LanguageList : public StartupTest, public ::testing::WithParamInterface<LanguageFolderCase> {};

TEST_P(LanguageList, HoldsEnglishThenTheEntriesInDirectoryOrder) {
    const LanguageFolderCase& param = GetParam();
    TempDir work;
    std::string folder = work.file("Langs");
    if (param.folderExists) fs::create_directory(folder);
    for (const std::string& entry : param.entries) {
        if (entry.ends_with("/"))
            fs::create_directory(folder + "/" + entry);
        else
            writeFileText(folder + "/" + entry, "");
    }
    // The directory's own order, as python's listdir reads it.
    std::vector<std::string> expected = {"en_US"};
    // The order in which a folder lists its entries is up to the file system, so it cannot be
    // written into the test. An independent program supplies it.
    if (param.folderExists) {
        std::string listing;
        ASSERT_EQ(runCommand("python3 -c 'import os,sys; print(\"\\n\".join(os.listdir(sys.argv[1])))' '" + folder + "'",
                             &listing),
                  0);
        std::istringstream lines(listing);
        // An empty folder still prints one line break, and that blank line must not become a row.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) expected.push_back(line);
    }
    buildLanguageList((folder + "/").c_str());
    // English always takes the first row, and a folder of the same name is not merged with it: the
    // case EnglishTwice expects en_US in both rows.
    EXPECT_EQ(listRows(), expected);
    EXPECT_EQ(languageCount, static_cast<int>(expected.size()));
    EXPECT_EQ(nextLanguageEntry(), nullptr);  // the search is closed
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LanguageList,
    ::testing::Values(LanguageFolderCase{"Missing", false, {}}, LanguageFolderCase{"Empty", true, {}},
                      LanguageFolderCase{"FolderAndFile", true, {"de_DE/", "xx"}},
                      LanguageFolderCase{"EnglishTwice", true, {"en_US/"}},
                      LanguageFolderCase{"Several", true, {"de_DE/", "fr_FR/", "readme", "ja_JA/", "x"}}),
    [](const ::testing::TestParamInfo<LanguageFolderCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, LanguageSearchWalksEntriesOnceAndEndsWithNull) {
    // Asking before a search has begun must give null and not touch an unopened folder.
    EXPECT_EQ(nextLanguageEntry(), nullptr);  // no search started
    TempDir folder;
    fs::create_directory(folder.file("de_DE"));
    languageSearchBegin(folder.path().c_str());
    const char* first = nextLanguageEntry();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "de_DE");
    EXPECT_EQ(nextLanguageEntry(), nullptr);
    // Asked once more past the end, to show that null is repeated and the search does not start
    // over.
    EXPECT_EQ(nextLanguageEntry(), nullptr);
    languageSearchEnd();
}

struct DisplayNameCase {
    const char* code;
    const char* english;
};

// The whole code has to match, including case and length: "en_us", "de" and "de_DE_x" resemble
// entries of the table but come back unchanged.
TEST_F(StartupTest, DisplayNamesComeFromTheTableAndCaseCounts) {
    const DisplayNameCase cases[] = {
        {"ar_AR", "Arabic"},  {"bg_BG", "Bulgarian"},  {"ca_CA", "Catalan"},   {"du_DU", "Dutch"},
        {"de_DE", "German"},  {"el_EL", "Greek"},      {"en_US", "English"},   {"fr_FR", "French"},
        {"hb_HB", "Hebrew"},  {"hu_HU", "Hungarian"},  {"it_IT", "Italian"},   {"ja_JA", "Japanese"},
        {"po_PO", "Portuguese"}, {"pl_PL", "Polish"},  {"ro_RO", "Romanian"},  {"ru_RU", "Russian"},
        {"es_ES", "Spanish"}, {"sh_SH", "S-Chinese"},  {"tc_TC", "T-Chinese"}, {"tr_TR", "Turkish"},
        {"en_us", "en_us"},   {"xx", "xx"},            {"de", "de"},           {"de_DE_x", "de_DE_x"},
        {"", ""},
    };
    // The language is cleared so that the table's English names are what comes back.
    i18nSetLanguage("");
    for (const DisplayNameCase& entry : cases) EXPECT_STREQ(LanguageDisplayName(entry.code), entry.english) << entry.code;
    const char* unknown = "zz_ZZ";
    // The pointers themselves are compared. A caller therefore gets a name that lasts only as long
    // as the code it passed in.
    EXPECT_EQ(LanguageDisplayName(unknown), unknown);  // the code itself, not a copy
}

TEST_F(StartupTest, DisplayNamesAreTranslatedThroughTheBuiltCatalogue) {
    i18nBindDomain((builtCatalogues + "/").c_str());
    i18nSetLanguage("de_DE");
    EXPECT_STREQ(LanguageDisplayName("de_DE"), "Deutsch");
    EXPECT_STREQ(LanguageDisplayName("en_US"), "Englisch");
    // A code without a table entry has no name to translate, so it stays as it is in German too.
    EXPECT_STREQ(LanguageDisplayName("xx"), "xx");
    // Clears the language for later tests and shows that names seen in German return to English at
    // once.
    i18nSetLanguage("");
    EXPECT_STREQ(LanguageDisplayName("de_DE"), "German");
}

TEST_F(StartupTest, ChangeLanguageStoresTheCodeAndTranslatesFromThenOn) {
    TempDir install;
    // Without this, the calls below would read and write the configuration beside the test
    // program.
    configSetFolder(install.path().c_str());
    i18nBindDomain((builtCatalogues + "/").c_str());
    loadConfig();  // first run: makes "inis"
    // Writes the file whose folder the first load has made; the second load can then succeed and
    // return 0.
    saveConfig();
    ASSERT_EQ(loadConfig(), 0);
    EXPECT_STREQ(_("Ready"), "Ready");

    // One call has three effects, checked in turn: the setting is stored and written to the file,
    // the environment names the language, and later texts are translated.
    changeLanguage("de_DE");
    EXPECT_STREQ(Config.Lang, "de_DE");
    EXPECT_NE(readFileText(install.file("inis/korim.ini")).find("Lang=de_DE"), std::string::npos);
    ASSERT_NE(std::getenv("LANGUAGE"), nullptr);
    EXPECT_STREQ(std::getenv("LANGUAGE"), "de_DE");
    EXPECT_STREQ(_("Ready"), "Bereit");

    // With English chosen the text comes back as the sources have it.
    changeLanguage("en_US");
    EXPECT_STREQ(_("Ready"), "Ready");
    i18nSetLanguage("");
}

TEST_F(StartupTest, EveryCatalogueEntryIsATextOfTheProgram) {
    std::string sources;
    for (const auto& entry : fs::recursive_directory_iterator(std::string(KORIM_SOURCE_DIR) + "/src"))
        if (entry.is_regular_file()) sources += readFileText(entry.path().string());
    // The sources are joined into one string beforehand, so that each catalogue entry needs just
    // one search.
    for (const auto& catalogue : fs::directory_iterator(std::string(KORIM_SOURCE_DIR) + "/langs")) {
        std::istringstream lines(readFileText(catalogue.path().string()));
        int entries = 0;
        for (std::string line; std::getline(lines, line);) {
            // An empty msgid is the catalogue's header, or the start of a text split over several
            // lines; neither can be looked up as a single literal.
            if (!line.starts_with("msgid \"") || line == "msgid \"\"") continue;
            ++entries;
            // Six characters make up msgid and the space after it, so the line msgid "Ready"
            // leaves "Ready" with its quotes. Keeping them prevents a match on part of a longer
            // text.
            std::string literal = line.substr(6);  // the quoted text as the sources write it
            EXPECT_NE(sources.find(literal), std::string::npos) << catalogue.path() << ": " << literal;
        }
        // Guards against a catalogue that passes only because nothing in it was recognised as an
        // entry.
        EXPECT_GT(entries, 0) << catalogue.path();
    }
}

// The other way round: every text the sources mark (xgettext finds each _()
// and N_()) has its German translation, and the gettext tools accept the catalogue.
TEST_F(StartupTest, TheGermanCatalogueTranslatesEveryTextOfTheProgram) {
    TempDir dir;
    const std::string pot = extractTexts(dir);
    ASSERT_TRUE(fs::exists(pot));
    const std::string catalogue = std::string(KORIM_SOURCE_DIR) + "/langs/de_DE.po";
    std::string output;
    // msgcmp names every text of the template that the catalogue lacks or leaves untranslated.
    EXPECT_EQ(runCommand("msgcmp '" + catalogue + "' '" + pot + "'", &output), 0) << output;
    // Formats agree with their texts, and each menu text keeps exactly one mnemonic.
    EXPECT_EQ(runCommand("msgfmt --check --check-accelerators='&' -o /dev/null '" + catalogue + "'", &output), 0)
        << output;
    // Nothing is left fuzzy, where gettext would show the English text.
    output.clear();
    // The exit status is of no interest here: any output at all means that a fuzzy entry exists.
    runCommand("msgattrib --only-fuzzy --no-obsolete '" + catalogue + "'", &output);
    EXPECT_EQ(output, "") << output;
}

// ---- The real program in a child process ----

// A private copy of the program (a hard link where the file system allows)
// with its own configuration folder beside it, and a working folder apart.
class KorimRun : public StartupTest {
protected:
    // The program keeps its configuration beside its own file, so each test needs a copy in a
    // fresh folder.
    void SetUp() override {
        StartupTest::SetUp();
        fs::create_directory(bin());
        fs::create_directory(work());
        std::error_code error;
        // A link is quick but cannot cross file systems. In that case the file is copied, and that
        // attempt overwrites the error, so the check below judges the last attempt.
        fs::create_hard_link(korimExecutable, bin() + "/korim", error);
        if (error) fs::copy_file(korimExecutable, bin() + "/korim", error);
        ASSERT_FALSE(error) << error.message();
    }
    std::string bin() const { return root.file("bin"); }
    std::string work() const { return root.file("work"); }
    std::string inWork(const std::string& name) const { return work() + "/" + name; }

    // Writes Config as the program's configuration file.
    void writeConfig() {
        fs::create_directories(bin() + "/inis");
        // saveConfig writes to the folder set here. It is unset afterwards, so that the test
        // process does not go on using the program's configuration.
        configSetFolder(bin().c_str());
        saveConfig();
        configSetFolder(nullptr);
    }
    // Runs the program headless in its working folder; shell is put before it (ulimit, env).
    int run(const std::string& shell = "") {
        // Returns the program's exit code and keeps the output of the latest run only. A run that
        // takes too long ends with timeout's own code 124, which differs from the 0 and 1 the
        // tests expect. LANGUAGE is removed so that the tester's own setting cannot change the
        // messages.
        output.clear();
        return runCommand("cd '" + work() + "' && " + shell + " timeout " + std::to_string(childLimitSeconds) +
                              " env -u LANGUAGE KORIM_UI=headless '" + bin() + "/korim'",
                          &output);
    }
    bool said(const std::string& text) const { return output.find(text) != std::string::npos; }

    TempDir root;
    std::string output;
};

TEST_F(KorimRun, FirstRunAsksForConfigurationAndEndsWithZero) {
    EXPECT_EQ(run(), 0) << output;
    EXPECT_TRUE(said("Korim Msg: Korim needs to be configured")) << output;
    // Their absence shows that start-up ended before the emulator was initialised.
    for (const char* folder : {"memcards", "sstates", "logs"}) EXPECT_FALSE(exists(inWork(folder))) << folder;
    // The configuration folder is made beside the program; the cancelled dialog wrote no file.
    EXPECT_TRUE(fs::is_directory(bin() + "/inis"));
    EXPECT_FALSE(exists(bin() + "/inis/korim.ini"));
    // Nothing changed: the next start is a first run again.
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(said("Korim needs to be configured")) << output;
}

TEST_F(KorimRun, NormalStartBringsUpPluginsAndReleasesThemAtTheEnd) {
    FixturePlugins plugins;
    // Written after the fixture has been set up, because the program learns its plug-ins from this
    // file alone.
    writeConfig();
    EXPECT_EQ(run(), 0) << output;
    EXPECT_FALSE(said("Korim Msg")) << output;
    for (const char* folder : {"memcards", "sstates", "logs"}) EXPECT_TRUE(fs::is_directory(inWork(folder))) << folder;
    EXPECT_TRUE(exists(inWork("logs/emuLog.txt")));
    EXPECT_FALSE(exists(bin() + "/logs"));  // relative paths follow the working folder, not the program
    std::vector<std::string> calls = plugins.calls();
    // Gives the position of the first line that contains the name, or the number of lines if there
    // is none. The two ASSERTs below ensure that both names are present before positions are
    // compared.
    auto first = [&](const char* name) {
        return std::find_if(calls.begin(), calls.end(),
                            [&](const std::string& line) { return line.find(name) != std::string::npos; }) -
               calls.begin();
    };
    ASSERT_EQ(callsEndingExport(plugins, "init").size(), 8u);
    ASSERT_EQ(callsEndingExport(plugins, "shutdown").size(), 8u);
    // FW is the last to be initialised and GS the first to be shut down, so this one comparison
    // separates the two phases.
    EXPECT_LT(first("FWinit"), first("GSshutdown"));
}

TEST_F(KorimRun, ConsoleSettingPrintsTheCoreBanner) {
    FixturePlugins plugins;
    Config.Ps2Out = 1;
    writeConfig();
    EXPECT_EQ(run(), 0) << output;
    EXPECT_TRUE(said("KORIM v0.9")) << output;

    // The second run differs in this setting alone, so the banner depends on it and on nothing
    // else.
    Config.Ps2Out = 0;
    writeConfig();
    EXPECT_EQ(run(), 0) << output;
    EXPECT_FALSE(said("KORIM v0.9")) << output;
}

struct PluginFailureCase {
    const char* name;
    PluginSlot slot;
    const char* file;
    const char* message;
};

class KorimPluginFailure : public KorimRun, public ::testing::WithParamInterface<PluginFailureCase> {};

TEST_P(KorimPluginFailure, CancelledConfigurationEndsWithOne) {
    const PluginFailureCase& param = GetParam();
    FixturePlugins plugins;
    // The faulty library is chosen before the configuration is written, or the program would start
    // with the working one.
    plugins.use(param.slot, param.file);
    writeConfig();
    // Under the headless toolkit the configuration dialog that follows the failure is cancelled,
    // and start-up then gives up with 1.
    EXPECT_EQ(run(), 1) << output;
    EXPECT_TRUE(said(param.message)) << output;
    // The core and the folders came first.
    for (const char* folder : {"memcards", "sstates", "logs"}) EXPECT_TRUE(fs::is_directory(inWork(folder))) << folder;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, KorimPluginFailure,
    ::testing::Values(PluginFailureCase{"MissingGs", pluginSlotGS, "missing.so", "Could Not Load GS Plugin"},
                      PluginFailureCase{"FwWithoutExport", pluginSlotFW, "fixture_fw_norequired.so",
                                        "fixture_fw_norequired.so: Error loading FW"},
                      PluginFailureCase{"CdvdInitFails", pluginSlotCDVD, "fixture_cdvd_initfail.so", "CDVDinit error: -7"}),
    [](const ::testing::TestParamInfo<PluginFailureCase>& info) { return std::string(info.param.name); });

TEST_F(KorimRun, FailingCoreStartEndsWithOneBeforeAnyPlugin) {
#if defined(__SANITIZE_ADDRESS__)
    // Skipped because the run would fail for a reason other than the one tested.
    GTEST_SKIP() << "the address sanitizer cannot start under a data-size limit";
#endif
    FixturePlugins plugins;
    writeConfig();
    // 24 MB of data is plenty for the program's start but not for the 32 MB of EE memory.
    EXPECT_EQ(run("ulimit -d 24576 &&"), 1) << output;
    EXPECT_TRUE(said("Korim Msg: Error allocating memory")) << output;
    EXPECT_TRUE(exists(inWork("logs/emuLog.txt")));
    // The log already exists but no plug-in was called, so the core's memory is allocated between
    // these two steps.
    EXPECT_TRUE(plugins.calls().empty());
}

struct TranslationCase {
    const char* name;
    bool catalogues;
    const char* lang;
    const char* expected;
};

class KorimLanguage : public KorimRun, public ::testing::WithParamInterface<TranslationCase> {};

TEST_P(KorimLanguage, MessagesFollowTheChosenLanguage) {
    const TranslationCase& param = GetParam();
    FixturePlugins plugins;
    // A missing GS library serves to produce a message whose language can be checked.
    plugins.use(pluginSlotGS, "missing.so");
    std::snprintf(Config.Lang, sizeof Config.Lang, "%s", param.lang);
    writeConfig();
    // The catalogues are looked for in the working folder. Without the link the German setting
    // stays but the text falls back to English.
    if (param.catalogues) fs::create_directory_symlink(builtCatalogues, inWork("Langs"));
    EXPECT_EQ(run(), 1) << output;
    EXPECT_TRUE(said(param.expected)) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, KorimLanguage,
    ::testing::Values(
        TranslationCase{"German", true, "de_DE", "Korim-Meldung: GS-Plugin"},
        TranslationCase{"GermanWithoutCatalogues", false, "de_DE", "Korim Msg: Could Not Load GS Plugin"},
        TranslationCase{"English", true, "en_US", "Korim Msg: Could Not Load GS Plugin"},
        TranslationCase{"Empty", true, "", "Korim Msg: Could Not Load GS Plugin"}),
    [](const ::testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

// ---- The front end in a forked child: the main window and Exit ----

TEST_F(KorimRun, StartUpFillsTheLanguageListAndDefaultsTheLanguage) {
    FixturePlugins plugins;
    writeConfig();  // Lang empty
    fs::create_directories(inWork("Langs/de_DE"));
    writeFileText(inWork("Langs/xx"), "");
    // Each check has its own exit code, so a failure names the check even though the child can
    // report only a number.
    constexpr int wrongLanguage = 80, wrongList = 81, stillInitialised = 82;
    // WinMain changes the working folder's content, Config and the toolkit's state, so it runs in
    // a child and the checks on memory are made there.
    int code = runInChild([&] {
        if (chdir(work().c_str()) != 0) return 90;
        configSetFolder(bin().c_str());
        int result = WinMain(startupShowNormal);
        // Under the headless toolkit the loop has come back and start-up has shut down.
        if (std::strcmp(Config.Lang, "en_US") != 0) return wrongLanguage;
        std::vector<std::string> rows = listRows();
        // The first row is fixed as English. The others come in directory order and are sorted so
        // that they can be compared.
        std::sort(rows.begin() + 1, rows.end());
        if (languageCount != 3 || rows != std::vector<std::string>{"en_US", "de_DE", "xx"}) return wrongList;
        if (emulatorInitialised != 0) return stillInitialised;
        return result;
    });
    // Zero means that the child's own checks passed and that WinMain itself returned 0.
    EXPECT_EQ(code, 0);
    // The file keeps the empty language: start-up does not write it.
    EXPECT_NE(readFileText(bin() + "/inis/korim.ini").find("Lang=\n"), std::string::npos);
}

// Whether the main window exists yet (it is built by its own unit).
bool mainWindowBuilt() {
    // The window is created in a child, so that the test process is left without one.
    return runInChild([] {
               createMainWindow(startupShowNormal);
               return uiIsWindow(mainWindow) ? 0 : 1;
           }) == 0;
}

TEST_F(KorimRun, ExitFromTheMenuReleasesEverythingAndEndsWithZero) {
    if (!mainWindowBuilt()) GTEST_SKIP() << "the main window is not built yet";
    FixturePlugins plugins;
    writeConfig();
    constexpr int noMainWindow = 80, noExitItem = 81, loopEnded = 82;
    int code = runInChild([&] {
        if (chdir(work().c_str()) != 0) return 90;
        configSetFolder(bin().c_str());
        // Called when the loop has nothing left to do, which means that start-up is complete. It
        // then uses the menu as a user would, and leaves with its own code if the window or the
        // item is missing.
        uiHeadlessSetIdleHook([] {
            if (!uiIsWindow(mainWindow) || emulatorInitialised != 1) _exit(noMainWindow);
            if (!uiTestActivateMenu(mainWindow, menuExit)) _exit(noExitItem);
        });
        WinMain(startupShowNormal);
        // Exit must end the process from within the loop. If WinMain returns instead, this code
        // keeps the test from passing.
        return loopEnded;
    });
    EXPECT_EQ(code, 0);
    // The plug-in calls were made in the child, yet the fixture's log shows them here too.
    EXPECT_EQ(callsEndingExport(plugins, "shutdown").size(), 8u);
}

}  // namespace
