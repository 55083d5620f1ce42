/*
 * Checks the main window through its menu: what the menu and the window hold, and what commands do
 * to Config, the plug-ins and the machine. A command goes either straight to mainWndProc, whose
 * answer is then checked, or through uiPostCommand and messageLoop, as the cases that run a
 * program do. Results are read from the front end's globals, the plug-in call log and the records
 * of the headless toolkit. The MainWindowGtk cases instead start separate programs under a virtual
 * display and judge them by exit status and a closing text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ee/core.h"
#include "ee/registers.h"
#include "services/config.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "frontend/startup.h"
#include "frontend_fixture.h"
#include "iop/cdvd.h"
#include "platform/library.h"
#include "platform/ui/ui_headless.h"
#include "services/elf.h"
#include "services/log.h"
#include "services/plugins.h"
#include "support/disc_images.h"

namespace {

using MainWindow = FrontEnd;

// One menu item as the test writes it: "-" a separator, ">" prefix a pop-up.
struct Item {
    std::string text;
    // Stays 0 for separators and pop-ups, since itemsOf reports an id for commands alone.
    int id;
};

// Lists one level of a menu without descending: the File menu yields {">&States", 0} for its
// pop-up, and the test fetches that pop-up's own items through popupOf.
std::vector<Item> itemsOf(UiMenu menu) {
    std::vector<Item> items;
    for (const UiMenuItem& item : menu->items) {
        if (item.kind == UiMenuItem::separator)
            items.push_back({"-", 0});
        else if (item.kind == UiMenuItem::popup)
            items.push_back({">" + item.text, 0});
        else
            items.push_back({item.text, item.id});
    }
    return items;
}

// The text must match in full, including the & that marks the shortcut letter. A miss is recorded
// as a failure and gives null, which expectItems then reports with the name of the menu.
UiMenu popupOf(UiMenu menu, const std::string& text) {
    for (const UiMenuItem& item : menu->items)
        if (item.kind == UiMenuItem::popup && item.text == text) return item.popupMenu;
    ADD_FAILURE() << "no pop-up " << text;
    return nullptr;
}

// The assertions on null and on the size guard the loop, which indexes both lists with the same i.
// When one fails, it ends this helper only, so the test still goes on to compare the next menu.
void expectItems(UiMenu menu, const std::vector<Item>& expected, const std::string& where) {
    ASSERT_NE(menu, nullptr) << where;
    const std::vector<Item> actual = itemsOf(menu);
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << where << " item " << i;
        EXPECT_EQ(actual[i].id, expected[i].id) << where << " item " << i;
    }
}

// Replaces the language list. The position of a code decides its command id, 50000 plus the index,
// so in {"en_US", "de_DE", "xx"} the last one answers to 50002. Call it before createMainWindow,
// because the Language menu is checked right after the window is made.
void useLanguages(std::initializer_list<const char*> codes) {
    languageList.clear();
    for (const char* code : codes) {
        LanguageRow row{};
        std::snprintf(row.data(), row.size(), "%s", code);
        languageList.push_back(row);
    }
    // The list and its count are separate globals and have to agree.
    languageCount = static_cast<int>(languageList.size());
}

// Runs a command at once, without the message loop, and returns the window procedure's answer: 1
// for a command it took, 0 for an id it does not know. mainWindow is read at the time of the call,
// so a rebuilt window is addressed correctly.
int command(int id) { return mainWndProc(mainWindow, uiMsgCommand, uiCommandParam(id, uiNotifyClicked), 0); }

// Every dialog a command runs gets a template, so that the toolkit runs it
// (headless: abandoned when its script runs out).
void registerDialogs() {
    for (int resource : {102, 104, 108, 110, 119, 120, 121, 123, 126, 127, 138})
        uiRegisterDialog({resource, "dialog", 100, 100, {{uiButton, uiIdOk, "OK", 10, 10, 40, 20}}});
}

// Splits a file at line feeds and drops one carriage return before each, so both line endings
// compare alike: "a\r\nb\n" gives "a" and "b". A line counts once its line feed is seen; text
// after the last one is not returned.
std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readFileText(path), line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// Compares whole lines, so "Lang=xx" is not found in a line "Lang=xx_YY".
bool fileHasLine(const std::string& path, const std::string& wanted) {
    for (const std::string& line : fileLines(path))
        if (line == wanted) return true;
    return false;
}

}  // namespace

TEST_F(MainWindow, MenuHoldsEveryPopupAndCommand) {
    // The code "xx" stands for a language without a known name: the menu is expected to show the
    // code itself for it, while the other two appear as English and German.
    useLanguages({"en_US", "de_DE", "xx"});
    createMainWindow(mainShowNormal);
    ASSERT_EQ(mainWindow->menu, mainMenu);
    expectItems(mainMenu,
                {{">&File", 0}, {">&Run", 0}, {">&Config", 0}, {">&Language", 0}, {">&Debug", 0}, {">&Misc", 0},
                 {">&Help", 0}},
                "bar");
    UiMenu file = popupOf(mainMenu, "&File");
    expectItems(file,
                {{"&Run CD", 40015}, {"&Open ELF File", 40001}, {"-", 0}, {">&States", 0}, {"-", 0}, {"E&xit", 40003}},
                "File");
    UiMenu states = popupOf(file, "&States");
    expectItems(states, {{">&Load", 0}, {">&Save", 0}}, "States");
    // Ids run on from Load to Save, six apart for the same entry: slot 3 is 40020 here and 40026
    // under Save.
    expectItems(popupOf(states, "&Load"),
                {{"Slot &1", 40018}, {"Slot &2", 40019}, {"Slot &3", 40020}, {"Slot &4", 40021}, {"Slot &5", 40022},
                 {"&Other...", 40023}},
                "Load");
    expectItems(popupOf(states, "&Save"),
                {{"Slot &1", 40024}, {"Slot &2", 40025}, {"Slot &3", 40026}, {"Slot &4", 40027}, {"Slot &5", 40028},
                 {"&Other...", 40029}},
                "Save");
    UiMenu run = popupOf(mainMenu, "&Run");
    expectItems(run, {{"E&xecute", 40004}, {"Re&set", 40005}, {"&Arguments", 40014}, {">&Process Priority", 0}},
                "Run");
    expectItems(popupOf(run, "&Process Priority"), {{"Normal", 40054}, {"High", 40055}, {"&Low", 40053}},
                "Priority");
    expectItems(popupOf(mainMenu, "&Config"),
                {{"&Configure", 40007}, {"-", 0}, {"&Graphics", 40009}, {"C&ontrollers", 40010}, {"&Sound", 40012},
                 {"C&dvdrom", 40013}, {"D&ev9", 40017}, {"U&SB", 40031}, {"Fire&Wire", 40030}, {"-", 0},
                 {"&Memcards", 40032}, {"C&pu", 40008}, {"&Patches", 40044}, {"&Advanced", 40058}},
                "Config");
    expectItems(popupOf(mainMenu, "&Language"), {{"English", 50000}, {"German", 50001}, {"xx", 50002}}, "Language");
    expectItems(popupOf(mainMenu, "&Debug"),
                {{"Enter &Debugger...", 40016}, {"&Remote Debugging", 122}, {"Memory Dump", 40002},
                 {"&Logging", 40011}},
                "Debug");
    expectItems(popupOf(mainMenu, "&Misc"), {{"Enable &Console", 40056}, {"Enable &Patches", 40057}}, "Misc");
    expectItems(popupOf(mainMenu, "&Help"), {{"&About...", 40006}}, "Help");
}

// Only the items that stand for a setting carry a check mark, set or clear;
// commands are drawn as plain items.
TEST_F(MainWindow, OnlySettingsAreDrawnWithCheckMarks) {
    useLanguages({"en_US", "de_DE"});
    createMainWindow(mainShowNormal);
    std::vector<int> options, commands;
    // A std::function captured by reference lets the lambda call itself for nested pop-ups.
    // Pop-ups and separators land in neither list.
    std::function<void(UiMenu)> walk = [&](UiMenu menu) {
        for (const UiMenuItem& item : menu->items) {
            if (item.kind == UiMenuItem::popup) walk(item.popupMenu);
            if (item.kind == UiMenuItem::command) (item.option ? options : commands).push_back(item.id);
        }
    };
    walk(mainMenu);
    // Menu order is not id order: Normal (40054) stands before Low (40053), so the ids are sorted
    // before the comparison.
    std::sort(options.begin(), options.end());
    // The settings are compared as a complete list, three priorities, two switches and two
    // languages, so a new checkable item must be added here. Plain commands are merely sampled
    // below.
    EXPECT_EQ(options, (std::vector<int>{40053, 40054, 40055, 40056, 40057, 50000, 50001}));
    for (int command : {40004, 40007, 40015, 40006, 40018})
        EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
}

TEST_F(MainWindow, WindowTitleSizeAndStatusBar) {
    createMainWindow(mainShowNormal);
    ASSERT_TRUE(uiIsWindow(mainWindow));
    // __DATE__ and __GNUC__ are expanded when this file is compiled, so the expected title carries
    // that day and that compiler's major version.
    EXPECT_EQ(mainWindow->title, std::string("KORIM 0.9 Compile Date - ") + __DATE__ + " (GCC " +
                                     std::to_string(__GNUC__) + ")");
    EXPECT_TRUE(mainWindow->visible);
    EXPECT_EQ(mainWindow->x, 20);
    EXPECT_EQ(mainWindow->y, 20);
    ASSERT_NE(backgroundBitmap, nullptr);
    EXPECT_EQ(mainWindow->background, backgroundBitmap);
    EXPECT_EQ(backgroundBitmap->width, 384);
    EXPECT_EQ(backgroundBitmap->height, 218);
    // Three bytes per pixel and no padding at the row ends: 384 * 218 * 3 = 251136 bytes.
    EXPECT_EQ(backgroundBitmap->rgb.size(), 384u * 218u * 3u);
    ASSERT_TRUE(uiIsWindow(statusBar));
    EXPECT_EQ(mainWindow->statusBar, statusBar);
    EXPECT_EQ(statusBar->title, "KORIM 0.9");
    EXPECT_EQ(mainWindow->width, 384);
    // The picture keeps its full 218 rows; the status bar and the menu bar are added to the height
    // rather than taken from it.
    EXPECT_EQ(mainWindow->height, 218 + uiStatusBarHeight(statusBar) + uiMenuBarHeight(mainWindow));
    // Only one status bar: the first was replaced.
    int bars = 0;
    for (UiWindow window : uiHeadlessWindows()) bars += window->kind == UiKind::statusBar;
    EXPECT_EQ(bars, 1);
}

TEST_F(MainWindow, CheckMarksFollowTheConfiguration) {
    struct Case {
        s32 priority;
        u32 ps2Out;
        u32 patch;
        int checkedPriority;  // 0: none
    } cases[] = {{0, 1, 0, 40054}, {2, 0, 1, 40055}, {-2, 1, 1, 40053}, {1, 0, 0, 0}};
    for (const Case& c : cases) {
        Config.ThPriority = c.priority;
        Config.Ps2Out = c.ps2Out;
        Config.Patch = c.patch;
        // Marks the coming destroy as the front end's own; otherwise it would count as the user
        // closing the window, which ends the process.
        ignoreDestroy = 1;
        uiDestroyWindow(mainWindow);
        createMainWindow(mainShowNormal);
        for (int id : {40053, 40054, 40055})
            EXPECT_EQ(uiMenuIsChecked(mainMenu, id), id == c.checkedPriority) << c.priority << " " << id;
        EXPECT_EQ(uiMenuIsChecked(mainMenu, 40056), c.ps2Out != 0) << c.priority;
        EXPECT_EQ(uiMenuIsChecked(mainMenu, 40057), c.patch != 0) << c.priority;
    }
}

TEST_F(MainWindow, ChoosingAPriorityMovesTheCheckMarkAndWritesTheFile) {
    Config.ThPriority = 2;
    createMainWindow(mainShowNormal);
    EXPECT_TRUE(uiMenuIsChecked(mainMenu, 40055));
    EXPECT_EQ(command(40053), 1);
    EXPECT_EQ(Config.ThPriority, -2);
    EXPECT_TRUE(uiMenuIsChecked(mainMenu, 40053));
    EXPECT_FALSE(uiMenuIsChecked(mainMenu, 40054));
    EXPECT_FALSE(uiMenuIsChecked(mainMenu, 40055));
    // The value in memory is spoiled before loading, so the -2 that comes back can only have been
    // read from the file the command wrote.
    Config.ThPriority = 0;
    ASSERT_EQ(loadConfig(), 0);
    EXPECT_EQ(Config.ThPriority, -2);
    EXPECT_EQ(command(40054), 1);
    EXPECT_TRUE(uiMenuIsChecked(mainMenu, 40054));
    EXPECT_FALSE(uiMenuIsChecked(mainMenu, 40053));
}

TEST_F(MainWindow, ConsoleAndPatchTogglesSwitchAndStore) {
    // The two settings start out opposite, so the first round switches one on and the other off,
    // and the second round covers the reverse.
    Config.Ps2Out = 0;
    Config.Patch = 1;
    consoleOutput = nullptr;
    createMainWindow(mainShowNormal);
    EXPECT_EQ(command(40056), 1);
    EXPECT_EQ(Config.Ps2Out, 1u);
    EXPECT_TRUE(uiMenuIsChecked(mainMenu, 40056));
    EXPECT_NE(consoleOutput, nullptr);
    EXPECT_TRUE(uiConsoleIsOpen());
    EXPECT_EQ(command(40057), 1);
    EXPECT_EQ(Config.Patch, 0u);
    EXPECT_FALSE(uiMenuIsChecked(mainMenu, 40057));
    // Puts the old values back in memory, so that the load proves both switches reached the file.
    Config.Ps2Out = 0;
    Config.Patch = 1;
    ASSERT_EQ(loadConfig(), 0);
    EXPECT_EQ(Config.Ps2Out, 1u);
    EXPECT_EQ(Config.Patch, 0u);

    // The same command now has to undo everything the first one did: the setting, the check mark,
    // consoleOutput and the open console.
    EXPECT_EQ(command(40056), 1);
    EXPECT_EQ(Config.Ps2Out, 0u);
    EXPECT_FALSE(uiMenuIsChecked(mainMenu, 40056));
    EXPECT_EQ(consoleOutput, nullptr);
    EXPECT_FALSE(uiConsoleIsOpen());
    EXPECT_EQ(command(40057), 1);
    EXPECT_EQ(Config.Patch, 1u);
    EXPECT_TRUE(uiMenuIsChecked(mainMenu, 40057));
}

TEST_F(MainWindow, ChoosingALanguageRebuildsTheWindowAndKeepsRunning) {
    useLanguages({"en_US", "de_DE", "xx"});
    std::snprintf(Config.Lang, sizeof Config.Lang, "de_DE");
    createMainWindow(mainShowNormal);
    EXPECT_TRUE(uiMenuIsChecked(mainMenu, 50001));
    EXPECT_FALSE(uiMenuIsChecked(mainMenu, 50000));
    // Kept to ask uiIsWindow about the old window after the rebuild; it must not be dereferenced
    // then.
    UiWindow before = mainWindow;
    uiPostCommand(mainWindow, 50002);
    messageLoop();  // a WM_DESTROY taken for the final one would end the test here
    EXPECT_FALSE(uiIsWindow(before));
    ASSERT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(std::string(Config.Lang), "xx");
    EXPECT_TRUE(uiMenuIsChecked(mainMenu, 50002));
    EXPECT_FALSE(uiMenuIsChecked(mainMenu, 50001));
    // The flag has to be back at 0 after the rebuild, or a later close by the user would be taken
    // for the front end's own destroy.
    EXPECT_EQ(ignoreDestroy, 0);
    EXPECT_TRUE(fileHasLine(configFilePath(), "Lang=xx"));
}

TEST_F(MainWindow, IdsBeyondTheLanguageListAreNoCommands) {
    useLanguages({"en_US"});
    createMainWindow(mainShowNormal);
    // With one language, 50000 is the sole valid id. 50001 and 49999 probe both edges of the
    // range, and 12345 lies far from it.
    EXPECT_EQ(command(50000 + languageCount), 0);
    EXPECT_EQ(command(49999), 0);
    EXPECT_EQ(command(12345), 0);
    EXPECT_TRUE(uiIsWindow(mainWindow));
}

TEST_F(MainWindow, DialogCommandsRunTheirDialogs) {
    registerDialogs();
    struct Case {
        int id;
        int resource;
    } cases[] = {{40014, 120}, {40032, 102}, {40008, 126}, {40044, 138}, {40058, 127},
                 {40002, 110}, {40011, 119}, {40006, 104}};
    createMainWindow(mainShowNormal);
    for (const Case& c : cases) {
        // Comparing the count before and after shows that a command ran exactly one dialog, so
        // back() is the record of this command.
        const std::size_t before = uiHeadlessDialogRuns().size();
        EXPECT_EQ(command(c.id), 1) << c.id;
        ASSERT_EQ(uiHeadlessDialogRuns().size(), before + 1) << c.id;
        EXPECT_EQ(uiHeadlessDialogRuns().back().resource, c.resource) << c.id;
        EXPECT_EQ(uiHeadlessDialogRuns().back().owner, mainWindow) << c.id;
    }
    // None of these dialogs may start the machine.
    EXPECT_EQ(testRun.executes, 0);
}

TEST_F(MainWindow, ConfigureCommandsCallThePluginsOwnConfiguration) {
    struct Case {
        int id;
        std::vector<std::string> calls;
    } cases[] = {
        {40009, {"GS GSconfigure"}},
        {40010, {"PAD1 PADconfigure", "PAD2 PADconfigure"}},
        {40012, {"SPU2 SPU2configure"}},
        {40013, {"CDVD CDVDconfigure"}},
        {40017, {"DEV9 DEV9configure"}},
        {40031, {"USB USBconfigure"}},
        {40030, {"FW FWconfigure"}},
    };
    createMainWindow(mainShowNormal);
    for (const Case& c : cases) {
        // The log is emptied for each case, so the comparison sees the calls of this command
        // alone.
        plugins->clearLog();
        EXPECT_EQ(command(c.id), 1) << c.id;
        EXPECT_EQ(plugins->callsWith({"configure"}), c.calls) << c.id;
    }
}

TEST_F(MainWindow, OneLibraryForBothPadsIsConfiguredOnce) {
    // Both pad slots now name the same library. The command that gives two calls with separate
    // libraries must give one here, or the user would meet the same dialog twice.
    plugins->use(pluginSlotPAD2, "fixture_pad1.so");
    ASSERT_EQ(pluginsLoad(), 0);
    createMainWindow(mainShowNormal);
    plugins->clearLog();
    EXPECT_EQ(command(40010), 1);
    EXPECT_EQ(plugins->callsWith({"configure"}), std::vector<std::string>{"PAD1 PADconfigure"});
}

TEST_F(MainWindow, ConfigureWithUnloadedPluginsDoesNothing) {
    pluginsRelease();
    createMainWindow(mainShowNormal);
    // Cleared after the release, so that calls made while unloading do not count. From here on the
    // log must stay entirely empty, not just free of configure calls.
    plugins->clearLog();
    // The answer is still 1: the command is known and taken, even though there is no plug-in to
    // call.
    for (int id : {40009, 40010, 40012, 40013, 40017, 40031, 40030}) EXPECT_EQ(command(id), 1);
    EXPECT_TRUE(plugins->calls().empty());
}

TEST_F(MainWindow, TheConfigurationDialogReloadsThePlugins) {
    createMainWindow(mainShowNormal);
    EXPECT_EQ(command(40007), 1);
    // The result keeps the order of the log, so this also checks that the old plug-ins are shut
    // down before the new ones start.
    const auto calls = plugins->callsWith({"GSshutdown", "GSinit"});
    EXPECT_EQ(calls, (std::vector<std::string>{"GS GSshutdown", "GS GSinit"}));
    EXPECT_TRUE(pluginsLoaded);
}

TEST_F(MainWindow, ResetAsksForAResetAndTheBios) {
    // Both globals start at the opposite of what the command must leave, so a command that did
    // nothing would fail the test.
    needsReset = 0;
    bootMode = bootElf;
    createMainWindow(mainShowNormal);
    EXPECT_EQ(command(40005), 1);
    EXPECT_EQ(needsReset, 1);
    EXPECT_EQ(bootMode, bootBios);
    EXPECT_EQ(plugins->callsWith({"GSshutdown", "GSinit"}),
              (std::vector<std::string>{"GS GSshutdown", "GS GSinit"}));
}

TEST_F(MainWindow, RunCdResetsAndBootsTheDisc) {
    // With stop already set, execute returns before its first block, so pc can be checked exactly
    // where the boot left it.
    testRun.stop = true;
    needsReset = 0;
    createMainWindow(mainShowNormal);
    uiPostCommand(mainWindow, 40015);
    messageLoop();
    EXPECT_EQ(testRun.executes, 1);
    EXPECT_EQ(needsReset, 0);
    EXPECT_EQ(bootMode, bootBios);
    // No disc in the fixture drive: the BIOS alone, stopped at its hand-over.
    EXPECT_EQ(eeRegisters.pc, eeBiosDoneAddress1);
    // The window is gone while a program runs, and the loop returned without making a new one.
    EXPECT_EQ(mainWindow, nullptr);
}

// A disc made by genisoimage: Run CD finds its program through SYSTEM.CNF and
// boots it from the disc through the ELF loader.
TEST_F(MainWindow, RunCdBootsTheProgramTheDiscNames) {
    pluginsRelease();
    plugins->use(pluginSlotCDVD, "fixture_cdvd_iso.so");
    ASSERT_EQ(pluginsLoad(), 0);
    const std::vector<u8> program = readFileBytes(programPath());
    ASSERT_GE(program.size(), 28u);
    u32 entry;
    // In a 32-bit ELF header the entry address is the four bytes at offset 24, which is why the
    // file must hold at least 28 bytes.
    std::memcpy(&entry, program.data() + 24, 4);
    DiscImage disc;
    disc.addFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\RUN.ELF;1\r\nVER = 1.00\r\n");
    disc.addFile("RUN.ELF", program);
    disc.build();

    testRun.stop = true;
    createMainWindow(mainShowNormal);
    uiPostCommand(mainWindow, mainCmdRunCd);
    messageLoop();
    EXPECT_EQ(testRun.executes, 1) << console.output;
    EXPECT_NE(console.output.find("ELF name: 'cdrom0:\\RUN.ELF;1'"), std::string::npos) << console.output;
    // No block has run, so pc is still the entry taken from the header. The word read next shows
    // that the program's code really is in EE memory at that address.
    EXPECT_EQ(eeRegisters.pc, entry);
    EXPECT_EQ(eeWord(entry), 0x24020000u);  // li $2, 0
    // Rules out that the program came from the file on the host: the plug-in must have read
    // sectors of the image.
    EXPECT_FALSE(disc.sectorsRead().empty());

    // The drive was handed the new-disc callback: a disc of this console keeps its type.
    auto fire = reinterpret_cast<void (*)(u32)>(libSymbol(pluginLib[pluginSlotCDVD], "fixtureFire"));
    ASSERT_NE(fire, nullptr);
    fire(0);
    EXPECT_EQ(cdvdRead0F(), 0x14);
}

TEST_F(MainWindow, OpenElfFileBootsTheChosenProgram) {
    testRun.stop = true;
    createMainWindow(mainShowNormal);
    // No answer was prepared for the file dialog, and the headless toolkit then treats it as
    // cancelled.
    uiPostCommand(mainWindow, 40001);  // cancelled
    messageLoop();
    EXPECT_EQ(testRun.executes, 0);
    ASSERT_EQ(uiHeadlessFileDialogs().size(), 1u);
    const UiFileDialogRecord& record = uiHeadlessFileDialogs()[0];
    EXPECT_EQ(record.kind, 0);
    EXPECT_EQ(record.owner, mainWindow);
    EXPECT_EQ(record.filters, (std::vector<std::pair<std::string, std::string>>{
                                  {"ELF Files (*.ELF)", "*.ELF"}, {"ALL Files (*.*)", "*.*"}}));
    EXPECT_EQ(record.defaultExt, "ELF");

    // The answer has to be set before the command is posted, because the dialog takes it when it
    // runs inside messageLoop.
    uiHeadlessAnswerFileDialog(dir.file("missing.elf"));  // must exist
    uiPostCommand(mainWindow, 40001);
    messageLoop();
    EXPECT_EQ(testRun.executes, 0);

    uiHeadlessAnswerFileDialog(programPath());
    uiPostCommand(mainWindow, 40001);
    messageLoop();
    EXPECT_EQ(testRun.executes, 1);
    EXPECT_EQ(std::string(elfFileName), programPath());
    EXPECT_EQ(eeRegisters.pc, 0x00100000u);  // the program's entry, after the BIOS
    // A checksum other than 0 shows that the chosen file was read.
    EXPECT_NE(elfCrc, 0u);
}

// A file chosen with a path too long to keep is refused with a message,
// not dropped as if the dialog had been cancelled.
TEST_F(MainWindow, AChosenPathTooLongToKeepIsToldAndChangesNothing) {
    createMainWindow(mainShowNormal);
    // 1 + 300 + 4 = 305 characters, against a limit of 255. The message is expected to quote the
    // first 255 of them.
    const std::string tooLong = "/" + std::string(300, 'p') + ".elf";
    struct Case {
        const char* name;
        int command;
    };
    const Case cases[] = {{"Open ELF File", 40001}, {"Load, Other...", 40023}, {"Save, Other...", 40029}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that exactly one message must come from each of the three
        // commands.
        messages.texts.clear();
        uiHeadlessAnswerFileDialog(tooLong);
        uiPostCommand(mainWindow, c.command);
        messageLoop();
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0],
                  "The path '" + tooLong.substr(0, 255) + "' is too long: at most 255 characters fit.");
        EXPECT_EQ(testRun.executes, 0);
        EXPECT_TRUE(stateCalls.loads.empty());
        EXPECT_TRUE(stateCalls.saves.empty());
        EXPECT_TRUE(uiIsWindow(mainWindow));
    }
}

TEST_F(MainWindow, TheDebuggerRunsWithoutOwnerAndTheWindowComesBack) {
    registerDialogs();
    createMainWindow(mainShowNormal);
    uiPostCommand(mainWindow, 40016);
    messageLoop();
    ASSERT_EQ(uiHeadlessDialogRuns().size(), 1u);
    EXPECT_EQ(uiHeadlessDialogRuns()[0].resource, 108);
    // The dialog has no owner, unlike those of the other menu commands, and a valid main window
    // must exist again once it has ended.
    EXPECT_EQ(uiHeadlessDialogRuns()[0].owner, nullptr);
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(needsReset, 0);  // the machine was reset and booted for it
    // The boot does not pass through the test's execute, and the dialog ended without running the
    // program.
    EXPECT_EQ(testRun.executes, 0);
}

TEST_F(MainWindow, RemoteDebuggingNeedsTheInterpreter) {
    registerDialogs();
    // 0 selects the recompiler; the fixture sets 1, the interpreter, for the other tests.
    Config.Cpu = 0;
    createMainWindow(mainShowNormal);
    EXPECT_EQ(command(122), 1);
    ASSERT_EQ(uiHeadlessMessageBoxes().size(), 1u);
    EXPECT_EQ(uiHeadlessMessageBoxes()[0].text, "Nah, you have to be in\nInterpreter Mode to debug");
    EXPECT_EQ(uiHeadlessMessageBoxes()[0].caption, uiDefaultCaption);
    EXPECT_EQ(uiHeadlessMessageBoxes()[0].flags, uiMbOk);
    EXPECT_TRUE(uiHeadlessDialogRuns().empty());
    // The refusal comes before anything is opened: no dialog ran and the graphics plug-in was left
    // alone.
    EXPECT_TRUE(plugins->callsWith({"GSopen"}).empty());
}

TEST_F(MainWindow, RemoteDebuggingRunsItsTwoDialogs) {
    registerDialogs();
    createMainWindow(mainShowNormal);
    // Cancelled setup: nothing more.
    uiHeadlessScriptDialog(121, {uiActCall([](UiWindow dialog) { uiEndDialog(dialog, 0); })});
    EXPECT_EQ(command(122), 1);
    EXPECT_EQ(uiHeadlessDialogRuns().size(), 1u);
    EXPECT_TRUE(plugins->callsWith({"GSopen"}).empty());

    uiHeadlessScriptDialog(121, {uiActCall([](UiWindow dialog) { uiEndDialog(dialog, 1); })});
    uiPostCommand(mainWindow, 122);
    messageLoop();
    // Records add up over the test: one run from the cancelled setup, then the setup and the
    // debugging dialog of the second try, hence indexes 1 and 2 below.
    ASSERT_EQ(uiHeadlessDialogRuns().size(), 3u);
    EXPECT_EQ(uiHeadlessDialogRuns()[1].resource, 121);
    EXPECT_EQ(uiHeadlessDialogRuns()[1].owner, nullptr);
    EXPECT_EQ(uiHeadlessDialogRuns()[2].resource, 123);
    EXPECT_EQ(uiHeadlessDialogRuns()[2].owner, nullptr);
    EXPECT_EQ(plugins->callsWith({"GSopen"}).size(), 1u);
    EXPECT_TRUE(uiIsWindow(mainWindow));
}

TEST_F(MainWindow, ExitEndsTheProcessAfterReleasingEverything) {
    createMainWindow(mainShowNormal);
    // EXPECT_EXIT runs the command in a child process, so the test itself survives the exit.
    EXPECT_EXIT(command(40003), ::testing::ExitedWithCode(0), "");
    // The child made this call, so the log has to be visible outside the process that writes it. A
    // count of 1 also shows that the plug-ins are not shut down twice.
    EXPECT_EQ(plugins->callsWith({"GSshutdown"}).size(), 1u);
}

TEST_F(MainWindow, ClosingTheWindowEndsTheProcessAfterReleasingEverything) {
    createMainWindow(mainShowNormal);
    // The close is carried out as a user's action and the loop must then end the process.
    // ignoreDestroy is not set here, which separates this case from the next one.
    EXPECT_EXIT(
        {
            uiTestAct(mainWindow, uiActClose());
            messageLoop();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(plugins->callsWith({"GSshutdown"}).size(), 1u);
}

TEST_F(MainWindow, WindowsTheFrontEndDestroysItselfDoNotEndTheProcess) {
    createMainWindow(mainShowNormal);
    testRun.stop = true;
    // Starting a program removes the window and the status bar, but this must not run the exit
    // path: the flag is back at 0 and the graphics plug-in was not shut down.
    ASSERT_EQ(startEmulation(0), 0);
    EXPECT_EQ(mainWindow, nullptr);
    EXPECT_EQ(statusBar, nullptr);
    EXPECT_EQ(ignoreDestroy, 0);
    EXPECT_TRUE(plugins->callsWith({"GSshutdown"}).empty());
}

TEST(MainWindowGtk, SmokeTestUnderVirtualDisplay) {
    std::string output;
    // GTK, fontconfig and D-Bus keep allocations until exit; the sanitizer build would report them as ours.
    int status = runCommand(
        std::string("env -u KORIM_UI ASAN_OPTIONS=detect_leaks=0 xvfb-run -a ") + KORIM_MAIN_WINDOW_SMOKE, &output);
    EXPECT_EQ(status, 0) << output;
    // The text is checked besides the status, so a program that ends early with status 0 does not
    // pass.
    EXPECT_NE(output.find("main window smoke ok"), std::string::npos) << output;
}

// Every dialog under GTK, in English and in German: no text has less room
// than it asks for, no two controls overlap, none reaches past its dialog,
// and a long status text leaves the main window as wide as its picture.
TEST(MainWindowGtk, DialogsFitTheirTextsInEachLanguage) {
    for (const char* language : {"en_US", "de_DE"}) {
        SCOPED_TRACE(language);
        std::string output;
        int status = runCommand(std::string("env -u KORIM_UI ASAN_OPTIONS=detect_leaks=0 xvfb-run -a ") +
                                    KORIM_DIALOG_FIT + " " + language + " " + KORIM_BINARY_DIR + "/Langs " +
                                    KORIM_PLUGIN_DIR,
                                &output);
        // Not a fatal assertion, so German is still checked when English fails.
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("dialogs fit"), std::string::npos) << output;
    }
}

// The real front end under GTK when something is wrong: with a BIOS folder
// holding no usable image Execute shows the message and the main window comes
// back and answers a menu command; a program that is no ELF returns the same
// way; the recompiler chosen while it cannot start falls back with a message
// and the fallback is saved.
TEST(MainWindowGtk, FaultsBringTheUserBackToAWorkingMainWindow) {
    std::string output;
    // The program gets the plug-in folder and the same BIOS image the fixture uses; its output is
    // kept to explain a failure.
    int status = runCommand(std::string("env -u KORIM_UI ASAN_OPTIONS=detect_leaks=0 xvfb-run -a ") +
                                KORIM_USER_FAULTS + " " + KORIM_PLUGIN_DIR + " " +
                                guestProgram("ee/interp_bios_boot.bin"),
                            &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("user faults ok"), std::string::npos) << output;
}
