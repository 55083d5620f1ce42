// Placeholder until the remote-debugging server lands: its dialogs behave as if cancelled.
#include "debug/remote_debug.h"

namespace {
int cancelledDialog(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgCommand && uiCommandId(wParam) == uiIdCancel) {
        uiEndDialog(dialog, 0);
        return 1;
    }
    return 0;
}
}  // namespace

int RemoteDebugSetupDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
int RemoteDebugServerDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
