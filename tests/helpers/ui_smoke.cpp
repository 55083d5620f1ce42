// Drives the GTK back end once under a virtual display: a main window with a
// menu and a status bar, a dialog from a template worked through its widgets,
// a property sheet and the output console; then closes everything.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/ui/ui_headless.h"

namespace {

// Runs one scripted session in which a single posted menu activation sets off all the rest. main
// registers the dialog template, builds the window and enters the message loop; mainProc then runs
// the modal dialog, the property sheet and the console, and goes on by menu commands to the one
// that destroys the window. The dialog is worked by a lambda that its own init message posts. The
// procedures append event names to a shared log and check counts misses; main compares the log at
// the end and turns the count into the exit code.
constexpr int smokeDialog = 500;
enum : int { idEdit = 1001, idCheck, idRadioA, idRadioB, idCombo, idList, idScroll, idNotes };
enum : int { cmdDialog = 100, cmdSlot = 101, cmdExit = 102 };

// Its address also serves as the data pointer of the second combo entry; there the value plays no
// part.
int failures = 0;
std::string log;
UiWindow mainWindow = nullptr;
// 4 x 2 pixels at 3 bytes each make 24 bytes. The dialog and the main window are both given its
// address, so it sits at namespace scope, where it outlives them.
UiPicture picture{4, 2, std::vector<u8>(4 * 2 * 3, 0x80)};

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

// Commands without a case of their own, such as the check box's, return 1 and leave no log entry,
// so only the list, the radio button and the scroll bar show up in the log.
int dialogProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        uiSetCaption(dialog, "Smoke dialog");
        uiSetText(dialog, idEdit, "start");
        uiComboAdd(dialog, idCombo, "first", nullptr);
        uiComboAdd(dialog, idCombo, "second", &failures);
        uiComboSelect(dialog, idCombo, 0);
        uiListAdd(dialog, idList, "Alpha");
        uiListAdd(dialog, idList, "Beta");
        uiCreatePicture(dialog, 200, 10, 4, 2, &picture);
        // What a user does, through the widgets, once the dialog runs.
        uiPost([dialog] {
            // The order of these steps fixes the order of the log. OK has to come last, because
            // its handler reads the widgets back and ends the dialog.
            uiTestAct(dialog, uiActType(idEdit, "typed"));
            uiTestAct(dialog, uiActType(idNotes, "one\ntwo"));
            uiTestAct(dialog, uiActClick(idCheck));
            uiTestAct(dialog, uiActClick(idRadioB));
            uiTestAct(dialog, uiActClick(idRadioB));  // a click on the checked one reports too
            uiTestAct(dialog, uiActSelect(idCombo, 1));
            uiTestAct(dialog, uiActSelect(idList, 1));
            uiTestAct(dialog, uiActScroll(idScroll, uiScrollLineDown));
            uiTestAct(dialog, uiActClick(uiIdOk));
        });
        return 1;
    }
    // Scrolling arrives as a message of its own, so it is handled before the filter that lets only
    // commands through.
    if (message == uiMsgVScroll) {
        log += "scroll;";
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case idList:
        log += "list;";
        return 1;
    case idRadioB:
        log += "radio;";
        return 1;
    case uiIdOk:
        check(uiGetText(dialog, idEdit) == "typed", "edit text");
        // Typed as "one\ntwo"; a line break reads back as carriage return and line feed.
        check(uiGetText(dialog, idNotes) == "one\r\ntwo", "multi-line text");
        check(uiIsChecked(dialog, idCheck), "check box");
        check(uiIsChecked(dialog, idRadioB) && !uiIsChecked(dialog, idRadioA), "radio group");
        // Entry 1 carries the pointer. Entry 0, selected at init, was added with null, so a
        // selection that never moved fails here.
        check(uiComboData(dialog, idCombo, uiComboSelection(dialog, idCombo)) == &failures, "combo data");
        check(uiListSelection(dialog, idList) == 1, "list selection");
        // This 1 becomes the result of uiDialogBox that cmdDialog checks; Cancel would give 0.
        uiEndDialog(dialog, 1);
        return 1;
    case uiIdCancel:
        uiEndDialog(dialog, 0);
        return 1;
    }
    return 1;
}

// Serves both pages of the sheet, which share one template, and logs nothing, so the sheet leaves
// no trace in the log.
int pageProc(UiWindow page, int message, u32, s32) {
    if (message == uiMsgInitDialog) uiSetText(page, idEdit, "page");
    return 0;
}

int mainProc(UiWindow window, int message, u32 wParam, s32) {
    if (message == uiMsgDestroy) {
        log += "destroy;";
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case cmdDialog: {
        check(uiDialogBox(smokeDialog, window, dialogProc) == 1, "dialog result");
        UiWindow sheet = uiCreatePropertySheet(nullptr, "Debugger",
                                               {{smokeDialog, "First", pageProc}, {smokeDialog, "Second", pageProc}});
        uiSheetSelectPage(sheet, 1);
        check(uiGetText(uiSheetPage(sheet, 1), idEdit) == "page", "second page");
        uiMoveWindow(sheet, 10, 10, 400, 300);
        uiPeekDispatch();
        uiDestroyWindow(sheet);
        uiOpenConsole("Ps2 Output");
        consoleSink().write("console ");
        consoleSink().setAttribute(consoleRed);
        consoleSink().write("red\n");
        consoleSink().setAttribute(consoleGrey);
        uiCloseConsole();
        // Marked before the item is activated, so that cmdSlot's handler can tell that activation
        // does not toggle the mark.
        uiMenuCheck(window->menu, cmdSlot, true);
        check(uiTestActivateMenu(window, cmdSlot), "menu item found");
        return 1;
    }
    case cmdSlot:
        check(uiMenuIsChecked(window->menu, cmdSlot), "check mark kept on activation");
        check(uiTestActivateMenu(window, cmdExit), "exit item found");
        return 1;
    case cmdExit:
        uiDestroyWindow(window);
        // The destroy branch above only logs, so the loop in main is told to end here.
        uiQuitLoop();
        return 1;
    }
    return 0;
}

}  // namespace

int main() {
    if (uiInit() != 0 || uiIsHeadless()) {
        std::printf("no GTK display\n");
        return 2;
    }
    // Has to be registered before the loop runs: the dialog and the sheet pages name the template
    // by its number alone.
    uiRegisterDialog({smokeDialog,
                      "Smoke",
                      320,
                      200,
                      {
                          {uiStatic, 1000, "&Label", 5, 5, 60, 16},
                          {uiEdit, idEdit, "", 70, 5, 100, 22},
                          {uiEdit, idNotes, "", 5, 120, 120, 50, uiStyleMultiline},
                          {uiCheckBox, idCheck, "&Check", 5, 30, 80, 20},
                          {uiGroupBox, 1009, "Group", 0, 50, 100, 60},
                          {uiRadio, idRadioA, "A", 5, 65, 80, 20},
                          {uiRadio, idRadioB, "B", 5, 85, 80, 20},
                          {uiComboList, idCombo, "", 110, 40, 100, 24},
                          {uiListBox, idList, "", 110, 70, 100, 60},
                          {uiScrollBar, idScroll, "", 215, 70, 14, 60},
                          {uiButton, uiIdOk, "OK", 200, 170, 50, 24},
                          {uiButton, uiIdCancel, "Cancel", 260, 170, 55, 24},
                      }});
    mainWindow = uiCreateWindow("Korim smoke", 20, 20, 320, 240, mainProc);
    uiSetBackground(mainWindow, &picture);
    UiMenu bar = uiCreateMenu();
    UiMenu file = uiCreateMenu();
    UiMenu states = uiCreateMenu();
    uiMenuAddItem(states, "Slot &1", cmdSlot);
    uiMenuAddItem(file, "&Dialog", cmdDialog);
    uiMenuAddSeparator(file);
    uiMenuAddPopup(file, "&States", states);
    uiMenuAddItem(file, "E&xit", cmdExit);
    uiMenuAddPopup(bar, "&File", file);
    uiSetMenu(mainWindow, bar);
    UiWindow status = uiCreateStatusBar(mainWindow);
    uiStatusSetText(status, "KORIM 0.9");
    // The height is 100 plus both bars, so the menu and the status bar must exist by now. The
    // width is 4 + 200 = 204.
    uiMoveWindow(mainWindow, 20, 20, picture.width + 200,
                 100 + uiStatusBarHeight(status) + uiMenuBarHeight(mainWindow));
    uiShowWindow(mainWindow, true);
    check(uiMenuBarHeight(mainWindow) > 0 && uiStatusBarHeight(status) > 0, "bar heights");
    // Posted, so that the modal dialog opens from within the message loop.
    uiPost([] { check(uiTestActivateMenu(mainWindow, cmdDialog), "dialog item found"); });
    uiMessageLoop();
    check(!uiIsWindow(mainWindow), "main window gone");
    // Two clicks on the radio button, the list, the scroll bar, then the main window's destroy
    // message; a lost, doubled or reordered event changes the string.
    check(log == "radio;radio;list;scroll;destroy;", ("events " + log).c_str());
    if (failures) return 1;
    std::printf("ui smoke ok\n");
    return 0;
}
