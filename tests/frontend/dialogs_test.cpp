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

#include "frontend/config.h"
#include "frontend/config_dialog.h"
#include "frontend/dialogs.h"
#include "frontend/run_control.h"
#include "platform/host.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_model.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"

namespace fs = std::filesystem;

namespace {

// Every dialog test: the headless toolkit, an empty record, the file in a
// folder of its own, and the templates registered.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiUseHeadless();
        std::memset(&Config, 0, sizeof Config);
        configSetFolder(configDir.path().c_str());
        makeDirectory(configDir.file("inis"));
        dialogsRegisterTemplates();
    }
    void TearDown() override { configSetFolder(nullptr); }

    bool configFileWritten() const { return fs::exists(configFilePath()); }
    // The record as the file holds it now.
    ConfigRecord reread() const {
        ConfigRecord now = Config;
        std::memset(&Config, 0, sizeof Config);
        EXPECT_EQ(loadConfig(), 0);
        ConfigRecord stored = Config;
        Config = now;
        return stored;
    }

    TempDir configDir;
};

UiControl& control(UiWindow dialog, int id) {
    UiControl* found = uiFindControl(dialog, id);
    if (!found) {
        ADD_FAILURE() << "no control " << id;
        static UiControl none;
        return none;
    }
    return *found;
}

const UiDialogRunRecord& lastRun() { return uiHeadlessDialogRuns().back(); }

// ---- Templates ----

struct TemplateCase {
    int resource;
    std::vector<int> ids;
};

class DialogTemplates : public DialogTest, public ::testing::WithParamInterface<TemplateCase> {};

int keepOpen(UiWindow, int, u32, s32) { return 0; }

TEST_P(DialogTemplates, HoldEveryControlTheProcedureUses) {
    const TemplateCase& c = GetParam();
    std::vector<int> missing;
    uiHeadlessScriptDialog(c.resource, {uiActCall([&](UiWindow dialog) {
                                            for (int id : c.ids)
                                                if (!uiFindControl(dialog, id)) missing.push_back(id);
                                            uiEndDialog(dialog, 1);
                                        })});
    EXPECT_EQ(uiDialogBox(c.resource, nullptr, keepOpen), 1);
    EXPECT_TRUE(missing.empty()) << "missing " << ::testing::PrintToString(missing);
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
    for (const ConfigSlotControls& slot : configSlotControls) {
        ids.push_back(slot.list);
        for (int button : slot.buttons) ids.push_back(button);
    }
    return ids;
}

INSTANTIATE_TEST_SUITE_P(
    Resources, DialogTemplates,
    ::testing::Values(
        TemplateCase{dialogResourceConfig, configIds()}));

// ---- The configuration dialog ----

struct ListState {
    std::vector<std::string> items;
    std::vector<std::string> files;
    std::string selectedFile;  // empty without a selection
};

constexpr int allLists[] = {configIdBiosList, configIdGSList,   configIdPAD1List, configIdPAD2List, configIdSPU2List,
                            configIdCDVDList, configIdDEV9List, configIdUSBList,  configIdFWList};

// A BIOS image of the given size: RESET, ROMDIR and ROMVER ("Europe v01.70(27/02/2003) Console").
std::vector<u8> biosImage(std::size_t size) {
    std::vector<u8> image(size);
    struct Entry {
        const char* name;
        u32 size;
    };
    const Entry entries[] = {{"RESET", 0x2000}, {"ROMDIR", 0x60}, {"ROMVER", 14}};
    u8* table = image.data() + 0x100;
    for (const Entry& entry : entries) {
        std::memcpy(table, entry.name, std::strlen(entry.name));
        std::memcpy(table + 12, &entry.size, 4);
        table += 16;
    }
    std::memcpy(image.data() + 0x2060, "0170EC20030227", 14);
    return image;
}
constexpr const char* biosDescription = "Europe v01.70(27/02/2003) Console";

class ConfigDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        setenv("KORIM_FIXTURE_LOG", logFile.c_str(), 1);
        pointAt(plugins, Config.PluginsDir);
        pointAt(bios, Config.BiosDir);
        Config.Ps2Out = 1;  // console lines are printed only then
        needsReset = 0;
    }
    void TearDown() override {
        unsetenv("KORIM_FIXTURE_LOG");
        DialogTest::TearDown();
    }

    static void pointAt(const TempDir& dir, char (&field)[256]) {
        std::snprintf(field, sizeof field, "%s/", dir.path().c_str());
    }
    void addPlugin(const std::string& fixture, const TempDir* dir = nullptr) {
        fs::copy_file(fixturePlugin(fixture), (dir ? *dir : plugins).file(fixture));
    }
    void addBios(const std::string& name, std::size_t size) { writeFileBytes(bios.file(name), biosImage(size)); }

    // Runs the dialog with these actions and gives its result.
    int run(std::vector<UiAction> actions) {
        uiHeadlessScriptDialog(dialogResourceConfig, std::move(actions));
        return openConfigDialog();
    }
    // An action that records the nine lists as they are now.
    UiAction capture(std::map<int, ListState>& lists) {
        return uiActCall([&lists](UiWindow dialog) {
            for (int id : allLists) {
                const UiControl& list = control(dialog, id);
                ListState state;
                state.items = list.items;
                for (void* data : list.itemData) state.files.emplace_back(data ? static_cast<const char*>(data) : "");
                if (list.selection >= 0) state.selectedFile = state.files.at(list.selection);
                lists[id] = state;
            }
        });
    }
    std::map<int, ListState> listsAfterInit() {
        std::map<int, ListState> lists;
        EXPECT_EQ(run({capture(lists), uiActClick(uiIdCancel)}), 0);
        return lists;
    }
    std::vector<std::string> fixtureCalls(const char* word) const {
        std::vector<std::string> lines;
        std::string text = fs::exists(logFile) ? readFileText(logFile) : "";
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            if (line.find(word) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    TempDir plugins, bios, logDir;
    std::string logFile = logDir.file("calls.log");
    RecordingConsole console;
    RecordingMessages messages;
};

TEST_F(ConfigDialogTest, InitSetsTheTexts) {
    std::map<int, std::string> texts;
    std::string caption;
    run({uiActCall([&](UiWindow dialog) {
             caption = uiCaption(dialog);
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
    // The fixtures report version 0xABCD in their low bits: 171.205.
    const Expected expected[] = {
        {configIdGSList, "Korim fixture GS 171.205", "fixture_gs.so"},
        {configIdPAD1List, "Korim fixture PAD1 171.205", "fixture_pad1.so"},  // PADquery 3: both pads
        {configIdPAD2List, "Korim fixture PAD1 171.205", "fixture_pad1.so"},
        {configIdSPU2List, "Korim fixture SPU2 171.205", "fixture_spu2.so"},
        {configIdCDVDList, "Korim fixture CDVD 171.205", "fixture_cdvd.so"},
        {configIdDEV9List, "Korim fixture DEV9 171.205", "fixture_dev9.so"},
        {configIdUSBList, "Korim fixture USB 171.205", "fixture_usb.so"},
        {configIdFWList, "Korim fixture FW 171.205", "fixture_fw.so"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.list);
        EXPECT_EQ(lists[e.list].items, std::vector<std::string>{e.item});
        EXPECT_EQ(lists[e.list].files, std::vector<std::string>{e.file});
        EXPECT_EQ(lists[e.list].selectedFile, e.file);  // the only item is selected
    }
    EXPECT_TRUE(lists[configIdBiosList].items.empty());
    // Each library was loaded for the look and unloaded again.
    EXPECT_EQ(fixtureCalls(" loaded").size(), 7u);
    EXPECT_EQ(fixtureCalls("unloaded").size(), 7u);
}

TEST_F(ConfigDialogTest, LibraryOfTwoKindsIsListedForBoth) {
    addPlugin("fixture_multi.so");
    std::map<int, ListState> lists = listsAfterInit();
    EXPECT_EQ(lists[configIdGSList].items, std::vector<std::string>{"Korim fixture multi 1.2"});
    EXPECT_EQ(lists[configIdSPU2List].items, std::vector<std::string>{"Korim fixture multi 3.4"});
    EXPECT_EQ(fixtureCalls("PS2EgetLibVersion2"),
              (std::vector<std::string>{"MULTI PS2EgetLibVersion2 1", "MULTI PS2EgetLibVersion2 4"}));
    for (int id : {configIdPAD1List, configIdPAD2List, configIdCDVDList, configIdDEV9List, configIdUSBList,
                   configIdFWList})
        EXPECT_TRUE(lists[id].items.empty()) << id;
}

TEST_F(ConfigDialogTest, UnusableLibrariesAreLeftOutAndTheConsoleSaysWhy) {
    addPlugin("fixture_gs_oldversion.so");   // GS interface 5 instead of 6
    addPlugin("fixture_pad_norequired.so");  // a pad library without PADquery
    addPlugin("fixture_gs_noname.so");       // no PS2EgetLibName: skipped silently
    writeFileText(plugins.file("broken.so"), "not a library");
    addPlugin("fixture_hello.so");           // no common exports: skipped silently
    writeFileText(plugins.file("notes.txt"), "not searched");
    std::map<int, ListState> lists = listsAfterInit();
    for (int id : allLists) EXPECT_TRUE(lists[id].items.empty()) << id;

    const std::string& out = console.output;
    EXPECT_NE(out.find("Plugin fixture_gs_oldversion.so: Version 5 != 6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Plugin fixture_pad_norequired.so: Version 2 != 2\n"), std::string::npos) << out;
    std::string brokenLine = std::string(Config.PluginsDir) + "broken.so: ";
    std::size_t broken = out.find(brokenLine);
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
    ASSERT_EQ(lists[configIdSPU2List].files.size(), 2u);
    EXPECT_EQ(lists[configIdSPU2List].selectedFile, lists[configIdSPU2List].files[0]);
}

TEST_F(ConfigDialogTest, OffersBiosImagesUpToFourMegabytes) {
    addBios("exact.bin", 4194304);
    addBios("larger.bin", 4194305);
    writeFileText(bios.file("readme.txt"), "no BIOS");
    fs::create_directory(bios.file("folder"));
    std::map<int, ListState> lists = listsAfterInit();
    EXPECT_EQ(lists[configIdBiosList].items, std::vector<std::string>{biosDescription});
    EXPECT_EQ(lists[configIdBiosList].files, std::vector<std::string>{"exact.bin"});
}

TEST_F(ConfigDialogTest, OkStoresTheSelectionsWritesTheFileAndAsksForAReset) {
    addPlugin("fixture_gs.so");
    addPlugin("fixture_gs_minimal.so");
    addPlugin("fixture_pad1.so");
    addBios("scph.bin", 0x4000);
    std::snprintf(Config.CDVD, sizeof Config.CDVD, "kept.so");  // no CDVD library listed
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
    EXPECT_STREQ(Config.CDVD, "kept.so");
    EXPECT_STREQ(Config.SPU2, "");
    EXPECT_EQ(needsReset, 1);
    ASSERT_TRUE(configFileWritten());
    ConfigRecord stored = reread();
    EXPECT_STREQ(stored.GS, "fixture_gs_minimal.so");
    EXPECT_STREQ(stored.Bios, "scph.bin");
    EXPECT_STREQ(stored.CDVD, "kept.so");
}

TEST_F(ConfigDialogTest, CancelAndTheCloseBoxChangeNothing) {
    addPlugin("fixture_gs.so");
    for (const UiAction& end : {uiActClick(uiIdCancel), uiActClose()}) {
        EXPECT_EQ(run({end}), 0);
        EXPECT_STREQ(Config.GS, "");
        EXPECT_EQ(needsReset, 0);
        EXPECT_FALSE(configFileWritten());
    }
}

TEST_F(ConfigDialogTest, AbandonedDialogCountsAsCancelled) {
    EXPECT_EQ(openConfigDialog(), 0);
    EXPECT_TRUE(lastRun().abandoned);
    EXPECT_FALSE(configFileWritten());
}

TEST_F(ConfigDialogTest, SlotButtonsCallTheSelectedLibrarysExports) {
    addPlugin("fixture_multi.so");
    EXPECT_EQ(run({uiActClick(1056), uiActClick(1058), uiActClick(1057), uiActClick(1059), uiActClick(1061),
                   uiActClick(1060), uiActClick(uiIdCancel)}),
              0);
    EXPECT_EQ(fixtureCalls("MULTI G").size() + fixtureCalls("MULTI S").size(), 6u);
    std::vector<std::string> calls;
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
    EXPECT_EQ(fixtureCalls("PAD1 PADconfigure").size(), 1u);
    EXPECT_EQ(fixtureCalls("PAD1 PADtest").size(), 1u);
    EXPECT_TRUE(fixtureCalls("GSconfigure").empty());
    // The pad's test answers 0; the missing GS test counts as working.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"This plugin reports that should work correctly",
                                                        "This plugin reports that should work correctly"}));
}

TEST_F(ConfigDialogTest, ButtonsOfAnEmptyListDoNothing) {
    EXPECT_EQ(run({uiActClick(1062), uiActClick(1063), uiActClick(1064), uiActClick(uiIdCancel)}), 0);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(ConfigDialogTest, SetPluginsDirectoryRefillsTheListsAndOutlivesCancel) {
    addPlugin("fixture_gs.so");
    TempDir other;
    addPlugin("fixture_spu2.so", &other);
    uiHeadlessAnswerFileDialog(other.path());
    std::map<int, ListState> before, after;
    EXPECT_EQ(run({capture(before), uiActClick(configIdSetPluginsDir), capture(after), uiActClick(uiIdCancel)}), 0);
    EXPECT_EQ(std::string(Config.PluginsDir), other.path() + "/");
    EXPECT_EQ(before[configIdGSList].files, std::vector<std::string>{"fixture_gs.so"});
    EXPECT_TRUE(before[configIdSPU2List].files.empty());
    EXPECT_TRUE(after[configIdGSList].files.empty());
    EXPECT_EQ(after[configIdSPU2List].files, std::vector<std::string>{"fixture_spu2.so"});
    ASSERT_FALSE(uiHeadlessFileDialogs().empty());
    EXPECT_EQ(uiHeadlessFileDialogs().back().kind, 2);
    EXPECT_EQ(uiHeadlessFileDialogs().back().title, "Select Plugins Directory");
    EXPECT_FALSE(configFileWritten());  // it reaches the file with the next save
}

TEST_F(ConfigDialogTest, SetBiosDirectoryRefillsTheBiosList) {
    TempDir other;
    writeFileBytes(other.file("new.bin"), biosImage(0x4000));
    uiHeadlessAnswerFileDialog(other.path() + "/");
    std::map<int, ListState> after;
    EXPECT_EQ(run({uiActClick(configIdSetBiosDir), capture(after), uiActClick(uiIdOk)}), 1);
    EXPECT_EQ(std::string(Config.BiosDir), other.path() + "/");
    EXPECT_EQ(after[configIdBiosList].files, std::vector<std::string>{"new.bin"});
    EXPECT_STREQ(Config.Bios, "new.bin");
    EXPECT_EQ(uiHeadlessFileDialogs().back().title, "Select Bios Directory");
    EXPECT_EQ(std::string(reread().BiosDir), other.path() + "/");
}

TEST_F(ConfigDialogTest, CancelledFolderBrowserChangesNothing) {
    addPlugin("fixture_gs.so");
    std::string folder = Config.PluginsDir;
    uiHeadlessCancelFileDialog();
    std::map<int, ListState> after;
    run({uiActClick(configIdSetPluginsDir), capture(after), uiActClick(uiIdCancel)});
    EXPECT_EQ(std::string(Config.PluginsDir), folder);
    EXPECT_EQ(after[configIdGSList].files, std::vector<std::string>{"fixture_gs.so"});
}

TEST_F(ConfigDialogTest, BrowseForFolderEndsThePathWithASeparator) {
    char out[256] = "unchanged";
    uiHeadlessAnswerFileDialog("/some/folder");
    EXPECT_EQ(browseForFolder(nullptr, "Title", out), 0);
    EXPECT_STREQ(out, "/some/folder/");
    uiHeadlessCancelFileDialog();
    std::strcpy(out, "unchanged");
    EXPECT_EQ(browseForFolder(nullptr, "Title", out), -1);
    EXPECT_STREQ(out, "unchanged");
}

}  // namespace
