// The remote-debugging server's dialogs.
#pragma once

#include "platform/ui/ui.h"

// Dialog 121: 0 (Cancel), 1 (OK) or 2 (OK with "Debug Bios" checked).
int RemoteDebugSetupDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
// Dialog 123: 0 when the server could not start, 1 after E&xit.
int RemoteDebugServerDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
