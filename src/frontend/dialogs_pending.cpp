// Placeholder until the patch browser lands: it behaves as if cancelled.
#include "frontend/dialogs.h"

int patchBrowserDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgCommand && uiCommandId(wParam) == uiIdCancel) {
        uiEndDialog(dialog, 0);
        return 1;
    }
    return 0;
}
