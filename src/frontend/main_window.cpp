/*
 * Builds the main window with its menu and status bar and carries out the commands chosen in it.
 * Window messages arrive in mainWndProc, which passes command ids to mainCommand; that in turn
 * starts the machine, runs a dialog or changes Config. createMainWindow makes the window first,
 * then the menu, then the status bar, because each later step uses the handles left in the globals
 * by the earlier ones. The tick marks are derived from Config at each creation, so the commands
 * that change a setting also update the tick themselves. A destroy message ends the whole program
 * unless ignoreDestroy is set beforehand.
 */
#include "frontend/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "debug/remote_debug.h"
#include "services/config.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/dialogs.h"
#include "frontend/run_control.h"
#include "frontend/startup.h"
#include "platform/i18n.h"
#include "services/log.h"
#include "services/plugins.h"

// selectLanguage sets these three handles to null together, so that no code meets the menu or bar
// of a destroyed window.
UiWindow mainWindow = nullptr;
UiMenu mainMenu = nullptr;
UiWindow statusBar = nullptr;
// Owned here: allocated by makeBackground, and deleted either by the next createMainWindow or by
// mainWndProc on the way out.
UiPicture* backgroundBitmap = nullptr;

namespace {

constexpr const char* mainWindowClass = "KORIM Main";
constexpr const char* mainVersion = "0.9";
constexpr int mainWindowX = 20;
constexpr int mainWindowY = 20;
constexpr int backgroundWidth = 384;
constexpr int backgroundHeight = 218;

// Dialog resources the commands run.
constexpr int resourceMcd = 102;
// These numbers repeat the dialogResource constants of dialogs.h, under which the templates are
// registered, so a change must be made in both places.
constexpr int resourceAbout = 104;
constexpr int resourceLogging = 119;
constexpr int resourceArguments = 120;
constexpr int resourceRemoteSetup = 121;
constexpr int resourceRemoteServer = 123;
constexpr int resourceCpu = 126;
constexpr int resourceAdvanced = 127;
constexpr int resourcePatches = 138;

// Raising this takes more than a new number: slotMenu needs a text for each slot, and the command
// ids leave no gap. With six slots, 40018 + 5 = 40023 would be taken for a load slot although it
// is mainCmdLoadOther.
constexpr int stateSlots = 5;

// The picture behind the window: a dark blue field lightening towards the
// bottom, made in code since the program carries no resource files.
UiPicture* makeBackground() {
    // The caller owns the result and must delete it.
    auto* picture = new UiPicture;
    picture->width = backgroundWidth;
    picture->height = backgroundHeight;
    // Three bytes per pixel, 384 * 218 * 3 = 251136 in all, which is exactly what the loops below
    // write through the running pointer.
    picture->rgb.resize(static_cast<std::size_t>(backgroundWidth) * backgroundHeight * 3);
    u8* pixel = picture->rgb.data();
    for (int y = 0; y < backgroundHeight; ++y) {
        // Runs from 0 in the top row to 217 * 96 / 218 = 95 in the bottom one. The largest blue
        // value is then 64 + 95 + 31 = 190, so none of the casts to a byte loses anything.
        const int shade = y * 96 / backgroundHeight;
        for (int x = 0; x < backgroundWidth; ++x) {
            *pixel++ = static_cast<u8>(16 + shade / 3);
            *pixel++ = static_cast<u8>(24 + shade / 2);
            *pixel++ = static_cast<u8>(64 + shade + x * 32 / backgroundWidth);
        }
    }
    return picture;
}

// Needs mainWindow to be set already. It overwrites statusBar without destroying an earlier bar,
// which is left to the caller.
void makeStatusBar() {
    statusBar = uiCreateStatusBar(mainWindow);
    char text[64];
    std::snprintf(text, sizeof text, "KORIM %s", mainVersion);
    uiStatusSetText(statusBar, text);
}

// Builds the submenu for either loading or saving. The entries get consecutive ids from firstId,
// which is what lets mainCommand recover the slot by subtraction. The texts are only marked with
// N_ in the static table and translated by _() here, so they follow the language in force when the
// menu is built.
UiMenu slotMenu(int firstId, int otherId) {
    static const char* const texts[stateSlots] = {N_("Slot &1"), N_("Slot &2"), N_("Slot &3"), N_("Slot &4"),
                                                  N_("Slot &5")};
    UiMenu menu = uiCreateMenu();
    for (int n = 0; n < stateSlots; ++n) uiMenuAddItem(menu, _(texts[n]), firstId + n);
    uiMenuAddItem(menu, _("&Other..."), otherId);
    return menu;
}

// A plug-in's configuration export, only while the libraries are loaded.
void callConfigure(void(KORIM_STDCALL* configure)()) {
    if (pluginsLoaded && configure) configure();
}

// Visits all three entries so that the previous choice loses its tick: choosing High unticks Low
// and Normal.
void checkPriority(int chosen) {
    static const int ids[] = {mainCmdPriorityLow, mainCmdPriorityNormal, mainCmdPriorityHigh};
    for (int id : ids) uiMenuCheck(mainMenu, id, id == chosen);
}

// The id and the value must belong together as createMainWindow pairs them (Low -2, Normal 0, High
// 2), or the tick would move after the window is rebuilt.
void setPriority(int id, s32 priority) {
    Config.ThPriority = priority;
    saveConfig();
    checkPriority(id);
}

// After the debugger dialogs the user interface comes back on top of the
// machine's call chain, as after Esc.
void backToUser() {
    createMainWindow(mainShowNormal);
    messageLoop();
}

// Config.Ps2Out holds the state and is saved after either change, so the next window and the next
// run start from the same setting.
void toggleConsole() {
    if (Config.Ps2Out) {
        uiMenuCheck(mainMenu, mainCmdConsole, false);
        closeConsole();
        Config.Ps2Out = 0;
    } else {
        uiMenuCheck(mainMenu, mainCmdConsole, true);
        openConsole();
        Config.Ps2Out = 1;
    }
    saveConfig();
}

void togglePatches() {
    // Any non-zero value counts as on and becomes 0, so the field holds just 0 or 1 after a
    // toggle.
    Config.Patch = Config.Patch ? 0 : 1;
    uiMenuCheck(mainMenu, mainCmdEnablePatches, Config.Patch != 0);
    saveConfig();
}

// Texts are translated while the window is being built, so a new language needs a new window. The
// order matters: the old window goes first, then the language changes, then createMainWindow reads
// the new texts.
void selectLanguage(int row) {
    // Without the flag, mainWndProc would take the destroy message for the user closing the window
    // and exit the program. It is raised just for the duration of the call, so a later close still
    // ends the program.
    ignoreDestroy = 1;
    uiDestroyWindow(mainWindow);
    ignoreDestroy = 0;
    mainWindow = nullptr;
    mainMenu = nullptr;
    statusBar = nullptr;
    changeLanguage(languageList[row].data());
    createMainWindow(mainShowNormal);
}

// Each early return leaves the current window in place. Only after startEmulation has succeeded is
// backToUser needed to bring the interface back.
void remoteDebug() {
    if (Config.Cpu == 0) {
        uiMessageBox(mainWindow, _("Nah, you have to be in\nInterpreter Mode to debug"), nullptr, uiMbOk);
        return;
    }
    // A dialog that could not run (-1) is as good as cancelled.
    if (uiDialogBox(resourceRemoteSetup, nullptr, RemoteDebugSetupDlgProc) <= 0) return;
    // The server dialog below has no owner, since mainWindow is null while the machine runs.
    if (startEmulation(0) == -1) return;
    uiDialogBox(resourceRemoteServer, nullptr, RemoteDebugServerDlgProc);
    backToUser();
}

// Returns 1 when the id was one of the menu's and 0 otherwise, which mainWndProc hands back as its
// own result. The id ranges are tested first because their members have no case labels of their
// own.
int mainCommand(int id) {
    // For example, id 40020 gives slot 40020 - 40018 = 2, the third entry, as slots count from 0.
    if (id >= mainCmdLoadSlot1 && id < mainCmdLoadSlot1 + stateSlots) {
        loadStateSlot(id - mainCmdLoadSlot1);
        return 1;
    }
    if (id >= mainCmdSaveSlot1 && id < mainCmdSaveSlot1 + stateSlots) {
        saveStateSlot(id - mainCmdSaveSlot1);
        return 1;
    }
    // The upper bound keeps the row inside languageList: 50002 selects row 2, provided there are
    // at least three languages.
    if (id >= mainCmdLanguage0 && id - mainCmdLanguage0 < languageCount) {
        selectLanguage(id - mainCmdLanguage0);
        return 1;
    }
    switch (id) {
    case mainCmdOpenElf:
        // When the dialog is cancelled, the boot mode and the reset flag keep their values and
        // nothing starts.
        if (openElfDialog(elfFileName)) {
            needsReset = 1;
            bootMode = bootElf;
            startEmulation(1);
        }
        return 1;
    case mainCmdRunCd:
        // Both settings must be in place before startEmulation is called, as in the ELF case
        // above.
        needsReset = 1;
        bootMode = bootDisc;
        startEmulation(1);
        return 1;
    case mainCmdLoadOther: loadStateFile(); return 1;
    case mainCmdSaveOther: saveStateFile(); return 1;
    case mainCmdExit:
        shutdownEmulator();
        uiQuitLoop();
        std::exit(0);
    // Sets neither needsReset nor bootMode, so it goes on with whatever an earlier command left
    // there.
    case mainCmdExecute: startEmulation(1); return 1;
    // Starts nothing: the flag and the boot mode are left for a later start, such as Execute.
    case mainCmdReset:
        pluginsReset();
        needsReset = 1;
        bootMode = bootBios;
        return 1;
    case mainCmdArguments: uiDialogBox(resourceArguments, mainWindow, argumentsDlgProc); return 1;
    case mainCmdPriorityLow: setPriority(id, -2); return 1;
    case mainCmdPriorityNormal: setPriority(id, 0); return 1;
    case mainCmdPriorityHigh: setPriority(id, 2); return 1;
    case mainCmdConfigure:
        openConfigDialog();
        // The libraries are released and loaded again whatever the dialog returned, so a cancelled
        // dialog reloads them too.
        pluginsRelease();
        pluginsLoad();
        return 1;
    case mainCmdGraphics: callConfigure(GSconfigure); return 1;
    case mainCmdControllers:
        callConfigure(PAD1configure);
        // When both pads name the same plug-in, its configuration is opened just once.
        if (std::strcmp(Config.PAD1, Config.PAD2) != 0) callConfigure(PAD2configure);
        return 1;
    case mainCmdSound: callConfigure(SPU2configure); return 1;
    case mainCmdCdvdrom: callConfigure(CDVDconfigure); return 1;
    case mainCmdDev9: callConfigure(DEV9configure); return 1;
    case mainCmdUsb: callConfigure(USBconfigure); return 1;
    case mainCmdFireWire: callConfigure(FWconfigure); return 1;
    case mainCmdMemcards: uiDialogBox(resourceMcd, mainWindow, mcdDlgProc); return 1;
    case mainCmdCpu: uiDialogBox(resourceCpu, mainWindow, cpuDlgProc); return 1;
    case mainCmdPatches: uiDialogBox(resourcePatches, mainWindow, patchBrowserDlgProc); return 1;
    case mainCmdAdvanced: uiDialogBox(resourceAdvanced, mainWindow, advancedDlgProc); return 1;
    case mainCmdDebugger:
        // A failed start returns at once, without backToUser.
        if (startEmulation(0) == -1) return 1;
        uiDialogBox(debuggerResourceDebugger, nullptr, DebuggerDlgProc);
        backToUser();
        return 1;
    case mainCmdRemoteDebug: remoteDebug(); return 1;
    case mainCmdMemoryDump: uiDialogBox(debuggerResourceMemory, mainWindow, MemoryDlgProc); return 1;
    case mainCmdLogging: uiDialogBox(resourceLogging, mainWindow, loggingDlgProc); return 1;
    case mainCmdConsole: toggleConsole(); return 1;
    case mainCmdEnablePatches: togglePatches(); return 1;
    case mainCmdAbout: uiDialogBox(resourceAbout, mainWindow, aboutDlgProc); return 1;
    default: return 0;
    }
}

}  // namespace

// Builds the submenus from the inside out and attaches them to the bar last. Entries that can
// carry a tick are added as options, the others as plain items. Only the language tick is set
// here; createMainWindow sets the rest from Config.
void createMainMenu() {
    mainMenu = uiCreateMenu();

    UiMenu states = uiCreateMenu();
    uiMenuAddPopup(states, _("&Load"), slotMenu(mainCmdLoadSlot1, mainCmdLoadOther));
    uiMenuAddPopup(states, _("&Save"), slotMenu(mainCmdSaveSlot1, mainCmdSaveOther));
    UiMenu file = uiCreateMenu();
    uiMenuAddItem(file, _("&Run CD"), mainCmdRunCd);
    uiMenuAddItem(file, _("&Open ELF File"), mainCmdOpenElf);
    uiMenuAddSeparator(file);
    uiMenuAddPopup(file, _("&States"), states);
    uiMenuAddSeparator(file);
    uiMenuAddItem(file, _("E&xit"), mainCmdExit);

    UiMenu priority = uiCreateMenu();
    uiMenuAddOption(priority, _("Normal"), mainCmdPriorityNormal);
    uiMenuAddOption(priority, _("High"), mainCmdPriorityHigh);
    uiMenuAddOption(priority, _("&Low"), mainCmdPriorityLow);
    UiMenu run = uiCreateMenu();
    uiMenuAddItem(run, _("E&xecute"), mainCmdExecute);
    uiMenuAddItem(run, _("Re&set"), mainCmdReset);
    uiMenuAddItem(run, _("&Arguments"), mainCmdArguments);
    uiMenuAddPopup(run, _("&Process Priority"), priority);

    UiMenu config = uiCreateMenu();
    uiMenuAddItem(config, _("&Configure"), mainCmdConfigure);
    uiMenuAddSeparator(config);
    uiMenuAddItem(config, _("&Graphics"), mainCmdGraphics);
    uiMenuAddItem(config, _("C&ontrollers"), mainCmdControllers);
    uiMenuAddItem(config, _("&Sound"), mainCmdSound);
    uiMenuAddItem(config, _("C&dvdrom"), mainCmdCdvdrom);
    uiMenuAddItem(config, _("D&ev9"), mainCmdDev9);
    uiMenuAddItem(config, _("U&SB"), mainCmdUsb);
    uiMenuAddItem(config, _("Fire&Wire"), mainCmdFireWire);
    uiMenuAddSeparator(config);
    uiMenuAddItem(config, _("&Memcards"), mainCmdMemcards);
    uiMenuAddItem(config, _("C&pu"), mainCmdCpu);
    uiMenuAddItem(config, _("&Patches"), mainCmdPatches);
    uiMenuAddItem(config, _("&Advanced"), mainCmdAdvanced);

    UiMenu language = uiCreateMenu();
    for (int row = 0; row < languageCount; ++row) {
        // The id encodes the row, so this loop and selectLanguage must use languageList in the
        // same order.
        uiMenuAddOption(language, LanguageDisplayName(languageList[row].data()), mainCmdLanguage0 + row);
        if (std::strcmp(languageList[row].data(), Config.Lang) == 0) uiMenuCheck(language, mainCmdLanguage0 + row, true);
    }

    UiMenu debug = uiCreateMenu();
    uiMenuAddItem(debug, _("Enter &Debugger..."), mainCmdDebugger);
    uiMenuAddItem(debug, _("&Remote Debugging"), mainCmdRemoteDebug);
    uiMenuAddItem(debug, _("Memory Dump"), mainCmdMemoryDump);
    uiMenuAddItem(debug, _("&Logging"), mainCmdLogging);

    UiMenu misc = uiCreateMenu();
    uiMenuAddOption(misc, _("Enable &Console"), mainCmdConsole);
    uiMenuAddOption(misc, _("Enable &Patches"), mainCmdEnablePatches);

    UiMenu help = uiCreateMenu();
    uiMenuAddItem(help, _("&About..."), mainCmdAbout);

    uiMenuAddPopup(mainMenu, _("&File"), file);
    uiMenuAddPopup(mainMenu, _("&Run"), run);
    uiMenuAddPopup(mainMenu, _("&Config"), config);
    uiMenuAddPopup(mainMenu, _("&Language"), language);
    uiMenuAddPopup(mainMenu, _("&Debug"), debug);
    uiMenuAddPopup(mainMenu, _("&Misc"), misc);
    uiMenuAddPopup(mainMenu, _("&Help"), help);
}

// Can be called with or without an earlier window. It does not destroy a window that still stands,
// so a caller replacing one does that first, as selectLanguage does.
void createMainWindow(int showCommand) {
    char buildTool[32];
    std::snprintf(buildTool, sizeof buildTool, "(GCC %d)", __GNUC__);

    // Each window gets a picture of its own; a window still standing lets go
    // of the old one before it is freed.
    if (uiIsWindow(mainWindow)) uiSetBackground(mainWindow, nullptr);
    delete backgroundBitmap;
    backgroundBitmap = makeBackground();

    char title[256];
    // A translation of this format must keep its three %s in the same order: version, compile
    // date, tool.
    std::snprintf(title, sizeof title, _("KORIM %s Compile Date - %s %s"), mainVersion, __DATE__, buildTool);
    // The size 320 by 240 is provisional; uiMoveWindow below sets the real one once the menu and
    // the status bar can be measured.
    mainWindow = uiCreateWindow(title, mainWindowX, mainWindowY, 320, 240, mainWndProc);
    uiSetBackground(mainWindow, backgroundBitmap);

    createMainMenu();
    uiSetMenu(mainWindow, mainMenu);
    // A priority other than 0, 2 or -2 leaves all three entries without a tick.
    if (Config.ThPriority == 0) uiMenuCheck(mainMenu, mainCmdPriorityNormal, true);
    if (Config.ThPriority == 2) uiMenuCheck(mainMenu, mainCmdPriorityHigh, true);
    if (Config.ThPriority == -2) uiMenuCheck(mainMenu, mainCmdPriorityLow, true);
    if (Config.Ps2Out) uiMenuCheck(mainMenu, mainCmdConsole, true);
    if (Config.Patch) uiMenuCheck(mainMenu, mainCmdEnablePatches, true);

    makeStatusBar();
    // The outer height is the picture's 218 rows plus the status bar and the menu bar, so the menu
    // must be attached and a status bar made before this line.
    uiMoveWindow(mainWindow, mainWindowX, mainWindowY, backgroundBitmap->width,
                 backgroundBitmap->height + uiStatusBarHeight(statusBar) + uiMenuBarHeight(mainWindow));
    // Made again so that it sits at the new bottom edge.
    uiDestroyWindow(statusBar);
    makeStatusBar();

    uiShowWindow(mainWindow, showCommand != mainShowHidden);
}

int mainWndProc(UiWindow, int message, u32 wParam, s32) {
    switch (message) {
    case uiMsgDestroy:
        // Clears the flag as it uses it, so one setting swallows one destroy message at most.
        if (ignoreDestroy) {
            ignoreDestroy = 0;
            return 1;
        }
        shutdownEmulator();
        delete backgroundBitmap;
        backgroundBitmap = nullptr;
        uiQuitLoop();
        // exit does not return, so control never falls through into the command case.
        std::exit(0);
    case uiMsgCommand: return mainCommand(uiCommandId(wParam));
    default: return 0;
    }
}

// Writes to path only on success; after a cancel or an error the caller's earlier file name is
// intact. The buffer must have room for uiPathMax bytes.
int openElfDialog(char* path) {
    UiFileRequest request;
    request.owner = mainWindow;
    request.filters = {{"ELF Files (*.ELF)", "*.ELF"}, {"ALL Files (*.*)", "*.*"}};
    request.defaultExt = "ELF";
    request.fileMustExist = true;
    char chosen[uiPathMax] = "";
    if (!uiOpenFileDialog(request, chosen)) {
        // A path that did not fit is reported to the user, whereas a plain cancel stays silent.
        if (uiPathWasTooLong()) tellPathTooLong(chosen);
        return 0;
    }
    std::error_code error;
    (void)std::filesystem::status(chosen, error);
    // A file whose status cannot be read is treated like a cancelled dialog, without a message.
    if (error) return 0;
    std::snprintf(path, uiPathMax, "%s", chosen);
    return 1;
}
