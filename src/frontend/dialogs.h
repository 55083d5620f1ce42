// The front end's dialogs, each run modally by its opener.
#pragma once

#include "platform/ui/ui.h"

// The plug-in and BIOS configuration dialog: 1 after OK (the file is written), 0 when cancelled.
int openConfigDialog();

// Dialog procedures run by the main window's commands, with their resources.
int argumentsDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);     // 120
int mcdDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);           // 102
int aboutDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);         // 104
int cpuDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);           // 126
int advancedDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);      // 127
int loggingDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);       // 119
int patchBrowserDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);  // 138
