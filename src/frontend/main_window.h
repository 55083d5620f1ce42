// The main window with its menu and status bar; it exists only while the
// machine is stopped and is built afresh from Config and the current language
// each time it is created.
#pragma once

#include "platform/ui/ui.h"

extern UiWindow mainWindow;  // null while the machine runs
extern UiMenu mainMenu;
extern UiWindow statusBar;
// The background picture (384 by 218, 24 bits), made again by each createMainWindow.
extern UiPicture* backgroundBitmap;

// Show commands of createMainWindow.
constexpr int mainShowHidden = 0;
constexpr int mainShowNormal = 1;

// The menu's command ids.
enum MainCommand : int {
    mainCmdOpenElf = 40001,
    mainCmdMemoryDump = 40002,
    mainCmdExit = 40003,
    mainCmdExecute = 40004,
    mainCmdReset = 40005,
    mainCmdAbout = 40006,
    mainCmdConfigure = 40007,
    mainCmdCpu = 40008,
    mainCmdGraphics = 40009,
    mainCmdControllers = 40010,
    mainCmdLogging = 40011,
    mainCmdSound = 40012,
    mainCmdCdvdrom = 40013,
    mainCmdArguments = 40014,
    mainCmdRunCd = 40015,
    mainCmdDebugger = 40016,
    mainCmdDev9 = 40017,
    mainCmdLoadSlot1 = 40018,  // to 40022
    mainCmdLoadOther = 40023,
    mainCmdSaveSlot1 = 40024,  // to 40028
    mainCmdSaveOther = 40029,
    mainCmdFireWire = 40030,
    mainCmdUsb = 40031,
    mainCmdMemcards = 40032,
    mainCmdPatches = 40044,
    mainCmdPriorityLow = 40053,
    mainCmdPriorityNormal = 40054,
    mainCmdPriorityHigh = 40055,
    mainCmdConsole = 40056,
    mainCmdEnablePatches = 40057,
    mainCmdAdvanced = 40058,
    mainCmdRemoteDebug = 122,
    mainCmdLanguage0 = 50000,  // row i of the language list is 50000 + i
};

void createMainWindow(int showCommand);
void createMainMenu();
int mainWndProc(UiWindow window, int message, u32 wParam, s32 lParam);
// 1 with the chosen ELF's path in path (256 bytes), 0 when cancelled.
int openElfDialog(char* path);
