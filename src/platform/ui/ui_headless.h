// The headless back end's side for tests: scripted answers and actions, and
// the records of everything shown. Window records are in ui_model.h.
//
// Headless loops: a message loop dispatches what is queued; when nothing is,
// it calls the idle hook, and it returns when the hook has queued nothing new
// (or asked uiQuitLoop). A modal dialog performs its script's actions one per
// iteration; when the script runs out while the dialog is open, the dialog is
// abandoned with the result -1 (recorded), so that no test waits forever.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ui_model.h"

// Test-only: choose the headless back end before the toolkit's first use.
void uiUseHeadless();
bool uiIsHeadless();

// Script actions.
UiAction uiActType(int id, const std::string& text);
UiAction uiActClick(int id);
UiAction uiActSelect(int id, int index);
UiAction uiActDoubleClick(int id, int index);
UiAction uiActScroll(int id, UiScrollAction action);
UiAction uiActClose();
UiAction uiActEscape();
UiAction uiActCall(std::function<void(UiWindow)> work);

// The next run of the dialog with this resource number performs these actions after its init.
void uiHeadlessScriptDialog(int resource, std::vector<UiAction> actions);
// Performs a user action now (its notification is queued), on GTK through the widgets.
void uiTestAct(UiWindow window, const UiAction& action);
// Activates a menu item as a user would; false when the window's menu has no such command.
bool uiTestActivateMenu(UiWindow window, int id);

void uiHeadlessSetIdleHook(std::function<void()> hook);

// Under GTK: what does not fit in a shown dialog or page, one line per fault
// (none headless), and the width a window has on the screen.
std::vector<std::string> uiTestFitProblems(UiWindow window);
int uiTestWindowWidth(UiWindow window);

struct UiMessageBoxRecord {
    UiWindow owner;
    std::string text;
    std::string caption;
    u32 flags;
    int answer;
};
// Answers for the next message boxes; without one a box answers its first button.
void uiHeadlessAnswerMessageBox(int button);
// Every message box shown so far, under either back end.
const std::vector<UiMessageBoxRecord>& uiHeadlessMessageBoxes();
// Under GTK: each message box from now on is answered with its first button
// once it is on the screen, so that a test can run through it.
void uiTestAnswerMessageBoxesOnScreen();
// Under GTK: the toolkit's windows mapped on the display now (headless: the visible records).
int uiTestWindowsOnScreen();

struct UiFileDialogRecord {
    int kind;  // 0 open, 1 save, 2 folder
    UiWindow owner;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;
    std::string initialDir;
    std::string defaultExt;
};
// Answers for the next file or folder dialogs (the path as typed); without one a dialog is cancelled.
void uiHeadlessAnswerFileDialog(const std::string& path);
void uiHeadlessCancelFileDialog();
const std::vector<UiFileDialogRecord>& uiHeadlessFileDialogs();

struct UiDialogRunRecord {
    int resource;
    UiWindow owner;
    int result;
    bool abandoned;
};
const std::vector<UiDialogRunRecord>& uiHeadlessDialogRuns();

// The console window: its title and its text, each attribute change shown as "{N}".
const std::string& uiHeadlessConsoleTitle();
const std::string& uiHeadlessConsoleText();

// Every window that exists now, in creation order.
std::vector<UiWindow> uiHeadlessWindows();
// Whether a text matches a file pattern list as the file dialogs match it.
bool uiFilePatternMatches(const char* patterns, const std::string& name);
