// The local debugger and its memory view.
#pragma once

#include "platform/ui/ui.h"

// "R5900 Debugger", dialog resource 108, run with no owner while the machine is stopped inside a run.
int DebuggerDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
// "Memory", dialog resource 110.
int MemoryDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
