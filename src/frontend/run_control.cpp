#include "frontend/run_control.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "debug/remote_debug.h"
#include "ee/backend.h"
#include "ee/core.h"
#include "ee/interpreter.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "frontend/dialogs.h"
#include "frontend/main_window.h"
#include "frontend/startup.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_headless.h"
#include "services/bios.h"
#include "services/elf.h"
#include "services/log.h"
#include "services/savestate.h"

int needsReset = 1;
int bootMode = bootBios;
char elfFileName[256];
int ignoreDestroy = 0;
int stateSlot = 0;
volatile int frontendPendingWork = 0;

namespace {

constexpr int stateSlotCount = 5;
// F12 toggles the CPU trace (bit 0) and the two DMA trace areas (bits 10 and 11).
constexpr u32 f12TraceBits = (1u << 0) | (1u << 10) | (1u << 11);

// The hot-key work that waits for the end of the update (frontendPendingWork).
enum PendingKey : int { pendingNone = 0, pendingSave = 1, pendingLoad = 2 };
int pendingKey = pendingNone;
int pendingSlot = 0;

// The windows just closed leave the screen before the machine takes the thread.
void runMachine() {
    uiFlushDisplay();
    cpuBackendActive->execute();
}

void destroyMainWindow() {
    if (uiIsWindow(mainWindow)) {
        ignoreDestroy = 1;
        uiDestroyWindow(mainWindow);
    }
    // The window procedure clears it; a window that was already gone never saw it.
    ignoreDestroy = 0;
    mainWindow = nullptr;
    mainMenu = nullptr;
    statusBar = nullptr;
}

void cancelPendingWork() {
    pendingKey = pendingNone;
    frontendPendingWork = 0;
}

// A result text for the user: on the console, and on the status bar while one exists.
void reportResult(const char* text) {
    consolePrintf("%s\n", text);
    if (uiIsWindow(statusBar)) uiStatusSetText(statusBar, text);
}

// After a failed load the machine holds a half-loaded state: it must not run
// on. The plug-ins close, the main window comes back with the error, and the
// next run resets the machine.
void stopAfterFailedLoad(const std::string& text) {
    pluginsClose();
    needsReset = 1;
    createMainWindow(mainShowNormal);
    reportResult(text.c_str());
}

// 0, or -1 when the program to boot could not be loaded (the loader said why).
int bootAfterReset() {
    ExecuteBios();
    int loaded = 0;
    if (bootMode == bootElf) {
        loaded = loadElfFile(elfFileName);
    } else if (bootMode == bootDisc) {
        // A disc of the earlier console (1) names no program this machine can
        // start: it stays with the BIOS, rather than booting whatever ELF was
        // opened last.
        if (GetBootElfName(elfFileName) == 2) loaded = loadElfFile(elfFileName);
    }
    // The request is used up either way: a run after a failure boots the BIOS alone.
    bootMode = bootBios;
    if (loaded == -1) return -1;
    needsReset = 0;
    return 0;
}

// Execute with the plug-ins unloaded (a reload after Configure failed): the
// user is told and gets the configuration dialog, as after a failed start.
void askForPlugins() {
    showMessage("%s", _("The plug-ins are not loaded. Choose them in the configuration dialog."));
    reportResult(_("The plug-ins are not loaded."));
    if (openConfigDialog(mainWindow) != 1) return;
    pluginsRelease();
    if (pluginsLoad() == 0) reportResult(_("The plug-ins are loaded. Run the machine again."));
}

// The state commands of the menu load after startEmulation(0) has reset,
// booted and opened the plug-ins; the text names the slot or the file.
void loadStateAndRun(const char* path, const char* okText, const char* errorText) {
    bootMode = bootDisc;
    if (startEmulation(0) == -1) return;
    cancelPendingWork();
    if (LoadState(path) != 0) {
        stopAfterFailedLoad(errorText);
        return;
    }
    reportResult(okText);
    runMachine();
}

// A failed save leaves the machine as it was: the user stays in the user
// interface and reads why on the status bar; a successful one runs on.
void saveStateAndRun(const char* path, const char* okText, const char* errorText) {
    if (SaveState(path) != 0) {
        reportResult(errorText);
        return;
    }
    reportResult(okText);
    startEmulation(1);
}

int chooseStateFile(char* path, bool saving) {
    UiFileRequest request;
    request.owner = mainWindow;
    request.filters = {{_("KORIM State Format"), "*.*;*.*"}};
    request.defaultExt = "EXE";
    request.fileMustExist = false;
    path[0] = '\0';
    int chosen = saving ? uiSaveFileDialog(request, path) : uiOpenFileDialog(request, path);
    if (!chosen && uiPathWasTooLong()) tellPathTooLong(path);
    return chosen;
}

// The function sets point into the libraries only while they are loaded.
void gsKeyEvent(KeyEvent* event) {
    if (pluginsLoaded) GSkeyEvent(event);
}

void stopForUser() {
    pluginsClose();
    createMainWindow(mainShowNormal);
    messageLoop();
}

}  // namespace

void stateSlotFileName(char* path, int size, int n) {
    std::snprintf(path, static_cast<std::size_t>(size), "sstates/%8.8X.%3.3d", elfCrc, n);
}

int startEmulation(int run) {
    if (!pluginsLoaded) {
        askForPlugins();
        return -1;
    }
    hostSetThreadPriority(Config.ThPriority);
    if (needsReset) {
        cancelPendingWork();
        // Without a BIOS nothing can run: the main window stays, with the
        // reason on its status bar, so that the configuration can be mended.
        if (resetEmulator() == -1) {
            reportResult(lastMessageText().c_str());
            return -1;
        }
    }
    destroyMainWindow();
    uiFlushDisplay();
    if (pluginsOpen() == -1) {
        createMainWindow(mainShowNormal);
        reportResult(lastMessageText().c_str());
        return -1;
    }
    if (needsReset && bootAfterReset() == -1) {
        stopAfterFailedLoad(lastMessageText());
        return -1;
    }
    if (run) runMachine();
    return 0;
}

void loadStateSlot(int n) {
    char path[64];
    char okText[128];
    char errorText[128];
    stateSlotFileName(path, sizeof path, n);
    std::snprintf(okText, sizeof okText, _("*KORIM*: Loaded State %d"), n + 1);
    std::snprintf(errorText, sizeof errorText, _("*KORIM*: Error Loading State %d"), n + 1);
    loadStateAndRun(path, okText, errorText);
}

void saveStateSlot(int n) {
    char path[64];
    char okText[128];
    char errorText[128];
    stateSlotFileName(path, sizeof path, n);
    std::snprintf(okText, sizeof okText, _("*KORIM*: Saving State %d"), n + 1);
    std::snprintf(errorText, sizeof errorText, _("*KORIM*: Error Saving State %d"), n + 1);
    saveStateAndRun(path, okText, errorText);
}

void loadStateFile() {
    char path[uiPathMax];
    if (!chooseStateFile(path, false)) return;
    char okText[uiPathMax + 64];
    char errorText[uiPathMax + 64];
    std::snprintf(okText, sizeof okText, _("*KORIM*: Loaded State %s"), path);
    std::snprintf(errorText, sizeof errorText, _("*KORIM*: Error Loading State %s"), path);
    loadStateAndRun(path, okText, errorText);
}

void saveStateFile() {
    char path[uiPathMax];
    if (!chooseStateFile(path, true)) return;
    char okText[uiPathMax + 64];
    char errorText[uiPathMax + 64];
    std::snprintf(okText, sizeof okText, _("*KORIM*: Saving State %s"), path);
    std::snprintf(errorText, sizeof errorText, _("*KORIM*: Error Saving State %s"), path);
    saveStateAndRun(path, okText, errorText);
}

void frontendRunPendingWork() {
    const int key = pendingKey;
    cancelPendingWork();
    char path[64];
    stateSlotFileName(path, sizeof path, pendingSlot);
    if (key == pendingSave) {
        // The hot key saves without a word; only a failure is worth one.
        if (SaveState(path) != 0) consolePrintf(_("*KORIM*: Error Saving State %d\n"), pendingSlot + 1);
    } else if (key == pendingLoad) {
        if (LoadState(path) == 0) return;  // runs on from the loaded state
        char text[128];
        std::snprintf(text, sizeof text, _("*KORIM*: Error Loading State %d"), pendingSlot + 1);
        stopAfterFailedLoad(text);
        messageLoop();
    }
}

void handleKeyEvent(KeyEvent* event) {
    if (!event || (event->event != keyPress && event->event != keyRelease)) return;
    if (event->event == keyRelease) {
        gsKeyEvent(event);
        return;
    }
    // The remote debugger's run thread steps the machine while the GUI thread
    // runs the server dialog: the user interface must not come up there, with
    // the machine lock held. Esc stops the run as the host's BREAK does; the
    // state keys, whose failure path brings the main window back, are refused.
    if (deci2IsRunThread()) {
        if (event->key == keyEscape) {
            deci2UserBreak();
            return;
        }
        if (event->key == keyF1 || event->key == keyF3) {
            consolePrintf(_("*KORIM*: States cannot be saved or loaded while the remote debugger runs\n"));
            return;
        }
    }
    switch (event->key) {
    case keyEscape:
        stopForUser();
        break;
    case keyF1:
    case keyF3:
        pendingKey = event->key == keyF1 ? pendingSave : pendingLoad;
        pendingSlot = stateSlot;
        frontendPendingWork = 1;
        break;
    case keyF2:
        stateSlot = stateSlot >= stateSlotCount - 1 ? 0 : stateSlot + 1;
        consolePrintf("*KORIM*: Selected State %ld\n", static_cast<long>(stateSlot));
        break;
    case keyF8:
        if (pluginsLoaded) GSmakeSnapshot("snap/");
        break;
    case keyF11:
        Log = 1;
        consolePrintf("Log %x\n", 1);
        break;
    case keyF12:
        varLog ^= f12TraceBits;
        consolePrintf("varLog %x\n", varLog);
        break;
    default:
        gsKeyEvent(event);
        break;
    }
}

void pollKeyEvents() {
    if (!pluginsLoaded) return;
    KeyEvent* first = PAD1keyEvent();
    // The record belongs to the plug-in and a new message loop may run before
    // handleKeyEvent returns: look at it first.
    const bool escape = first && first->key == keyEscape && first->event == keyPress;
    handleKeyEvent(first);
    if (escape) return;  // the second pad waits for a later vertical blank
    if (pluginsLoaded) handleKeyEvent(PAD2keyEvent());
}

void messageLoop() {
    for (;;) {
        uiMessageLoop();
        if (uiIsHeadless()) return;
    }
}

void enterMessageLoop() { messageLoop(); }

void openConsole() {
    if (consoleOutput) return;
    uiOpenConsole(_("Ps2 Output"));
    consoleOutput = stdout;
}

void closeConsole() {
    if (!consoleOutput) return;
    uiCloseConsole();
    consoleOutput = nullptr;
}
