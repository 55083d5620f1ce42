// The front end's dialogs, each run modally by its opener.
#pragma once

#include "platform/ui/ui.h"

// Dialog resources: the templates registered under these numbers.
constexpr int dialogResourceConfig = 101;
constexpr int dialogResourceMcd = 102;
constexpr int dialogResourceAbout = 104;
constexpr int dialogResourceLogging = 119;
constexpr int dialogResourceArguments = 120;
constexpr int dialogResourceCpu = 126;
constexpr int dialogResourceAdvanced = 127;
constexpr int dialogResourcePatches = 138;

// Makes the templates of every dialog here known to the toolkit; start-up
// calls it once, before any window can open one of them.
void dialogsRegisterTemplates();
// The same for one resource.
void dialogsRegisterTemplate(int resource);

// A file or folder the user chose whose path is too long to keep (at most room
// characters): says so, with the path as far as it was kept.
void tellPathTooLong(const char* path, int room = uiPathMax - 1);

// The plug-in and BIOS configuration dialog, owned by owner (or by nobody):
// 1 after OK (the file is written and the next run resets), 0 when cancelled.
int openConfigDialog(UiWindow owner = nullptr);

// Dialog procedures run by the main window's commands, with their resources.
int argumentsDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);     // 120
int mcdDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);           // 102
int aboutDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);         // 104
int cpuDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);           // 126
int advancedDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);      // 127
int loggingDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);       // 119
int patchBrowserDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);  // 138
