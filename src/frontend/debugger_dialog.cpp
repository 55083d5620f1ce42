// The debugger dialog "R5900 Debugger": the EE instruction list, stepping,
// Go to a breakpoint, Skip, jumps and the breakpoint dialogs, and the IOP
// sheet with its list of IOP code. Stepping runs the machine inside the
// command handler, on this thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debugger.h"
#include "debug/opcode_stats.h"
#include "ee/backend.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/main_window.h"
#include "iop/iop.h"
#include "platform/i18n.h"
#include "services/frontend_hooks.h"
#include "services/plugins.h"

u32 eeViewStart = 0;
bool eeViewAtPc = true;
u32 iopViewStart = 0;
bool iopViewAtPc = true;
UiWindow debuggerDialog = nullptr;
UiWindow registerSheet = nullptr;
UiWindow iopSheet = nullptr;

namespace {

// The list scrolls by words: a line, and a page of the list's 29 words.
constexpr u32 eeLineStep = 4;
constexpr u32 eePageStep = 4 * debuggerEeListWords;
// The IOP list shows 11 words; a page keeps to word boundaries.
constexpr u32 iopLineStep = 4;
constexpr u32 iopPageStep = 4 * debuggerIopListWords;
// Jump to ADDR shows the address on the list's 15th line.
constexpr u32 jumpLead = 4 * 14;

// Where the sheets stand beside the dialog (screen pixels).
constexpr int registerSheetX = 425, registerSheetY = 0, registerSheetWidth = 600, registerSheetHeight = 515;
constexpr int iopSheetX = 0, iopSheetY = 515, iopSheetWidth = 600, iopSheetHeight = 230;

bool interpreterActive() { return cpuBackendActive == &eeInterpBackend; }

// Fills a list with the lines of words from start, none past the end of the address space.
template <typename LineOf>
void fillList(UiWindow window, int id, u32 start, int words, LineOf lineOf) {
    uiListReset(window, id);
    for (int i = 0; i < words; ++i) {
        const u32 address = start + 4 * static_cast<u32>(i);
        if (address < start) break;
        uiListAdd(window, id, lineOf(address).c_str());
    }
}

void scrollView(u32& start, bool& atPc, u32 pc, int action, u32 line, u32 page) {
    if (atPc) start = pc;
    atPc = false;
    switch (action) {
    case uiScrollLineUp: start -= line; break;
    case uiScrollLineDown: start += line; break;
    case uiScrollPageUp: start -= page; break;
    case uiScrollPageDown: start += page; break;
    default: break;
    }
}

void showListFromPc() {
    eeViewAtPc = true;
    debuggerRefresh();
}

// Go steps until the state matches a breakpoint, then once more. With a
// back end whose step does nothing the pc never moves and Esc is never
// polled: such a Go would never end, so it is refused.
void go(UiWindow dialog) {
    if (!interpreterActive()) {
        uiMessageBox(dialog,
                     _("Go runs the machine one instruction at a time, which only the interpreter does.\n"
                       "Choose the interpreter in the CPU dialog to use Go."),
                     "R5900 Debugger", uiMbOk | uiMbIconInformation);
        return;
    }
    while (!debuggerBreakpointHit()) {
        cpuBackendActive->step();
        if (frontendPendingWork) frontendRunPendingWork();
        // Esc brought the user interface back on top of the debugger; when
        // that loop ever returns, Go does not run on behind it.
        if (uiIsWindow(mainWindow)) return;
    }
    cpuBackendActive->step();
    showListFromPc();
}

void closeDebugger(UiWindow dialog) {
    uiDestroyWindow(registerSheet);
    registerSheet = nullptr;
    uiEndDialog(dialog, 0);
    uiDestroyWindow(iopSheet);
    iopSheet = nullptr;
    pluginsClose();
}

int breakpointDialog(UiWindow dialog, int message, u32 wParam, int slot, int id, u32 type) {
    if (message == uiMsgInitDialog) {
        uiEditLimit(dialog, id, 8);
        debuggerSetHexField(dialog, id, breakpointTable[slot].value);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case uiIdOk:
        debuggerReadHexField(dialog, id, &breakpointTable[slot].value);
        breakpointTable[slot].type = type;
        uiEndDialog(dialog, 1);
        return 1;
    case uiIdCancel: uiEndDialog(dialog, 0); return 1;
    default: return 0;
    }
}

}  // namespace

bool debuggerReadHexField(UiWindow dialog, int id, u32* value) {
    char text[9];
    uiGetText(dialog, id, text, sizeof text);
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 16);
    if (end == text) return false;
    *value = static_cast<u32>(parsed);
    return true;
}

void debuggerSetHexField(UiWindow dialog, int id, u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    uiSetText(dialog, id, text);
}

void debuggerFillDisasm() {
    if (eeViewAtPc) eeViewStart = eeRegisters.pc;
    eeViewAtPc = false;
    fillList(debuggerDialog, debuggerIdList, eeViewStart, debuggerEeListWords, debuggerEeListLine);
}

void debuggerFillIopDisasm() {
    if (iopViewAtPc) iopViewStart = iopRegs.pc;
    iopViewAtPc = false;
    fillList(uiSheetPage(iopSheet, 0), debuggerIdIopList, iopViewStart, debuggerIopListWords, debuggerIopListLine);
}

void debuggerRefresh() {
    debuggerFillDisasm();
    debuggerFillIopDisasm();
    debuggerUpdateRegisters();
}

int DebuggerDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam) {
    switch (message) {
    case uiMsgInitDialog:
        uiSetCaption(dialog, "R5900 Debugger");
        debuggerDialog = dialog;
        eeViewAtPc = true;
        debuggerClearBreakpoints();
        registerSheet = debuggerOpenRegisterSheet(dialog);
        iopSheet = debuggerOpenIopSheet(dialog);
        debuggerUpdateRegisters();
        uiMoveWindow(registerSheet, registerSheetX, registerSheetY, registerSheetWidth, registerSheetHeight);
        uiMoveWindow(iopSheet, iopSheetX, iopSheetY, iopSheetWidth, iopSheetHeight);
        debuggerFillDisasm();
        return 1;
    case uiMsgVScroll:
        if (static_cast<int>(lParam) != debuggerIdScroll) return 0;
        scrollView(eeViewStart, eeViewAtPc, eeRegisters.pc, static_cast<int>(wParam), eeLineStep, eePageStep);
        debuggerFillDisasm();
        return 1;
    case uiMsgDestroy:
        if (debuggerDialog == dialog) debuggerDialog = nullptr;
        return 0;
    case uiMsgCommand: break;
    default: return 0;
    }
    switch (uiCommandId(wParam)) {
    case debuggerIdStep:
        cpuBackendActive->step();
        showListFromPc();
        return 1;
    case debuggerIdSkip:
        eeRegisters.pc += 4;
        showListFromPc();
        return 1;
    case debuggerIdGo: go(dialog); return 1;
    case debuggerIdLog: Log = 1 - Log; return 1;
    case debuggerIdResetToPc:
        eeViewAtPc = true;
        debuggerFillDisasm();
        return 1;
    case debuggerIdJump:
        uiDialogBox(debuggerResourceJump, dialog, JumpToAddressDlgProc);
        debuggerFillDisasm();
        return 1;
    case debuggerIdBreakOnExec: uiDialogBox(debuggerResourceBreakOnExec, dialog, BreakOnExecDlgProc); return 1;
    case debuggerIdBreakOnCount: uiDialogBox(debuggerResourceBreakOnCount, dialog, BreakOnCountDlgProc); return 1;
    case debuggerIdClearBreakpoints: debuggerClearBreakpoints(); return 1;
    case debuggerIdDumpCode: uiDialogBox(debuggerResourceDumpCode, dialog, DumpCodeDlgProc); return 1;
    case debuggerIdDumpMemory: uiDialogBox(debuggerResourceMemory, dialog, MemoryDlgProc); return 1;
    case debuggerIdCpuOps: dumpOpcodeStats(); return 1;
    case debuggerIdClose:
    case uiIdCancel:  // the close box
        closeDebugger(dialog);
        return 1;
    default: return 0;
    }
}

int BreakOnExecDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    return breakpointDialog(dialog, message, wParam, 0, debuggerIdBreakAddress, debuggerBreakExecution);
}

int BreakOnCountDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    return breakpointDialog(dialog, message, wParam, 1, debuggerIdBreakCount, debuggerBreakCount);
}

int JumpToAddressDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        uiEditLimit(dialog, debuggerIdJumpAddress, 8);
        debuggerSetHexField(dialog, debuggerIdJumpAddress, eeRegisters.pc);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case uiIdOk: {
        u32 address;
        if (debuggerReadHexField(dialog, debuggerIdJumpAddress, &address)) {
            eeViewStart = (address & ~3u) - jumpLead;
            eeViewAtPc = false;
        }
        uiEndDialog(dialog, 1);
        return 1;
    }
    case uiIdCancel: uiEndDialog(dialog, 0); return 1;
    default: return 0;
    }
}

int IopDisasmPageProc(UiWindow page, int message, u32 wParam, s32 lParam) {
    switch (message) {
    case uiMsgInitDialog: {
        // The page exists from here on: fill it now that its list does.
        if (iopViewAtPc) iopViewStart = iopRegs.pc;
        iopViewAtPc = false;
        fillList(page, debuggerIdIopList, iopViewStart, debuggerIopListWords, debuggerIopListLine);
        return 1;
    }
    case uiMsgVScroll:
        if (static_cast<int>(lParam) != debuggerIdIopScroll) return 0;
        scrollView(iopViewStart, iopViewAtPc, iopRegs.pc, static_cast<int>(wParam), iopLineStep, iopPageStep);
        fillList(page, debuggerIdIopList, iopViewStart, debuggerIopListWords, debuggerIopListLine);
        return 1;
    default: return 0;
    }
}

UiWindow debuggerOpenIopSheet(UiWindow owner) {
    return uiCreatePropertySheet(owner, "IOP Debugger", {{debuggerResourceIopDisasm, "Iop Disasm", IopDisasmPageProc}});
}
