// The local debugger's windows: the debugger dialog with its EE list, the
// IOP sheet, the register sheet, the Memory dialog and the small dialogs of
// breakpoints, jumps and dumps. Their texts are the debugger's own and are
// not translated. The machine side (breakpoints, memory views, dump files)
// is debug/debugger.h.
#pragma once

#include <vector>

#include "platform/ui/ui.h"
#include "types.h"

// Dialog resources.
constexpr int debuggerResourceBreakOnExec = 103;
constexpr int debuggerResourceBreakOnCount = 105;
constexpr int debuggerResourceDebugger = 108;
constexpr int debuggerResourceMemory = 110;
constexpr int debuggerResourceCop2F = 111;
constexpr int debuggerResourceJump = 112;
constexpr int debuggerResourceCop2C = 113;
constexpr int debuggerResourceR5900 = 114;
constexpr int debuggerResourceCop0 = 115;
constexpr int debuggerResourceCop1 = 116;
constexpr int debuggerResourceVu1C = 117;
constexpr int debuggerResourceVu1F = 118;
constexpr int debuggerResourceIopDisasm = 125;
constexpr int debuggerResourceDumpCode = 136;
constexpr int debuggerResourceDumpMemory = 137;

// Debugger dialog (108) controls.
enum DebuggerControl : int {
    debuggerIdClose = 1029,
    debuggerIdStep = 1030,
    debuggerIdSkip = 1031,
    debuggerIdGo = 1032,
    debuggerIdBreakOnExec = 1033,
    debuggerIdScroll = 1034,
    debuggerIdResetToPc = 1035,
    debuggerIdJump = 1036,
    debuggerIdLog = 1037,
    debuggerIdBreakOnCount = 1038,
    debuggerIdDumpCode = 1097,
    debuggerIdDumpMemory = 1098,
    debuggerIdClearBreakpoints = 1099,
    debuggerIdCpuOps = 1175,
    debuggerIdList = 1010,
    // IOP page (125).
    debuggerIdIopList = 1193,
    debuggerIdIopScroll = 1194,
    // The small dialogs' edits.
    debuggerIdBreakAddress = 1001,
    debuggerIdBreakCount = 1002,
    debuggerIdJumpAddress = 1097,
};

// Memory dialog (110) and dump dialog (136, 137) controls.
enum MemoryControl : int {
    memoryIdScroll = 1001,
    memoryIdClose = 1036,
    memoryIdAddress = 1037,
    memoryIdList = 1038,
    memoryIdPatchAddress = 1039,
    memoryIdPatchData = 1040,
    memoryIdPatch = 1180,
    memoryIdRawDump = 1191,
    dumpIdMemoryStart = 1190,
    dumpIdMemoryEnd = 1189,
    dumpIdMemoryFile = 1188,
    dumpIdCodeStart = 1172,
    dumpIdCodeEnd = 1098,
    dumpIdCodeFile = 1099,
};

// The view state: the first address of each list (meaningful while its
// list does not follow its pc) and of the memory view, the patch fields.
extern u32 eeViewStart;
extern bool eeViewAtPc;
extern u32 iopViewStart;
extern bool iopViewAtPc;
extern u32 memoryViewAddress;
extern u32 memoryPatchAddress;
extern u32 memoryPatchData;
extern bool memoryAddressTyping;
extern UiWindow debuggerDialog;
extern UiWindow registerSheet;
extern UiWindow iopSheet;

int DebuggerDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
int BreakOnExecDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
int BreakOnCountDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
int JumpToAddressDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
int IopDisasmPageProc(UiWindow page, int message, u32 wParam, s32 lParam);
UiWindow debuggerOpenIopSheet(UiWindow owner);
void debuggerFillDisasm();
void debuggerFillIopDisasm();
void debuggerRefresh();

// The register sheet "Debugger": seven pages, one procedure behaviour.
UiWindow debuggerOpenRegisterSheet(UiWindow owner);
int R5900PageProc(UiWindow page, int message, u32 wParam, s32 lParam);
int COP0PageProc(UiWindow page, int message, u32 wParam, s32 lParam);
int COP1PageProc(UiWindow page, int message, u32 wParam, s32 lParam);
int COP2FPageProc(UiWindow page, int message, u32 wParam, s32 lParam);
int COP2CPageProc(UiWindow page, int message, u32 wParam, s32 lParam);
int VU1FPageProc(UiWindow page, int message, u32 wParam, s32 lParam);
int VU1CPageProc(UiWindow page, int message, u32 wParam, s32 lParam);
// Rewrites every register field of the pages shown so far.
void debuggerUpdateRegisters();

// The Memory dialog, owned by the main window or the debugger dialog, and the dumps.
int MemoryDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
void memoryViewFill();
int DumpMemoryDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
int DumpCodeDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);

// Reads at most 8 hexadecimal digits from a field into value; false (value
// unchanged) when the field holds none.
bool debuggerReadHexField(UiWindow dialog, int id, u32* value);
void debuggerSetHexField(UiWindow dialog, int id, u32 value);

// The templates of every window here.
std::vector<UiDialogTemplate> debuggerDialogTemplates();
