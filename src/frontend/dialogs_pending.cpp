// Placeholders until the dialogs land: each behaves as if cancelled.
#include "frontend/dialogs.h"

int openConfigDialog() { return 0; }

namespace {
// Handles nothing; the headless toolkit abandons such a dialog, GTK's user closes it.
int cancelledDialog(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgCommand && uiCommandId(wParam) == uiIdCancel) {
        uiEndDialog(dialog, 0);
        return 1;
    }
    return 0;
}
}  // namespace

int argumentsDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
int mcdDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
int aboutDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
int cpuDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
int advancedDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
int loggingDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
int patchBrowserDlgProc(UiWindow d, int m, u32 w, s32 l) { return cancelledDialog(d, m, w, l); }
