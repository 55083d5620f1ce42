// Builds the main window under the GTK back end once, under a virtual
// display: its menu and status bar, a settings toggle through the menu and a
// language change that rebuilds the window; then ends without a final
// WM_DESTROY (which would end the process through shutdown).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/config.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "frontend/startup.h"
#include "platform/ui/ui_headless.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

void settle() {
    for (int i = 0; i < 20; ++i) uiPeekDispatch();
}

}  // namespace

int main() {
    if (uiInit() != 0 || uiIsHeadless()) {
        std::printf("no display\n");
        return 1;
    }
    char folder[] = "/tmp/korim_main_smoke_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    configSetFolder(folder);
    std::snprintf(Config.Lang, sizeof Config.Lang, "en_US");
    Config.Patch = 0;
    buildLanguageList(folder);  // no catalogues there: "en_US" alone

    createMainWindow(mainShowNormal);
    settle();
    check(uiIsWindow(mainWindow) && mainWindow->visible, "the window is shown");
    check(uiIsWindow(statusBar) && statusBar->title == "KORIM 0.9", "the status bar");
    check(uiMenuIsChecked(mainMenu, mainCmdLanguage0), "the language check mark");

    check(uiTestActivateMenu(mainWindow, mainCmdEnablePatches), "the patches item exists");
    settle();
    check(Config.Patch == 1 && uiMenuIsChecked(mainMenu, mainCmdEnablePatches), "patches switched on");

    UiWindow before = mainWindow;
    check(uiTestActivateMenu(mainWindow, mainCmdLanguage0), "the language item exists");
    settle();
    check(!uiIsWindow(before) && uiIsWindow(mainWindow), "the window was rebuilt");
    check(uiMenuIsChecked(mainMenu, mainCmdEnablePatches), "the rebuilt menu follows the configuration");

    ignoreDestroy = 1;
    uiDestroyWindow(mainWindow);
    settle();
    std::string remove = std::string("rm -rf '") + folder + "'";
    if (std::system(remove.c_str()) != 0) check(false, "the folder is removed");
    if (failures == 0) std::printf("main window smoke ok\n");
    return failures == 0 ? 0 : 1;
}
