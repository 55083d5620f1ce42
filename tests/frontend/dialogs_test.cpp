// The front end's dialogs, driven through the headless toolkit with scripted
// user actions, real fixture plug-in libraries and BIOS files in temporary folders.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ee/backend.h"
#include "ee/interpreter.h"
#include "services/config.h"
#include "iop/iop.h"
#include "frontend/config_dialog.h"
#include "frontend/cpu_dialogs.h"
#include "frontend/dialogs.h"
#include "services/frontend_hooks.h"
#include "frontend/main_window.h"
#include "frontend/misc_dialogs.h"
#include "frontend/patch_browser.h"
#include "frontend/run_control.h"
#include "platform/host.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_model.h"
#include "recompiler/emitter/cpu_detect.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"

namespace fs = std::filesystem;

namespace {

// Every dialog test: the headless toolkit, an empty record, the file in a
// folder of its own, and the templates registered.
class DialogTest : public ::testing::Test {
protected:
    // Config, varLog and Log are globals that outlive a test, so each test starts by clearing
    // them; otherwise a name or flag left by an earlier test could pass for something the dialog
    // stored. Derived fixtures call this first and fill in their own values afterwards, because
    // the memset would wipe out anything set before it.
    void SetUp() override {
        uiUseHeadless();
        std::memset(&Config, 0, sizeof Config);
        varLog = 0;
        Log = 0;
        configSetFolder(configDir.path().c_str());
        // The inis folder exists from the start but no configuration file does, so
        // configFileWritten() stays false until something saves. The tests of Cancel depend on
        // that.
        makeDirectory(configDir.file("inis"));
        dialogsRegisterTemplates();
    }
    // The folder is given up here, while configDir still exists. As a member of the fixture it is
    // destroyed only after TearDown, so the configuration code is not left pointing at a folder
    // that is gone.
    void TearDown() override { configSetFolder(nullptr); }

    bool configFileWritten() const { return fs::exists(configFilePath()); }
    // The record as the file holds it now.
    ConfigRecord reread() const {
        // The live record is set aside and zeroed before loading, so a field missing from the file
        // comes back as zero instead of keeping the value in memory. Without that, a test could
        // not tell a stored value from one that merely stayed in Config. The live record is put
        // back at the end, so a test can go on checking it.
        ConfigRecord now = Config;
        std::memset(&Config, 0, sizeof Config);
        EXPECT_EQ(loadConfig(), 0);
        ConfigRecord stored = Config;
        Config = now;
        return stored;
    }

    TempDir configDir;
};

// A reference has to refer to something, so a missing control gives a static empty one after
// recording a failure. The failure is not fatal: the action that asked goes on running, and the
// test is reported as failed at its end.
UiControl& control(UiWindow dialog, int id) {
    UiControl* found = uiFindControl(dialog, id);
    if (!found) {
        ADD_FAILURE() << "no control " << id;
        static UiControl none;
        return none;
    }
    return *found;
}

// At least one dialog must have run before this is called, because back() on an empty list is
// undefined. It describes the latest run only, so a test reads it before starting another dialog.
const UiDialogRunRecord& lastRun() { return uiHeadlessDialogRuns().back(); }

// ---- Templates ----

struct TemplateCase {
    int resource;
    std::vector<int> ids;
};

class DialogTemplates : public DialogTest, public ::testing::WithParamInterface<TemplateCase> {};

// Answers 0 to each message and so handles nothing, which leaves closing the dialog to the script.
// The template can then be checked on its own, without the dialog's real procedure changing or
// needing anything.
int keepOpen(UiWindow, int, u32, s32) { return 0; }

TEST_P(DialogTemplates, HoldEveryControlTheProcedureUses) {
    const TemplateCase& c = GetParam();
    // Missing ids are gathered instead of checked one at a time, so a single failure names all the
    // controls a template lacks.
    std::vector<int> missing;
    uiHeadlessScriptDialog(c.resource, {uiActCall([&](UiWindow dialog) {
                                            for (int id : c.ids)
                                                if (!uiFindControl(dialog, id)) missing.push_back(id);
                                            // The 1 given here comes back from uiDialogBox and is
                                            // checked below. It proves that the action ran; if it
                                            // had not, the list of missing ids would be empty too
                                            // and the test would pass without having looked at
                                            // anything.
                                            uiEndDialog(dialog, 1);
                                        })});
    EXPECT_EQ(uiDialogBox(c.resource, nullptr, keepOpen), 1);
    EXPECT_TRUE(missing.empty()) << "missing " << ::testing::PrintToString(missing);
}

// The box of bit n has the id loggingIdFirstBit + n, so bit 5 is looked for at loggingIdFirstBit +
// 5. Bits in loggingBitsWithoutBox leave a gap in the ids and are skipped. The shifts use 1u
// because bit 31 would not fit a signed int.
std::vector<int> loggingIds() {
    std::vector<int> ids = {uiIdOk, loggingIdLog};
    for (int bit = 0; bit < 32; ++bit)
        if (!(loggingBitsWithoutBox & (1u << bit))) ids.push_back(loggingIdFirstBit + bit);
    return ids;
}

std::vector<int> configIds() {
    std::vector<int> ids = {uiIdOk,
                            uiIdCancel,
                            configIdBiosList,
                            configIdGraphicsLabel,
                            configIdSoundLabel,
                            configIdFirstPadLabel,
                            configIdSecondPadLabel,
                            configIdCdvdLabel,
                            configIdBiosLabel,
                            configIdSetBiosDir,
                            configIdSetPluginsDir};
    // The list and buttons of each plug-in slot come from the table configSlotControls, so the
    // template is held to the same table and a slot added there is checked without a change here.
    for (const ConfigSlotControls& slot : configSlotControls) {
        ids.push_back(slot.list);
        for (int button : slot.buttons) ids.push_back(button);
    }
    return ids;
}

INSTANTIATE_TEST_SUITE_P(
    Resources, DialogTemplates,
    ::testing::Values(
        TemplateCase{dialogResourceConfig, configIds()},
        TemplateCase{dialogResourceCpu,
                     {uiIdOk, uiIdCancel, cpuIdVendorLabel, cpuIdFamilyLabel, cpuIdSpeedLabel, cpuIdFeaturesLabel,
                      cpuIdVendor, cpuIdFamily, cpuIdSpeed, cpuIdFeatures, cpuIdInterpreter, cpuIdRecompiler,
                      cpuIdRecompilerVu}},
        TemplateCase{dialogResourceAdvanced,
                     {uiIdOk, uiIdCancel, advancedIdRegcache, advancedIdInterlaceHack, advancedIdSafeCounters,
                      advancedIdFastDvd, advancedIdFastIopClock, advancedIdPsxClk, advancedIdReset}},
        TemplateCase{dialogResourceLogging, loggingIds()},
        TemplateCase{dialogResourceMcd,
                     {uiIdOk, uiIdCancel, mcdIdCard1Edit, mcdIdCard2Edit, mcdIdCard1Select, mcdIdCard2Select,
                      mcdIdCard1Label, mcdIdCard2Label}},
        TemplateCase{dialogResourceArguments, {uiIdOk, uiIdCancel, argumentsIdEdit, argumentsIdPrompt, argumentsIdTip}},
        TemplateCase{dialogResourceAbout, {uiIdOk, aboutIdTitle, aboutIdCredits, aboutIdGreetings}},
        TemplateCase{dialogResourcePatches,
                     {patchBrowserNewButton, patchBrowserEditor, patchBrowserSaveButton, patchBrowserRefreshButton,
                      patchBrowserFileList, patchBrowserTitleList, patchBrowserSearchLabel, patchBrowserSearch,
                      patchBrowserExitButton}}));

// The main window's commands run these dialogs with their templates.
struct CommandCase {
    int command;
    int resource;
    // The title the dialog must show while it is open.
    const char* caption;
};

class DialogCommands : public DialogTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(DialogCommands, RunTheDialogWithItsTemplate) {
    const CommandCase& c = GetParam();
    std::string caption;
    uiHeadlessScriptDialog(c.resource, {uiActCall([&](UiWindow dialog) {
                                            // The title is read while the dialog is open and kept
                                            // in a string of the test, because the window is
                                            // closed by the next call.
                                            caption = uiCaption(dialog);
                                            uiEndDialog(dialog, 0);
                                        })});
    // The toolkit's list of runs may already hold entries, so the test compares its size before
    // and after the command instead of expecting one run. The size check is an ASSERT because the
    // lines below it read the last entry.
    std::size_t runs = uiHeadlessDialogRuns().size();
    // The window procedure is called directly with the message a menu click would send: the
    // command id and the click notification packed into one parameter. No message loop is needed,
    // and the call returns once the scripted dialog has closed.
    mainWndProc(mainWindow, uiMsgCommand, uiCommandParam(c.command, uiNotifyClicked), 0);
    ASSERT_EQ(uiHeadlessDialogRuns().size(), runs + 1);
    EXPECT_EQ(uiHeadlessDialogRuns().back().resource, c.resource);
    EXPECT_EQ(caption, c.caption);
}

INSTANTIATE_TEST_SUITE_P(Menu, DialogCommands,
                         ::testing::Values(CommandCase{mainCmdConfigure, dialogResourceConfig, "Configuration"},
                                           CommandCase{mainCmdCpu, dialogResourceCpu, "Cpu Config"},
                                           CommandCase{mainCmdAdvanced, dialogResourceAdvanced, "Advanced Options"},
                                           CommandCase{mainCmdLogging, dialogResourceLogging, "Logging"},
                                           CommandCase{mainCmdMemcards, dialogResourceMcd, "Memcard Manager"},
                                           CommandCase{mainCmdArguments, dialogResourceArguments, "Program arguments"},
                                           CommandCase{mainCmdAbout, dialogResourceAbout, "About"}));

// ---- The configuration dialog ----

struct ListState {
    // items and files run in parallel: files[i] is the file name stored as item data behind the
    // text items[i]. An entry without item data gets an empty string, which keeps the two the same
    // length.
    std::vector<std::string> items;
    std::vector<std::string> files;
    std::string selectedFile;  // empty without a selection
};

constexpr int allLists[] = {configIdBiosList, configIdGSList,   configIdPAD1List, configIdPAD2List, configIdSPU2List,
                            configIdCDVDList, configIdDEV9List, configIdUSBList,  configIdFWList};

// A BIOS image of the given size: RESET, ROMDIR and ROMVER ("Europe v01.70(27/02/2003) Console").
std::vector<u8> biosImage(std::size_t size) {
    // The image starts as zeros and receives a directory at 0x100 with entries of 16 bytes: the
    // name at offset 0 and the size at offset 12. The size asked for must be at least 0x206E, the
    // end of the version text, or the last copy would write past the vector; the tests use 0x4000
    // and more.
    std::vector<u8> image(size);
    struct Entry {
        const char* name;
        u32 size;
    };
    const Entry entries[] = {{"RESET", 0x2000}, {"ROMDIR", 0x60}, {"ROMVER", 14}};
    u8* table = image.data() + 0x100;
    for (const Entry& entry : entries) {
        std::memcpy(table, entry.name, std::strlen(entry.name));
        // memcpy puts the 32-bit size into the byte table without needing an aligned pointer. The
        // bytes between the name and the size stay zero, which also ends the name.
        std::memcpy(table + 12, &entry.size, 4);
        table += 16;
    }
    // The directory holds sizes and no offsets, so a file's place is the sum of the sizes before
    // it: 0x2000 for RESET plus 0x60 for ROMDIR gives 0x2060. Changing either size in the table
    // means moving this text as well.
    std::memcpy(image.data() + 0x2060, "0170EC20030227", 14);
    return image;
}
// The text the dialog is expected to build from the version string: 0170 gives v01.70, and
// 20030227 gives 27/02/2003. In the list the file name follows it in parentheses.
constexpr const char* biosDescription = "Europe v01.70(27/02/2003) Console";

class ConfigDialogTest : public DialogTest {
protected:
    void SetUp() override {
        // This has to come before the lines that follow it, because it zeroes the whole of Config,
        // including the two folders and Ps2Out set below.
        DialogTest::SetUp();
        // The fixture libraries find their log through this environment variable, so it must be
        // set before a dialog loads them. Each test has a log of its own, since logDir belongs to
        // the fixture object.
        setenv("KORIM_FIXTURE_LOG", logFile.c_str(), 1);
        pointAt(plugins, Config.PluginsDir);
        pointAt(bios, Config.BiosDir);
        Config.Ps2Out = 1;  // console lines are printed only then
        // Cleared so that a 1 seen later can only come from the dialog's OK.
        needsReset = 0;
    }
    void TearDown() override {
        // The variable would otherwise keep naming a file in a temporary folder that goes away
        // with this fixture.
        unsetenv("KORIM_FIXTURE_LOG");
        DialogTest::TearDown();
    }

    // Taking the array by reference keeps its size, so sizeof gives 256; with a plain char pointer
    // it would give the size of the pointer. The path ends with a slash, the form in which the
    // dialog keeps and shows its folders.
    static void pointAt(const TempDir& dir, char (&field)[256]) {
        std::snprintf(field, sizeof field, "%s/", dir.path().c_str());
    }
    // A null dir means the fixture's own plug-in folder; a default argument cannot name a member
    // of the object, hence the pointer. copy_file throws when the target exists, so a library can
    // be added to a folder only once.
    void addPlugin(const std::string& fixture, const TempDir* dir = nullptr) {
        fs::copy_file(fixturePlugin(fixture), (dir ? *dir : plugins).file(fixture));
    }
    void addBios(const std::string& name, std::size_t size) { writeFileBytes(bios.file(name), biosImage(size)); }

    // Runs the dialog with these actions and gives its result.
    int run(std::vector<UiAction> actions) {
        // The script has to be handed over before the dialog opens, because openConfigDialog
        // returns only when the dialog has ended. The actions run in the given order, and the last
        // one normally closes the dialog.
        uiHeadlessScriptDialog(dialogResourceConfig, std::move(actions));
        return openConfigDialog();
    }
    // An action that records the nine lists as they are now.
    UiAction capture(std::map<int, ListState>& lists) {
        // The action keeps a reference to the caller's map and runs later, inside run(), so the
        // map must outlive that call. Names are copied into strings, which lets tests examine them
        // after the dialog is gone. Capturing again into the same map replaces the earlier state.
        return uiActCall([&lists](UiWindow dialog) {
            for (int id : allLists) {
                const UiControl& list = control(dialog, id);
                ListState state;
                state.items = list.items;
                for (void* data : list.itemData) state.files.emplace_back(data ? static_cast<const char*>(data) : "");
                // A negative selection means that nothing is selected, and selectedFile then stays
                // empty. at() throws if the selection lies beyond the entries, instead of reading
                // outside the vector.
                if (list.selection >= 0) state.selectedFile = state.files.at(list.selection);
                lists[id] = state;
            }
        });
    }
    std::map<int, ListState> listsAfterInit() {
        std::map<int, ListState> lists;
        // Cancel ends the run, so a test can look at the filled lists without anything being
        // stored; the result 0 confirms that the dialog closed that way.
        EXPECT_EQ(run({capture(lists), uiActClick(uiIdCancel)}), 0);
        return lists;
    }
    // Gives the log lines that contain the word anywhere, in the order they were written. A log
    // that does not exist counts as no calls, which is what a test sees when no library was
    // loaded.
    std::vector<std::string> fixtureCalls(const char* word) const {
        std::vector<std::string> lines;
        std::string text = fs::exists(logFile) ? readFileText(logFile) : "";
        std::size_t start = 0;
        // Each turn takes the text up to the next newline and moves start just past it. Text after
        // the last newline is not returned, so only finished lines count.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            if (line.find(word) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    TempDir plugins, bios, logDir;
    // The initializer uses logDir, and members are set up in the order of their declaration, so
    // logFile has to stay below it.
    std::string logFile = logDir.file("calls.log");
    RecordingConsole console;
    RecordingMessages messages;
};

TEST_F(ConfigDialogTest, InitSetsTheTexts) {
    std::map<int, std::string> texts;
    std::string caption;
    run({uiActCall([&](UiWindow dialog) {
             caption = uiCaption(dialog);
             // 1056 to 1058 are the graphics slot's Configure, Test and About buttons; the slot
             // button tests below use the same numbers and see the calls they cause.
             for (int id : {configIdGraphicsLabel, configIdFirstPadLabel, configIdSecondPadLabel, configIdSoundLabel,
                            configIdCdvdLabel, configIdBiosLabel, configIdSetBiosDir, configIdSetPluginsDir, uiIdOk,
                            uiIdCancel, 1056, 1057, 1058, 1082, 1083, 1084})
                 texts[id] = uiGetText(dialog, id);
         }),
         uiActClick(uiIdCancel)});
    EXPECT_EQ(caption, "Configuration");
    const std::map<int, std::string> expected = {
        {configIdGraphicsLabel, "Graphics"},
        {configIdFirstPadLabel, "First Controller"},
        {configIdSecondPadLabel, "Second Controller"},
        {configIdSoundLabel, "Sound"},
        {configIdCdvdLabel, "Cdvdrom"},
        {configIdBiosLabel, "Bios"},
        {configIdSetBiosDir, "Set Bios Directory"},
        {configIdSetPluginsDir, "Set Plugins Directory"},
        {uiIdOk, "OK"},
        {uiIdCancel, "Cancel"},
        {1056, "Configure..."},
        {1057, "Test..."},
        {1058, "About..."},
        {1082, "Configure..."},
        {1083, "Test..."},
        {1084, "About..."},
    };
    // Comparing the maps whole makes a failure print the complete set of texts.
    EXPECT_EQ(texts, expected);
}

TEST_F(ConfigDialogTest, ListsEachLibraryInTheListsOfItsKind) {
    for (const char* fixture : {"fixture_gs.so", "fixture_pad1.so", "fixture_spu2.so", "fixture_cdvd.so",
                                "fixture_dev9.so", "fixture_usb.so", "fixture_fw.so"})
        addPlugin(fixture);
    std::map<int, ListState> lists = listsAfterInit();
    struct Expected {
        int list;
        const char* item;
        const char* file;
    };
    // The fixtures report version 0xABCD in their low bits: 171.205; the file name follows.
    const Expected expected[] = {
        {configIdGSList, "Korim fixture GS 171.205 (fixture_gs.so)", "fixture_gs.so"},
        {configIdPAD1List, "Korim fixture PAD1 171.205 (fixture_pad1.so)", "fixture_pad1.so"},  // PADquery 3: both pads
        {configIdPAD2List, "Korim fixture PAD1 171.205 (fixture_pad1.so)", "fixture_pad1.so"},
        {configIdSPU2List, "Korim fixture SPU2 171.205 (fixture_spu2.so)", "fixture_spu2.so"},
        {configIdCDVDList, "Korim fixture CDVD 171.205 (fixture_cdvd.so)", "fixture_cdvd.so"},
        {configIdDEV9List, "Korim fixture DEV9 171.205 (fixture_dev9.so)", "fixture_dev9.so"},
        {configIdUSBList, "Korim fixture USB 171.205 (fixture_usb.so)", "fixture_usb.so"},
        {configIdFWList, "Korim fixture FW 171.205 (fixture_fw.so)", "fixture_fw.so"},
    };
    // In the expected texts the version is split into two bytes printed in decimal: 0xAB is 171
    // and 0xCD is 205. The pad library appears twice among the eight rows, which is why eight
    // lists are filled from seven libraries.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.list);
        EXPECT_EQ(lists[e.list].items, std::vector<std::string>{e.item});
        EXPECT_EQ(lists[e.list].files, std::vector<std::string>{e.file});
        EXPECT_EQ(lists[e.list].selectedFile, e.file);  // the only item is selected
    }
    EXPECT_TRUE(lists[configIdBiosList].items.empty());
    // Each library was loaded for the look and unloaded again.
    EXPECT_EQ(fixtureCalls(" loaded").size(), 7u);
    // The leading space in the search for \" loaded\" above matters: \"loaded\" alone would also
    // match the \"unloaded\" lines and double the count.
    EXPECT_EQ(fixtureCalls("unloaded").size(), 7u);
}

TEST_F(ConfigDialogTest, LibraryOfTwoKindsIsListedForBoth) {
    addPlugin("fixture_multi.so");
    std::map<int, ListState> lists = listsAfterInit();
    EXPECT_EQ(lists[configIdGSList].items, std::vector<std::string>{"Korim fixture multi 1.2 (fixture_multi.so)"});
    EXPECT_EQ(lists[configIdSPU2List].items, std::vector<std::string>{"Korim fixture multi 3.4 (fixture_multi.so)"});
    // The library is asked for its version once for each kind it reports, with that kind's number
    // as the argument. That is how one file can appear as 1.2 in the graphics list and 3.4 in the
    // sound list.
    EXPECT_EQ(fixtureCalls("PS2EgetLibVersion2"),
              (std::vector<std::string>{"MULTI PS2EgetLibVersion2 1", "MULTI PS2EgetLibVersion2 4"}));
    for (int id : {configIdPAD1List, configIdPAD2List, configIdCDVDList, configIdDEV9List, configIdUSBList,
                   configIdFWList})
        EXPECT_TRUE(lists[id].items.empty()) << id;
}

TEST_F(ConfigDialogTest, UnusableLibrariesAreLeftOutAndTheDialogSaysWhy) {
    addPlugin("fixture_gs_oldversion.so");   // GS interface 5 instead of 6
    addPlugin("fixture_pad_norequired.so");  // a pad library without PADquery
    addPlugin("fixture_gs_noname.so");       // no PS2EgetLibName: the console says nothing
    writeFileText(plugins.file("broken.so"), "not a library");
    addPlugin("fixture_hello.so");           // no common exports: the console says nothing
    writeFileText(plugins.file("notes.txt"), "not searched");
    std::string leftOut;
    std::map<int, ListState> lists;
    run({capture(lists), uiActCall([&](UiWindow dialog) { leftOut = uiGetText(dialog, configIdLeftOut); }),
         uiActClick(uiIdCancel)});
    for (int id : allLists) EXPECT_TRUE(lists[id].items.empty()) << id;

    // One line each, in the order of the file names.
    EXPECT_EQ(leftOut.substr(0, leftOut.find("\r\n")), "broken.so: cannot be opened: " + plugins.file("broken.so") +
                                                          ": file too short");
    // Each search starts after the start of the line found before, so the test checks the order as
    // well as the presence. The step is one character and not the length of the line, because
    // neighbouring lines share a line break: the one that ends an entry also begins the next
    // pattern. A line not found leaves the position alone, so the later ones are still looked for.
    std::size_t at = 0;
    for (const char* line : {"\r\nfixture_gs_noname.so: does not export PS2EgetLibName\r\n",
                             "\r\nfixture_gs_oldversion.so: GS interface version 5, Korim needs 6\r\n",
                             "\r\nfixture_hello.so: does not export PS2EgetLibType\r\n",
                             "\r\nfixture_pad_norequired.so: a pad library without PADquery"}) {
        std::size_t found = leftOut.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in " << leftOut;
        if (found != std::string::npos) at = found + 1;
    }
    EXPECT_EQ(leftOut.find("notes"), std::string::npos);

    const std::string& out = console.output;
    EXPECT_NE(out.find("Plugin fixture_gs_oldversion.so: Version 5 != 6\n"), std::string::npos) << out;
    // The two numbers agree because this library is turned down for lacking PADquery and not for
    // its version; the console uses the same wording for both reasons.
    EXPECT_NE(out.find("Plugin fixture_pad_norequired.so: Version 2 != 2\n"), std::string::npos) << out;
    // The console line for a file that cannot be opened is the full path, a colon and an error
    // number. The test cuts out the text between the colon and the end of the line and asks only
    // that it is a number, leaving its value open.
    std::string brokenLine = std::string(Config.PluginsDir) + "broken.so: ";
    std::size_t broken = out.find(brokenLine);
    // An ASSERT, because the cut below computes positions from this one and would make no sense
    // with npos.
    ASSERT_NE(broken, std::string::npos) << out;
    std::size_t end = out.find('\n', broken);
    std::string code = out.substr(broken + brokenLine.size(), end - broken - brokenLine.size());
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(code.find_first_not_of("-0123456789"), std::string::npos) << code;
    EXPECT_EQ(out.find("noname"), std::string::npos);
    EXPECT_EQ(out.find("hello"), std::string::npos);
    EXPECT_EQ(out.find("notes"), std::string::npos);
}

TEST_F(ConfigDialogTest, ConfiguredNamesAreSelectedIgnoringCaseElseTheFirstItem) {
    addPlugin("fixture_gs.so");
    addPlugin("fixture_gs_minimal.so");
    addPlugin("fixture_spu2.so");
    addPlugin("fixture_spu2_minimal.so");
    addBios("first.bin", 0x4000);
    addBios("Second.BIN", 0x4000);
    std::snprintf(Config.GS, sizeof Config.GS, "FIXTURE_GS_MINIMAL.SO");
    std::snprintf(Config.Bios, sizeof Config.Bios, "second.bin");
    std::snprintf(Config.SPU2, sizeof Config.SPU2, "gone.so");
    std::map<int, ListState> lists = listsAfterInit();
    EXPECT_EQ(lists[configIdGSList].selectedFile, "fixture_gs_minimal.so");
    EXPECT_EQ(lists[configIdBiosList].selectedFile, "Second.BIN");
    // The configured name is not in the list, so the first entry must be selected. The count is
    // checked first because files[0] is read next, and two entries are needed for the choice to
    // mean anything.
    ASSERT_EQ(lists[configIdSPU2List].files.size(), 2u);
    EXPECT_EQ(lists[configIdSPU2List].selectedFile, lists[configIdSPU2List].files[0]);
}

// Entries of one name are told apart by their files; every list is in the
// order of its texts; the fields show the folders in use.
TEST_F(ConfigDialogTest, ListsAreSortedAndTellEntriesOfOneNameApart) {
    addPlugin("fixture_spu2.so");
    addPlugin("fixture_gs_minimal.so");
    addPlugin("fixture_gs.so");
    addPlugin("fixture_multi.so");
    addBios("zz.bin", 0x4000);
    addBios("AA.bin", 0x4000);
    std::map<int, ListState> lists;
    std::string pluginsFolder, biosFolder;
    run({capture(lists), uiActCall([&](UiWindow dialog) {
             pluginsFolder = uiGetText(dialog, configIdPluginsFolder);
             biosFolder = uiGetText(dialog, configIdBiosFolder);
         }),
         uiActClick(uiIdCancel)});
    EXPECT_EQ(lists[configIdGSList].items,
              (std::vector<std::string>{"Korim fixture GS 171.205 (fixture_gs.so)",
                                        "Korim fixture GS 171.205 (fixture_gs_minimal.so)",
                                        "Korim fixture multi 1.2 (fixture_multi.so)"}));
    EXPECT_EQ(lists[configIdGSList].files,
              (std::vector<std::string>{"fixture_gs.so", "fixture_gs_minimal.so", "fixture_multi.so"}));
    // Upper and lower case are treated alike in the order: \"multi\" comes before \"SPU2\",
    // although a plain byte comparison would put the capital S first. In the graphics list the
    // common text is followed by the file names, where the dot of fixture_gs.so sorts before the
    // underscore of fixture_gs_minimal.so.
    EXPECT_EQ(lists[configIdSPU2List].items,
              (std::vector<std::string>{"Korim fixture multi 3.4 (fixture_multi.so)",
                                        "Korim fixture SPU2 171.205 (fixture_spu2.so)"}));
    EXPECT_EQ(lists[configIdBiosList].files, (std::vector<std::string>{"AA.bin", "zz.bin"}));
    EXPECT_EQ(pluginsFolder, plugins.path() + "/");
    EXPECT_EQ(biosFolder, bios.path() + "/");
}

TEST_F(ConfigDialogTest, OffersBiosImagesUpToFourMegabytes) {
    // The limit itself is allowed: 4 * 1024 * 1024 is 4194304. Both images have the same contents
    // at the start, so only the one extra byte keeps the second out.
    addBios("exact.bin", 4194304);
    addBios("larger.bin", 4194305);
    writeFileText(bios.file("readme.txt"), "no BIOS");
    fs::create_directory(bios.file("folder"));
    std::map<int, ListState> lists = listsAfterInit();
    EXPECT_EQ(lists[configIdBiosList].items, std::vector<std::string>{std::string(biosDescription) + " (exact.bin)"});
    EXPECT_EQ(lists[configIdBiosList].files, std::vector<std::string>{"exact.bin"});
}

TEST_F(ConfigDialogTest, OkStoresTheSelectionsWritesTheFileAndAsksForAReset) {
    addPlugin("fixture_gs.so");
    addPlugin("fixture_gs_minimal.so");
    addPlugin("fixture_pad1.so");
    addBios("scph.bin", 0x4000);
    std::snprintf(Config.CDVD, sizeof Config.CDVD, "kept.so");  // no CDVD library listed
    // The position of the wanted entry is known only once the lists are filled, while the script
    // is built before the dialog opens. A select action written straight into the script would
    // therefore carry the -1. The script captures the lists, looks up the position, and then
    // builds and performs the select inside a later action.
    int minimal = -1;
    std::map<int, ListState> lists;
    EXPECT_EQ(run({capture(lists), uiActCall([&](UiWindow) {
                       const auto& files = lists[configIdGSList].files;
                       minimal = static_cast<int>(std::find(files.begin(), files.end(), "fixture_gs_minimal.so") -
                                                  files.begin());
                   }),
                   uiActCall([&](UiWindow dialog) { uiTestAct(dialog, uiActSelect(configIdGSList, minimal)); }),
                   uiActClick(uiIdOk)}),
              1);
    EXPECT_STREQ(Config.GS, "fixture_gs_minimal.so");
    EXPECT_STREQ(Config.PAD1, "fixture_pad1.so");
    EXPECT_STREQ(Config.PAD2, "fixture_pad1.so");
    EXPECT_STREQ(Config.Bios, "scph.bin");
    // A list without entries has no selection to store, so OK leaves the old name in place. The
    // same rule keeps SPU2 empty below. One pad library fills both pad fields, since it is the
    // only entry of both lists.
    EXPECT_STREQ(Config.CDVD, "kept.so");
    EXPECT_STREQ(Config.SPU2, "");
    EXPECT_EQ(needsReset, 1);
    ASSERT_TRUE(configFileWritten());
    // Config already holds the new names, so only a record read back from the file can show that
    // they were written.
    ConfigRecord stored = reread();
    EXPECT_STREQ(stored.GS, "fixture_gs_minimal.so");
    EXPECT_STREQ(stored.Bios, "scph.bin");
    EXPECT_STREQ(stored.CDVD, "kept.so");
}

TEST_F(ConfigDialogTest, CancelAndTheCloseBoxChangeNothing) {
    addPlugin("fixture_gs.so");
    // Both ways of leaving go through the same checks. As the first round changes nothing, the
    // second starts from the same state and needs no new setup.
    for (const UiAction& end : {uiActClick(uiIdCancel), uiActClose()}) {
        EXPECT_EQ(run({end}), 0);
        EXPECT_STREQ(Config.GS, "");
        EXPECT_EQ(needsReset, 0);
        EXPECT_FALSE(configFileWritten());
    }
}

TEST_F(ConfigDialogTest, AbandonedDialogCountsAsCancelled) {
    // No script is given, so the toolkit ends the dialog by itself and marks the run as abandoned.
    // openConfigDialog reports 0 for this, the same as for Cancel, so its caller has one case to
    // handle.
    EXPECT_EQ(openConfigDialog(), 0);
    EXPECT_TRUE(lastRun().abandoned);
    EXPECT_FALSE(configFileWritten());
}

TEST_F(ConfigDialogTest, SlotButtonsCallTheSelectedLibrarysExports) {
    addPlugin("fixture_multi.so");
    // The clicks go configure, about, test for each slot, which is not the order of the ids. The
    // log must follow the clicks, so a button wired to a neighbour's export would show up. 1056 to
    // 1058 belong to graphics and 1059 to 1061 to sound.
    EXPECT_EQ(run({uiActClick(1056), uiActClick(1058), uiActClick(1057), uiActClick(1059), uiActClick(1061),
                   uiActClick(1060), uiActClick(uiIdCancel)}),
              0);
    EXPECT_EQ(fixtureCalls("MULTI G").size() + fixtureCalls("MULTI S").size(), 6u);
    std::vector<std::string> calls;
    // Filling the lists also makes the library log its PS2E calls. They are dropped here, so that
    // only the calls caused by the buttons are compared.
    for (const std::string& line : fixtureCalls("MULTI"))
        if (line.find("PS2E") == std::string::npos) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"MULTI GSconfigure", "MULTI GSabout", "MULTI GStest",
                                                "MULTI SPU2configure", "MULTI SPU2about", "MULTI SPU2test"}));
    // GStest answers -1, SPU2test 0.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"This plugin reports that should not work correctly",
                                                        "This plugin reports that should work correctly"}));
}

TEST_F(ConfigDialogTest, PadButtonsCallThePadExportsAndMissingExportsAreSkipped) {
    addPlugin("fixture_pad1.so");
    addPlugin("fixture_gs_minimal.so");  // no configure, test or about export
    EXPECT_EQ(run({uiActClick(1071), uiActClick(1068), uiActClick(1056), uiActClick(1057), uiActClick(uiIdCancel)}),
              0);
    // The pad library stands in both pad lists, yet each export is called once, since one click
    // reaches one slot. The pad's test message comes first in the list below because 1068 is
    // clicked before the graphics test 1057.
    EXPECT_EQ(fixtureCalls("PAD1 PADconfigure").size(), 1u);
    EXPECT_EQ(fixtureCalls("PAD1 PADtest").size(), 1u);
    EXPECT_TRUE(fixtureCalls("GSconfigure").empty());
    // The pad's test answers 0; the missing GS test counts as working.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"This plugin reports that should work correctly",
                                                        "This plugin reports that should work correctly"}));
}

TEST_F(ConfigDialogTest, ButtonsOfAnEmptyListDoNothing) {
    // With no library selected there is nothing to call, and no message appears either. This
    // differs from a selected library that lacks a test export, which is reported as working.
    EXPECT_EQ(run({uiActClick(1062), uiActClick(1063), uiActClick(1064), uiActClick(uiIdCancel)}), 0);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(ConfigDialogTest, SetPluginsDirectoryRefillsTheListsAndCancelUndoesIt) {
    addPlugin("fixture_gs.so");
    TempDir other;
    addPlugin("fixture_spu2.so", &other);
    // A copy of the text, not a pointer into Config, because the comparison after the run must be
    // with the folder as it was before.
    const std::string opened = Config.PluginsDir;
    uiHeadlessAnswerFileDialog(other.path());
    std::map<int, ListState> before, after;
    std::string shown;
    EXPECT_EQ(run({capture(before), uiActClick(configIdSetPluginsDir), capture(after),
                   uiActCall([&](UiWindow dialog) { shown = uiGetText(dialog, configIdPluginsFolder); }),
                   uiActClick(uiIdCancel)}),
              0);
    // The answer had no slash at its end and the dialog added one. The new folder shows in the
    // field and fills the lists at once, but it reaches Config only through OK, so Cancel leaves
    // the old folder there.
    EXPECT_EQ(shown, other.path() + "/");
    EXPECT_EQ(std::string(Config.PluginsDir), opened);
    EXPECT_EQ(before[configIdGSList].files, std::vector<std::string>{"fixture_gs.so"});
    EXPECT_TRUE(before[configIdSPU2List].files.empty());
    EXPECT_TRUE(after[configIdGSList].files.empty());
    EXPECT_EQ(after[configIdSPU2List].files, std::vector<std::string>{"fixture_spu2.so"});
    ASSERT_FALSE(uiHeadlessFileDialogs().empty());
    // Kind 2 is what the toolkit records for the folder browser; the memory card test sees 0 for
    // its file picker.
    EXPECT_EQ(uiHeadlessFileDialogs().back().kind, 2);
    EXPECT_EQ(uiHeadlessFileDialogs().back().title, "Select Plugins Directory");
    EXPECT_FALSE(configFileWritten());
}

TEST_F(ConfigDialogTest, SetBiosDirectoryRefillsTheBiosList) {
    TempDir other;
    writeFileBytes(other.file("new.bin"), biosImage(0x4000));
    // This answer already ends with a slash, and the stored folder must not get a second one.
    uiHeadlessAnswerFileDialog(other.path() + "/");
    std::map<int, ListState> after;
    EXPECT_EQ(run({uiActClick(configIdSetBiosDir), capture(after), uiActClick(uiIdOk)}), 1);
    EXPECT_EQ(std::string(Config.BiosDir), other.path() + "/");
    EXPECT_EQ(after[configIdBiosList].files, std::vector<std::string>{"new.bin"});
    // No BIOS was configured, so the only image in the new folder became the selection, and OK
    // stored it together with the folder.
    EXPECT_STREQ(Config.Bios, "new.bin");
    EXPECT_EQ(uiHeadlessFileDialogs().back().title, "Select Bios Directory");
    EXPECT_EQ(std::string(reread().BiosDir), other.path() + "/");
}

TEST_F(ConfigDialogTest, CancelledFolderBrowserChangesNothing) {
    addPlugin("fixture_gs.so");
    std::string folder = Config.PluginsDir;
    // The refusal has to be set up before the run, because the click on the button opens the
    // browser and takes the answer straight away.
    uiHeadlessCancelFileDialog();
    std::map<int, ListState> after;
    run({uiActClick(configIdSetPluginsDir), capture(after), uiActClick(uiIdCancel)});
    EXPECT_EQ(std::string(Config.PluginsDir), folder);
    EXPECT_EQ(after[configIdGSList].files, std::vector<std::string>{"fixture_gs.so"});
}

TEST_F(ConfigDialogTest, BrowseForFolderEndsThePathWithASeparator) {
    const std::string fits = "/" + std::string(253, 'f');   // 255 characters with its separator
    const std::string tooLong = "/" + std::string(254, 'f');  // the separator does not fit
    struct Case {
        bool answer;
        std::string path;
        int result;
        std::string out;  // a path too long comes back for the message
    };
    // The buffer holds 256 characters including the terminator. The longest path that fits has 1 +
    // 253 = 254 characters: the separator makes 255 and the terminator 256. With 255 characters
    // there is no room for the separator, and the result is -1. The last path has 301 characters
    // and comes back cut to 255.
    const Case cases[] = {
        {true, "/some/folder", 0, "/some/folder/"},
        {true, "/some/folder/", 0, "/some/folder/"},
        {false, "", -1, ""},
        {true, fits, 0, fits + "/"},
        {true, tooLong, -1, tooLong},
        {true, "/" + std::string(300, 'f'), -1, "/" + std::string(254, 'f')},
    };
    for (const Case& c : cases) {
        // The buffer starts with other text so that the cancelled case shows it being emptied;
        // with an empty start, a function that never touched it would pass as well.
        char out[256] = "unchanged";
        if (c.answer)
            uiHeadlessAnswerFileDialog(c.path);
        else
            uiHeadlessCancelFileDialog();
        EXPECT_EQ(browseForFolder(nullptr, "Title", out), c.result) << c.path;
        EXPECT_EQ(std::string(out), c.out) << c.path;
    }
}

TEST_F(ConfigDialogTest, AFolderWithAPathTooLongIsRefusedWithAMessage) {
    addPlugin("fixture_gs.so");
    const std::string opened = Config.PluginsDir;
    uiHeadlessAnswerFileDialog("/" + std::string(300, 'f'));
    std::map<int, ListState> after;
    // The dialog is closed with OK, not Cancel, so it is the refusal itself that keeps the old
    // folder; Cancel would have kept it in either case.
    run({uiActClick(configIdSetPluginsDir), capture(after), uiActClick(uiIdOk)});
    EXPECT_EQ(std::string(Config.PluginsDir), opened);
    EXPECT_EQ(after[configIdGSList].files, std::vector<std::string>{"fixture_gs.so"});
    ASSERT_EQ(messages.texts.size(), 1u);
    // The 254 in the message counts the path without its final separator; separator and terminator
    // take the other two places of the 256.
    EXPECT_NE(messages.texts[0].find("is too long: at most 254 characters fit"), std::string::npos)
        << messages.texts[0];
}

// ---- CPU ----

// The back ends' life cycle, recorded by the stand-ins the CPU tests install.
std::string backendCalls;

class CpuDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The back-end tables, the active pointers and the processor data are globals, so they are
        // saved whole before anything is replaced, and TearDown puts them back. The tables are
        // copied by value; the active pointers refer to the global tables, whose addresses stay
        // the same.
        savedInterp = eeInterpBackend;
        savedRec = eeRecBackend;
        savedActive = cpuBackendActive;
        backendCalls.clear();
        eeInterpBackend.init = [] { backendCalls += "interp.init "; return 0; };
        eeInterpBackend.reset = [] { backendCalls += "interp.reset "; };
        eeInterpBackend.shutdown = [] { backendCalls += "interp.shutdown "; };
        eeRecBackend.init = [] { backendCalls += "rec.init "; return 0; };
        eeRecBackend.reset = [] { backendCalls += "rec.reset "; };
        eeRecBackend.shutdown = [] { backendCalls += "rec.shutdown "; };
        // The IOP follows the EE onto its recompiler, which is not here.
        savedIopRec = iopRecOps;
        savedIopActive = iopCpuOpsActive;
        iopRecOps.init = [] { return 0; };
        savedInfo = x86CpuInfo;
        // The processor is described entirely by the test, so results do not depend on the machine
        // that runs it. Flags not set below are zero; a test of a weaker processor only has to
        // clear the ones it means to lack.
        std::memset(&x86CpuInfo, 0, sizeof x86CpuInfo);
        std::strcpy(x86CpuInfo.x86Vendor, "GenuineIntel");
        std::strcpy(x86CpuInfo.x86Family, "Intel Pentium 4");
        x86CpuInfo.cpuSpeed = 2394;
        x86CpuInfo.hasMultimediaExtensions = 1;
        x86CpuInfo.hasStreamingSIMDExtensions = 1;
        x86CpuInfo.hasStreamingSIMD2Extensions = 1;
    }
    void TearDown() override {
        eeInterpBackend = savedInterp;
        eeRecBackend = savedRec;
        cpuBackendActive = savedActive;
        iopRecOps = savedIopRec;
        iopCpuOpsActive = savedIopActive;
        x86CpuInfo = savedInfo;
        DialogTest::TearDown();
    }
    int run(std::vector<UiAction> actions) {
        uiHeadlessScriptDialog(dialogResourceCpu, std::move(actions));
        // The dialog is opened with its procedure directly, without the main window. The result is
        // what the procedure passes when it closes: 1 for OK and 0 for Cancel here.
        return uiDialogBox(dialogResourceCpu, nullptr, cpuDlgProc);
    }
    // Gives the id of the first button found checked in the order listed, or 0 if none is. It does
    // not notice a second checked button.
    int checkedRadio(UiWindow dialog) {
        for (int id : {cpuIdInterpreter, cpuIdRecompiler, cpuIdRecompilerVu})
            if (uiIsChecked(dialog, id)) return id;
        return 0;
    }

    cpuBackend savedInterp{}, savedRec{}, *savedActive = nullptr;
    iopCpuOps savedIopRec{}, *savedIopActive = nullptr;
    X86CpuInfo savedInfo{};
};

TEST_F(CpuDialogTest, ShowsTheHostProcessor) {
    std::map<int, std::string> texts;
    std::string caption;
    run({uiActCall([&](UiWindow dialog) {
             caption = uiCaption(dialog);
             for (int id : {cpuIdVendor, cpuIdFamily, cpuIdSpeed, cpuIdFeatures, cpuIdInterpreter, cpuIdRecompiler,
                            cpuIdRecompilerVu})
                 texts[id] = uiGetText(dialog, id);
         }),
         uiActClick(uiIdCancel)});
    EXPECT_EQ(caption, "Cpu Config");
    EXPECT_EQ(texts[cpuIdVendor], "GenuineIntel");
    EXPECT_EQ(texts[cpuIdFamily], "Intel Pentium 4");
    EXPECT_EQ(texts[cpuIdSpeed], "2394 MHZ");
    EXPECT_EQ(texts[cpuIdFeatures], "MMX,SSE,SSE2");
    EXPECT_EQ(texts[cpuIdInterpreter], "Interpreter -The slowest but the most compatible cpu core");
    EXPECT_EQ(texts[cpuIdRecompiler], "Recompiler - Much faster than Intepreter(Needs MMX)");
    EXPECT_EQ(texts[cpuIdRecompilerVu], "Recompiler+VuRecs - The fastest setting (Needs SSE,SSE2)");
}

struct FeatureCase {
    // The first six fields are the flags in the order in which their names appear in the text.
    u32 mmx, sse, sse2, now, nowPlus, x64;
    const char* text;
};

class CpuFeatures : public CpuDialogTest, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(CpuFeatures, ListTheFlagsInOrder) {
    const FeatureCase& c = GetParam();
    x86CpuInfo.hasMultimediaExtensions = c.mmx;
    x86CpuInfo.hasStreamingSIMDExtensions = c.sse;
    x86CpuInfo.hasStreamingSIMD2Extensions = c.sse2;
    x86CpuInfo.has3DNOWInstructionExtensions = c.now;
    x86CpuInfo.has3DNOWInstructionExtensionsExt = c.nowPlus;
    x86CpuInfo.hasAMD64BitArchitecture = c.x64;
    x86CpuInfo.hasIntel64BitArchitecture = 1;  // not the flag the text shows
    std::string text;
    run({uiActCall([&](UiWindow dialog) { text = uiGetText(dialog, cpuIdFeatures); }), uiActClick(uiIdCancel)});
    EXPECT_EQ(text, c.text);
}

// Each name after MMX brings its own comma, so a processor with SSE but no MMX gives \",SSE,SSE2\"
// with a comma in front. The test holds the text to exactly that form.
INSTANTIATE_TEST_SUITE_P(Flags, CpuFeatures,
                         ::testing::Values(FeatureCase{1, 1, 1, 1, 1, 1, "MMX,SSE,SSE2,3DNOW,3DNOW+,x86-64"},
                                           FeatureCase{1, 0, 0, 0, 0, 0, "MMX"},
                                           FeatureCase{0, 1, 1, 0, 0, 0, ",SSE,SSE2"},
                                           FeatureCase{1, 0, 0, 1, 0, 1, "MMX,3DNOW,x86-64"},
                                           FeatureCase{0, 0, 0, 0, 0, 0, ""}));

struct RadioCase {
    // Vurec works the opposite way from what one might expect: 0 turns the VU recompilers on and
    // any other value, such as the 7 below, turns them off. Cpu decides first; with 1 the
    // interpreter is checked whatever Vurec holds.
    u32 cpu, vurec;
    int checked;
};

class CpuRadios : public CpuDialogTest, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(CpuRadios, CheckTheCurrentSetting) {
    Config.Cpu = GetParam().cpu;
    Config.Vurec = GetParam().vurec;
    int checked = 0;
    run({uiActCall([&](UiWindow dialog) { checked = checkedRadio(dialog); }), uiActClick(uiIdCancel)});
    EXPECT_EQ(checked, GetParam().checked);
}

INSTANTIATE_TEST_SUITE_P(Settings, CpuRadios,
                         ::testing::Values(RadioCase{0, 0, cpuIdRecompilerVu}, RadioCase{0, 1, cpuIdRecompiler},
                                           RadioCase{0, 7, cpuIdRecompiler}, RadioCase{1, 0, cpuIdInterpreter},
                                           RadioCase{1, 1, cpuIdInterpreter}));

TEST_F(CpuDialogTest, HostWithoutSseLosesTheVuRecompilersAtOnce) {
    x86CpuInfo.hasStreamingSIMDExtensions = 0;
    x86CpuInfo.hasStreamingSIMD2Extensions = 0;
    Config.Cpu = 0;
    Config.Vurec = 0;
    // Each variable starts with the opposite of what is expected, so the checks fail if the action
    // that reads the controls never runs.
    bool vuEnabled = true, recEnabled = false;
    int checked = 0;
    EXPECT_EQ(run({uiActCall([&](UiWindow dialog) {
                       vuEnabled = uiIsEnabled(dialog, cpuIdRecompilerVu);
                       recEnabled = uiIsEnabled(dialog, cpuIdRecompiler);
                       checked = checkedRadio(dialog);
                   }),
                   uiActClick(uiIdCancel)}),
              0);
    EXPECT_FALSE(vuEnabled);
    EXPECT_TRUE(recEnabled);
    EXPECT_EQ(checked, cpuIdRecompiler);
    EXPECT_EQ(Config.Vurec, 1u);  // stays after Cancel, not written
    EXPECT_EQ(Config.Cpu, 0u);
    EXPECT_FALSE(configFileWritten());
    // The setting is corrected while the dialog opens, but no back end is restarted for it,
    // because the program stays on the recompiler.
    EXPECT_EQ(backendCalls, "");
}

TEST_F(CpuDialogTest, HostWithoutMmxLosesTheRecompiler) {
    x86CpuInfo.hasMultimediaExtensions = 0;
    // Without MMX neither recompiler choice can be used, so opening the dialog changes Cpu to 1
    // even though the run ends with Cancel. The SSE flags from SetUp are still set, which shows
    // that the missing MMX alone is enough.
    Config.Cpu = 0;
    Config.Vurec = 1;
    bool recEnabled = true;
    int checked = 0;
    run({uiActCall([&](UiWindow dialog) {
             recEnabled = uiIsEnabled(dialog, cpuIdRecompiler);
             checked = checkedRadio(dialog);
         }),
         uiActClick(uiIdCancel)});
    EXPECT_FALSE(recEnabled);
    EXPECT_EQ(checked, cpuIdInterpreter);
    EXPECT_EQ(Config.Cpu, 1u);
}

struct ChoiceCase {
    u32 cpu, vurec;  // before
    // The radio button to click before OK.
    int choose;
    u32 newCpu, newVurec;
    const char* calls;  // the back ends' life cycle during OK
    bool interpreterActive;
};

class CpuChoices : public CpuDialogTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CpuChoices, OkSwitchesBackEndsOnlyWhenCpuChanges) {
    const ChoiceCase& c = GetParam();
    Config.Cpu = c.cpu;
    Config.Vurec = c.vurec;
    // The active back end is made to match the setting first, as it would be in a running program.
    // Only then does the list of calls show what the dialog itself changed.
    cpuBackendActive = c.cpu ? &eeInterpBackend : &eeRecBackend;
    EXPECT_EQ(run({uiActClick(c.choose), uiActClick(uiIdOk)}), 1);
    EXPECT_EQ(Config.Cpu, c.newCpu);
    EXPECT_EQ(Config.Vurec, c.newVurec);
    EXPECT_EQ(backendCalls, c.calls);
    EXPECT_EQ(cpuBackendActive, c.interpreterActive ? &eeInterpBackend : &eeRecBackend);
    // Both values are read back from the file too, including in the cases where no back end was
    // switched.
    ConfigRecord stored = reread();
    EXPECT_EQ(stored.Cpu, c.newCpu);
    EXPECT_EQ(stored.Vurec, c.newVurec);
}

// The old back end is shut down before the new one is started and reset. A change between the two
// recompiler choices alters Vurec alone, so no calls are expected. Choosing the interpreter sets
// Cpu to 1 and leaves Vurec as it was, so going back to a recompiler is a matter of the next
// choice.
INSTANTIATE_TEST_SUITE_P(
    Choices, CpuChoices,
    ::testing::Values(
        ChoiceCase{0, 1, cpuIdInterpreter, 1, 1, "rec.shutdown interp.init interp.reset ", true},
        ChoiceCase{0, 0, cpuIdInterpreter, 1, 0, "rec.shutdown interp.init interp.reset ", true},
        ChoiceCase{1, 1, cpuIdRecompiler, 0, 1, "interp.shutdown rec.init rec.reset ", false},
        ChoiceCase{1, 1, cpuIdRecompilerVu, 0, 0, "interp.shutdown rec.init rec.reset ", false},
        ChoiceCase{0, 1, cpuIdRecompilerVu, 0, 0, "", false}, ChoiceCase{0, 0, cpuIdRecompiler, 0, 1, "", false},
        ChoiceCase{1, 0, cpuIdInterpreter, 1, 0, "", true}));

// Choosing a recompiler that cannot start (EE or IOP) keeps the program
// running on that processor's interpreter; the user is told, and the file
// keeps the interpreter so that the next start does not fail the same way.
TEST_F(CpuDialogTest, ARecompilerThatCannotStartFallsBackAndTheChoiceIsSaved) {
    struct Case {
        const char* failing;
        bool eeRecompilerWorks, iopRecompilerWorks;
        bool eeOnInterpreter;
    };
    // In the first case the EE falls back and the IOP goes with it, although its own recompiler
    // would start. In the second the EE stays on its recompiler and only the IOP runs on its
    // interpreter. In both, Cpu ends as 1, in memory and in the file.
    const Case cases[] = {
        {"EE", false, true, true},
        {"IOP", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // The starting state is set in each round, because the run before may have changed the
        // setting and both active pointers.
        Config.Cpu = 1;
        Config.Vurec = 1;
        cpuBackendActive = &eeInterpBackend;
        iopCpuOpsActive = &iopIntOps;
        // The plus turns each lambda into a plain function pointer. The two lambdas have different
        // types, so the conditional would not compile without it.
        eeRecBackend.init = c.eeRecompilerWorks ? +[] { return 0; } : +[] { return -1; };
        iopRecOps.init = c.iopRecompilerWorks ? +[] { return 0; } : +[] { return -1; };
        // A new recorder for each case, so that the count of one message below belongs to this run
        // alone.
        RecordingMessages messages;
        EXPECT_EQ(run({uiActClick(cpuIdRecompiler), uiActClick(uiIdOk)}), 1);
        EXPECT_EQ(cpuBackendActive, c.eeOnInterpreter ? &eeInterpBackend : &eeRecBackend);
        // After the EE's fallback the setting names the interpreters: the IOP follows it.
        EXPECT_EQ(iopCpuOpsActive, &iopIntOps);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find("switching to Interpreter"), std::string::npos) << messages.texts[0];
        EXPECT_NE(messages.texts[0].find("has been saved"), std::string::npos) << messages.texts[0];
        EXPECT_EQ(Config.Cpu, 1u);
        EXPECT_EQ(reread().Cpu, 1u);
    }
}

TEST_F(CpuDialogTest, CancelKeepsTheSetting) {
    Config.Cpu = 1;
    Config.Vurec = 1;
    // The click changes only the radio buttons; the setting and the back ends are touched by OK.
    EXPECT_EQ(run({uiActClick(cpuIdRecompilerVu), uiActClick(uiIdCancel)}), 0);
    EXPECT_EQ(Config.Cpu, 1u);
    EXPECT_EQ(Config.Vurec, 1u);
    EXPECT_EQ(backendCalls, "");
    EXPECT_FALSE(configFileWritten());
}

// ---- Advanced ----

class AdvancedDialogTest : public DialogTest {
protected:
    int run(std::vector<UiAction> actions) {
        uiHeadlessScriptDialog(dialogResourceAdvanced, std::move(actions));
        return uiDialogBox(dialogResourceAdvanced, nullptr, advancedDlgProc);
    }
    // What the dialog displays at one moment. The order of the fields matters, because look()
    // fills them by position.
    struct Shown {
        bool regcache, interlace, safe, fastDvd, fastClock;
        std::string clock;
    };
    UiAction look(Shown& shown) {
        // The action keeps a reference and writes to it during the run, so the Shown object must
        // outlive run(). Several looks in one script need an object each, or the last would
        // overwrite the others.
        return uiActCall([&shown](UiWindow dialog) {
            shown = {uiIsChecked(dialog, advancedIdRegcache),     uiIsChecked(dialog, advancedIdInterlaceHack),
                     uiIsChecked(dialog, advancedIdSafeCounters), uiIsChecked(dialog, advancedIdFastDvd),
                     uiIsChecked(dialog, advancedIdFastIopClock), uiGetText(dialog, advancedIdPsxClk)};
        });
    }
};

TEST_F(AdvancedDialogTest, InitShowsTheSettings) {
    Config.Regcache = 1;
    // 5 instead of 1 shows that any value other than zero checks the box.
    Config.SafeCnts = 5;
    Config.PsxClk = 86864000;
    Shown shown{};
    run({look(shown), uiActClick(uiIdCancel)});
    EXPECT_TRUE(shown.regcache);
    EXPECT_FALSE(shown.interlace);
    EXPECT_TRUE(shown.safe);
    EXPECT_FALSE(shown.fastDvd);
    EXPECT_TRUE(shown.fastClock);
    EXPECT_EQ(shown.clock, "86864000");

    // The second half starts from an empty record and sets the opposite pattern, so each box is
    // seen both checked and unchecked. A box that never changed would fail in one half.
    Config = {};
    Config.InterlaceHack = 1;
    Config.FastDVD = 1;
    Config.PsxClk = 36864000;
    run({look(shown), uiActClick(uiIdCancel)});
    EXPECT_FALSE(shown.regcache);
    EXPECT_TRUE(shown.interlace);
    EXPECT_FALSE(shown.safe);
    EXPECT_TRUE(shown.fastDvd);
    EXPECT_FALSE(shown.fastClock);
    EXPECT_EQ(shown.clock, "36864000");
}

TEST_F(AdvancedDialogTest, OkStoresTheBoxesAndTheClock) {
    Config.PsxClk = 36864000;
    // This one box starts checked and the other three unchecked, so clicking all four shows that
    // OK stores both a clearing and a setting. The clock is typed in hexadecimal: 0x52D7080 is
    // 86864000.
    Config.Regcache = 1;
    Shown typed{};
    EXPECT_EQ(run({uiActClick(advancedIdRegcache), uiActClick(advancedIdInterlaceHack),
                   uiActClick(advancedIdSafeCounters), uiActClick(advancedIdFastDvd),
                   uiActType(advancedIdPsxClk, "0x52D7080"), look(typed), uiActClick(uiIdOk)}),
              1);
    EXPECT_TRUE(typed.fastClock);  // the typed value is the fast clock
    EXPECT_EQ(Config.Regcache, 0u);
    EXPECT_EQ(Config.InterlaceHack, 1u);
    EXPECT_EQ(Config.SafeCnts, 1u);
    EXPECT_EQ(Config.FastDVD, 1u);
    EXPECT_EQ(Config.PsxClk, 86864000u);
    ConfigRecord stored = reread();
    EXPECT_EQ(stored.PsxClk, 86864000u);
    EXPECT_EQ(stored.InterlaceHack, 1u);
}

TEST_F(AdvancedDialogTest, FastClockBoxAndClockFieldFollowEachOther) {
    Config.PsxClk = 36864000;
    // One snapshot for each step. The box writes the clock: checked gives 86864000, unchecked
    // 36864000. The field drives the box in return, and only the exact value counts, so 86864001
    // unchecks it again.
    Shown checked{}, unchecked{}, typedFast{}, typedOther{};
    run({uiActClick(advancedIdFastIopClock), look(checked), uiActClick(advancedIdFastIopClock), look(unchecked),
         uiActType(advancedIdPsxClk, "86864000"), look(typedFast), uiActType(advancedIdPsxClk, "86864001"),
         look(typedOther), uiActClick(uiIdCancel)});
    EXPECT_TRUE(checked.fastClock);
    EXPECT_EQ(checked.clock, "86864000");
    EXPECT_FALSE(unchecked.fastClock);
    EXPECT_EQ(unchecked.clock, "36864000");
    EXPECT_TRUE(typedFast.fastClock);
    EXPECT_FALSE(typedOther.fastClock);
    EXPECT_EQ(Config.PsxClk, 36864000u);  // Cancel
}

TEST_F(AdvancedDialogTest, ResetClearsTheDialogButNotTheSettings) {
    // All settings start switched on, so the cleared dialog and the untouched record can be told
    // apart after Cancel.
    Config.Regcache = Config.InterlaceHack = Config.SafeCnts = Config.FastDVD = 1;
    Config.PsxClk = 86864000;
    Shown shown{};
    EXPECT_EQ(run({uiActClick(advancedIdReset), look(shown), uiActClick(uiIdCancel)}), 0);
    EXPECT_FALSE(shown.regcache || shown.interlace || shown.safe || shown.fastDvd || shown.fastClock);
    EXPECT_EQ(shown.clock, "36864000");
    EXPECT_EQ(Config.Regcache, 1u);
    EXPECT_EQ(Config.PsxClk, 86864000u);
    EXPECT_FALSE(configFileWritten());
}

struct ClockCase {
    const char* text;
    // The number read from the text before any limit is applied; stored is what remains after OK
    // has applied them.
    s32 parsed;
    u32 stored;  // PsxClk after OK
};

class AdvancedClock : public AdvancedDialogTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(AdvancedClock, TextIsASignedNumberInAutomaticBase) {
    const ClockCase& c = GetParam();
    // The parser is tested alone first, then the same text goes through the dialog. Examples from
    // the cases below: \"017\" is octal, 8 + 7 = 15; \" 42xyz\" skips the space and stops at the
    // x, giving 42; \"99999999999\" is held at 2147483647, the largest 32-bit signed value, and is
    // then replaced as too large.
    EXPECT_EQ(advancedParseClock(c.text), c.parsed);
    // A start value that no case expects, so an OK that stored nothing would be noticed.
    Config.PsxClk = 1234;
    EXPECT_EQ(run({uiActType(advancedIdPsxClk, c.text), uiActClick(uiIdOk)}), 1);
    EXPECT_EQ(Config.PsxClk, c.stored);
}

// A clock the IOP timing cannot use (0, negative, beyond the EE clock) is stored as the normal clock.
INSTANTIATE_TEST_SUITE_P(Texts, AdvancedClock,
                         ::testing::Values(ClockCase{"0x52D7080", 86864000, 86864000},
                                           ClockCase{"36864000", 36864000, 36864000}, ClockCase{"017", 15, 15},
                                           ClockCase{" 42xyz", 42, 42}, ClockCase{"294912000", 294912000, 294912000},
                                           ClockCase{"294912001", 294912001, 36864000},
                                           ClockCase{"", 0, 36864000}, ClockCase{"fast", 0, 36864000},
                                           ClockCase{"0", 0, 36864000}, ClockCase{"-5", -5, 36864000},
                                           ClockCase{"99999999999", 2147483647, 36864000}));

// ---- Logging ----

class LoggingDialogTest : public DialogTest {
protected:
    int run(std::vector<UiAction> actions) {
        uiHeadlessScriptDialog(dialogResourceLogging, std::move(actions));
        return uiDialogBox(dialogResourceLogging, nullptr, loggingDlgProc);
    }
};

TEST_F(LoggingDialogTest, BoxesShowTheMaskAndOkRebuildsIt) {
    // 0xA0100005 sets bits 0, 2, 20, 29 and 31, which all have boxes. Bits 17 and 28 are added to
    // show that bits without a box do not appear in the dialog.
    varLog = 0xA0100005u | (1u << 28) | (1u << 17);
    Log = 1;
    u32 shownMask = 0;
    bool logShown = false;
    EXPECT_EQ(run({uiActCall([&](UiWindow dialog) {
                       // All 32 ids are asked for, including those with no box; these count as
                       // unchecked, so the mask that comes out holds only bits the user can see.
                       for (int bit = 0; bit < 32; ++bit)
                           if (uiIsChecked(dialog, loggingIdFirstBit + bit)) shownMask |= 1u << bit;
                       logShown = uiIsChecked(dialog, loggingIdLog);
                   }),
                   uiActClick(loggingIdFirstBit + 2), uiActClick(loggingIdFirstBit + 26), uiActClick(loggingIdLog),
                   uiActClick(uiIdOk)}),
              1);
    EXPECT_EQ(shownMask, 0xA0100005u);  // bits 17 and 28 have no box
    EXPECT_TRUE(logShown);
    // The click on bit 2 takes 4 away and the click on bit 26 adds 0x04000000, which turns
    // 0xA0100005 into 0xA4100001. Bits 17 and 28 are gone, because OK builds the mask from the
    // boxes and does not merge it with the old value.
    EXPECT_EQ(varLog, 0xA4100001u);
    EXPECT_EQ(Log, 0u);
    ASSERT_TRUE(configFileWritten());
    std::string text = readFileText(configFilePath());
    EXPECT_NE(text.find("varLog=a4100001"), std::string::npos) << text;
}

TEST_F(LoggingDialogTest, BitsWithoutABoxAreClearedByOk) {
    varLog = (1u << 28) | (1u << 17) | (1u << 18) | (1u << 19);
    // OK is clicked without touching a box, so the change to zero comes only from rebuilding the
    // mask.
    EXPECT_EQ(run({uiActClick(uiIdOk)}), 1);
    EXPECT_EQ(varLog, 0u);
}

TEST_F(LoggingDialogTest, OnlyOkCloses) {
    varLog = 1;
    // None of the three actions ends this dialog, so the script runs out and the toolkit abandons
    // the run with -1. The second run shows that a refused close leaves the dialog usable: OK
    // afterwards still ends it with 1.
    EXPECT_EQ(run({uiActClose(), uiActClick(uiIdCancel), uiActEscape()}), -1);
    EXPECT_TRUE(lastRun().abandoned);
    EXPECT_EQ(varLog, 1u);
    EXPECT_EQ(run({uiActClose(), uiActClick(uiIdOk)}), 1);
    EXPECT_FALSE(lastRun().abandoned);
}

// ---- Memory cards ----

class McdDialogTest : public DialogTest {
protected:
    int run(std::vector<UiAction> actions) {
        uiHeadlessScriptDialog(dialogResourceMcd, std::move(actions));
        return uiDialogBox(dialogResourceMcd, nullptr, mcdDlgProc);
    }
};

TEST_F(McdDialogTest, EmptyNamesBecomeTheDefaultsAtOnce) {
    // The texts are copied while the dialog is open and checked after it has closed with Cancel.
    // The default names remain in Config even so, because they are filled in when the dialog
    // opens; the file is not written for them.
    std::string card1, card2, caption, select;
    EXPECT_EQ(run({uiActCall([&](UiWindow dialog) {
                       card1 = uiGetText(dialog, mcdIdCard1Edit);
                       card2 = uiGetText(dialog, mcdIdCard2Edit);
                       caption = uiCaption(dialog);
                       select = uiGetText(dialog, mcdIdCard2Select);
                   }),
                   uiActClick(uiIdCancel)}),
              0);
    EXPECT_EQ(card1, "memcards/Mcd001.ps2");
    EXPECT_EQ(card2, "memcards/Mcd002.ps2");
    EXPECT_EQ(caption, "Memcard Manager");
    EXPECT_EQ(select, "Select Mcd");
    EXPECT_STREQ(Config.Mcd1, "memcards/Mcd001.ps2");
    EXPECT_STREQ(Config.Mcd2, "memcards/Mcd002.ps2");
    EXPECT_FALSE(configFileWritten());
}

TEST_F(McdDialogTest, ChosenFileThenCancelLeavesTheCard) {
    std::strcpy(Config.Mcd2, "cards/two.ps2");
    // The answer is set up before the run, since the Select button opens the picker at once and
    // waits for it. The chosen path goes only into the edit field; Config takes it on OK.
    uiHeadlessAnswerFileDialog("memcards/other.ps2");
    std::string shown;
    // Kept to check that the picker belongs to this dialog. After the run it is only compared as a
    // pointer, never followed.
    UiWindow dialogWindow = nullptr;
    // Pickers from earlier runs may be on the list, so the test looks for one more than before.
    std::size_t pickers = uiHeadlessFileDialogs().size();
    EXPECT_EQ(run({uiActClick(mcdIdCard2Select), uiActCall([&](UiWindow dialog) {
                       shown = uiGetText(dialog, mcdIdCard2Edit);
                       dialogWindow = dialog;
                   }),
                   uiActClick(uiIdCancel)}),
              0);
    EXPECT_EQ(shown, "memcards/other.ps2");
    EXPECT_STREQ(Config.Mcd2, "cards/two.ps2");
    ASSERT_EQ(uiHeadlessFileDialogs().size(), pickers + 1);
    const UiFileDialogRecord& picker = uiHeadlessFileDialogs().back();
    EXPECT_EQ(picker.kind, 0);
    EXPECT_EQ(picker.owner, dialogWindow);
    EXPECT_EQ(picker.initialDir, "memcards");
    EXPECT_EQ(picker.defaultExt, "MC2");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(picker.filters, (Pairs{{"Ps2 Memory Card (*.ps2)", "*.ps2"}, {"All Files", "*.*"}}));
}

TEST_F(McdDialogTest, OkStoresBothFieldsAndWritesTheFile) {
    uiHeadlessAnswerFileDialog("memcards/first");  // without an extension: the default one is added
    EXPECT_EQ(run({uiActClick(mcdIdCard1Select), uiActType(mcdIdCard2Edit, std::string(300, 'c')), uiActClick(uiIdOk)}),
              1);
    EXPECT_STREQ(Config.Mcd1, "memcards/first.MC2");
    // The field in Config keeps 255 of the 300 typed characters, and the terminator takes the
    // place after them. The same cut text must come back from the file.
    EXPECT_EQ(std::string(Config.Mcd2), std::string(255, 'c'));
    ConfigRecord stored = reread();
    EXPECT_STREQ(stored.Mcd1, "memcards/first.MC2");
    EXPECT_EQ(std::string(stored.Mcd2), std::string(255, 'c'));
}

TEST_F(McdDialogTest, CancelledPickerKeepsTheField) {
    std::strcpy(Config.Mcd1, "mine.ps2");
    uiHeadlessCancelFileDialog();
    // OK stores what the field shows, so this also proves that cancelling the picker did not empty
    // the field.
    EXPECT_EQ(run({uiActClick(mcdIdCard1Select), uiActClick(uiIdOk)}), 1);
    EXPECT_STREQ(Config.Mcd1, "mine.ps2");
}

// ---- Program arguments ----

class ArgumentsDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // programArguments is a global of its own and not part of Config, so the base SetUp does
        // not reset it and each test sets its start value here.
        std::strcpy(programArguments, "ez.m2v");
    }
    int run(std::vector<UiAction> actions) {
        uiHeadlessScriptDialog(dialogResourceArguments, std::move(actions));
        return uiDialogBox(dialogResourceArguments, nullptr, argumentsDlgProc);
    }
};

TEST_F(ArgumentsDialogTest, ShowsTheArgumentsAndTheTexts) {
    std::map<int, std::string> texts;
    std::string caption;
    run({uiActCall([&](UiWindow dialog) {
             caption = uiCaption(dialog);
             for (int id : {argumentsIdEdit, argumentsIdPrompt, argumentsIdTip}) texts[id] = uiGetText(dialog, id);
         }),
         uiActClick(uiIdCancel)});
    EXPECT_EQ(caption, "Program arguments");
    EXPECT_EQ(texts[argumentsIdEdit], "ez.m2v");
    EXPECT_EQ(texts[argumentsIdPrompt], "Fill in the command line arguments for opened program:");
    EXPECT_EQ(texts[argumentsIdTip], "Tip: If you don't know what to write\nleave it blank");
}

TEST_F(ArgumentsDialogTest, OkStoresAtMost255Characters) {
    std::string typed(300, 'a');
    // The letters run through the alphabet, so text cut at the wrong end or shifted by a place
    // would differ; a string of one letter would hide that.
    for (std::size_t i = 0; i < typed.size(); ++i) typed[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(run({uiActType(argumentsIdEdit, typed), uiActClick(uiIdOk)}), 1);
    EXPECT_EQ(std::string(programArguments), typed.substr(0, 255));
    EXPECT_EQ(programArguments[255], '\0');

    EXPECT_EQ(run({uiActType(argumentsIdEdit, "short"), uiActClick(uiIdOk)}), 1);
    EXPECT_STREQ(programArguments, "short");
    // \"short\" ends with its terminator at index 5. Index 6 held a 'g' from the first run, so a
    // zero there shows that OK clears the old text beyond the new end.
    EXPECT_EQ(programArguments[6], '\0');  // the rest of the old text is cleared
    EXPECT_FALSE(configFileWritten());      // the arguments are not stored in the file
}

TEST_F(ArgumentsDialogTest, CancelKeepsThePreviousArguments) {
    // Unlike the CPU and memory card dialogs, this one returns 1 for Cancel as well as for OK. The
    // result therefore cannot tell the two apart; only the arguments themselves show whether
    // anything was taken over.
    EXPECT_EQ(run({uiActType(argumentsIdEdit, "other"), uiActClick(uiIdCancel)}), 1);
    EXPECT_STREQ(programArguments, "ez.m2v");
}

// ---- About ----

TEST_F(DialogTest, AboutShowsThePictureAndTheTexts) {
    std::string caption, title, credits, greetings, ok;
    // The pointer stays null if the dialog has no picture. It refers to a copy held by the test,
    // so the control can still be examined after the dialog and its controls are gone.
    const UiControl* picture = nullptr;
    UiControl pictureCopy;
    uiHeadlessScriptDialog(dialogResourceAbout, {uiActCall([&](UiWindow dialog) {
                                                     caption = uiCaption(dialog);
                                                     title = uiGetText(dialog, aboutIdTitle);
                                                     credits = uiGetText(dialog, aboutIdCredits);
                                                     greetings = uiGetText(dialog, aboutIdGreetings);
                                                     ok = uiGetText(dialog, uiIdOk);
                                                     for (const UiControl& c : dialog->controls)
                                                         if (c.kind == uiPicture) {
                                                             pictureCopy = c;
                                                             picture = &pictureCopy;
                                                         }
                                                 }),
                                                 uiActClick(uiIdOk)});
    EXPECT_EQ(uiDialogBox(dialogResourceAbout, nullptr, aboutDlgProc), 1);
    EXPECT_EQ(caption, "About");
    EXPECT_EQ(title, "KORIM EMU\n");
    EXPECT_EQ(ok, "OK");
    EXPECT_FALSE(credits.empty());
    EXPECT_FALSE(greetings.empty());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->id, -1);
    EXPECT_EQ(picture->x, 230);
    EXPECT_EQ(picture->y, 10);
    EXPECT_EQ(picture->width, 211);
    EXPECT_EQ(picture->height, 110);
    // Compared by address: the control must show the very object that aboutPicture() returns. Its
    // size equals that of the control, so the picture is not scaled.
    ASSERT_EQ(picture->picture, &aboutPicture());
    EXPECT_EQ(aboutPicture().width, 211);
    EXPECT_EQ(aboutPicture().height, 110);
    // Three bytes for each pixel with no padding at the end of a row: 211 * 110 * 3 is 69630.
    EXPECT_EQ(aboutPicture().rgb.size(), 211u * 110u * 3u);
}

}  // namespace
