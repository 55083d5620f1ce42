// The Memory dialog: a hexadecimal view of EE memory, which only looks, and a
// one-word patch, which writes; and the two dump dialogs.
#include <cstdio>
#include <string>

#include "debug/debugger.h"
#include "ee/backend.h"
#include "ee/guest_text.h"
#include "ee/registers.h"
#include "frontend/debugger_dialogs.h"
#include "platform/i18n.h"

// Shows guest memory as rows of text, patches one word of it and collects the range and file name
// for the two dumps. Scrolling or typing an address changes memoryViewAddress, and memoryViewFill
// then rebuilds the list from it. memoryDialog ties the parts together: it is set at init and
// cleared on destroy, and outside that span a fill does nothing. The two dump dialogs share
// dumpDialog and differ in their control ids, default file name and writer function.
u32 memoryViewAddress = 0;
u32 memoryPatchAddress = 0;
u32 memoryPatchData = 0;
bool memoryAddressTyping = false;

namespace {

UiWindow memoryDialog = nullptr;

constexpr u32 memoryLineStep = memoryViewLineBytes;
// A page is as many bytes as the list shows, so consecutive pages neither overlap nor leave a gap.
constexpr u32 memoryPageStep = memoryViewLineBytes * memoryViewLines;
// Without the terminator: the edit is limited to this length and the buffer in readDumpFields is
// one byte longer.
constexpr int fileNameCharacters = 127;

// The patch writes into the memory behind the address, and nothing else: an
// unmapped or I/O address is refused rather than raising a guest exception
// or running a device's handler. A translation of the patched word is dropped.
void patch(UiWindow dialog) {
    // A field without hexadecimal digits leaves its variable alone, so the patch then uses the
    // address or data of the previous one.
    debuggerReadHexField(dialog, memoryIdPatchAddress, &memoryPatchAddress);
    debuggerReadHexField(dialog, memoryIdPatchData, &memoryPatchData);
    if (eeMemPokeWord(memoryPatchAddress, memoryPatchData)) {
        // The backend may have no clear function, hence the test. The mask rounds down to the
        // word: 0x00100006 becomes 0x00100004.
        if (cpuBackendActive->clear) cpuBackendActive->clear(memoryPatchAddress & ~3u, 1);
    } else {
        char text[160];
        std::snprintf(text, sizeof text, _("No memory lies behind the address %08X: nothing was patched."),
                      memoryPatchAddress);
        uiMessageBox(dialog, text, "Memory", uiMbOk | uiMbIconError);
    }
    debuggerSetHexField(dialog, memoryIdAddress, memoryPatchAddress);
    memoryViewFill();
}

// The flag is up during the fill so that memoryViewFill leaves the address field alone; otherwise
// it would replace the half-typed text under the user's cursor.
void addressTyped(UiWindow dialog) {
    memoryAddressTyping = true;
    debuggerReadHexField(dialog, memoryIdAddress, &memoryViewAddress);
    memoryViewFill();
    memoryAddressTyping = false;
}

// Start and end as words, and a file name.
struct DumpRequest {
    u32 start = 0;
    u32 end = 0;
    std::string path;
};

// The ids come in the order start, end, file name. An address field without digits leaves the 0
// that DumpRequest starts with.
DumpRequest readDumpFields(UiWindow dialog, const int ids[3]) {
    DumpRequest request;
    debuggerReadHexField(dialog, ids[0], &request.start);
    debuggerReadHexField(dialog, ids[1], &request.end);
    // Both addresses are rounded down to a word, so an end of 0x00100007 becomes 0x00100004.
    request.start &= ~3u;
    request.end &= ~3u;
    char name[fileNameCharacters + 1];
    uiGetText(dialog, ids[2], name, sizeof name);
    request.path = name;
    return request;
}

// Returns 1 for a message it handled and 0 for the rest. Cancel closes the dialog without calling
// write.
int dumpDialog(UiWindow dialog, int message, u32 wParam, const int ids[3], const char* defaultName,
               int (*write)(u32, u32, const char*)) {
    if (message == uiMsgInitDialog) {
        // Start and end both begin at the current pc, so the user has to move at least one of them
        // to get a range.
        for (int i = 0; i < 2; ++i) {
            uiEditLimit(dialog, ids[i], 8);
            debuggerSetHexField(dialog, ids[i], eeRegisters.pc);
        }
        uiEditLimit(dialog, ids[2], fileNameCharacters);
        uiSetText(dialog, ids[2], defaultName);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case uiIdOk: {
        const DumpRequest request = readDumpFields(dialog, ids);
        write(request.start, request.end, request.path.c_str());
        uiEndDialog(dialog, 1);
        return 1;
    }
    case uiIdCancel: uiEndDialog(dialog, 0); return 1;
    default: return 0;
    }
}

}  // namespace

void memoryViewFill() {
    if (!memoryDialog) return;
    if (!memoryAddressTyping) debuggerSetHexField(memoryDialog, memoryIdAddress, memoryViewAddress);
    uiListReset(memoryDialog, memoryIdList);
    // The sum is unsigned 32-bit, so rows past 0xFFFFFFFF continue from address 0.
    for (int i = 0; i < memoryViewLines; ++i)
        uiListAdd(memoryDialog, memoryIdList,
                  memoryViewLine(memoryViewAddress + static_cast<u32>(i) * memoryViewLineBytes).c_str());
}

int MemoryDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam) {
    switch (message) {
    case uiMsgInitDialog:
        // Set before the fill at the end of this case, because memoryViewFill returns at once
        // while memoryDialog is null.
        memoryDialog = dialog;
        memoryViewAddress = eeRegisters.pc;
        memoryPatchAddress = 0;
        memoryPatchData = 0;
        uiEditLimit(dialog, memoryIdAddress, 8);
        uiEditLimit(dialog, memoryIdPatchAddress, 8);
        uiEditLimit(dialog, memoryIdPatchData, 8);
        debuggerSetHexField(dialog, memoryIdPatchAddress, memoryPatchAddress);
        debuggerSetHexField(dialog, memoryIdPatchData, memoryPatchData);
        memoryViewFill();
        return 1;
    case uiMsgVScroll:
        if (static_cast<int>(lParam) != memoryIdScroll) return 0;
        switch (static_cast<int>(wParam)) {
        // Scrolling up from address 0 wraps to the top of the address space; nothing clamps the
        // view.
        case uiScrollLineUp: memoryViewAddress -= memoryLineStep; break;
        case uiScrollLineDown: memoryViewAddress += memoryLineStep; break;
        case uiScrollPageUp: memoryViewAddress -= memoryPageStep; break;
        case uiScrollPageDown: memoryViewAddress += memoryPageStep; break;
        default: return 1;
        }
        memoryViewFill();
        return 1;
    case uiMsgDestroy:
        // The comparison keeps the destruction of one dialog from clearing the handle of another
        // that has since taken its place.
        if (memoryDialog == dialog) memoryDialog = nullptr;
        return 0;
    case uiMsgCommand: break;
    default: return 0;
    }
    const int id = uiCommandId(wParam);
    if (uiCommandNotification(wParam) == uiNotifyEditChange) {
        // Any edit's change re-reads the typed address.
        if (memoryDialog == dialog) addressTyped(dialog);
        return 1;
    }
    switch (id) {
    case memoryIdPatch: patch(dialog); return 1;
    case memoryIdRawDump: uiDialogBox(debuggerResourceDumpMemory, dialog, DumpMemoryDlgProc); return 1;
    case memoryIdClose:
    case uiIdCancel:  // the close box
        uiEndDialog(dialog, 0);
        return 1;
    default: return 0;
    }
}

int DumpMemoryDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    static const int ids[3] = {dumpIdMemoryStart, dumpIdMemoryEnd, dumpIdMemoryFile};
    return dumpDialog(dialog, message, wParam, ids, "dump.raw", debuggerDumpMemory);
}

int DumpCodeDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    static const int ids[3] = {dumpIdCodeStart, dumpIdCodeEnd, dumpIdCodeFile};
    return dumpDialog(dialog, message, wParam, ids, "disasm.txt", debuggerDumpCode);
}
