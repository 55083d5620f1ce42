// Opens each of the debugger's windows once under the GTK back end, under a
// virtual display: the debugger dialog with its register and IOP sheets
// (every register page shown), the breakpoint and jump dialogs, the dump
// dialogs and the Memory dialog; then closes them through their buttons.
// With KORIM_SMOKE_SHOTS naming a folder, a picture of the screen is taken
// there at each window ("import -window root").
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "ee/core.h"
#include "ee/guest_text.h"
#include "ee/registers.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/dialogs.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_view.h"
#include "services/config.h"
#include "vector/vu.h"

namespace {

int failures = 0;
std::vector<std::function<void()>> steps;
UiWindow memoryDialog = nullptr;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("failed: %s\n", what.c_str());
        ++failures;
    }
}

// Lets GTK map and draw what is pending.
void settle() {
    for (int i = 0; i < 30; ++i) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(10000);
    }
}

void shot(const char* name) {
    const char* folder = std::getenv("KORIM_SMOKE_SHOTS");
    if (!folder) return;
    settle();
    const std::string command = std::string("import -window root '") + folder + "/" + name + ".png'";
    if (std::system(command.c_str()) != 0) check(false, std::string("picture ") + name);
}

// Runs the steps one after another. The next step is queued from a timer,
// after the loops have handled what the last one queued: a click that opens
// a dialog runs the next step inside that dialog, and a dialog that was
// closed has gone by then.
void runStep(std::size_t index) {
    if (index >= steps.size()) return;
    steps[index]();
    g_timeout_add(
        50,
        [](gpointer next) -> gboolean {
            const std::size_t nextIndex = reinterpret_cast<std::size_t>(next);
            uiPost([nextIndex] { runStep(nextIndex); });
            return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(index + 1));
}

void clickInTop(int id) { uiTestAct(uiTopModalDialog(), uiActClick(id)); }

GtkWindow* toplevelTitled(const char* title) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* entry = windows; entry; entry = entry->next) {
        GtkWindow* window = GTK_WINDOW(entry->data);
        const char* shown = gtk_window_get_title(window);
        if (shown && std::string(shown) == title) found = window;
    }
    g_list_free(windows);
    return found;
}

void collectTreeViews(GtkWidget* widget, std::vector<GtkTreeView*>& found) {
    if (GTK_IS_TREE_VIEW(widget)) found.push_back(GTK_TREE_VIEW(widget));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next) collectTreeViews(GTK_WIDGET(child->data), found);
        g_list_free(children);
    }
}

// Every line of the window's listing is in view without scrolling.
void checkListingFits(const char* title, int lines) {
    GtkWindow* window = toplevelTitled(title);
    std::vector<GtkTreeView*> views;
    if (window) collectTreeViews(GTK_WIDGET(window), views);
    check(views.size() == 1, std::string("one listing in ") + title);
    if (views.size() != 1) return;
    GdkRectangle visible, last;
    gtk_tree_view_get_visible_rect(views[0], &visible);
    GtkTreePath* path = gtk_tree_path_new_from_indices(lines - 1, -1);
    gtk_tree_view_get_background_area(views[0], path, nullptr, &last);
    gtk_tree_path_free(path);
    check(last.height > 0 && last.y + last.height <= visible.height,
          std::string("all ") + std::to_string(lines) + " lines in view in " + title);
}

// The dialog and its sheets tile the screen's corner without covering each other.
void checkTiling() {
    GtkWindow* dialog = toplevelTitled("R5900 Debugger");
    GtkWindow* registers = toplevelTitled("Debugger");
    GtkWindow* iop = toplevelTitled("IOP Debugger");
    if (!dialog || !registers || !iop) return;
    int width, height, x, y, sheetWidth, sheetHeight;
    gtk_window_get_size(dialog, &width, &height);
    check(width <= 425 && height <= 515,
          "the debugger dialog fits beside its sheets: " + std::to_string(width) + "x" + std::to_string(height));
    gtk_window_get_position(registers, &x, &y);
    gtk_window_get_size(registers, &sheetWidth, &sheetHeight);
    check(x == 425 && y == 0 && sheetHeight <= 515, "the register sheet beside the dialog, above the IOP sheet");
    gtk_window_get_position(iop, &x, &y);
    check(x == 0 && y == 515, "the IOP sheet below the dialog");
}

// The modal dialog's grab must not keep the user from a sheet's pages.
void checkSheetTakesInput(const char* title) {
    GtkWindow* sheet = toplevelTitled(title);
    check(sheet != nullptr, std::string("the window ") + title);
    if (sheet)
        check(gtk_window_group_get_current_grab(gtk_window_get_group(sheet)) == nullptr,
              std::string("no grab keeps input from ") + title);
}

// Opens a small dialog from the window with a click and shows it.
void openFrom(std::function<UiWindow()> window, int button, int resource, const char* name, int closeWith) {
    steps.push_back([window, button] { uiTestAct(window(), uiActClick(button)); });
    steps.push_back([resource, name, closeWith] {
        settle();
        UiWindow top = uiTopModalDialog();
        check(top && top->resource == resource && top->visible, std::string("dialog ") + name);
        shot(name);
        clickInTop(closeWith);
    });
}

}  // namespace

int main() {
    if (uiInit() != 0 || uiIsHeadless()) {
        std::printf("no display\n");
        return 1;
    }
    char folder[] = "/tmp/korim_debugger_smoke_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    configSetFolder(folder);
    Config.Cpu = 1;
    if (eeCoreInit() == -1) {
        std::printf("no machine\n");
        return 1;
    }
    dialogsRegisterTemplates();
    // A few words of code and some register values to look at.
    const u32 code[] = {0x3C020010, 0x24420008, 0x0C040000, 0x00000000, 0x8FBF0010, 0x03E00008, 0x27BD0020};
    for (u32 i = 0; i < sizeof code / sizeof code[0]; ++i) eeMemPokeWord(0x00100000 + 4 * i, code[i]);
    eeRegisters.pc = 0x00100000;
    eeRegisters.GPR[29].UL[0] = 0x001FFF00;
    eeRegisters.GPR[31].UD[0] = 0x123456789ABCDEF0ull;
    eeRegisters.CP0[12] = 0x70400004;
    fpuRegisterFile.fpr[1].f = -1.5f;
    VU0.VF[1].UL[vuX] = 0x3F800000;
    VU1.VI[26] = 0x100;

    auto debugger = [] { return debuggerDialog; };
    steps.push_back([] {
        settle();
        check(uiIsWindow(debuggerDialog) && debuggerDialog->visible, "the debugger dialog");
        check(uiIsWindow(registerSheet) && registerSheet->visible, "the register sheet");
        check(uiIsWindow(iopSheet) && iopSheet->visible, "the IOP sheet");
        check(uiListCount(debuggerDialog, debuggerIdList) == debuggerEeListWords, "the EE list");
        GtkWindow* dialog = toplevelTitled("R5900 Debugger");
        check(dialog && gtk_window_group_get_current_grab(gtk_window_get_group(dialog)) != nullptr,
              "the debugger dialog is modal");
        checkSheetTakesInput("Debugger");
        checkSheetTakesInput("IOP Debugger");
        checkListingFits("R5900 Debugger", debuggerEeListWords);
        checkListingFits("IOP Debugger", debuggerIopListWords);
        checkTiling();
        shot("debugger");
    });
    for (int page = 1; page < 7; ++page)
        steps.push_back([page] {
            uiSheetSelectPage(registerSheet, page);
            settle();
            check(uiSheetPage(registerSheet, page) != nullptr, "register page " + std::to_string(page));
            shot(("registers_" + std::to_string(page)).c_str());
        });
    steps.push_back([] { uiTestAct(debuggerDialog, uiActClick(debuggerIdStep)); });
    openFrom(debugger, debuggerIdBreakOnExec, debuggerResourceBreakOnExec, "break_on_exec", uiIdOk);
    openFrom(debugger, debuggerIdBreakOnCount, debuggerResourceBreakOnCount, "break_on_count", uiIdCancel);
    openFrom(debugger, debuggerIdJump, debuggerResourceJump, "jump", uiIdCancel);
    openFrom(debugger, debuggerIdDumpCode, debuggerResourceDumpCode, "dump_code", uiIdCancel);
    steps.push_back([] { uiTestAct(debuggerDialog, uiActClick(debuggerIdDumpMemory)); });
    steps.push_back([] {
        settle();
        memoryDialog = uiTopModalDialog();
        check(memoryDialog && memoryDialog->resource == debuggerResourceMemory && memoryDialog->visible,
              "the Memory dialog");
        check(uiListCount(memoryDialog, memoryIdList) == memoryViewLines, "the memory view");
        checkListingFits("Memory", memoryViewLines);
        shot("memory");
    });
    openFrom([] { return memoryDialog; }, memoryIdRawDump, debuggerResourceDumpMemory, "dump_memory", uiIdCancel);
    // The dump dialog's loop ends after this step has run: name the window.
    steps.push_back([] { uiTestAct(memoryDialog, uiActClick(memoryIdClose)); });
    steps.push_back([] { uiTestAct(debuggerDialog, uiActClick(debuggerIdClose)); });

    uiPost([] { runStep(0); });
    const int result = uiDialogBox(debuggerResourceDebugger, nullptr, DebuggerDlgProc);
    check(result == 0, "the debugger closes through Close");
    check(!uiIsWindow(registerSheet) && !uiIsWindow(iopSheet), "the sheets close with it");
    check(eeRegisters.pc == 0x00100004, "Step ran one instruction");
    settle();

    std::string remove = std::string("rm -rf '") + folder + "'";
    if (std::system(remove.c_str()) != 0) check(false, "the folder is removed");
    if (failures == 0) std::printf("debugger smoke ok\n");
    return failures == 0 ? 0 : 1;
}
