// Opens the front end's dialogs under the GTK back end in one language, with
// the fixture plug-ins listed, then the debugger with its sheets (every page
// shown) and each dialog it opens, and reports every control whose text has less
// room than it asks for, every overlap and every control past a dialog's edge;
// also that a long status text leaves the main window as wide as its picture.
// Usage: korim_dialog_fit <language code> <catalogue folder> <plug-in folder> [screenshot folder]
// With a screenshot folder it saves a picture of the screen for each dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

#include "debug/deci2_server.h"
#include "ee/core.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/debugger_register_pages.h"
#include "frontend/dialogs.h"
#include "frontend/main_window.h"
#include "frontend/startup.h"
#include "platform/i18n.h"
#include "frontend/run_control.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_view.h"
#include "services/config.h"

namespace {

int failures = 0;
std::string shotFolder;
std::string language;

// The remote-debugging server dialog without its server: its layout alone.
int layoutOnlyProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgCommand && uiCommandId(wParam) != 0) uiEndDialog(dialog, 0);
    return message == uiMsgInitDialog;
}

void checkFit(const std::string& name, UiWindow window) {
    if (!window) {
        std::printf("failed: %s is not there\n", name.c_str());
        ++failures;
        return;
    }
    for (const std::string& problem : uiTestFitProblems(window)) {
        std::printf("failed: %s (%s): %s\n", name.c_str(), language.c_str(), problem.c_str());
        ++failures;
    }
    if (!shotFolder.empty()) {
        std::string command = "import -window root '" + shotFolder + "/" + name + "_" + language + ".png'";
        if (std::system(command.c_str()) != 0) std::printf("note: no screenshot of %s\n", name.c_str());
    }
}

// Lets the toolkit lay the dialog out and draw it, then checks it and closes it.
void checkThenClose(const char* name, int rounds) {
    uiPost([name, rounds] {
        if (rounds > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            checkThenClose(name, rounds - 1);
            return;
        }
        UiWindow dialog = uiTopModalDialog();
        if (!dialog) {
            std::printf("failed: %s did not open\n", name);
            ++failures;
            return;
        }
        checkFit(name, dialog);
        uiEndDialog(dialog, 0);
    });
}

struct Shown {
    const char* name;
    int resource;
    UiProc proc;
};

// Each dialog in turn, owned by owner.
void openEach(std::initializer_list<Shown> dialogs, UiWindow owner) {
    for (const Shown& dialog : dialogs) {
        checkThenClose(dialog.name, 40);
        uiDialogBox(dialog.resource, owner, dialog.proc);
    }
}

void settle() {
    for (int i = 0; i < 40; ++i) {
        uiPeekDispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The debugger as the user meets it, with no main window: the dialog and
// its sheets, every register page shown in turn, then each dialog it opens,
// owned by it; Close ends it and its sheets.
void checkDebugger() {
    uiPost([] {
        settle();
        checkFit("debugger", debuggerDialog);
        checkFit("iop_disasm", uiIsWindow(iopSheet) ? uiSheetPage(iopSheet, 0) : nullptr);
        for (int page = 0; page < registerPageCount && uiIsWindow(registerSheet); ++page) {
            uiSheetSelectPage(registerSheet, page);
            settle();
            checkFit(std::string("registers_") + registerPageLayouts[page]->title, uiSheetPage(registerSheet, page));
        }
        openEach({{"break_on_exec", debuggerResourceBreakOnExec, BreakOnExecDlgProc},
                  {"break_on_count", debuggerResourceBreakOnCount, BreakOnCountDlgProc},
                  {"jump", debuggerResourceJump, JumpToAddressDlgProc},
                  {"dump_code", debuggerResourceDumpCode, DumpCodeDlgProc},
                  {"memory", debuggerResourceMemory, MemoryDlgProc},
                  {"dump_memory", debuggerResourceDumpMemory, DumpMemoryDlgProc}},
                 debuggerDialog);
        uiTestAct(debuggerDialog, uiActClick(debuggerIdClose));
    });
    uiDialogBox(debuggerResourceDebugger, nullptr, DebuggerDlgProc);
    settle();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: korim_dialog_fit <language> <catalogues> <plug-ins> [screenshots]\n");
        return 2;
    }
    language = argv[1];
    if (argc > 4) shotFolder = argv[4];
    if (uiInit() != 0 || uiIsHeadless()) {
        std::printf("no display\n");
        return 1;
    }
    char folder[] = "/tmp/korim_dialog_fit_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    configSetFolder(folder);
    i18nBindDomain(argv[2]);
    i18nSetLanguage(language.c_str());
    std::snprintf(Config.Lang, sizeof Config.Lang, "%s", language.c_str());
    std::snprintf(Config.PluginsDir, sizeof Config.PluginsDir, "%s/", argv[3]);
    std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "%s/", folder);
    Config.Cpu = 1;
    if (eeCoreInit() == -1) {
        std::printf("no machine\n");
        return 1;
    }
    buildLanguageList(argv[2]);
    dialogsRegisterTemplates();

    createMainWindow(mainShowNormal);
    settle();
    std::string reason(300, 'x');
    reason = "Unable to load bios: '" + std::string(folder) + "/" + reason + "', KORIM can't run without that";
    uiStatusSetText(statusBar, reason.c_str());
    settle();
    const int width = uiTestWindowWidth(mainWindow);
    if (width != backgroundBitmap->width) {
        std::printf("failed: a long status text makes the main window %d wide, its picture is %d\n", width,
                    backgroundBitmap->width);
        ++failures;
    }
    if (!shotFolder.empty()) {
        std::string command = "import -window root '" + shotFolder + "/main_" + language + ".png'";
        if (std::system(command.c_str()) != 0) std::printf("note: no screenshot of the main window\n");
    }

    checkThenClose("configuration", 40);
    openConfigDialog(mainWindow);
    openEach({{"cpu", dialogResourceCpu, cpuDlgProc},
              {"advanced", dialogResourceAdvanced, advancedDlgProc},
              {"logging", dialogResourceLogging, loggingDlgProc},
              {"memcards", dialogResourceMcd, mcdDlgProc},
              {"arguments", dialogResourceArguments, argumentsDlgProc},
              {"about", dialogResourceAbout, aboutDlgProc},
              {"patches", dialogResourcePatches, patchBrowserDlgProc}},
             mainWindow);
    openEach({{"remote_setup", deci2SetupDialogId, RemoteDebugSetupDlgProc},
              {"remote_server", deci2ServerDialogId, layoutOnlyProc}},
             nullptr);

    ignoreDestroy = 1;
    uiDestroyWindow(mainWindow);
    settle();
    checkDebugger();
    std::string remove = std::string("rm -rf '") + folder + "'";
    if (std::system(remove.c_str()) != 0) std::printf("note: %s stays\n", folder);
    if (failures == 0) std::printf("dialogs fit\n");
    return failures == 0 ? 0 : 1;
}
