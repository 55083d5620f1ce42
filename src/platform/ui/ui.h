// The front end's window toolkit: windows, menus, dialogs from templates,
// property sheets, message boxes, file dialogs, the status bar and the output
// console, in the shapes the front end and the debugger use them (command ids,
// dialog procedures receiving init, command and close messages, nested modal
// loops). Two back ends: GTK 3 for the program and a headless one whose
// windows are plain records that tests read and drive (see ui_headless.h).
// The back end is chosen on first use: KORIM_UI=headless selects the headless
// one, anything else GTK.
//
// Everything here runs on the GUI thread (the thread that first used the
// toolkit) except uiMessageBox, uiPost and uiInvoke, which hand their work to
// it. User actions never run a procedure from inside a toolkit callback: they
// are queued and dispatched by the running loop after each toolkit iteration.
//
// A dialog in use:
//   uiRegisterDialog({120, "Arguments", 300, 90, {{uiEdit, 1155, "", 10, 10, 280, 22},
//                                                 {uiButton, uiIdOk, "OK", 150, 60, 60, 24}}});
//   int argumentsProc(UiWindow dialog, int message, u32 wParam, s32) {
//       if (message == uiMsgInitDialog) { uiSetText(dialog, 1155, programArguments); return 1; }
//       if (message == uiMsgCommand && uiCommandId(wParam) == uiIdOk) { ...; uiEndDialog(dialog, 1); return 1; }
//       return 0;
//   }
//   uiDialogBox(120, mainWindow, argumentsProc);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "types.h"

struct UiWindowRecord;
struct UiMenuRecord;
using UiWindow = UiWindowRecord*;
using UiMenu = UiMenuRecord*;

// Messages of window, dialog and page procedures.
enum UiMessage : int {
    uiMsgInitDialog = 1,  // lParam: the value given to uiDialogBox
    uiMsgCommand,         // wParam: control or command id | notification << 16
    uiMsgClose,           // the close box; unhandled (0), a dialog gets command 2, a window is destroyed
    uiMsgDestroy,         // the window is going away
    uiMsgVScroll,         // wParam: UiScrollAction, lParam: the scroll bar's id
};

// Notification codes of uiMsgCommand.
enum UiNotification : int {
    uiNotifyClicked = 0,
    uiNotifySelChange = 1,
    uiNotifyDoubleClick = 2,
    uiNotifyEditChange = 3,
};

enum UiScrollAction : int {
    uiScrollLineUp = 0,
    uiScrollLineDown = 1,
    uiScrollPageUp = 2,
    uiScrollPageDown = 3,
};

constexpr int uiIdOk = 1;
constexpr int uiIdCancel = 2;
constexpr int uiIdYes = 6;
constexpr int uiIdNo = 7;

inline int uiCommandId(u32 wParam) { return static_cast<int>(wParam & 0xFFFF); }
inline int uiCommandNotification(u32 wParam) { return static_cast<int>(wParam >> 16); }
inline u32 uiCommandParam(int id, int notification) {
    return (static_cast<u32>(id) & 0xFFFF) | (static_cast<u32>(notification) << 16);
}

// A window, dialog or page procedure: returns 1 when it handled the message.
using UiProc = int (*)(UiWindow window, int message, u32 wParam, s32 lParam);

// A picture: 24-bit RGB rows, top row first, no padding. The caller keeps it alive.
struct UiPicture {
    int width = 0;
    int height = 0;
    std::vector<u8> rgb;
};

// Dialog templates: one table per dialog resource number.
enum UiControlKind : int {
    uiStatic,
    uiButton,
    uiCheckBox,
    uiRadio,  // consecutive radio buttons of a template form one group
    uiGroupBox,
    uiEdit,
    uiComboList,  // drop-down list, no typing, not sorted
    uiListBox,
    uiScrollBar,  // vertical; reports line and page actions, the thumb stays put
    uiPicture,
};

// Style bits of a control.
constexpr u32 uiStyleMultiline = 1u << 0;  // edit: several lines (texts use CR LF line ends)
constexpr u32 uiStyleReadOnly = 1u << 1;   // edit
constexpr u32 uiStyleDigits = 1u << 2;     // edit: only the digits 0-9 can be typed
constexpr u32 uiStyleDense = 1u << 3;      // list box, edit: a small fixed-pitch font; a list's rows set close

struct UiControlTemplate {
    UiControlKind kind;
    int id;
    const char* text;
    int x, y, width, height;
    u32 style = 0;
};

struct UiDialogTemplate {
    int resource;
    const char* caption;
    int width, height;
    std::vector<UiControlTemplate> controls;
    bool fixedFont = false;
};

// Makes a template known under its resource number (a later one replaces an earlier).
void uiRegisterDialog(const UiDialogTemplate& dialogTemplate);

// Chooses the back end now (also done on first use); 0, or -1 when GTK cannot
// open a display (the toolkit then runs headless and shows nothing).
int uiInit();

// ---- Loops and commands ----
// One step: one toolkit iteration (the events pending now), then every queued
// command and request; true when something was handled.
bool uiPeekDispatch();
// Forever: uiPeekDispatch, then sleep 10 ms. Loops nest. It returns only after
// uiQuitLoop (and, headless, when nothing is left to do; see ui_headless.h).
void uiMessageLoop();
// Brings the screen up to date now, also where no loop will run for a while
// (the machine is about to take the thread): windows destroyed leave it,
// changed texts are drawn.
void uiFlushDisplay();
// Asks the innermost running message loop to return.
void uiQuitLoop();
int uiLoopDepth();
// Queues a command for a window's procedure, as a menu activation does.
void uiPostCommand(UiWindow window, int id, int notification = uiNotifyClicked);
// Runs work on the GUI thread: uiPost queues it, uiInvoke waits for it (runs at once on the GUI thread).
void uiPost(std::function<void()> work);
void uiInvoke(const std::function<void()>& work);

// ---- Main window ----
// A fixed-size window with a caption and a close box, hidden until uiShowWindow.
UiWindow uiCreateWindow(const char* title, int x, int y, int width, int height, UiProc proc);
void uiSetBackground(UiWindow window, const UiPicture* picture);
void uiMoveWindow(UiWindow window, int x, int y, int width, int height);
void uiShowWindow(UiWindow window, bool show);
// Sends uiMsgDestroy, then removes the window with its menu, status bar, controls and pages.
void uiDestroyWindow(UiWindow window);
bool uiIsWindow(UiWindow window);
void uiSetCaption(UiWindow window, const char* text);
std::string uiCaption(UiWindow window);

// Menus: texts use '&' before the mnemonic letter ("&&" is a plain '&').
UiMenu uiCreateMenu();
void uiMenuAddItem(UiMenu menu, const char* text, int id);
// An item that stands for a setting: it carries a check mark, set or clear.
void uiMenuAddOption(UiMenu menu, const char* text, int id);
void uiMenuAddPopup(UiMenu menu, const char* text, UiMenu popup);
void uiMenuAddSeparator(UiMenu menu);
// Attaches a menu bar; the window owns it from then on.
void uiSetMenu(UiWindow window, UiMenu menu);
// Check marks by command id, searched through nested pop-ups. Only options
// show them on the screen (a plain item checked before its menu is attached
// is drawn as an option too).
void uiMenuCheck(UiMenu menu, int id, bool checked);
bool uiMenuIsChecked(UiMenu menu, int id);
// Height of the menu bar's first row, 0 without a menu.
int uiMenuBarHeight(UiWindow window);

// The one-part status bar along the bottom edge of a window.
UiWindow uiCreateStatusBar(UiWindow parent);
void uiStatusSetText(UiWindow statusBar, const char* text);
int uiStatusBarHeight(UiWindow statusBar);

// ---- Dialogs ----
// Runs the dialog of a registered template modally; owner may be null. Returns
// the value given to uiEndDialog, -1 when there is no such template.
int uiDialogBox(int resource, UiWindow owner, UiProc proc, s32 lParam = 0);
void uiEndDialog(UiWindow dialog, int result);

// Modeless property sheet: one page per entry, each from a dialog template.
// A page receives uiMsgInitDialog when it is first shown; the first page at once.
struct UiSheetPage {
    int resource;
    const char* title;
    UiProc proc;
};
UiWindow uiCreatePropertySheet(UiWindow owner, const char* caption, const std::vector<UiSheetPage>& pages);
void uiSheetSelectPage(UiWindow sheet, int index);
// The page's window, null until it has been shown.
UiWindow uiSheetPage(UiWindow sheet, int index);

// Controls by id. A null or destroyed window, or a missing id, makes these do nothing.
void uiSetText(UiWindow dialog, int id, const char* text);
// Copies at most size - 1 characters and a NUL; returns the count copied.
int uiGetText(UiWindow dialog, int id, char* buffer, int size);
std::string uiGetText(UiWindow dialog, int id);
void uiEditLimit(UiWindow dialog, int id, int characters);
void uiEnable(UiWindow dialog, int id, bool enabled);
bool uiIsEnabled(UiWindow dialog, int id);
void uiSetCheck(UiWindow dialog, int id, bool checked);
bool uiIsChecked(UiWindow dialog, int id);
// Checks id and clears the other radio buttons first..last.
void uiCheckRadio(UiWindow dialog, int first, int last, int id);
// A picture control made at run time (id -1).
void uiCreatePicture(UiWindow dialog, int x, int y, int width, int height, const UiPicture* picture);

// Drop-down lists with per-item data.
int uiComboAdd(UiWindow dialog, int id, const char* text, void* data = nullptr);
void uiComboSelect(UiWindow dialog, int id, int index);
int uiComboSelection(UiWindow dialog, int id);  // -1: none
void* uiComboData(UiWindow dialog, int id, int index);
int uiComboCount(UiWindow dialog, int id);
void uiComboReset(UiWindow dialog, int id);

// List boxes.
int uiListAdd(UiWindow dialog, int id, const char* text);
void uiListReset(UiWindow dialog, int id);
int uiListCount(UiWindow dialog, int id);
int uiListSelection(UiWindow dialog, int id);    // -1: none
void uiListSelect(UiWindow dialog, int id, int index);  // -1 clears the selection
// Copies the item's text (at most size - 1 characters); its length, -1 for a bad index.
int uiListText(UiWindow dialog, int id, int index, char* buffer, int size);
// The first item beginning with prefix, ignoring case; -1 when none does.
int uiListFindPrefix(UiWindow dialog, int id, const char* prefix);

// ---- Message boxes ----
constexpr u32 uiMbOk = 0x0;
constexpr u32 uiMbYesNo = 0x4;
constexpr u32 uiMbIconError = 0x10;
constexpr u32 uiMbIconQuestion = 0x20;
constexpr u32 uiMbIconInformation = 0x40;
// The caption of a message box that names none.
constexpr const char* uiDefaultCaption = "Error";
// Modal; owner may be null; caption null gives uiDefaultCaption. Returns the
// pressed button (uiIdOk, uiIdYes, uiIdNo). Other threads are served by the GUI thread.
int uiMessageBox(UiWindow owner, const char* text, const char* caption, u32 flags);

// ---- File and folder dialogs ----
constexpr int uiPathMax = 256;  // room for 255 characters and the NUL

struct UiFileFilter {
    const char* description;
    const char* patterns;  // "*.ps2", or several joined by ';'; matched without regard to case
};

struct UiFileRequest {
    UiWindow owner = nullptr;
    std::vector<UiFileFilter> filters;  // the first is selected
    const char* initialDir = nullptr;
    const char* defaultExt = nullptr;  // added, after a '.', when the name has no extension
    bool fileMustExist = false;
    bool folderMustExist = false;
};

// 1 with the chosen path in path (uiPathMax bytes), 0 when cancelled or when
// the path does not fit.
int uiOpenFileDialog(const UiFileRequest& request, char* path);
int uiSaveFileDialog(const UiFileRequest& request, char* path);
// 1 with the chosen folder, ending in '/', in path (uiPathMax bytes); 0 when cancelled or too long.
int uiBrowseFolder(UiWindow owner, const char* title, char* path);
// Whether the last file or folder dialog returned 0 because the user's choice
// was too long for uiPathMax; the choice itself is in path then, cut, for a message.
bool uiPathWasTooLong();

// ---- The output console ----
// Opens the console window (or retitles it) and routes console text to it;
// the terminal keeps getting the text with its colour escapes.
void uiOpenConsole(const char* title);
void uiCloseConsole();
bool uiConsoleIsOpen();
