// The IOP recompiler's back end: code area, block tables, the block compiler,
// the run operations and the clears.
#include "recompiler/iop_rec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "iop/iop.h"
#include "iop/iop_interp.h"
#include "platform/execmem.h"
#include "platform/i18n.h"
#include "recompiler/ee_rec.h"
#include "recompiler/emitter/x86_emit.h"
#include "recompiler/iop_rec_ops.h"
#include "recompiler/rec_blocks.h"
#include "services/log.h"

IopRecBlockPointer** iopRecLUT = nullptr;
IopRecBlockPointer* iopRecRamBlocks = nullptr;
IopRecBlockPointer* iopRecRomBlocks = nullptr;
IopRecBlockPointer* iopRecRom1Blocks = nullptr;
u8* iopRecCodeArea = nullptr;
u8* iopRecEmitPos = nullptr;

u32 iopRecCompilePc = 0;
u32 iopRecBlockStartPc = 0;
u32 iopRecBranchFlag = 0;
bool iopRecCompilingDelaySlot = false;
bool iopRecCompileAborted = false;
u32 iopRecBranchTarget = 0;

namespace {

// Each view of a memory block in the three segments the IOP uses.
constexpr u32 segmentPageOffsets[] = {0x0000, 0x8000, 0xA000};
// RAM: 2 MB seen four times in each 8 MB window.
constexpr u32 ramWindowPages = 0x80;
constexpr u32 ramPageMask = 0x1F;
constexpr u32 rom1FirstPage = 0x1E00;
constexpr u32 rom1Pages = 0x4;
constexpr u32 romFirstPage = 0x1FC0;
constexpr u32 romPages = 0x40;

struct BlockArray {
    IopRecBlockPointer** array;
    u32 entries;
};
const BlockArray blockArrays[] = {
    {&iopRecRamBlocks, iopRecRamWords},
    {&iopRecRomBlocks, iopRecRomWords},
    {&iopRecRom1Blocks, iopRecRom1Words},
};

void* hostPointer(u32 address) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)); }

// The area with its guard page in place, wherever the system puts it: no
// translation depends on the exact base (sanitizer builds keep their shadow
// memory at the address we ask for).
u8* reserveArea() {
    void* block = execMemAlloc(hostPointer(iopRecCodeAreaAddress), iopRecCodeAreaSize);
    if (!block) return nullptr;
    if (block != hostPointer(iopRecCodeAreaAddress))
        consolePrintf("*KORIM*: the IOP recompiler's code area lies at %p instead of %8.8x\n", block,
                      iopRecCodeAreaAddress);
    u8* const area = static_cast<u8*>(block);
    if (!execMemGuard(area + iopRecCodeAreaSize - iopRecGuardPageSize, iopRecGuardPageSize)) {
        execMemFree(block, iopRecCodeAreaSize);
        return nullptr;
    }
    return area;
}

// Gives back whatever init obtained.
void releaseAll() {
    std::free(iopRecLUT);
    iopRecLUT = nullptr;
    for (const BlockArray& blocks : blockArrays) {
        std::free(*blocks.array);
        *blocks.array = nullptr;
    }
    execMemFree(iopRecCodeArea, iopRecCodeAreaSize);
    iopRecCodeArea = nullptr;
    iopRecEmitPos = nullptr;
}

void fillLut() {
    for (u32 page = 0; page < iopRecLUTPages; ++page) iopRecLUT[page] = nullptr;
    for (u32 segment : segmentPageOffsets) {
        for (u32 p = 0; p < ramWindowPages; ++p)
            iopRecLUT[segment + p] = iopRecRamBlocks + (p & ramPageMask) * iopRecLUTPageWords;
        for (u32 p = 0; p < rom1Pages; ++p)
            iopRecLUT[segment + rom1FirstPage + p] = iopRecRom1Blocks + p * iopRecLUTPageWords;
        for (u32 p = 0; p < romPages; ++p)
            iopRecLUT[segment + romFirstPage + p] = iopRecRomBlocks + p * iopRecLUTPageWords;
    }
}

// Runs one block; false when the fatal-error path was taken instead.
[[gnu::always_inline]] inline bool runBlock() {
    return recRunBlock<iopRecCompileBlock, iopIntExecuteBlock>(iopRecBlockSlot(iopRegs.pc), iopRegs.pc);
}

}  // namespace

IopRecBlockPointer* iopRecBlockSlot(u32 address) { return recBlockSlot(iopRecLUT, address); }

int iopRecInit() {
    // A second init without a shutdown between starts afresh instead of
    // leaving the first one's area and tables behind.
    releaseAll();
    bool obtained = true;
    iopRecLUT = static_cast<IopRecBlockPointer**>(std::calloc(iopRecLUTPages, sizeof *iopRecLUT));
    obtained = obtained && iopRecLUT;
    iopRecCodeArea = reserveArea();
    obtained = obtained && iopRecCodeArea;
    for (const BlockArray& blocks : blockArrays) {
        *blocks.array = static_cast<IopRecBlockPointer*>(std::calloc(blocks.entries, sizeof(IopRecBlockPointer)));
        obtained = obtained && *blocks.array;
    }
    if (!obtained) {
        showMessage("%s", _("Error allocating memory"));
        releaseAll();
        return -1;
    }
    fillLut();
    iopRecEmitPos = iopRecCodeArea;
    return 0;
}

void iopRecReset() {
    for (const BlockArray& blocks : blockArrays)
        if (*blocks.array) std::memset(*blocks.array, 0, blocks.entries * sizeof(IopRecBlockPointer));
    iopRecEmitPos = iopRecCodeArea;
    iopRecBranchFlag = 0;
}

void iopRecShutdown() {
    if (!iopRecCodeArea) return;
    releaseAll();
}

u32 iopRecFetch() {
    if (!iopPageReadLut[iopRecCompilePc >> 16]) {
        iopRecCompileAborted = true;
        return 0;
    }
    return iopMemTableRead32(iopRecCompilePc);
}

bool iopRecCompileBlock() {
    const u32 start = iopRegs.pc;
    IopRecBlockPointer* slot = iopRecBlockSlot(start);
    if (!slot || !iopRecCodeArea) return false;
    if (static_cast<u32>(iopRecEmitPos - iopRecCodeArea) >= iopRecAreaFullMark) iopRecReset();

    x86SetEmitCursor(iopRecEmitPos);
    u8* const entry = x86EmitCursor;
    iopRecCompilePc = start;
    iopRecBlockStartPc = start;
    iopRecBranchFlag = 0;
    iopRecCompilingDelaySlot = false;
    iopRecCompileAborted = false;

    iopRecBlockStart();
    const u8* const roomEnd = iopRecCodeArea + iopRecCodeAreaSize - iopRecGuardPageSize - iopRecInstructionRoom;
    for (;;) {
        // Cut the block rather than write past the area.
        if (x86EmitCursor > roomEnd) {
            x86MovImmToMem32(&iopRegs.pc, iopRecCompilePc);
            break;
        }
        u8* const instructionCursor = x86EmitCursor;
        const u32 instructionPc = iopRecCompilePc;
        const u32 eaxHeld = iopRecEaxHolds;
        iopRegs.code = iopRecFetch();
        if (!iopRecCompileAborted) {
            iopRecCompilePc += 4;
            iopRecOpTable.primary[iopRegs.code >> 26]();
        }
        if (iopRecCompileAborted && instructionPc != start) {
            // Code that runs into a page without memory (or a branch whose
            // delay slot lies there): the words before it are a block of
            // their own, and the fatal path waits until the guest gets there.
            x86SetEmitCursor(instructionCursor);
            iopRecCompilePc = instructionPc;
            iopRecEaxHolds = eaxHeld;
            iopRecCompileAborted = false;
            iopRecCompilingDelaySlot = false;
            iopRecBranchFlag = 0;
            x86MovImmToMem32(&iopRegs.pc, iopRecCompilePc);
            break;
        }
        if (iopRecCompileAborted || iopRecBranchFlag) break;
    }
    // Every short jump of an IOP translation spans a few instructions of its
    // own: none can be out of reach.
    if (!iopRecCompileAborted) iopRecBlockEnd();
    iopRecCompilingDelaySlot = false;
    if (iopRecCompileAborted) {
        iopRecCompileAborted = false;
        eeRecFatalError();
        return false;
    }
    *slot = entry;
    iopRecEmitPos = x86EmitCursor;
    return true;
}

void iopRecExecuteBlock() { runBlock(); }

// Returns only when the fatal-error path's message loop does (in tests).
void iopRecExecute() {
    while (runBlock()) {
    }
}

// Every IOP store clears its word: that one is done here, in line.
void iopRecClear(u32 address, u32 words) {
    if (words == 1) {
        if (IopRecBlockPointer* slot = iopRecBlockSlot(address)) *slot = nullptr;
        return;
    }
    recClearBlocks(iopRecLUT, address, words);
}

iopCpuOps iopRecOps = {iopRecInit, iopRecReset, iopRecExecute, iopRecExecuteBlock, iopRecClear, iopRecShutdown};
