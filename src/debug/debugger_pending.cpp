// Placeholder until the local debugger lands: its dialogs behave as if closed at once.
#include "debug/debugger.h"

namespace {
int closedDialog(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgCommand && uiCommandId(wParam) == uiIdCancel) {
        uiEndDialog(dialog, 0);
        return 1;
    }
    return 0;
}
}  // namespace

int DebuggerDlgProc(UiWindow d, int m, u32 w, s32 l) { return closedDialog(d, m, w, l); }
int MemoryDlgProc(UiWindow d, int m, u32 w, s32 l) { return closedDialog(d, m, w, l); }
