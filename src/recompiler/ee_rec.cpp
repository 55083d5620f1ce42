// The EE recompiler's back end: code areas, block tables, the block compiler,
// the run loop, the clears and the fatal-error path.
#include "recompiler/ee_rec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ee/backend.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "frontend/startup.h"
#include "platform/execmem.h"
#include "platform/i18n.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/ee_rec_fpu.h"
#include "recompiler/rec_blocks.h"
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit.h"
#include "recompiler/xmm_cache.h"
#include "services/frontend_hooks.h"
#include "services/log.h"
#include "services/plugins.h"

// Turns guest code into host code one block at a time and runs it. The run loop finds the slot of
// eeRegisters.pc through eeRecLUT and hands it on together with eeRecCompileBlock, which appends
// the block at eeRecEmitPos and stores its entry in the slot. The block leaves the next guest
// address in eeRegisters.pc, where the next round starts. Slots point into the code areas, so
// tables and emit positions must be reset together. x86Init has to succeed before anything is
// compiled.
u8* eeRecCodeArea = nullptr;
u8* eeRecEmitPos = nullptr;
u8* vu0RecCodeArea = nullptr;
u8* vu0RecEmitPos = nullptr;
u8* vu1RecCodeArea = nullptr;
u8* vu1RecEmitPos = nullptr;

EeRecBlockPointer* eeRecRamBlocks = nullptr;
EeRecBlockPointer* eeRecRomBlocks = nullptr;
EeRecBlockPointer* eeRecRom1Blocks = nullptr;
EeRecBlockPointer* vu0RecBlockTable = nullptr;
EeRecBlockPointer* vu1RecBlockTable = nullptr;

u32 eeRecCompilePc = 0;
u32 eeRecBlockStartPc = 0;
u32 eeRecBlockWords = 0;
u32 eeRecBranchFlag = 0;
bool eeRecCompilingDelaySlot = false;
bool eeRecDelaySlotConditional = false;
bool eeRecCompileAborted = false;

namespace {

// Guest 64 KB pages and the block-pointer arrays behind them.
constexpr u32 ramPages = 0x200;
constexpr u32 rom1FirstPage = 0x1E00;
constexpr u32 rom1Pages = 0x4;
constexpr u32 romFirstPage = 0x1FC0;
constexpr u32 romPages = 0x40;
// The same RAM seen at 0x00000000, 0x20000000 and 0x30000000. The three views share one set of
// slots, so a block compiled or cleared through one is so for all.
constexpr u32 ramViewPages[] = {0x0000, 0x2000, 0x3000};
// KSEG0 and KSEG1 repeat the first 512 MB.
constexpr u32 segmentPages = 0x2000;
constexpr u32 kseg0FirstPage = 0x8000;
constexpr u32 kseg1FirstPage = 0xA000;

// base and emitPos point at the global pointers themselves, so that init and release can set them
// from one table.
struct CodeArea {
    u32 address;
    u32 size;
    u8** base;
    u8** emitPos;
};
const CodeArea codeAreas[] = {
    {eeRecCodeAreaAddress, eeRecCodeAreaSize, &eeRecCodeArea, &eeRecEmitPos},
    {vu0RecCodeAreaAddress, vu0RecCodeAreaSize, &vu0RecCodeArea, &vu0RecEmitPos},
    {vu1RecCodeAreaAddress, vu1RecCodeAreaSize, &vu1RecCodeArea, &vu1RecEmitPos},
};

struct BlockArray {
    EeRecBlockPointer** array;
    u32 entries;
};
const BlockArray blockArrays[] = {
    {&eeRecRamBlocks, eeRecRamWords},
    {&eeRecRomBlocks, eeRecRomWords},
    {&eeRecRom1Blocks, eeRecRom1Words},
    {&vu0RecBlockTable, vu0RecBlockTableEntries},
    {&vu1RecBlockTable, vu1RecBlockTableEntries},
};

void* hostPointer(u32 address) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)); }

// The area at exactly its address, its guard page in place; null otherwise.
u8* reserveArea(const CodeArea& area) {
    void* block = execMemAlloc(hostPointer(area.address), area.size);
    if (!block) return nullptr;
    if (block != hostPointer(area.address)) {
        consolePrintf("*KORIM*: the recompiler's code area at %8.8x is taken\n", area.address);
        execMemFree(block, area.size);
        return nullptr;
    }
    // For the EE area this is the page at 0x107FF000, directly below the VU0 area at 0x10800000:
    // code running past its end faults there instead of overwriting VU0 code.
    if (!execMemGuard(static_cast<u8*>(block) + area.size - eeRecGuardPageSize, eeRecGuardPageSize)) {
        execMemFree(block, area.size);
        return nullptr;
    }
    return static_cast<u8*>(block);
}

// Gives back whatever init obtained, so that a later init at the same fixed
// addresses can succeed.
void releaseAll() {
    std::free(eeRecLUT);
    eeRecLUT = nullptr;
    for (const BlockArray& blocks : blockArrays) {
        std::free(*blocks.array);
        *blocks.array = nullptr;
    }
    for (const CodeArea& area : codeAreas) {
        execMemFree(*area.base, area.size);
        *area.base = nullptr;
        *area.emitPos = nullptr;
    }
}

void fillLut() {
    for (u32 page = 0; page < eeRecLUTPages; ++page) eeRecLUT[page] = nullptr;
    for (u32 view : ramViewPages)
        for (u32 p = 0; p < ramPages; ++p) eeRecLUT[view + p] = eeRecRamBlocks + p * eeRecLUTPageWords;
    for (u32 p = 0; p < rom1Pages; ++p) eeRecLUT[rom1FirstPage + p] = eeRecRom1Blocks + p * eeRecLUTPageWords;
    for (u32 p = 0; p < romPages; ++p) eeRecLUT[romFirstPage + p] = eeRecRomBlocks + p * eeRecLUTPageWords;
    // Copies finished entries, so it must come after the loops above. KSEG0 page 0x9FC0 thus gets
    // the ROM entry of page 0x1FC0; the RAM views at 0x2000 and 0x3000 lie outside the copied
    // range.
    for (u32 p = 0; p < segmentPages; ++p) {
        eeRecLUT[kseg0FirstPage + p] = eeRecLUT[p];
        eeRecLUT[kseg1FirstPage + p] = eeRecLUT[p];
    }
}

void zeroTable(EeRecBlockPointer* table, u32 entries) {
    if (table) std::memset(table, 0, entries * sizeof *table);
}

// Zeroes count entries of a table from entry first, never past its end.
void clearEntries(EeRecBlockPointer* table, u32 entries, u32 first, u32 count) {
    if (!table || first >= entries) return;
    // Compared by subtraction, since first + count could overflow; the test above keeps the
    // difference positive. A VU0 clear at 0xFF0 of 8 words has first 0x3FC of 0x400 entries, so
    // count becomes 4.
    if (count > entries - first) count = entries - first;
    std::memset(table + first, 0, count * sizeof *table);
}

// Compile-time state to go back to when an instruction's code is thrown away.
struct InstructionStart {
    u8* cursor;
    u32 compilePc;
    u32 fpuControlSaved;
    XmmCacheSlot cache[xmmCacheSlots];
};

InstructionStart instructionStart() {
    InstructionStart start{x86EmitCursor, eeRecCompilePc, eeRecFpuControlSaved, {}};
    std::memcpy(start.cache, xmmCache, sizeof xmmCache);
    return start;
}

// Moving the cursor back is enough to discard the code, as the next emit overwrites it. The
// snapshot predates a branch and its delay slot, so a failure in the slot takes back both. The
// flags are cleared rather than restored because the compile loop reaches a new instruction only
// with no branch pending.
void backTo(const InstructionStart& start) {
    x86SetEmitCursor(start.cursor);
    eeRecCompilePc = start.compilePc;
    eeRecFpuControlSaved = start.fpuControlSaved;
    std::memcpy(xmmCache, start.cache, sizeof xmmCache);
    eeRecBranchFlag = 0;
    eeRecCompilingDelaySlot = false;
    xmmCacheFailed = false;
}

// Runs one block; false when the fatal-error path was taken instead.
bool runBlock() {
    return recRunBlock<eeRecCompileBlock, eeInterpExecuteBlock>(eeRecBlockSlot(eeRegisters.pc), eeRegisters.pc);
}

}  // namespace

EeRecBlockPointer* eeRecBlockSlot(u32 address) { return recBlockSlot(eeRecLUT, address); }

int x86Init() {
    // Nothing is deleted here: "callorder.txt" is no file of ours, and a
    // user's file of that name must survive.
    bool obtained = true;
    eeRecLUT = static_cast<EeRecBlockPointer**>(std::calloc(eeRecLUTPages, sizeof *eeRecLUT));
    obtained = obtained && eeRecLUT;
    // A failure does not stop these loops: each pointer ends up valid or null, and releaseAll can
    // run over the whole table.
    for (const CodeArea& area : codeAreas) {
        *area.base = reserveArea(area);
        *area.emitPos = *area.base;
        obtained = obtained && *area.base;
    }
    for (const BlockArray& blocks : blockArrays) {
        *blocks.array = static_cast<EeRecBlockPointer*>(std::calloc(blocks.entries, sizeof(EeRecBlockPointer)));
        obtained = obtained && *blocks.array;
    }
    if (!obtained) {
        showMessage("%s", _("Error allocating memory"));
        releaseAll();
        return -1;
    }
    // Needs all the arrays: page entries computed from a null array would not be null and would
    // pass for real slots.
    fillLut();
    x86PrintCpuReport();
    if (!x86CpuInfo.hasMultimediaExtensions) {
        showMessage("%s", _("Processor doesn't supports MMX, can't run recompiler without that"));
        releaseAll();
        return -1;
    }
    return 0;
}

// A slot that outlived the rewind would lead into code that later blocks overwrite. The arrays
// stay where they are, so eeRecLUT remains valid.
void eeRecReset() {
    zeroTable(eeRecRamBlocks, eeRecRamWords);
    zeroTable(eeRecRomBlocks, eeRecRomWords);
    zeroTable(eeRecRom1Blocks, eeRecRom1Words);
    zeroTable(vu0RecBlockTable, vu0RecBlockTableEntries);
    zeroTable(vu1RecBlockTable, vu1RecBlockTableEntries);
    eeRecFpuControlSaved = 0;
    eeRecBranchFlag = 0;
    eeRecEmitPos = eeRecCodeArea;
    vu0RecEmitPos = vu0RecCodeArea;
    vu1RecEmitPos = vu1RecCodeArea;
}

void eeRecResetVU1() {
    zeroTable(vu1RecBlockTable, vu1RecBlockTableEntries);
    eeRecFpuControlSaved = 0;
    eeRecBranchFlag = 0;
    vu1RecEmitPos = vu1RecCodeArea;
}

void eeRecShutdown() {
    // Null before a successful init and after releaseAll, so a repeated shutdown does nothing.
    if (!eeRecCodeArea) return;
    // "dump1.txt" and "dump1" are never written by us: they stay where they are.
    releaseAll();
}

void eeRecFetchCode() {
    const uintptr_t entry = eeMemReadLUT ? eeMemReadLUT[eeRecCompilePc >> eeMemPageShift] : eeMemUnmapped;
    if (!eeMemIsHostPage(entry)) {
        eeRegisters.code = 0;
        eeRecCompileAborted = true;
        return;
    }
    std::memcpy(&eeRegisters.code, reinterpret_cast<const u8*>(entry + (eeRecCompilePc & eeMemPageMask)),
                sizeof eeRegisters.code);
}

bool eeRecCompileBlock() {
    // Tested only between blocks, so a reset never drops the block being compiled. One started
    // just under the mark at 0x7F8000 still has about 0x5000 bytes before roomEnd, at 0x7FD000,
    // cuts it.
    if (static_cast<u32>(eeRecEmitPos - eeRecCodeArea) >= eeRecAreaFullMark) eeRecReset();

    const u32 start = eeRegisters.pc;
    EeRecBlockPointer* slot = eeRecBlockSlot(start);
    x86SetEmitCursor(eeRecEmitPos);
    eeRecBranchFlag = 0;
    eeRecBlockWords = 0;
    x86AlignEmitCursor(32);
    u8* const entry = x86EmitCursor;
    eeRecCompilePc = start;
    eeRecBlockStartPc = start;
    eeRecFpuControlSaved = 0;
    xmmCacheReset();
    xmmCacheFailed = false;
    eeRecCompileAborted = false;
    eeRecCompilingDelaySlot = false;
    x86Jump8Overflow = false;

    x86SubImmToReg32(ESP, eeRecFrameBytes);
    const u8* const roomEnd = eeRecCodeArea + eeRecCodeAreaSize - eeRecGuardPageSize - eeRecInstructionRoom;
    for (;;) {
        // Cut the block rather than write past the area.
        if (x86EmitCursor > roomEnd) {
            x86MovImmToMem32(&eeRegisters.pc, eeRecCompilePc);
            break;
        }
        const InstructionStart before = instructionStart();
        eeRecFetchCode();
        // Advanced before translation because the translators count from the following word: for a
        // branch at 0x1000 they see 0x1004, its delay slot.
        eeRecCompilePc += 4;
        if (!eeRecCompileAborted) eeRecTranslateInstruction();
        if (eeRecCompileAborted) break;
        if (xmmCacheFailed) {
            // The instruction needs more XMM registers than are free: it
            // starts the next block instead, with an empty cache.
            backTo(before);
            // As the block's first instruction it already had an empty cache, so starting another
            // block with it would fail again without end. backTo has returned eeRecCompilePc to
            // its address for the message.
            if (eeRecBlockWords == 0) {
                consolePrintf("*KORIM*: the instruction at %8.8x needs more XMM registers than the host has\n",
                              eeRecCompilePc);
                eeRecCompileAborted = true;
                break;
            }
            x86MovImmToMem32(&eeRegisters.pc, eeRecCompilePc);
            break;
        }
        // No pc store is emitted here, unlike at the cuts: the translator that sets the flag must
        // provide for it.
        if (eeRecBranchFlag) break;
        // Straight code from 0x100000 is cut after 1500 words, with pc set to 0x101770.
        if (++eeRecBlockWords == eeRecBlockWordLimit) {
            x86MovImmToMem32(&eeRegisters.pc, eeRecCompilePc);
            break;
        }
    }
    if (!eeRecCompileAborted) {
        eeRecBlockEnd();
        // Tested after eeRecBlockEnd so that jumps in the closing code count too.
        if (x86Jump8Overflow) {
            consolePrintf("*KORIM*: the block at %8.8x has a short jump out of reach\n", start);
            eeRecCompileAborted = true;
        }
    }
    if (eeRecCompileAborted) {
        // Cleared first, because the fatal path enters a message loop and may not come back.
        eeRecCompileAborted = false;
        eeRecFatalError();
        return false;
    }
    *slot = entry;
    // Moved only on success: the bytes of a failed block are reused by the next one, and its slot
    // is left as it was.
    eeRecEmitPos = x86EmitCursor;
    return true;
}

void eeRecExecuteBlock() { runBlock(); }

// Pending frontend work waits for the running block to end, so it finds the guest between two
// blocks.
void eeRecExecute() {
    // Returns only when the fatal-error path's message loop does (in tests).
    while (runBlock())
        if (frontendPendingWork) frontendRunPendingWork();
}

void eeRecRunVU0() { eeInterpRunVU0(); }

// eeRecRunVU1 and eeRecClearVU1 belong to the VU1 micro recompiler (vu_rec.cpp).

void eeRecClear(u32 address, u32 words) { recClearBlocks(eeRecLUT, address, words); }

void eeRecClearVU0(u32 address, u32 words) {
    clearEntries(vu0RecBlockTable, vu0RecBlockTableEntries, address / 4, words);
}

// Runs inside eeRecCompileBlock, with the run loop still on the stack. If the message loop does
// return, the compiler's false travels up through runBlock and ends eeRecExecute.
void eeRecFatalError() {
    resetEmulator();
    pluginsClose();
    showMessage("%s", _("Unrecoverable error while running recompiler"));
    createMainWindow(mainShowNormal);
    enterMessageLoop();
}

// Filled by position, so the order must match cpuBackend's fields. Several operations share one
// signature, and swapping two of them would still compile.
cpuBackend eeRecBackend = {
    x86Init,       eeRecReset,    emptyFunction, eeRecExecute,  eeRecExecuteBlock,
    eeRecRunVU0,   eeRecRunVU1,   emptyFunction, emptyFunction, eeRecClear,
    eeRecClearVU0, eeRecClearVU1, eeRecShutdown};
