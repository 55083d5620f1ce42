// Runs the front end under the GTK back end as a user meets it when something
// is wrong, through its menu and its dialogs: Execute with a BIOS folder
// that holds no usable image, a program that is no ELF, and the recompiler
// chosen in the CPU dialog while it cannot start (its code areas are taken
// first). Each time the message is shown and answered on the screen, the
// main window is back on the display, answers a menu command, and no other
// window is left over; and once a run starts no window is left on the
// screen. Ends without a final WM_DESTROY.
// Usage: korim_user_faults <plug-in folder> <BIOS image that boots> [screenshot folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ee/backend.h"
#include "frontend/cpu_dialogs.h"
#include "frontend/dialogs.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "frontend/startup.h"
#include "platform/execmem.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_view.h"
#include "services/config.h"

namespace {

namespace fs = std::filesystem;

int failures = 0;
std::string shotFolder;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("failed: %s\n", what.c_str());
        ++failures;
    }
}

void settle() {
    for (int i = 0; i < 30; ++i) {
        uiPeekDispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void screenshot(const char* name) {
    if (shotFolder.empty()) return;
    std::string command = "import -window root '" + shotFolder + "/" + name + ".png'";
    if (std::system(command.c_str()) != 0) std::printf("note: no screenshot %s\n", name);
}

// Chooses a menu command as a user would and lets the program work it off.
void choose(int command) {
    check(uiTestActivateMenu(mainWindow, command), "the menu holds command " + std::to_string(command));
    settle();
}

std::string lastBox() {
    const auto& boxes = uiHeadlessMessageBoxes();
    return boxes.empty() ? std::string() : boxes.back().text;
}

// After a refused run: the message came, the main window is on the screen
// with it on its status bar, nothing else is left there, and the window
// still works (Enable Patches switches the setting).
void expectBackAtTheMainWindow(const char* step, std::size_t boxesBefore, const char* wanted) {
    const std::string prefix = std::string(step) + ": ";
    check(uiHeadlessMessageBoxes().size() == boxesBefore + 1, prefix + "one message box");
    check(lastBox().find(wanted) != std::string::npos, prefix + "the message names the fault: " + lastBox());
    check(uiIsWindow(mainWindow) && mainWindow->visible, prefix + "the main window is back");
    check(uiIsWindow(statusBar) && statusBar->title == lastBox(), prefix + "the status bar repeats the message");
    check(uiTestWindowsOnScreen() == 1, prefix + "only the main window is on the screen, not " +
                                            std::to_string(uiTestWindowsOnScreen()));
    const u32 patches = Config.Patch;
    choose(mainCmdEnablePatches);
    check(Config.Patch != patches, prefix + "the main window answers a menu command");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: korim_user_faults <plug-ins> <bios image> [screenshots]\n");
        return 2;
    }
    const std::string pluginFolder = fs::absolute(argv[1]).string();
    const std::string biosImage = fs::absolute(argv[2]).string();
    if (argc > 3) shotFolder = fs::absolute(argv[3]).string();
    if (uiInit() != 0 || uiIsHeadless()) {
        std::printf("no display\n");
        return 1;
    }
    uiTestAnswerMessageBoxesOnScreen();
    char folder[] = "/tmp/korim_user_faults_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string root = folder;
    fs::create_directories(root + "/inis");
    fs::create_directories(root + "/Bios");
    std::ofstream(root + "/Bios/readme.txt") << "no BIOS image here\n";
    std::ofstream(root + "/garbage.elf") << std::string(200, 'x');
    fs::current_path(root);
    configSetFolder(folder);
    std::snprintf(Config.PluginsDir, sizeof Config.PluginsDir, "%s/", pluginFolder.c_str());
    std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "Bios/");
    struct Library {
        char* field;
        const char* file;
    };
    const Library libraries[] = {{Config.GS, "fixture_gs.so"},     {Config.PAD1, "fixture_pad1.so"},
                                 {Config.PAD2, "fixture_pad2.so"}, {Config.SPU2, "fixture_spu2.so"},
                                 {Config.CDVD, "fixture_cdvd.so"}, {Config.DEV9, "fixture_dev9.so"},
                                 {Config.USB, "fixture_usb.so"},   {Config.FW, "fixture_fw.so"}};
    for (const Library& library : libraries) std::snprintf(library.field, sizeof Config.GS, "%s", library.file);
    std::snprintf(Config.Lang, sizeof Config.Lang, "en_US");
    Config.Cpu = 1;
    Config.Vurec = 1;
    saveConfig();
    buildLanguageList(folder);
    dialogsRegisterTemplates();
    if (initEmulator() != 0) {
        std::printf("failed: the emulator did not start\n");
        return 1;
    }
    createMainWindow(mainShowNormal);
    settle();

    // 1. Execute without a usable BIOS.
    std::size_t boxes = uiHeadlessMessageBoxes().size();
    UiWindow window = mainWindow;
    choose(mainCmdExecute);
    screenshot("no_bios");
    expectBackAtTheMainWindow("no BIOS", boxes, "No BIOS image is chosen");
    check(mainWindow == window, "no BIOS: the main window was never taken down");
    check(needsReset == 1, "no BIOS: the next run resets again");

    // 2. A BIOS that boots, and a program that is no ELF.
    fs::copy_file(biosImage, root + "/Bios/bios.bin");
    std::snprintf(Config.Bios, sizeof Config.Bios, "bios.bin");
    std::snprintf(elfFileName, sizeof elfFileName, "%s/garbage.elf", folder);
    bootMode = bootElf;
    boxes = uiHeadlessMessageBoxes().size();
    choose(mainCmdExecute);
    screenshot("garbage_elf");
    expectBackAtTheMainWindow("garbage ELF", boxes, "Cannot load");

    // 3. The recompiler chosen while it cannot start: its code areas are taken first.
    for (uintptr_t area : {0x10000000u, 0x10800000u, 0x10900000u, 0x20000000u})
        execMemAlloc(reinterpret_cast<void*>(area), 0x10000);
    boxes = uiHeadlessMessageBoxes().size();
    uiPost([] {
        // Inside the CPU dialog, through its widgets.
        uiPost([] {
            UiWindow dialog = uiTopModalDialog();
            check(dialog && dialog->resource == dialogResourceCpu, "recompiler: the CPU dialog is open");
            if (!dialog) return;
            uiTestAct(dialog, uiActClick(cpuIdRecompiler));
            uiTestAct(dialog, uiActClick(uiIdOk));
        });
    });
    choose(mainCmdCpu);
    screenshot("recompiler");
    // The recompiler may first say why it cannot start; the last box is the fallback.
    check(uiHeadlessMessageBoxes().size() >= boxes + 1, "recompiler: a message box");
    check(lastBox().find("switching to Interpreter") != std::string::npos &&
              lastBox().find("has been saved") != std::string::npos,
          "recompiler: the message says the setting changed: " + lastBox());
    check(Config.Cpu == 1, "recompiler: the interpreter runs");
    std::ifstream file(root + "/inis/korim.ini");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    check(text.find("Cpu=1") != std::string::npos, "recompiler: the file keeps the interpreter");
    check(uiIsWindow(mainWindow) && uiTestWindowsOnScreen() == 1, "recompiler: only the main window is left");

    // 4. A run that starts: by the time the machine has the thread, the
    // main window and the boxes before it have left the screen.
    static int windowsWhileRunning = -1;
    eeInterpBackend.execute = [] { windowsWhileRunning = uiTestWindowsOnScreen(); };
    needsReset = 1;
    bootMode = bootBios;
    uiMessageBox(mainWindow, "A box just before the run", nullptr, uiMbOk);
    choose(mainCmdExecute);
    check(windowsWhileRunning == 0,
          "running: no window is left on the screen, not " + std::to_string(windowsWhileRunning));

    ignoreDestroy = 1;
    uiDestroyWindow(mainWindow);
    settle();
    shutdownEmulator();
    fs::current_path("/");
    fs::remove_all(root);
    if (failures == 0) std::printf("user faults ok\n");
    return failures == 0 ? 0 : 1;
}
